#include "app/TextFormat.h"

#include <cstdio>

#include "platform/Strings.h"

namespace kt::app {

std::string FormatText(const std::string& format, std::initializer_list<FormatArg> args) {
    std::string out;
    auto next = args.begin();
    const std::size_t n = format.size();
    for (std::size_t i = 0; i < n;) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        if (i + 1 < n && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[flags][width][length]conversion
        std::size_t j = i + 1;
        std::string directive = "%";
        while (j < n && std::string("-+ #0").find(format[j]) != std::string::npos)
            directive += format[j++];
        int widthDigits = 0;
        while (j < n && format[j] >= '0' && format[j] <= '9' && widthDigits < 3) {
            directive += format[j++];
            ++widthDigits;
        }
        int longs = 0;
        while (j < n && (format[j] == 'l' || format[j] == 'h')) {
            if (format[j] == 'l')
                ++longs;
            ++j;
        }
        if (j >= n || std::string("diuxXocs").find(format[j]) == std::string::npos) {
            // Not a conversion this helper fills: copy it as it stands.
            out.append(format, i, j - i);
            i = j;
            continue;
        }
        const char conv = format[j];
        i = j + 1;
        const FormatArg* arg = next != args.end() ? &*next++ : nullptr;
        char buf[1024];
        if (conv == 's') {
            std::string text = arg ? (arg->isText ? arg->text : std::to_string(arg->number)) : "";
            directive += 's';
            std::snprintf(buf, sizeof buf, directive.c_str(), "");
            // Width and the '-' flag pad the text; the text itself is appended
            // whole, whatever its length.
            const std::size_t pad = std::string(buf).size();
            if (text.size() < pad) {
                const bool left = directive.find('-') != std::string::npos;
                const std::string fill(pad - text.size(), ' ');
                text = left ? text + fill : fill + text;
            }
            out += text;
            continue;
        }
        long long v = (arg && !arg->isText) ? arg->number : 0;
        // Without "ll" a conversion takes 32 bits, as the texts expect: "%ld"
        // shows the low 32 bits of a 64-bit value.
        if (longs < 2) {
            v = (conv == 'd' || conv == 'i')
                    ? static_cast<long long>(static_cast<std::int32_t>(v))
                    : static_cast<long long>(static_cast<std::uint32_t>(v));
        }
        if (conv == 'c') {
            directive += 'c';
            std::snprintf(buf, sizeof buf, directive.c_str(), static_cast<int>(v & 0xFF));
        } else if (conv == 'd' || conv == 'i') {
            directive += "lld";
            std::snprintf(buf, sizeof buf, directive.c_str(), v);
        } else {
            directive += "ll";
            directive += conv;
            std::snprintf(buf, sizeof buf, directive.c_str(), static_cast<unsigned long long>(v));
        }
        out += buf;
    }
    return out;
}

std::string FormatString(std::uint32_t id, std::initializer_list<FormatArg> args) {
    return FormatText(platform::LoadString(id), args);
}

}  // namespace kt::app
