// The reference slider's arithmetic: pixels and display values, the labelled
// ticks, and the display range of a reference record.
#pragma once

#include <cstdint>
#include <vector>

class CParmRecord;

namespace kt::controlbar {

// Rounds half up to a number of decimal places: floor(10^n x v + 0.5) / 10^n.
double RoundToDecimals(double value, int decimals);

// The channel runs from pixel `left` to pixel `right` and spans the range
// minimum to maximum in display units. A pixel gives the value at that
// point, rounded to the value's decimals; a value gives its nearest pixel.
double PixelToValue(int x, int left, int right, double minimum, double maximum, int decimals);
int ValueToPixel(double value, int left, int right, double minimum, double maximum);

// The values of `count` (at least 2) evenly spaced ticks from the minimum to
// the maximum, rounded to the decimals: the first is the minimum and the last
// the maximum.
std::vector<double> TickValues(double minimum, double maximum, int count, int decimals);

// The display range and value of the reference slider: read back from the
// record's own value texts when scaled, else 0 to 32767 without decimals.
struct SliderRange {
    double minimum = 0.0;
    double maximum = 32767.0;
    double value = 0.0;
    int decimals = 0;
};
SliderRange SliderRangeOf(const CParmRecord* reference, bool scaled);

// True when the record's display maximum lies above its display minimum:
// only then can a reference slider be built.
bool HasReferenceRange(const CParmRecord& reference);

// The raw reference for a display value: scaled, through the record's own
// scaling, clamped to its limits; not scaled, the value truncated to 0 to
// 32767.
std::uint32_t SliderDisplayToRaw(const CParmRecord* reference, bool scaled, double display);

}  // namespace kt::controlbar
