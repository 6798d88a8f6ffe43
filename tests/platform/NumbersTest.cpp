#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>
#include <string>

using namespace kt::platform;

TEST(Numbers, AutomaticBaseParsing) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0x1F", true, 31},
        {"017", true, 15},
        {"12a", false, 0},
        {" 42 ", true, 42},
        {"-5", true, -5},
        {"0", true, 0},
        {"", false, 0},
        {"0x", false, 0},
        {"08", false, 0},
        {"-0x80000000", true, std::numeric_limits<std::int32_t>::min()},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"0xFFFFFFFF", false, 0},
        {"+7", true, 7},
    };
    for (const Case& c : cases) {
        std::int32_t v = -999;
        EXPECT_EQ(ParseLong32(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Numbers, UnsignedParsingCoversTheWholeRangeAndRefusesSigns) {
    std::uint32_t v = 0;
    EXPECT_TRUE(ParseULong32("0xFFFFFFFF", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(ParseULong32("0x80000000", v));
    EXPECT_EQ(v, 0x80000000u);
    EXPECT_TRUE(ParseULong32("4294967295", v));
    EXPECT_FALSE(ParseULong32("4294967296", v));
    EXPECT_FALSE(ParseULong32("-1", v));
    EXPECT_FALSE(ParseULong32("1 2", v));
}

TEST(Numbers, StrtolAndStrtoulSaturateAt32Bits) {
    bool overflow = false;
    const char* end = nullptr;
    const char* big = "99999999999999999999xyz";
    EXPECT_EQ(StrToL32(big, &end, 10, &overflow), std::numeric_limits<std::int32_t>::max());
    EXPECT_TRUE(overflow);
    EXPECT_STREQ(end, "xyz");
    EXPECT_EQ(StrToL32("-99999999999", nullptr, 10, &overflow),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(overflow);
    EXPECT_EQ(StrToUL32("0x1FFFFFFFF", nullptr, 0, &overflow), 0xFFFFFFFFu);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(StrToUL32("-1", nullptr, 10, &overflow), 0xFFFFFFFFu);
    EXPECT_FALSE(overflow);
    const char* none = "abc";
    EXPECT_EQ(StrToL32(none, &end, 0), 0);
    EXPECT_EQ(end, none);
}

TEST(Numbers, HexAndOctalScansLikeScanf) {
    std::uint32_t v = 0;
    EXPECT_TRUE(ScanHex32("1f", v));
    EXPECT_EQ(v, 31u);
    EXPECT_TRUE(ScanHex32("0x7E", v));
    EXPECT_EQ(v, 126u);
    EXPECT_TRUE(ScanHex32("FFFFFFFF", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(ScanHex32("12g", v));  // stops at g, as scanf does
    EXPECT_EQ(v, 0x12u);
    EXPECT_FALSE(ScanHex32("g", v));
    EXPECT_TRUE(ScanOct32("17", v));
    EXPECT_EQ(v, 15u);
    EXPECT_FALSE(ScanOct32("9", v));
}

TEST(Numbers, FormattingIs32Bit) {
    EXPECT_EQ(FormatLong(-1), "-1");
    EXPECT_EQ(FormatULong(0xFFFFFFFFu), "4294967295");
    EXPECT_EQ(FormatHex(0xABCDu), "ABCD");
    EXPECT_EQ(FormatHex(0xABCDu, false), "abcd");
    EXPECT_EQ(FormatOct(8), "10");
}

TEST(Numbers, RealParsingIgnoresTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may be missing; the test holds either way
    double d = 0;
    EXPECT_TRUE(ParseDouble("12.5", d));
    EXPECT_DOUBLE_EQ(d, 12.5);
    EXPECT_TRUE(ParseDouble("-1e3", d));
    EXPECT_DOUBLE_EQ(d, -1000.0);
    EXPECT_TRUE(ParseDouble(" +0.25 ", d));
    EXPECT_DOUBLE_EQ(d, 0.25);
    EXPECT_FALSE(ParseDouble("12,5", d));
    EXPECT_FALSE(ParseDouble("", d));
    EXPECT_FALSE(ParseDouble("1.5x", d));
    EXPECT_FALSE(ParseDouble("--1", d));
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, CodePage1252) {
    EXPECT_EQ(Cp1252ToUtf8(216), "\xC3\x98");  // Ø
    EXPECT_EQ(Cp1252ToUtf8('A'), "A");
    EXPECT_EQ(Cp1252ToUtf8(0x80), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(UnicodeToCp1252(0x00D8), 216);
    EXPECT_EQ(UnicodeToCp1252(0x20AC), 0x80);
    EXPECT_EQ(UnicodeToCp1252(0x4E00), -1);
    EXPECT_EQ(FirstCp1252Code("\xC3\x98x"), 216);
    EXPECT_EQ(FirstCp1252Code("A"), 65);
    EXPECT_EQ(FirstCp1252Code(""), -1);
    for (unsigned code = 0; code < 256; ++code) {
        const std::string text = Cp1252ToUtf8(code);
        if (code >= 0x80 && code < 0xA0 && text == "\xEF\xBF\xBD")
            continue;  // undefined in the code page
        EXPECT_EQ(FirstCp1252Code(text), static_cast<int>(code)) << code;
    }
}
