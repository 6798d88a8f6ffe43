/*
 * Turns text typed for a device parameter into a raw value, and raw values back into text,
 * captions and bytes. The entry functions return an Entry holding a refusal flag and a value; when
 * the flag is set, the value comes from the parameter's current one, so a caller has something to
 * restore. Integer entries pass through a size check and then the parameter's limits, while reals
 * are compared in display units. No state is kept here: the functions read the record passed to
 * them, and storing an accepted value is left to the caller.
 */
#include "parmdlg/ParmEditRules.h"

#include <bit>
#include <cmath>
#include <cstdio>

#include "model/ParmRecord.h"
#include "platform/Numbers.h"
#include "platform/Strings.h"

namespace parmedit {

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

// Keeps the value modulo 2^32, so -1 becomes 0xFFFFFFFF. This gives the bit pattern that the real
// conversions, hex and octal text and byte writing work on.
std::uint32_t low32(std::int64_t v) {
    return static_cast<std::uint32_t>(v);
}

// The widest raw value the parameter's size can carry, as the record widens it.
bool fitsSize(const CParmRecord& parm, std::int64_t raw) {
    const bool sign = parm.IsSigned();
    switch (parm.GetDataSize()) {
        case 1:
            return sign ? raw >= -128 && raw <= 127 : raw >= 0 && raw <= 0xFF;
        case 2:
            return sign ? raw >= -32768 && raw <= 32767 : raw >= 0 && raw <= 0xFFFF;
        case 4:
            return sign ? raw >= INT32_MIN && raw <= INT32_MAX : raw >= 0 && raw <= 0xFFFFFFFFLL;
        // Any other size fits nothing, so checked refuses every entry for such a parameter.
        default:
            return false;
    }
}

Entry refused(const CParmRecord& parm) {
    return Entry{true, parm.m_nValue};
}

// Both tests are needed: the limits are 64-bit fields and may be wider than the data size. With an
// unsigned 1-byte parameter and a maximum of 1000, 300 passes the limits but not the size.
Entry checked(const CParmRecord& parm, std::int64_t raw) {
    if (!fitsSize(parm, raw) || IsOutOfRange(parm, raw))
        return refused(parm);
    return Entry{false, raw};
}

}  // namespace

// Both limits are inclusive. Reals are converted before comparing because their bit patterns do
// not sort like numbers: as unsigned integers, -1.0 (0xBF800000) is larger than 1.0 (0x3F800000).
bool IsOutOfRange(const CParmRecord& parm, std::int64_t value) {
    if (parm.GetDataType() == kTypeReal32) {
        const float v = static_cast<float>(parm.RealToDisplay(low32(value)));
        const float hi = static_cast<float>(parm.RealToDisplay(low32(parm.m_nMaximum)));
        const float lo = static_cast<float>(parm.RealToDisplay(low32(parm.m_nMinimum)));
        // NaN needs its own test, since both comparisons are false for it and it would otherwise
        // count as in range.
        return std::isnan(v) || v > hi || v < lo;
    }
    return value > parm.m_nMaximum || value < parm.m_nMinimum;
}

bool CurrentOutOfRange(const CParmRecord& parm) {
    return IsOutOfRange(parm, parm.m_nValue);
}

Entry DisplayEntry(const CParmRecord& parm, const std::string& text) {
    double d = 0;
    if (!kt::platform::ParseDouble(text, d) || !std::isfinite(d))
        return refused(parm);
    bool outOfRange = false;
    const std::int64_t raw = parm.DisplayToRaw(d, outOfRange, false);
    if (outOfRange)
        return refused(parm);
    // The record leaves a value unchecked when a scale word is 0; the limits
    // hold for every parameter.
    if (!parm.m_nMultiplier || !parm.m_nDivisor || !parm.m_nBase) {
        // Rounds to the nearest integer with halves going away from zero: 2.5 gives 3 and -2.5
        // gives -3.
        const double r =
            std::trunc(d) + (std::fabs(d - std::trunc(d)) >= 0.5 ? (d > 0 ? 1 : -1) : 0);
        // Must come before the cast, because converting a double outside the int64 range is
        // undefined. 9.2e18 lies just below 2^63.
        if (r < -9.2e18 || r > 9.2e18)
            return refused(parm);
        return checked(parm, static_cast<std::int64_t>(r));
    }
    return checked(parm, raw);
}

// Infinity gets past the parse check, unlike in DisplayEntry, but with finite limits the range
// test below refuses it.
Entry RealDisplayEntry(const CParmRecord& parm, const std::string& text) {
    double d = 0;
    if (!kt::platform::ParseDouble(text, d) || std::isnan(d))
        return refused(parm);
    const double lo = parm.RealToDisplay(low32(parm.m_nMinimum));
    const double hi = parm.RealToDisplay(low32(parm.m_nMaximum));
    // The limits as the page shows them ("%f"): a value typed from those
    // texts is accepted and clamped onto the limit itself.
    double shownLo = 0, shownHi = 0;
    kt::platform::ParseDouble(Format("%f", lo), shownLo);
    kt::platform::ParseDouble(Format("%f", hi), shownHi);
    // Six decimals can round a limit outwards. A minimum of 0.0000014 is shown as 0.000001, so the
    // lower bound drops to the shown figure and typing that text is accepted.
    const double lower = std::min(lo, shownLo);
    const double upper = std::max(hi, shownHi);
    if (d < lower || d > upper)
        return refused(parm);
    bool outOfRange = false;
    const std::uint32_t bits = parm.DisplayToRealRaw(static_cast<float>(d), outOfRange, true);
    if (outOfRange)
        return refused(parm);
    return Entry{false, static_cast<std::int64_t>(bits)};
}

// Each radix is first reduced to 32 bits, which are then widened by the parameter's sign. Hex
// FFFFFFFF is -1 for a signed parameter and 4294967295 for an unsigned one. For a signed 2-byte
// parameter, FFFF is 65535 and fails the size check.
Entry RawEntry(const CParmRecord& parm, const std::string& text, Radix radix) {
    std::uint32_t bits = 0;
    switch (radix) {
        case kRadixHex:
            if (!kt::platform::ScanHex32(text, bits))
                return refused(parm);
            break;
        case kRadixOct:
            if (!kt::platform::ScanOct32(text, bits))
                return refused(parm);
            break;
        case kRadixDec:
        default:
            if (parm.IsSigned()) {
                std::int32_t v = 0;
                if (!kt::platform::ParseLong32(text, v))
                    return refused(parm);
                bits = static_cast<std::uint32_t>(v);
            } else if (!kt::platform::ParseULong32(text, bits)) {
                return refused(parm);
            }
            break;
    }
    const std::int64_t v = parm.IsSigned()
                               ? static_cast<std::int64_t>(static_cast<std::int32_t>(bits))
                               : static_cast<std::int64_t>(bits);
    return checked(parm, v);
}

// Reals ignore the radix. Hex and octal are made from all 32 bits whatever the data size, which
// matches how RawEntry reads them back.
std::string RawText(const CParmRecord& parm, std::int64_t value, Radix radix) {
    if (parm.GetDataType() == kTypeReal32)
        return Format("%f", parm.RealToDisplay(low32(value)));
    switch (radix) {
        case kRadixHex:
            return kt::platform::FormatHex(low32(value));
        case kRadixOct:
            return kt::platform::FormatOct(low32(value));
        case kRadixDec:
        default:
            return parm.IsSigned()
                       ? kt::platform::FormatLong(static_cast<std::int32_t>(low32(value)))
                       : kt::platform::FormatULong(low32(value));
    }
}

Entry EnumEntry(const CParmRecord& parm, const std::string& text) {
    std::int32_t v = 0;
    if (!kt::platform::ParseLong32(text, v))
        return refused(parm);
    // The comparison is unsigned, so "-1" becomes 4294967295 and is refused when the limits are 0
    // and 5.
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    if (u < low32(parm.m_nMinimum) || u > low32(parm.m_nMaximum))
        return refused(parm);
    return Entry{false, static_cast<std::int64_t>(u)};
}

// Maps a value to a zero-based list index counted from the minimum: with a minimum of 5, value 7
// is index 2. Returns -1 when the list has no such row.
int EnumPosition(const CParmRecord& parm, std::int64_t value, int listCount) {
    const std::int64_t pos = value - parm.m_nMinimum;
    if (pos < 0 || pos >= listCount)
        return -1;
    return static_cast<int>(pos);
}

std::string CharText(std::int64_t value) {
    if (value >= 32 && value <= 125)
        return kt::platform::Cp1252ToUtf8(static_cast<unsigned>(value));
    // Codes outside 32 to 125 share one substitute character, so this text cannot be turned back
    // into the value.
    return kt::platform::Cp1252ToUtf8(216);
}

Entry CharEntry(const CParmRecord& parm, const std::string& text) {
    const int code = kt::platform::FirstCp1252Code(text);
    if (code < 0)
        return refused(parm);
    // The code as the device's signed byte when the parameter is signed.
    const std::int64_t v = parm.IsSigned() ? static_cast<std::int8_t>(code) : code;
    if (IsOutOfRange(parm, v))
        return Entry{true, parm.m_nValue & 0xFF};
    // The range test uses the signed form, but the result is the plain byte: code 233 is tested as
    // -23 and returned as 233.
    return Entry{false, v & 0xFF};
}

// Takes the character as a hex code from 20 to FF. A refusal returns only the low byte of the
// current value.
Entry HexCharEntry(const CParmRecord& parm, const std::string& text) {
    std::uint32_t v = 0;
    if (!kt::platform::ScanHex32(text, v) || v < 32 || v > 255)
        return Entry{true, parm.m_nValue & 0xFF};
    if (IsOutOfRange(parm, v))
        return Entry{true, parm.m_nValue & 0xFF};
    return Entry{false, static_cast<std::int64_t>(v)};
}

// Gives the position of the highest set bit: 5 needs 3 bits, 255 needs 8, and 0 gives 0.
int SignificantBits(std::uint32_t maximum) {
    return static_cast<int>(std::bit_width(maximum));
}

// Replaces one 16-bit half and keeps the other from the current value. With 0x12345678 and boxes
// 0xABCD, the upper half gives 0xABCD5678 and the lower gives 0x1234ABCD. BitBoxes extracts the
// same halves.
std::int64_t BitEditValue(const CParmRecord& parm, bool upper, std::uint16_t boxes) {
    const std::uint32_t value = low32(parm.m_nValue);
    if (!upper)
        return static_cast<std::int64_t>((value & 0xFFFF0000u) | boxes);
    return static_cast<std::int32_t>((value & 0xFFFFu) | (static_cast<std::uint32_t>(boxes) << 16));
}

std::uint16_t BitBoxes(std::int64_t value, bool upper) {
    return static_cast<std::uint16_t>(upper ? (low32(value) >> 16) : (low32(value) & 0xFFFF));
}

// Lowest byte first: 0x1234 in two bytes becomes 34, 12. The data size must not exceed 4, since
// shifting a 32-bit value by 32 or more is undefined.
std::vector<std::uint8_t> WriteBytes(const CParmRecord& parm, std::int64_t value) {
    std::vector<std::uint8_t> bytes(parm.GetDataSize());
    const std::uint32_t v = low32(value);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return bytes;
}

std::string SheetCaption(const CParmRecord& parm, bool outOfRange) {
    // The loaded string is itself the format, so its text must keep a number conversion followed
    // by a string conversion, in that order.
    if (outOfRange)
        return Format(LoadString(IDS_CLAMPED_VALUE).c_str(), parm.m_nNumber,
                      parm.m_strName.c_str());
    return Format("%d -  %s", parm.m_nNumber, parm.m_strName.c_str());
}

// Signedness is tested before the enum flag, so a signed enum gets the signed integer text.
std::string DataTypeText(const CParmRecord& parm) {
    const bool sign = parm.IsSigned();
    const bool en = parm.IsEnum();
    switch (parm.GetDataType()) {
        case kTypeBinary8:
            return LoadString(IDS_TYPE_8_BIT_BINARY);
        case kTypeBinary16:
            return LoadString(IDS_TYPE_16_BIT_BINARY);
        case kTypeInt8:
            return sign ? LoadString(IDS_TYPE_SIGNED_8_BIT_INTEGER)
                   : en ? "8-bit ENUM"
                        : LoadString(IDS_TYPE_UNSIGNED_8_BIT_INTEGER);
        case kTypeInt16:
            return sign ? LoadString(IDS_TYPE_SIGNED_16_BIT_INTEGER)
                   : en ? "16-bit ENUM"
                        : LoadString(IDS_TYPE_UNSIGNED_16_BIT_INTEGER);
        case kTypeInt32:
            return sign ? LoadString(IDS_TYPE_SIGNED_32_BIT_INTEGER)
                   : en ? "32-bit ENUM"
                        : LoadString(IDS_TYPE_UNSIGNED_32_BIT_INTEGER);
        case kTypeAscii:
            return LoadString(IDS_TYPE_ASCII_CHARACTER);
        case kTypeReal32:
            return LoadString(IDS_TYPE_32_BIT_REAL);
        case kTypeRevision:
            return LoadString(IDS_TYPE_REVISION);
        case kTypeBinary32:
            return LoadString(IDS_TYPE_32_BIT_BINARY);
        default:
            return " ";
    }
}

// For a real, the count means significant digits, even when it is 1. Zero or a negative count
// gives a single blank.
std::string DecimalsText(const CParmRecord& parm) {
    const int d = parm.GetDecimals();
    if (parm.GetDataType() == kTypeReal32 && d > 0)
        return Format("%d %s", d, LoadString(IDS_SIGNIFICANT_DIGITS).c_str());
    if (d == 1)
        return Format("%d %s", 1, LoadString(IDS_DECIMAL_PLACE).c_str());
    if (d >= 2)
        return Format("%d %s", d, LoadString(IDS_DECIMAL_PLACES).c_str());
    return " ";
}

// Decides whether a key reaches the edit field. The shift tests return early, so they win over
// ctrl; otherwise ctrl lets any key through. A real is filtered as decimal whatever radix is
// selected.
bool PassValueKey(Radix radix, bool isReal, bool rawField, int key, bool shift, bool ctrl) {
    if (isReal)
        radix = kRadixDec;
    auto in = [key](int lo, int hi) { return key >= lo && key <= hi; };
    bool pass = false;
    switch (radix) {
        case kRadixHex:
            // With shift held, codes 65 to 70 remain usable, so the hex letters A to F can be
            // typed in upper case.
            if (shift && (in(1, 64) || key > 70))
                return false;
            pass = in(1, 57) || in(96, 105) || key == 110 || key == 189 || key == 190 || in(65, 70);
            break;
        case kRadixDec:
            if (shift)
                return false;
            pass = in(1, 57) || in(96, 105) || key == 109 || key == 110 || key == 189 || key == 190;
            break;
        case kRadixOct:
            if (shift)
                return false;
            if (rawField)
                pass = in(1, 55) || in(96, 103) || key == 109 || key == 189;
            else
                pass = in(1, 57) || in(96, 105) || key == 109 || key == 110 || key == 189 ||
                       key == 190;
            break;
    }
    return pass || ctrl;
}

}  // namespace parmedit
