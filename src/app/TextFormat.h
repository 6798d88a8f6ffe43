// Filling the printf-style texts of the string table. A text may come from a
// resource library, so it is never handed to printf as a format: only the
// conversions %d %i %u %x %X %o %c (with flags, a width and the h / l / ll
// length prefixes) and %s are understood, each takes the next argument, a
// conversion with no argument left shows 0 or nothing, and anything else is
// copied as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace kt::app {

struct FormatArg {
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    FormatArg(T v) : number(static_cast<long long>(v)) {}
    FormatArg(const std::string& s) : isText(true), text(s) {}
    FormatArg(const char* s) : isText(true), text(s ? s : "") {}

    bool isText = false;
    long long number = 0;
    std::string text;
};

std::string FormatText(const std::string& format, std::initializer_list<FormatArg> args);

// The string of a string-table id filled with the arguments.
std::string FormatString(std::uint32_t id, std::initializer_list<FormatArg> args);

}  // namespace kt::app
