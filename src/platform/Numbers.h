// Numbers as the program's texts and users write them: 32-bit integers
// whatever the width of the host's long, parsing that ignores the locale, and
// character codes of code page 1252.
#pragma once

#include <cstdint>
#include <string>

namespace kt::platform {

// strtol with base 0, 8, 10 or 16 (0: "0x" hexadecimal, a leading 0 octal,
// otherwise decimal): leading blanks and a sign are accepted; a result beyond
// 32 bits saturates at INT32_MIN / INT32_MAX and sets *overflow. *end points
// after the last character used (at the start when nothing converts).
std::int32_t StrToL32(const char* text, const char** end, int base, bool* overflow = nullptr);
// strtoul likewise: a negative number is negated modulo 2^32 ("-1" gives
// 0xFFFFFFFF); a magnitude beyond 32 bits saturates at UINT32_MAX.
std::uint32_t StrToUL32(const char* text, const char** end, int base, bool* overflow = nullptr);

// The whole text (blanks around it allowed) as one signed 32-bit number with
// automatic base: "0x1F" 31, "017" 15, "-5" -5. False for an empty text,
// characters left over ("12a") or a number beyond 32 bits.
bool ParseLong32(const std::string& text, std::int32_t& out);
// Same for an unsigned 32-bit number; a sign is refused.
bool ParseULong32(const std::string& text, std::uint32_t& out);

// sscanf "%X" / "%o" of the start of a text: blanks, an optional "0x" (hex),
// then digits. False when no digit converts. Saturates at UINT32_MAX.
bool ScanHex32(const std::string& text, std::uint32_t& out);
bool ScanOct32(const std::string& text, std::uint32_t& out);

// strtod in the "C" locale (a decimal point, never a comma): blanks, a sign,
// digits with an optional point and exponent, "inf" and "nan".
double StrToD(const char* text, const char** end);
// The whole text as one number; false when empty or anything is left over.
bool ParseDouble(const std::string& text, double& out);

// "%ld" and "%lu" of 32-bit values; "%X", "%x" and "%o" of the low 32 bits.
std::string FormatLong(std::int32_t value);
std::string FormatULong(std::uint32_t value);
std::string FormatHex(std::uint32_t value, bool upper = true);
std::string FormatOct(std::uint32_t value);

// Code page 1252: the UTF-8 text of one character code (0 to 255; undefined
// codes of 0x80-0x9F give U+FFFD), and the code of a Unicode character, -1
// when the code page has none. Character 216 is U+00D8.
std::string Cp1252ToUtf8(unsigned code);
int UnicodeToCp1252(char32_t ch);
// The first character of a UTF-8 text as a code page 1252 code; -1 for an
// empty text or a character outside the code page.
int FirstCp1252Code(const std::string& utf8);

}  // namespace kt::platform
