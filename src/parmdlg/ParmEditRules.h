// The rules of the parameter editor's pages that need no window: limits,
// the conversion of typed text into the value to write, the texts of a value
// in each radix, the character forms, the bit patterns, the bytes of a write
// and the texts of the attribute page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CParmRecord;

namespace parmedit {

// Raw radix of the value page, as the main frame keeps it.
enum Radix : std::uint32_t { kRadixHex = 0, kRadixDec = 1, kRadixOct = 2 };

// A typed entry turned into an edit value: invalid when the text is not a
// number or the value lies outside the parameter's limits; an invalid entry
// keeps `value` at the parameter's current value.
struct Entry {
    bool invalid = true;
    std::int64_t value = 0;
};

// Whether a value lies outside [minimum, maximum]: reals (data type 6) are
// compared as the numbers they show, every other type as signed 64-bit raw
// values.
bool IsOutOfRange(const CParmRecord& parm, std::int64_t value);
// The record's own value against its limits.
bool CurrentOutOfRange(const CParmRecord& parm);

// Display field of an integer parameter: the scaled number back to raw
// (rounded half away from zero); out of limits whatever the scaling.
Entry DisplayEntry(const CParmRecord& parm, const std::string& text);
// Display field of a real parameter: within the shown limits the value is
// clamped to them (so rounding in the shown text never refuses a limit),
// outside them refused.
Entry RealDisplayEntry(const CParmRecord& parm, const std::string& text);
// Raw field in a radix: hexadecimal and octal digits, or a decimal number with
// automatic base ("0x1F", "017"). Unsigned parameters take the whole 32-bit
// range and refuse a sign; signed ones take the number as signed 32-bit.
Entry RawEntry(const CParmRecord& parm, const std::string& text, Radix radix);
// The raw field's text of an edit value: "%X", "%ld"/"%lu" or "%o" of its low
// 32 bits. Reals show "%f" of the scaled value whatever the radix.
std::string RawText(const CParmRecord& parm, std::int64_t value, Radix radix);

// Enumeration page: the internal value field (automatic base, within the
// limits compared as unsigned 32-bit numbers).
Entry EnumEntry(const CParmRecord& parm, const std::string& text);
// The enumeration list position of a value; -1 when it has none.
int EnumPosition(const CParmRecord& parm, std::int64_t value, int listCount);

// Character page. The code shown for a value (216 outside 32 to 125), as UTF-8.
std::string CharText(std::int64_t value);
// A typed character (first character of a UTF-8 text): its code page 1252
// code, refused outside the limits or outside the code page.
Entry CharEntry(const CParmRecord& parm, const std::string& text);
// The hexadecimal field: a code 32 to 255 within the limits.
Entry HexCharEntry(const CParmRecord& parm, const std::string& text);

// Bit pages. Number of significant bits of the maximum's low 32 bits.
int SignificantBits(std::uint32_t maximum);
// The value a bit page writes for its sixteen boxes (`upper`: bits 16-31).
std::int64_t BitEditValue(const CParmRecord& parm, bool upper, std::uint16_t boxes);
// The sixteen boxes of a value for a page.
std::uint16_t BitBoxes(std::int64_t value, bool upper);

// The bytes a write sends: the low GetDataSize() bytes, little-endian.
std::vector<std::uint8_t> WriteBytes(const CParmRecord& parm, std::int64_t value);

// "%d -  %s", or "%d - %s -  Clamped Value" when out of range.
std::string SheetCaption(const CParmRecord& parm, bool outOfRange);

// Attribute page texts.
std::string DataTypeText(const CParmRecord& parm);
std::string DecimalsText(const CParmRecord& parm);

// The value page's key filter: true when a WM_KEYDOWN key reaches the field.
bool PassValueKey(Radix radix, bool isReal, bool rawField, int key, bool shift, bool ctrl);

}  // namespace parmedit
