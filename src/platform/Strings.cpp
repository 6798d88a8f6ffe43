#include "platform/Strings.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace kt::platform {
namespace {

const std::unordered_map<std::uint32_t, const char*>& builtIn() {
    static const std::unordered_map<std::uint32_t, const char*> table = {
#define KT_STRING(id, text) {id, text},
#include "res/strings.inc"
#undef KT_STRING
    };
    return table;
}

std::mutex g_mutex;
std::map<std::uint32_t, std::string> g_overrides;

}  // namespace

std::string LoadString(std::uint32_t id) {
    {
        std::lock_guard lock(g_mutex);
        auto it = g_overrides.find(id);
        if (it != g_overrides.end())
            return it->second;
    }
    auto it = builtIn().find(id);
    return it == builtIn().end() ? std::string() : std::string(it->second);
}

bool HasString(std::uint32_t id) {
    {
        std::lock_guard lock(g_mutex);
        if (g_overrides.count(id))
            return true;
    }
    return builtIn().count(id) != 0;
}

void SetStringOverrides(std::map<std::uint32_t, std::string> overrides) {
    std::lock_guard lock(g_mutex);
    g_overrides = std::move(overrides);
}

void ClearStringOverrides() {
    std::lock_guard lock(g_mutex);
    g_overrides.clear();
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

}  // namespace kt::platform
