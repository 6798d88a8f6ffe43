#include "platform/Numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kt::platform {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The magnitude of an integer text, at most 2^32 (larger values set overflow).
// Returns false when no digit converts; `end` then stays at the start.
bool scanMagnitude(const char* text, const char** end, int base, bool& negative,
                   std::uint64_t& magnitude, bool& overflow) {
    const char* p = text;
    negative = false;
    magnitude = 0;
    overflow = false;
    while (isBlank(*p))
        ++p;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (base == 0) {
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    const char* digits = p;
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
    while (digitValue(*p) < base) {
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*p));
        if (magnitude > kLimit) {
            magnitude = kLimit;
            overflow = true;
        }
        ++p;
    }
    if (p == digits) {
        if (end)
            *end = text;
        return false;
    }
    if (end)
        *end = p;
    return true;
}

bool onlyBlanks(const char* p) {
    while (isBlank(*p))
        ++p;
    return *p == '\0';
}

}  // namespace

std::int32_t StrToL32(const char* text, const char** end, int base, bool* overflow) {
    bool negative = false;
    bool over = false;
    std::uint64_t magnitude = 0;
    if (overflow)
        *overflow = false;
    if (!scanMagnitude(text, end, base, negative, magnitude, over))
        return 0;
    constexpr std::uint64_t kMaxPos = 0x7FFFFFFF;
    constexpr std::uint64_t kMaxNeg = 0x80000000;
    if (negative) {
        if (magnitude > kMaxNeg) {
            if (overflow)
                *overflow = true;
            return std::numeric_limits<std::int32_t>::min();
        }
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    }
    if (magnitude > kMaxPos) {
        if (overflow)
            *overflow = true;
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(magnitude);
}

std::uint32_t StrToUL32(const char* text, const char** end, int base, bool* overflow) {
    bool negative = false;
    bool over = false;
    std::uint64_t magnitude = 0;
    if (overflow)
        *overflow = false;
    if (!scanMagnitude(text, end, base, negative, magnitude, over))
        return 0;
    if (magnitude > 0xFFFFFFFFu) {
        if (overflow)
            *overflow = true;
        return 0xFFFFFFFFu;
    }
    const auto m = static_cast<std::uint32_t>(magnitude);
    return negative ? static_cast<std::uint32_t>(0u - m) : m;
}

bool ParseLong32(const std::string& text, std::int32_t& out) {
    const char* end = nullptr;
    bool overflow = false;
    const std::int32_t v = StrToL32(text.c_str(), &end, 0, &overflow);
    if (end == text.c_str() || overflow || !onlyBlanks(end))
        return false;
    out = v;
    return true;
}

bool ParseULong32(const std::string& text, std::uint32_t& out) {
    const char* p = text.c_str();
    while (isBlank(*p))
        ++p;
    if (*p == '-' || *p == '+')
        return false;
    const char* end = nullptr;
    bool overflow = false;
    const std::uint32_t v = StrToUL32(p, &end, 0, &overflow);
    if (end == p || overflow || !onlyBlanks(end))
        return false;
    out = v;
    return true;
}

namespace {
bool scanUnsigned(const std::string& text, int base, std::uint32_t& out) {
    bool negative = false;
    bool overflow = false;
    std::uint64_t magnitude = 0;
    const char* end = nullptr;
    if (!scanMagnitude(text.c_str(), &end, base, negative, magnitude, overflow))
        return false;
    if (magnitude > 0xFFFFFFFFu)
        magnitude = 0xFFFFFFFFu;
    const auto m = static_cast<std::uint32_t>(magnitude);
    out = negative ? static_cast<std::uint32_t>(0u - m) : m;
    return true;
}
}  // namespace

bool ScanHex32(const std::string& text, std::uint32_t& out) {
    return scanUnsigned(text, 16, out);
}
bool ScanOct32(const std::string& text, std::uint32_t& out) {
    return scanUnsigned(text, 8, out);
}

double StrToD(const char* text, const char** end) {
    const char* p = text;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    double value = 0;
    const char* last = p + std::char_traits<char>::length(p);
    // from_chars never reads a sign of its own here, nor a locale.
    if (*p == '+' || *p == '-') {
        if (end)
            *end = text;
        return 0;
    }
    const auto result = std::from_chars(p, last, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument || result.ptr == p) {
        if (end)
            *end = text;
        return 0;
    }
    if (end)
        *end = result.ptr;
    if (result.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

bool ParseDouble(const std::string& text, double& out) {
    const char* end = nullptr;
    const double v = StrToD(text.c_str(), &end);
    if (end == text.c_str() || !onlyBlanks(end))
        return false;
    out = v;
    return true;
}

std::string FormatLong(std::int32_t value) {
    return std::to_string(value);
}
std::string FormatULong(std::uint32_t value) {
    return std::to_string(value);
}

std::string FormatHex(std::uint32_t value, bool upper) {
    char buf[16];
    std::snprintf(buf, sizeof buf, upper ? "%X" : "%x", static_cast<unsigned>(value));
    return buf;
}

std::string FormatOct(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(value));
    return buf;
}

namespace {
// Code page 1252 codes 0x80 to 0x9F; 0 marks the five undefined codes.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return s;
}
}  // namespace

std::string Cp1252ToUtf8(unsigned code) {
    code &= 0xFF;
    if (code >= 0x80 && code < 0xA0) {
        const char32_t c = kHigh[code - 0x80];
        return utf8(c ? c : 0xFFFD);
    }
    return utf8(code);
}

int UnicodeToCp1252(char32_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<int>(ch);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == ch)
            return 0x80 + i;
    return -1;
}

int FirstCp1252Code(const std::string& text) {
    if (text.empty())
        return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char32_t c = 0;
    if (s[0] < 0x80)
        c = s[0];
    else if ((s[0] & 0xE0) == 0xC0 && n >= 2)
        c = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    else if ((s[0] & 0xF0) == 0xE0 && n >= 3)
        c = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    else
        return -1;
    return UnicodeToCp1252(c);
}

}  // namespace kt::platform
