// Parameter records: widening, both descriptor layouts, text slots, scaling
// and the value texts of every data type.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "ModelSupport.h"
#include "model/ParmRecord.h"

using kt::test::MakeAnswer;
using kt::test::ReadFixture;

namespace {

CParmRecord recordWith(std::uint32_t flags, std::int64_t maximum = 0) {
    CParmRecord r;
    r.m_nFlags = flags;
    r.m_nMaximum = maximum;
    return r;
}

std::uint32_t bitsOf(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

}  // namespace

TEST(ParmRecord, FreshRecordIsUnsigned16BitWithUnitScaling) {
    const CParmRecord r;
    EXPECT_EQ(r.m_strName, "----------------");
    EXPECT_EQ(r.GetDataType(), 3u);
    EXPECT_EQ(r.GetDataSize(), 2u);
    EXPECT_EQ(r.m_nMultiplier, 1);
    EXPECT_EQ(r.m_nDivisor, 1);
    EXPECT_EQ(r.m_nBase, 1);
    EXPECT_EQ(r.m_nOffset, 0);
    EXPECT_EQ(r.m_strUnits, "");
    EXPECT_EQ(r.m_bLoaded, 0u);
    EXPECT_EQ(r.GetTextCount(), 0u);
}

TEST(ParmRecord, ExtendValueWidensByType) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t raw;
        std::int64_t widened;
        bool ok;
        std::uint32_t size;
    };
    const Case cases[] = {
        {0x00, 0x1234, 0x34, true, 1},                 // 8-bit binary: low byte
        {0x01, 0x12345, 0x2345, true, 2},              // 16-bit binary
        {0x02, 0xFF, 255, true, 1},                    // unsigned 8-bit
        {0x0A, 0xFF, -1, true, 1},                     // signed 8-bit
        {0x03, 0x8000, 32768, true, 2},                // unsigned 16-bit
        {0x0B, 0x8000, -32768, true, 2},               // signed 16-bit
        {0x04, 0xFFFFFFFF, 4294967295LL, true, 4},     // unsigned 32-bit
        {0x0C, 0xFFFFFFFF, -1, true, 4},               // signed 32-bit
        {0x05, 0x1FF, 255, true, 1},                   // ASCII: low byte
        {0x06, 0x80000000, 2147483648LL, true, 4},     // real, zero-extended
        {0x0E, 0x80000000, -2147483648LL, true, 4},    // real with the signed flag
        {0x07, 0xFFFFFFFF, -1, true, 2},               // revision: always sign-extended
        {0x1000F, 0xFFFFFFFF, 4294967295LL, true, 4},  // 32-bit binary: never sign-extended
        {0x20007, 0x1234, 0, false, 0},                // type 23: outside the table
        {0x70007, 0x1234, 0, false, 0},                // type 63
    };
    for (const Case& c : cases) {
        const CParmRecord r = recordWith(c.flags);
        std::int64_t out = 12345;
        EXPECT_EQ(r.ExtendValue(c.raw, 0xDEAD, out), c.ok) << std::hex << c.flags;
        EXPECT_EQ(out, c.widened) << std::hex << c.flags;
        EXPECT_EQ(r.GetDataSize(), c.size) << std::hex << c.flags;
    }
}

TEST(ParmRecord, LoadsThe32BitLayout) {
    const auto answer = MakeAnswer(ReadFixture("descriptor32.bin"));
    CParmRecord r;
    r.LoadDescriptor32(answer.get());
    EXPECT_EQ(r.m_nFlags, 0x210Cu);
    EXPECT_EQ(r.m_nValue, -250);
    EXPECT_EQ(r.m_nMinimum, -1000);
    EXPECT_EQ(r.m_nMaximum, 100000);
    EXPECT_EQ(r.m_nDefault, 1500);
    EXPECT_EQ(r.m_strUnits, "Hz  ");
    EXPECT_EQ(r.m_nMultiplier, 3);
    EXPECT_EQ(r.m_nDivisor, 7);
    EXPECT_EQ(r.m_nBase, 2);
    EXPECT_EQ(r.m_nOffset, -5);
    EXPECT_EQ(r.m_nLinkSource, 77);
    EXPECT_EQ(r.m_strName, "Accel Time 1    ");
    EXPECT_EQ(r.m_bLoaded, 1u);
    EXPECT_EQ(r.GetDecimals(), 2);
}

TEST(ParmRecord, LoadsThe16BitLayoutAndEndsTextsInsideTheirFields) {
    const auto answer = MakeAnswer(ReadFixture("descriptor16.bin"));
    CParmRecord r;
    r.m_nFlags = 0xFFFF0000;  // bits the 16-bit layout does not carry are cleared
    r.LoadDescriptor16(answer.get());
    EXPECT_EQ(r.m_nFlags, 0x030Bu);
    EXPECT_EQ(r.m_nBase, 10);
    EXPECT_EQ(r.m_nDivisor, 4);
    EXPECT_EQ(r.m_nMultiplier, 2);
    EXPECT_EQ(r.m_nOffset, 1);
    EXPECT_EQ(r.m_nValue, -32767);  // 0x8001, signed 16-bit
    EXPECT_EQ(r.m_nMinimum, -32768);
    EXPECT_EQ(r.m_nMaximum, 32767);
    EXPECT_EQ(r.m_nDefault, -2);
    // The fixture fills both fields to their last byte with no terminator.
    EXPECT_EQ(r.m_strName, "Motor NP Volts X");
    EXPECT_EQ(r.m_strUnits, "Volt");
    EXPECT_EQ(r.m_nNumber, 0);  // the number field is for the group alone
}

TEST(ParmRecord, ShortAnswersReadAsZero) {
    const auto answer = MakeAnswer({1, 0, 0, 0, 0x83, 0, 0, 0});
    CParmRecord r;
    r.LoadDescriptor32(answer.get(), 8);  // only user value and flags
    EXPECT_EQ(r.m_nFlags, 0x83u);
    EXPECT_EQ(r.m_nValue, 0);
    EXPECT_EQ(r.m_strName, "");
    EXPECT_EQ(r.GetTextCount(), 1u);  // maximum 0: one enumeration slot
}

TEST(ParmRecord, TextSlotsAreSizedAtTheFirstLoadAndCapped) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t maximum;
        std::size_t slots;
    };
    const Case cases[] = {
        {0x83, 4, 5},               // enumeration: maximum + 1
        {0x82, 255, 256},           //
        {0x81, 0x0005, 3},          // bit enumeration: bit length of the maximum
        {0x80, 0x0000, 0},          //
        {0x10087, 0xFFFF0001, 1},   // 32-bit binary: the low 16 bits only
        {0x84, 0xFFFFFFFF, 65536},  // a device's maximum never allocates beyond 16-bit indexes
        {0x8C, 0xFFFFFFFF, 0},      // signed: maximum -1
        {0x03, 40, 0},              // no texts
        {0x85, 40, 0},              // ASCII with the text flag: neither kind
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(kDescriptor32AnswerSize, 0);
        kt::wire::PutU32(bytes.data() + 4, c.flags);
        kt::wire::PutU32(bytes.data() + 16, c.maximum);
        CParmRecord r;
        r.LoadDescriptor32(bytes.data(), bytes.size());
        EXPECT_EQ(r.GetTextCount(), c.slots) << std::hex << c.flags << " " << c.maximum;
    }
}

TEST(ParmRecord, SecondLoadKeepsTextsAndReloadResizes) {
    std::vector<std::uint8_t> bytes(kDescriptor32AnswerSize, 0);
    kt::wire::PutU32(bytes.data() + 4, 0x83);
    kt::wire::PutU32(bytes.data() + 16, 2);
    CParmRecord r;
    r.LoadDescriptor32(bytes.data(), bytes.size());
    r.SetEnumText(1, "Run");
    kt::wire::PutU32(bytes.data() + 16, 9);
    r.LoadDescriptor32(bytes.data(), bytes.size());
    EXPECT_EQ(r.GetTextCount(), 3u);
    EXPECT_TRUE(r.HasEnumText(1));
    r.ReloadDescriptor32(bytes.data(), bytes.size());
    EXPECT_EQ(r.GetTextCount(), 10u);
    EXPECT_EQ(r.GetEnumText(1), "Run");  // texts inside the new size stay
    EXPECT_FALSE(r.HasEnumText(2));
    EXPECT_FALSE(r.HasEnumText(60000));
    r.SetEnumText(65535, "last");  // grows to the highest 16-bit index
    EXPECT_EQ(r.GetTextCount(), 65536u);
    EXPECT_TRUE(r.HasEnumText(65535));
}

TEST(ParmRecord, IntegerScalingBothWays) {
    struct Case {
        std::uint16_t mult, div, base;
        int decimals;
        std::int16_t offset;
        std::int64_t raw;
        double display;
    };
    const Case cases[] = {
        {1, 10, 1, 0, 0, 1234, 123.4},
        {1, 1, 1, 2, 0, 1234, 12.34},
        {1, 1, 1, 3, 0, 5, 0.005},
        {3, 2, 4, 1, 0, -40, -24.0},
        // The offset is added to the raw value.
        {1, 1, 1, 0, 10, 5, 15.0},
        {25, 1, 1, 2, -3, 7, 1.0},
    };
    for (const Case& c : cases) {
        CParmRecord r;
        r.m_nFlags = 0x0C | static_cast<std::uint32_t>(c.decimals << 12);  // signed 32-bit
        r.m_nMultiplier = c.mult;
        r.m_nDivisor = c.div;
        r.m_nBase = c.base;
        r.m_nOffset = c.offset;
        r.m_nMinimum = -100000;
        r.m_nMaximum = 100000;
        EXPECT_NEAR(r.RawToDisplay(c.raw), c.display, 1e-9) << c.raw;
        bool oor = false;
        EXPECT_EQ(r.DisplayToRaw(c.display, oor, false), c.raw) << c.display;
        EXPECT_FALSE(oor);
    }
}

TEST(ParmRecord, DisplayToRawRoundsHalfAwayFromZero) {
    CParmRecord r;
    r.m_nFlags = 0x0C;
    r.m_nMinimum = -100;
    r.m_nMaximum = 100;
    const std::pair<double, std::int64_t> cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-2.49, -2},
                                                     {0.5, 1}, {-0.5, -1}, {7.0, 7}};
    for (const auto& [display, raw] : cases) {
        bool oor = false;
        EXPECT_EQ(r.DisplayToRaw(display, oor, false), raw) << display;
    }
}

TEST(ParmRecord, DisplayToRawRangeCheckAndClamp) {
    CParmRecord r;
    r.m_nFlags = 0x03;  // unsigned 16-bit
    r.m_nMinimum = 10;
    r.m_nMaximum = 50;
    r.m_nValue = 20;
    bool oor = false;
    EXPECT_EQ(r.DisplayToRaw(60, oor, false), 20);  // the current value
    EXPECT_TRUE(oor);
    EXPECT_EQ(r.DisplayToRaw(30, oor, false), 30);
    EXPECT_TRUE(oor);  // never reset here
    oor = false;
    EXPECT_EQ(r.DisplayToRaw(60, oor, true), 50);
    EXPECT_EQ(r.DisplayToRaw(-5, oor, true), 10);
    EXPECT_EQ(r.DisplayToRaw(std::nan(""), oor, false), 20);
    EXPECT_TRUE(oor);
    oor = false;

    // Signed records take their limits as signed 32-bit numbers.
    r.m_nFlags = 0x0C;
    r.m_nMinimum = 0xFFFFFF9C;  // -100 in its low 32 bits
    r.m_nMaximum = 100;
    EXPECT_EQ(r.DisplayToRaw(-50, oor, false), -50);
    EXPECT_FALSE(oor);

    // A scale word of 0: truncation, no range check.
    r.m_nDivisor = 0;
    EXPECT_EQ(r.DisplayToRaw(-1234.9, oor, false), -1234);
    EXPECT_FALSE(oor);
    EXPECT_EQ(r.RawToDisplay(41), 41.0);
}

TEST(ParmRecord, RealScalingBothWays) {
    CParmRecord r;
    r.m_nFlags = 0x0E;  // signed real
    r.m_nMinimum = static_cast<std::int32_t>(bitsOf(-100.0f));
    r.m_nMaximum = static_cast<std::int32_t>(bitsOf(100.0f));
    r.m_nValue = static_cast<std::int32_t>(bitsOf(1.0f));
    r.m_nMultiplier = 4;
    r.m_nDivisor = 1;
    EXPECT_DOUBLE_EQ(r.RealToDisplay(bitsOf(1.5f)), 6.0);
    bool oor = false;
    EXPECT_EQ(r.DisplayToRealRaw(6.0f, oor, false), bitsOf(1.5f));
    EXPECT_FALSE(oor);
    // Outside the display range -400 to 400.
    EXPECT_EQ(r.DisplayToRealRaw(500.0f, oor, false), bitsOf(1.0f));
    EXPECT_TRUE(oor);
    oor = false;
    EXPECT_EQ(r.DisplayToRealRaw(500.0f, oor, true), bitsOf(100.0f));
    EXPECT_EQ(r.DisplayToRealRaw(-500.0f, oor, true), bitsOf(-100.0f));
    EXPECT_FALSE(oor);

    // A minimum above the maximum: both clamp tests look at the value given,
    // so 300 (above the maximum 200, not below the minimum 240) becomes the
    // maximum, and 220 (above the maximum and below the minimum) the minimum.
    r.m_nMinimum = static_cast<std::int32_t>(bitsOf(60.0f));
    r.m_nMaximum = static_cast<std::int32_t>(bitsOf(50.0f));
    EXPECT_EQ(r.DisplayToRealRaw(300.0f, oor, true), bitsOf(50.0f));
    EXPECT_EQ(r.DisplayToRealRaw(220.0f, oor, true), bitsOf(60.0f));
    EXPECT_FALSE(oor);
    r.m_nMinimum = static_cast<std::int32_t>(bitsOf(-100.0f));
    r.m_nMaximum = static_cast<std::int32_t>(bitsOf(100.0f));

    // A divisor that does not divide base x multiplier converts both ways alike.
    r.m_nMultiplier = 1;
    r.m_nDivisor = 10;
    EXPECT_DOUBLE_EQ(r.RealToDisplay(bitsOf(25.0f)), 2.5);
    EXPECT_EQ(r.DisplayToRealRaw(2.5f, oor, false), bitsOf(25.0f));

    // A scale word of 0: display - offset, as an IEEE single.
    r.m_nBase = 0;
    r.m_nOffset = 2;
    EXPECT_DOUBLE_EQ(r.RealToDisplay(bitsOf(3.0f)), 5.0);
    EXPECT_EQ(r.DisplayToRealRaw(5.0f, oor, false), bitsOf(3.0f));
    EXPECT_FALSE(oor);
}

TEST(ParmRecord, ValueTexts) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::int64_t maximum;
        std::int64_t value;
        const char* text;
        std::uint16_t mult = 1, div = 1;
    };
    const Case cases[] = {
        {"16-bit binary, maximum 0x00FF", 0x01, 0x00FF, 5, "0000 0101"},
        {"16-bit binary, maximum 0x0F0F", 0x01, 0x0F0F, 0x0A05, "xxxx 1010 0000 0101"},
        {"8-bit binary", 0x00, 0xFF, 0xA5, "1010 0101"},
        {"8-bit binary, maximum 0x0F", 0x00, 0x0F, 0xA5, "xxxx 0101"},
        {"8-bit binary, maximum 0", 0x00, 0, 0xA5, ""},
        {"16-bit binary, maximum above 16 bits", 0x01, 0x1FFFF, 0x8001, "1000 0000 0000 0001"},
        {"32-bit binary", 0x10007, 0xFFFFFFFF, 0x80000001,
         "1000 0000 0000 0000 0000 0000 0000 0001"},
        {"32-bit binary, maximum 0xFFFF", 0x10007, 0xFFFF, 0x1234, "0001 0010 0011 0100"},
        {"ASCII letter", 0x05, 0, 0x41, "A"},
        {"ASCII 126", 0x05, 0, 0x7E, "0x7e"},
        {"ASCII 125", 0x05, 0, 125, "}"},
        {"ASCII blank", 0x05, 0, 32, " "},
        {"ASCII 31", 0x05, 0, 31, "0x1f"},
        {"ASCII 0", 0x05, 0, 0, "0"},
        {"revision", 0x07, 0, 0x0502, "2.005"},
        {"revision, sign-extended word", 0x07, 0, -1, "255.65535"},
        {"two decimals", 0x2003, 0, 1234, "12.34"},
        {"three decimals", 0x3003, 0, 5, "0.005"},
        {"signed, no decimals", 0x000B, 0, -7, "-7"},
        {"negative below one", 0x200B, 0, -1, "-0.01"},
        {"rounds to zero but negative", 0x100C, 0, -4, "-0.0", 1, 1000},
        {"divisor, no decimals: rounded", 0x0003, 0, 1234, "123", 1, 10},
        {"an exact half rounds away from zero", 0x0003, 0, 5, "3", 1, 2},
        {"a negative half too", 0x000B, 0, -5, "-3", 1, 2},
        {"a half at the second decimal", 0x200B, 0, -25, "-0.13", 1, 2},
        {"unknown type: scaled decimal", 0x20007, 0, 99, "99"},
        {"unsigned 32-bit", 0x04, 0, 4294967295LL, "4294967295"},
    };
    for (const Case& c : cases) {
        CParmRecord r = recordWith(c.flags, c.maximum);
        r.m_nMultiplier = c.mult;
        r.m_nDivisor = c.div;
        EXPECT_EQ(r.FormatValue(c.value), c.text) << c.what;
    }
}

TEST(ParmRecord, EnumerationTexts) {
    CParmRecord r = recordWith(0x83, 3);
    r.m_Texts = {"Stop", "Run", ""};
    EXPECT_EQ(r.FormatValue(1), "Run");
    EXPECT_EQ(r.FormatValue(2), "");   // not read yet
    EXPECT_EQ(r.FormatValue(3), "3");  // beyond the texts
    EXPECT_EQ(r.FormatValue(0xFFFFFFFF), "4294967295");
    EXPECT_EQ(r.FormatValue(-1), "4294967295");
}

TEST(ParmRecord, RealTexts) {
    struct Case {
        int digits;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {3, 1.5f, "1.50"},     {3, 1234.5f, "1230"},    {3, 0.000123456f, "0.000123"},
        {3, -2.5f, "-2.50"},   {3, 0.0f, "0.00"},       {0, 12.5f, "0.0"},
        {3, 999.6f, "1000"},   {3, 100.0f, "100."},     {1, 0.04f, "0.04"},
        {6, 60.0f, "60.0000"}, {2, -0.001f, "-0.0010"}, {4, 305.25f, "305.3"},
        {1, 2.5f, "3."},       {2, -0.125f, "-0.13"},
    };
    for (const Case& c : cases) {
        const CParmRecord r = recordWith(0x0E | static_cast<std::uint32_t>(c.digits << 12));
        EXPECT_EQ(r.FormatValue(bitsOf(c.value)), c.text) << c.value << " digits " << c.digits;
    }
    const CParmRecord r = recordWith(0x3006);
    EXPECT_EQ(r.FormatReal(bitsOf(std::nanf(""))), "nan");
}

TEST(ParmRecord, EveryTextIsShorterThan64Characters) {
    const std::uint32_t types[] = {0x00, 0x01, 0x02, 0x03,    0x04,
                                   0x05, 0x06, 0x07, 0x10007, 0x70007};
    const std::int64_t values[] = {
        0,          1,         -1,        0x7FFFFFFF,      -0x7FFFFFFF - 1,
        0xFFFFFFFF, INT64_MAX, INT64_MIN, bitsOf(3.4e38f), bitsOf(1.4e-45f)};
    const std::uint16_t scales[][3] = {{1, 1, 1}, {65535, 1, 65535}, {1, 65535, 1}};
    for (const std::uint32_t t : types)
        for (std::uint32_t extra : {0x0u, 0x8u, 0xF000u})
            for (const auto& s : scales)
                for (const std::int64_t v : values) {
                    CParmRecord r = recordWith(t | extra, 0xFFFFFFFF);
                    r.m_nMultiplier = s[0];
                    r.m_nDivisor = s[1];
                    r.m_nBase = s[2];
                    for (const std::int16_t offset : {0, -32768}) {
                        r.m_nOffset = offset;
                        EXPECT_LT(r.FormatValue(v).size(), kMaxValueText)
                            << std::hex << (t | extra) << " " << v;
                    }
                }
}

TEST(ParmRecord, ReferenceAndFeedbackHalves) {
    const auto block = ReadFixture("reffbk.bin");
    CParmRecord ref;
    ref.m_strName = "kept";
    ref.m_nDefault = 9;
    ref.m_nLinkSource = 4;
    ref.LoadRefInfo(block.data(), block.size());
    EXPECT_EQ(ref.m_nFlags, 0x1104u);
    EXPECT_EQ(ref.m_nValue, 3000);
    EXPECT_EQ(ref.m_nMaximum, 6000);
    EXPECT_EQ(ref.m_nMinimum, 0);
    EXPECT_EQ(ref.m_nDivisor, 10);
    EXPECT_EQ(ref.m_strUnits, "Hz  ");
    EXPECT_EQ(ref.FormatValue(ref.m_nValue), "30.0");
    EXPECT_EQ(ref.m_strName, "kept");
    EXPECT_EQ(ref.m_nDefault, 9);
    EXPECT_EQ(ref.m_nLinkSource, 4);
    EXPECT_EQ(ref.m_bLoaded, 0u);

    CParmRecord fbk;
    fbk.m_nValue = 77;
    fbk.LoadFbkInfo(block.data(), block.size());
    EXPECT_EQ(fbk.m_nFlags, 0x10Bu);
    EXPECT_EQ(fbk.m_nMaximum, 32767);
    EXPECT_EQ(fbk.m_nMinimum, -32768);
    EXPECT_EQ(fbk.m_nMultiplier, 5);
    EXPECT_EQ(fbk.m_nOffset, -2);
    EXPECT_EQ(fbk.m_strUnits, "Amps");
    EXPECT_EQ(fbk.m_nValue, 77);  // the feedback half carries no value
}

TEST(ParmRecord, CopyToIsDeep) {
    const auto answer = MakeAnswer(ReadFixture("descriptor32.bin"));
    CParmRecord a;
    a.LoadDescriptor32(answer.get());
    a.m_nNumber = 12;
    a.SetEnumText(3, "three");
    CParmRecord b;
    b.SetEnumText(9, "old");
    a.CopyTo(b);
    a.SetEnumText(3, "changed");
    a.m_strName = "changed";
    EXPECT_EQ(b.m_nNumber, 12);
    EXPECT_EQ(b.m_strName, "Accel Time 1    ");
    EXPECT_EQ(b.GetTextCount(), 4u);
    EXPECT_EQ(b.GetEnumText(3), "three");
    EXPECT_EQ(b.m_nLinkSource, 77);
}

TEST(ParmArray, CreatesNumberedRecordsAndOwnsThem) {
    CParmArray a;
    a.CreateRecords(3, kRecordPeripheral, 0);
    ASSERT_EQ(a.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.GetAt(i)->m_nNumber, i + 1);
        EXPECT_EQ(a.GetAt(i)->m_nRecordKind, kRecordPeripheral);
    }
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_EQ(a.GetAt(3), nullptr);
    a.CreateRecords(2, kRecordProduct);  // replaces (the old records are deleted)
    EXPECT_EQ(a.GetSize(), 2);

    // A referring array leaves its records to their owner.
    auto* own = new CParmRecord;
    {
        CParmArray ref(1);
        ref.Add(own);
        EXPECT_EQ(ref.GetAt(0), own);
    }
    own->m_nNumber = 5;  // still alive
    delete own;
}
