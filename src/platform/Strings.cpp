#include "platform/Strings.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <unordered_map>

namespace kt::platform {
namespace {

#define KT_STRING_ID_NAMED(name, id, text) id,
#define KT_STRING_ID_PLAIN(id, text) id,
#define KT_STRING(...) KT_STRING_DISPATCH(KT_STRING_ID_NAMED, KT_STRING_ID_PLAIN, __VA_ARGS__)
constexpr std::uint32_t kAllIds[] = {
#include "res/strings.inc"
};
#undef KT_STRING

constexpr bool IdsDistinct() {
    constexpr std::size_t n = sizeof kAllIds / sizeof kAllIds[0];
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (kAllIds[i] == kAllIds[j])
                return false;
    return true;
}
static_assert(IdsDistinct(), "a string id appears twice in the string files");

const std::unordered_map<std::uint32_t, const char*>& builtIn() {
    static const std::unordered_map<std::uint32_t, const char*> table = {
#define KT_STRING_ENTRY_NAMED(name, id, text) {id, text},
#define KT_STRING_ENTRY_PLAIN(id, text) {id, text},
#define KT_STRING(...) KT_STRING_DISPATCH(KT_STRING_ENTRY_NAMED, KT_STRING_ENTRY_PLAIN, __VA_ARGS__)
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
