// The value, enumeration, bit and character rules of the parameter editor.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "model/ParmRecord.h"
#include "parmdlg/ParmEditRules.h"

using namespace parmedit;

namespace {

CParmRecord Parm(std::uint32_t flags, std::int64_t min, std::int64_t max, std::int64_t value = 0) {
    CParmRecord r;
    r.m_nNumber = 12;
    r.m_strName = "Accel Time";
    r.m_nFlags = flags | parmflag::kWritable;
    r.m_nMinimum = min;
    r.m_nMaximum = max;
    r.m_nValue = value;
    r.m_bLoaded = 1;
    return r;
}

constexpr std::uint32_t kDec1 = 1u << parmflag::kDecimalsShift;
constexpr std::uint32_t kDec2 = 2u << parmflag::kDecimalsShift;
// Data type 15 is coded as 7 with the type extension 1.
constexpr std::uint32_t kBin32Flags = 7u | (1u << parmflag::kTypeExtShift);

std::int64_t RealBits(float f) {
    return static_cast<std::int64_t>(std::bit_cast<std::uint32_t>(f));
}

}  // namespace

TEST(EditorRules, DisplayToRawWithDecimalsAndScalingRoundsHalfAwayFromZero) {
    CParmRecord tenths = Parm(kTypeInt16 | parmflag::kSigned | kDec1, -1000, 1000);
    CParmRecord scaled = Parm(kTypeInt16 | parmflag::kSigned | kDec2, -30000, 30000);
    scaled.m_nMultiplier = 1;
    scaled.m_nDivisor = 4;  // display = raw / 4 / 100
    struct Case {
        CParmRecord* parm;
        const char* text;
        bool invalid;
        std::int64_t raw;
    } cases[] = {
        {&tenths, "12.3", false, 123},    {&tenths, "12.35", false, 124},
        {&tenths, "-12.35", false, -124}, {&tenths, "0.04", false, 0},
        {&tenths, "100", false, 1000},    {&tenths, "100.1", true, 0},
        {&tenths, "abc", true, 0},        {&tenths, "", true, 0},
        {&tenths, "1,5", true, 0},        {&scaled, "1", false, 400},
        {&scaled, "0.00125", false, 1},   {&scaled, "-0.00125", false, -1},
        {&scaled, "0.00124", false, 0},   {&scaled, "75", false, 30000},
        {&scaled, "75.01", true, 0},
    };
    for (const Case& c : cases) {
        const Entry e = DisplayEntry(*c.parm, c.text);
        EXPECT_EQ(e.invalid, c.invalid) << c.text;
        if (!c.invalid) {
            EXPECT_EQ(e.value, c.raw) << c.text;
            // Back the other way: the text shown for the raw value gives it
            // again where the decimals can show it.
            if (c.parm == &tenths) {
                EXPECT_EQ(DisplayEntry(*c.parm, c.parm->FormatValue(e.value)).value, e.value)
                    << c.text;
            }
        }
    }
}

TEST(EditorRules, RawToDisplayTexts) {
    CParmRecord tenths = Parm(kTypeInt16 | parmflag::kSigned | kDec1, -1000, 1000);
    EXPECT_EQ(tenths.FormatValue(123), "12.3");
    EXPECT_EQ(tenths.FormatValue(-5), "-0.5");
    EXPECT_EQ(RawText(tenths, -5, kRadixDec), "-5");
    EXPECT_EQ(RawText(tenths, -5, kRadixHex), "FFFFFFFB");
    EXPECT_EQ(RawText(tenths, 8, kRadixOct), "10");
}

TEST(EditorRules, LimitsHoldWhateverTheScaling) {
    // A scale word of 0 leaves the conversion unscaled, never unchecked: a
    // 16-bit parameter must not receive 70000 cut to 4464.
    CParmRecord p = Parm(kTypeInt16, 0, 60000, 7);
    p.m_nDivisor = 0;
    EXPECT_TRUE(DisplayEntry(p, "70000").invalid);
    EXPECT_EQ(DisplayEntry(p, "70000").value, 7);
    EXPECT_TRUE(DisplayEntry(p, "60001").invalid);
    EXPECT_FALSE(DisplayEntry(p, "60000").invalid);
    EXPECT_EQ(DisplayEntry(p, "2.5").value, 3);
    p.m_nMaximum = 0xFFFFF;  // limits wider than the size: the size still holds
    EXPECT_TRUE(DisplayEntry(p, "70000").invalid);
    EXPECT_TRUE(RawEntry(p, "70000", kRadixDec).invalid);
}

TEST(EditorRules, RawEntryByRadix) {
    CParmRecord u16 = Parm(kTypeInt16, 0, 1000);
    struct Case {
        const char* text;
        Radix radix;
        bool invalid;
        std::int64_t value;
    } cases[] = {
        {"0x1F", kRadixDec, false, 31},  {"017", kRadixDec, false, 15},
        {"12a", kRadixDec, true, 0},     {"31", kRadixDec, false, 31},
        {"-1", kRadixDec, true, 0},      {"1F", kRadixHex, false, 31},
        {"3e8", kRadixHex, false, 1000}, {"3e9", kRadixHex, true, 0},
        {"zz", kRadixHex, true, 0},      {"17", kRadixOct, false, 15},
        {"9", kRadixOct, true, 0},       {"", kRadixDec, true, 0},
    };
    for (const Case& c : cases) {
        const Entry e = RawEntry(u16, c.text, c.radix);
        EXPECT_EQ(e.invalid, c.invalid) << c.text;
        if (!c.invalid) {
            EXPECT_EQ(e.value, c.value) << c.text;
        }
    }
}

TEST(EditorRules, SignedAndUnsignedBounds) {
    CParmRecord s32 = Parm(kTypeInt32 | parmflag::kSigned, INT32_MIN, INT32_MAX);
    EXPECT_EQ(RawEntry(s32, "-1", kRadixDec).value, -1);
    EXPECT_EQ(RawEntry(s32, "-2147483648", kRadixDec).value, INT32_MIN);
    EXPECT_TRUE(RawEntry(s32, "2147483648", kRadixDec).invalid);
    EXPECT_EQ(RawEntry(s32, "FFFFFFFF", kRadixHex).value, -1);
    EXPECT_EQ(RawText(s32, -1, kRadixDec), "-1");

    // An unsigned 32-bit parameter takes its whole range.
    CParmRecord u32 = Parm(kTypeInt32, 0, 0xFFFFFFFFLL);
    EXPECT_EQ(RawEntry(u32, "0x80000000", kRadixDec).value, 0x80000000LL);
    EXPECT_EQ(RawEntry(u32, "FFFFFFFF", kRadixHex).value, 0xFFFFFFFFLL);
    EXPECT_EQ(RawEntry(u32, "4294967295", kRadixDec).value, 0xFFFFFFFFLL);
    EXPECT_EQ(RawEntry(u32, "37777777777", kRadixOct).value, 0xFFFFFFFFLL);
    EXPECT_TRUE(RawEntry(u32, "-1", kRadixDec).invalid);
    EXPECT_TRUE(RawEntry(u32, "4294967296", kRadixDec).invalid);
    EXPECT_EQ(RawText(u32, 0xFFFFFFFFLL, kRadixDec), "4294967295");
    EXPECT_FALSE(DisplayEntry(u32, "4294967295").invalid);

    CParmRecord s8 = Parm(kTypeInt8 | parmflag::kSigned, -100, 100);
    EXPECT_TRUE(RawEntry(s8, "-101", kRadixDec).invalid);
    EXPECT_EQ(RawEntry(s8, "-100", kRadixDec).value, -100);
    EXPECT_TRUE(RawEntry(s8, "FF", kRadixHex).invalid);  // 255, not -1
}

TEST(EditorRules, RawFieldFollowsTheEditValueNotTheRoundedDisplay) {
    // Two decimals, divisor 3: the display text is rounded, yet the raw field
    // must show the value that will be written.
    CParmRecord p = Parm(kTypeInt16 | kDec2, 0, 60000);
    p.m_nDivisor = 3;
    const std::int64_t raw = 1000;
    const std::string shown = p.FormatValue(raw);
    EXPECT_EQ(RawText(p, raw, kRadixHex), "3E8");
    EXPECT_EQ(RawText(p, raw, kRadixOct), "1750");
    EXPECT_EQ(RawText(p, raw, kRadixDec), "1000");
    (void)shown;
}

TEST(EditorRules, RealsCompareAsNumbersAndClampAtTheShownLimits) {
    CParmRecord r = Parm(kTypeReal32 | parmflag::kSigned | kDec2, RealBits(-10.0f),
                         RealBits(100.0f), RealBits(5.0f));
    EXPECT_FALSE(IsOutOfRange(r, RealBits(-5.0f)));  // raw bits of -5 are huge as an integer
    EXPECT_TRUE(IsOutOfRange(r, RealBits(-10.5f)));
    EXPECT_TRUE(IsOutOfRange(r, RealBits(100.5f)));
    // Without the signed flag reals are still numbers.
    CParmRecord u = r;
    u.m_nFlags &= ~parmflag::kSigned;
    EXPECT_FALSE(IsOutOfRange(u, RealBits(-5.0f)));
    EXPECT_TRUE(IsOutOfRange(u, RealBits(101.0f)));

    Entry e = RealDisplayEntry(r, "12.5");
    EXPECT_FALSE(e.invalid);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(e.value)), 12.5f);
    e = RealDisplayEntry(r, "100.000000");
    EXPECT_FALSE(e.invalid);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(static_cast<std::uint32_t>(e.value)), 100.0f);
    EXPECT_TRUE(RealDisplayEntry(r, "100.1").invalid);
    EXPECT_TRUE(RealDisplayEntry(r, "x").invalid);
    EXPECT_EQ(RawText(r, RealBits(12.5f), kRadixHex), "12.500000");
}

TEST(EditorRules, EnumerationEntry) {
    CParmRecord e = Parm(kTypeInt16 | parmflag::kEnumText, 0, 3, 1);
    EXPECT_EQ(EnumEntry(e, "2").value, 2);
    EXPECT_EQ(EnumEntry(e, "0x3").value, 3);
    const Entry bad = EnumEntry(e, "7");
    EXPECT_TRUE(bad.invalid);
    EXPECT_EQ(bad.value, 1);  // the current value is selected again
    EXPECT_TRUE(EnumEntry(e, "").invalid);
    EXPECT_TRUE(EnumEntry(e, "2x").invalid);
    EXPECT_EQ(EnumPosition(e, 2, 4), 2);
    EXPECT_EQ(EnumPosition(e, 4, 4), -1);
}

TEST(EditorRules, CharacterCodes) {
    EXPECT_EQ(CharText(65), "A");
    EXPECT_EQ(CharText(10), "\xC3\x98");   // Ø
    EXPECT_EQ(CharText(126), "\xC3\x98");  // Ø
    CParmRecord c = Parm(kTypeAscii, 32, 255, 65);
    EXPECT_EQ(HexCharEntry(c, "7E").value, 126);
    EXPECT_TRUE(HexCharEntry(c, "1F").invalid);
    EXPECT_TRUE(HexCharEntry(c, "100").invalid);
    EXPECT_TRUE(HexCharEntry(c, "").invalid);
    EXPECT_EQ(CharEntry(c, "B").value, 66);
    EXPECT_EQ(CharEntry(c, "\xC3\xA9").value, 0xE9);    // é is code 233
    EXPECT_TRUE(CharEntry(c, "\xE4\xB8\x80").invalid);  // not in the code page
    CParmRecord narrow = Parm(kTypeAscii, 65, 90, 65);
    EXPECT_TRUE(CharEntry(narrow, "a").invalid);
    EXPECT_TRUE(HexCharEntry(narrow, "61").invalid);
}

TEST(EditorRules, BitPatternsAndWriteBytes) {
    CParmRecord b = Parm(kBin32Flags, 0, 0x0003FFFF, 0x12345678);
    EXPECT_EQ(SignificantBits(0x0003FFFF), 18);
    EXPECT_EQ(SignificantBits(0), 0);
    EXPECT_EQ(BitEditValue(b, false, 0x00FF), 0x123400FF);
    EXPECT_EQ(BitEditValue(b, true, 0x8001), static_cast<std::int32_t>(0x80015678u));
    EXPECT_EQ(BitBoxes(0x12345678, true), 0x1234);
    EXPECT_EQ(BitBoxes(0x12345678, false), 0x5678);
    EXPECT_EQ(WriteBytes(b, 0x12345678), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(WriteBytes(Parm(kTypeInt16, 0, 0), 0x1234), (std::vector<std::uint8_t>{0x34, 0x12}));
    EXPECT_EQ(WriteBytes(Parm(kTypeInt8, 0, 0), 0x1234), (std::vector<std::uint8_t>{0x34}));
}

TEST(EditorRules, CaptionAndAttributeTexts) {
    CParmRecord p = Parm(kTypeInt16 | parmflag::kSigned | parmflag::kEnumText, 0, 10, 11);
    EXPECT_EQ(SheetCaption(p, false), "12 -  Accel Time");
    EXPECT_EQ(SheetCaption(p, true), "12 - Accel Time -  Clamped Value");
    EXPECT_TRUE(CurrentOutOfRange(p));
    EXPECT_EQ(DataTypeText(p), "Signed 16-bit Integer");
    p.m_nFlags &= ~parmflag::kSigned;
    EXPECT_EQ(DataTypeText(p), "16-bit ENUM");
    EXPECT_EQ(DecimalsText(Parm(kTypeReal32 | (3u << 12), 0, 0)), "3 significant digits");
    EXPECT_EQ(DecimalsText(Parm(kTypeInt16 | kDec1, 0, 0)), "1 decimal place");
    EXPECT_EQ(DecimalsText(Parm(kTypeInt16 | kDec2, 0, 0)), "2 decimal places");
    EXPECT_EQ(DecimalsText(Parm(kTypeInt16, 0, 0)), " ");
}

TEST(EditorRules, KeyFilter) {
    EXPECT_TRUE(PassValueKey(kRadixHex, false, true, 'A', false, false));
    EXPECT_FALSE(PassValueKey(kRadixHex, false, true, 'G', false, false));
    EXPECT_FALSE(PassValueKey(kRadixDec, false, true, 'A', false, false));
    EXPECT_TRUE(PassValueKey(kRadixDec, false, true, 'A', false, true));  // Ctrl+A
    EXPECT_FALSE(PassValueKey(kRadixDec, false, true, '1', true, false));
    EXPECT_FALSE(PassValueKey(kRadixOct, false, true, '8', false, false));
    EXPECT_TRUE(PassValueKey(kRadixOct, false, false, '8', false, false));
    EXPECT_TRUE(PassValueKey(kRadixHex, true, false, 190, false, false));  // reals count as decimal
}
