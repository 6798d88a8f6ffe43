/*
 * Converts between slider pixels, display values and raw record values, with nothing kept between
 * calls. SliderRangeOf takes limits and value from the record's own texts, PixelToValue and
 * ValueToPixel map across those limits, and SliderDisplayToRaw leads back to a raw value.
 */
#include "controlbar/SliderScale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "model/ParmRecord.h"

namespace kt::controlbar {

double RoundToDecimals(double value, int decimals) {
    // Decimals outside 0 to 9 are clamped. With 1 decimal 2.25 becomes 2.3 and -2.25 becomes -2.2,
    // as halves go up.
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 9));
    return std::floor(scale * value + 0.5) / scale;
}

double PixelToValue(int x, int left, int right, double minimum, double maximum, int decimals) {
    // An empty channel would divide by zero. A pixel outside the channel is not clamped and gives
    // a value outside the range.
    if (right <= left)
        return minimum;
    const double fraction = static_cast<double>(x - left) / static_cast<double>(right - left);
    return RoundToDecimals(fraction * (maximum - minimum) + minimum, decimals);
}

int ValueToPixel(double value, int left, int right, double minimum, double maximum) {
    if (maximum <= minimum)
        return left;
    const double fraction = (value - minimum) / (maximum - minimum);
    return left + static_cast<int>(std::lround(fraction * static_cast<double>(right - left)));
}

std::vector<double> TickValues(double minimum, double maximum, int count, int decimals) {
    // Two ticks at least keep count - 1 from being zero.
    count = std::max(count, 2);
    std::vector<double> ticks;
    ticks.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double v = minimum + (maximum - minimum) * i / (count - 1);
        ticks.push_back(RoundToDecimals(v, decimals));
    }
    // Rounding can move the ends: a minimum of 0.25 at 1 decimal would read 0.3.
    ticks.front() = minimum;
    ticks.back() = maximum;
    return ticks;
}

namespace {
double displayOf(const CParmRecord& record, std::int64_t raw) {
    // strtod stops at the first character that is not part of the number; a text without one gives
    // 0.
    return std::strtod(record.FormatValue(raw).c_str(), nullptr);
}
}  // namespace

SliderRange SliderRangeOf(const CParmRecord* reference, bool scaled) {
    SliderRange range;
    if (!scaled || !reference)
        return range;
    range.decimals = reference->GetDecimals();
    range.minimum = displayOf(*reference, reference->m_nMinimum);
    range.maximum = displayOf(*reference, reference->m_nMaximum);
    range.value = displayOf(*reference, reference->m_nValue);
    return range;
}

bool HasReferenceRange(const CParmRecord& reference) {
    return reference.RawToDisplay(reference.m_nMaximum) -
               reference.RawToDisplay(reference.m_nMinimum) >
           0.0;
}

std::uint32_t SliderDisplayToRaw(const CParmRecord* reference, bool scaled, double display) {
    if (scaled && reference) {
        bool outOfRange = false;
        return static_cast<std::uint32_t>(reference->DisplayToRaw(display, outOfRange, true));
    }
    return static_cast<std::uint32_t>(std::clamp(std::trunc(display), 0.0, 32767.0));
}

}  // namespace kt::controlbar
