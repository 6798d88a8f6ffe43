// The reference slider's arithmetic: pixels and values, ticks, and the
// display range and raw value of a reference record.
#include <gtest/gtest.h>

#include <cmath>

#include "controlbar/SliderScale.h"
#include "model/ParmRecord.h"

using namespace kt::controlbar;

// Checks the slider arithmetic in three stages: pixels against values, the spacing of ticks, and
// display values against the raw numbers of a reference record. Values are rounded to the wanted
// decimals, so going from pixel to value and back need not end on the same pixel. A position past
// the channel is extrapolated, and the limit is applied later, when a display value becomes a raw
// one. Ranges or channels of zero size have defined results instead of a division by zero.
TEST(SliderScale, PixelsToValuesAndBack) {
    struct Case {
        const char* what;
        double min, max;
        int decimals;
        int x;
        double value;
    };
    // Channel from x = 10 to x = 210.
    const Case cases[] = {
        {"integer: left end", 0, 100, 0, 10, 0},
        {"integer: quarter", 0, 100, 0, 60, 25},
        {"integer: middle", 0, 100, 0, 110, 50},
        {"integer: right end", 0, 100, 0, 210, 100},
        {"integer: rounds half up", 0, 100, 0, 11, 1},  // 0.5
        {"integer: beyond the right end", 0, 100, 0, 230, 110},
        {"negative minimum", -50, 50, 0, 110, 0},
        {"decimals: left end", 0.0, 1.0, 2, 10, 0.00},
        {"decimals: middle", 0.0, 1.0, 2, 110, 0.50},
        {"decimals: quarter", 0.0, 1.0, 2, 60, 0.25},
        {"decimals: right end", 0.0, 1.0, 2, 210, 1.00},
        {"decimals: between pixels rounds to the decimals", 0.0, 1.0, 2, 13, 0.02},  // 0.015
        {"one decimal over a wide range", 0.0, 60.0, 1, 110, 30.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PixelToValue(c.x, 10, 210, c.min, c.max, c.decimals), c.value) << c.what;
        // The way back is skipped where it cannot match. Pixel 11 rounds up to 1, which belongs to
        // pixel 12, and pixel 13 rounds to 0.02, which belongs to pixel 14. The value 110 lies
        // outside the range.
        if (c.value >= c.min && c.value <= c.max && c.x != 11 && c.x != 13) {
            EXPECT_EQ(ValueToPixel(c.value, 10, 210, c.min, c.max), c.x) << c.what;
        }
    }
    // A channel of no width or a range of none gives its start.
    EXPECT_DOUBLE_EQ(PixelToValue(50, 10, 10, 0, 100, 0), 0.0);
    EXPECT_EQ(ValueToPixel(5, 10, 210, 3, 3), 10);
}

TEST(SliderScale, TicksRunFromTheMinimumToTheMaximum) {
    const std::vector<double> integer = TickValues(0, 100, 11, 0);
    ASSERT_EQ(integer.size(), 11u);
    EXPECT_DOUBLE_EQ(integer[1], 10);
    EXPECT_DOUBLE_EQ(integer[10], 100);
    const std::vector<double> decimals = TickValues(0.0, 1.0, 11, 2);
    ASSERT_EQ(decimals.size(), 11u);
    EXPECT_DOUBLE_EQ(decimals[0], 0.0);
    EXPECT_DOUBLE_EQ(decimals[5], 0.5);
    EXPECT_DOUBLE_EQ(decimals[10], 1.0);
    // A range that does not divide evenly still ends on the maximum.
    const std::vector<double> odd = TickValues(-7, 32767, 11, 0);
    EXPECT_DOUBLE_EQ(odd.front(), -7);
    EXPECT_DOUBLE_EQ(odd.back(), 32767);
    for (std::size_t i = 1; i < odd.size(); ++i)
        EXPECT_GT(odd[i], odd[i - 1]);
}

TEST(SliderScale, RangeAndRawValueOfAReferenceRecord) {
    CParmRecord ref;
    // With two decimals a raw number is a hundred times its display value: -6000 shows as -60.00
    // and 1234 as 12.34.
    ref.m_nFlags = (2u << parmflag::kDecimalsShift) | parmflag::kSigned | kTypeInt16;
    ref.m_nMinimum = -6000;
    ref.m_nMaximum = 6000;
    ref.m_nValue = 1234;
    const SliderRange scaled = SliderRangeOf(&ref, true);
    EXPECT_EQ(scaled.decimals, 2);
    EXPECT_DOUBLE_EQ(scaled.minimum, -60.0);
    EXPECT_DOUBLE_EQ(scaled.maximum, 60.0);
    EXPECT_DOUBLE_EQ(scaled.value, 12.34);
    EXPECT_TRUE(HasReferenceRange(ref));
    EXPECT_EQ(SliderDisplayToRaw(&ref, true, 30.5), 3050u);
    EXPECT_EQ(SliderDisplayToRaw(&ref, true, 99.0), 6000u);  // clamped to the limit
    // The raw value is returned unsigned, so -1250 arrives as 0xFFFFFB1E and needs the cast to
    // compare as negative.
    EXPECT_EQ(static_cast<std::int32_t>(SliderDisplayToRaw(&ref, true, -12.5)), -1250);

    // Without scaling the record's own limits and decimals are ignored, and the range is 0 to
    // 32767.
    const SliderRange plain = SliderRangeOf(&ref, false);
    EXPECT_EQ(plain.decimals, 0);
    EXPECT_DOUBLE_EQ(plain.minimum, 0.0);
    EXPECT_DOUBLE_EQ(plain.maximum, 32767.0);
    // The unscaled value is cut, not rounded: 1234.9 gives 1234. A null record falls back to the
    // same range even when scaling is asked for, so 40000 stops at 32767.
    EXPECT_EQ(SliderDisplayToRaw(&ref, false, 1234.9), 1234u);
    EXPECT_EQ(SliderDisplayToRaw(nullptr, true, 40000.0), 32767u);

    // Equal limits leave nothing to slide over, so they count as having no range.
    ref.m_nMaximum = ref.m_nMinimum;
    EXPECT_FALSE(HasReferenceRange(ref));
}
