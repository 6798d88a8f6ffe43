#include "model/ParmRecord.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model/LocalConverter.h"
#include "wire/Record.h"

namespace {

// Bounded little-endian reads of a buffer; bytes past its end read as 0.
class Bytes {
  public:
    Bytes(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(p ? n : 0) {}
    std::uint16_t U16(std::size_t off) const {
        return off + 2 <= m_n ? kt::wire::GetU16(m_p + off) : 0;
    }
    std::uint32_t U32(std::size_t off) const {
        return off + 4 <= m_n ? kt::wire::GetU32(m_p + off) : 0;
    }
    // At most `width` characters of a field, ending at its first zero byte.
    std::string Text(std::size_t off, std::size_t width) const {
        std::string out;
        for (std::size_t i = off; i < m_n && i < off + width; ++i) {
            if (m_p[i] == 0)
                break;
            out.push_back(static_cast<char>(m_p[i]));
        }
        return out;
    }

  private:
    const std::uint8_t* m_p;
    std::size_t m_n;
};

std::size_t recordSize(const std::uint8_t* record) {
    return record ? kt::wire::RecordSize(record) : 0;
}

constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Truncation toward zero that never leaves the range of the result.
std::int64_t toInt64(double v) {
    if (std::isnan(v))
        return 0;
    constexpr double kLimit = 9.2e18;
    if (v >= kLimit)
        return static_cast<std::int64_t>(kLimit);
    if (v <= -kLimit)
        return -static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(v);
}

float toFloat(double v) {
    if (std::isfinite(v)) {
        constexpr double kMax = std::numeric_limits<float>::max();
        v = std::clamp(v, -kMax, kMax);
    }
    return static_cast<float>(v);
}

// Adds one to a string of decimal digits; true when it grew a digit.
bool incrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// Guard digits read beyond the last digit shown: enough to tell an exact
// half from its neighbours for any double.
constexpr int kGuardDigits = 20;

// |a| with exactly `decimals` digits after the point, rounded half away from
// zero on the value's decimal expansion.
std::string fixedDigits(double a, int decimals) {
    char buf[512];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + kGuardDigits);
    if (r.ec != std::errc())
        return "0";
    const std::string s(buf, r.ptr);
    const std::size_t point = s.find('.');
    std::string digits =
        s.substr(0, point) + s.substr(point + 1, static_cast<std::size_t>(decimals));
    if (s[point + 1 + static_cast<std::size_t>(decimals)] >= '5')
        incrementDigits(digits);
    if (decimals == 0)
        return digits;
    const std::size_t intLength = digits.size() - static_cast<std::size_t>(decimals);
    return digits.substr(0, intLength) + "." + digits.substr(intLength);
}

// |a| > 0 rounded half away from zero to `count` significant digits: the
// digits, and the position of the decimal point relative to their start.
void significantDigits(double a, int count, std::string& digits, int& point) {
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific,
                                 count - 1 + kGuardDigits);
    const std::string s(buf, r.ptr);
    const std::size_t e = s.find('e');
    std::string all;
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.')
            all.push_back(s[i]);
    int exponent = 0;
    std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    digits = all.substr(0, static_cast<std::size_t>(count));
    if (all[static_cast<std::size_t>(count)] >= '5' && incrementDigits(digits)) {
        digits.pop_back();  // 999 became 1000: one place further
        ++exponent;
    }
    point = exponent + 1;
}

}  // namespace

CParmRecord::CParmRecord() : m_strName(16, '-') {}

void CParmRecord::CopyTo(CParmRecord& other) const {
    if (&other != this)
        other = *this;
}

std::uint32_t CParmRecord::GetDataType() const {
    const std::uint32_t low = m_nFlags & parmflag::kTypeMask;
    if (low != 7)
        return low;
    return 7 + 8 * ((m_nFlags & parmflag::kTypeExtMask) >> parmflag::kTypeExtShift);
}

std::uint32_t CParmRecord::GetDataSize() const {
    switch (GetDataType()) {
        case kTypeBinary8:
        case kTypeInt8:
        case kTypeAscii:
            return 1;
        case kTypeBinary16:
        case kTypeInt16:
        case kTypeRevision:
            return 2;
        case kTypeInt32:
        case kTypeReal32:
        case kTypeBinary32:
            return 4;
        default:
            return 0;
    }
}

bool CParmRecord::IsEnum() const {
    const std::uint32_t t = GetDataType();
    return (m_nFlags & parmflag::kEnumText) &&
           (t == kTypeInt8 || t == kTypeInt16 || t == kTypeInt32);
}

bool CParmRecord::IsBitEnum() const {
    const std::uint32_t t = GetDataType();
    return (m_nFlags & parmflag::kEnumText) &&
           (t == kTypeBinary8 || t == kTypeBinary16 || t == kTypeBinary32);
}

bool CParmRecord::ExtendValue(std::uint32_t raw, std::uint32_t /*high*/, std::int64_t& out) const {
    const bool sign = IsSigned();
    switch (GetDataType()) {
        case kTypeBinary8:
        case kTypeAscii:
            out = raw & 0xFF;
            return true;
        case kTypeBinary16:
            out = raw & 0xFFFF;
            return true;
        case kTypeInt8:
            out =
                sign ? static_cast<std::int8_t>(raw & 0xFF) : static_cast<std::int64_t>(raw & 0xFF);
            return true;
        case kTypeInt16:
            out = sign ? static_cast<std::int16_t>(raw & 0xFFFF)
                       : static_cast<std::int64_t>(raw & 0xFFFF);
            return true;
        case kTypeInt32:
        case kTypeReal32:
            out = sign ? static_cast<std::int32_t>(raw) : static_cast<std::int64_t>(raw);
            return true;
        case kTypeRevision:
            out = static_cast<std::int32_t>(raw);
            return true;
        case kTypeBinary32:
            out = raw;
            return true;
        default:
            out = 0;
            return false;
    }
}

void CParmRecord::SetValue(std::uint32_t raw, std::uint32_t high) {
    ExtendValue(raw, high, m_nValue);
}

void CParmRecord::sizeTexts() {
    std::size_t count = 0;
    if (IsEnum()) {
        // Capped: text indexes are 16 bits, and the maximum comes from the device.
        if (m_nMaximum >= 0)
            count = static_cast<std::size_t>(
                std::min<std::int64_t>(m_nMaximum, static_cast<std::int64_t>(kMaxParmTexts) - 1) +
                1);
    } else if (IsBitEnum()) {
        count = static_cast<std::size_t>(std::bit_width(static_cast<std::uint16_t>(m_nMaximum)));
    }
    m_Texts.resize(count);
}

void CParmRecord::load32(const std::uint8_t* data, std::size_t size) {
    const Bytes b(data, size);
    m_nFlags = b.U32(4);
    ExtendValue(b.U32(8), 0, m_nValue);
    ExtendValue(b.U32(12), 0, m_nMinimum);
    ExtendValue(b.U32(16), 0, m_nMaximum);
    ExtendValue(b.U32(20), 0, m_nDefault);
    m_strUnits = b.Text(28, 4);
    m_nMultiplier = b.U16(32);
    m_nDivisor = b.U16(34);
    m_nBase = b.U16(36);
    m_nOffset = static_cast<std::int16_t>(b.U16(38));
    m_nLinkSource = b.U16(40);
    m_strName = b.Text(44, 16);
}

void CParmRecord::LoadDescriptor32(const std::uint8_t* data, std::size_t size) {
    load32(data, size);
    if (!m_bLoaded) {
        m_bLoaded = 1;
        sizeTexts();
    }
}

void CParmRecord::ReloadDescriptor32(const std::uint8_t* data, std::size_t size) {
    load32(data, size);
    m_bLoaded = 1;
    sizeTexts();
}

void CParmRecord::LoadDescriptor16(const std::uint8_t* data, std::size_t size) {
    const Bytes b(data, size);
    m_nBase = b.U16(4);
    m_nFlags = b.U16(8);
    m_nDivisor = b.U16(10);
    m_nMultiplier = b.U16(20);
    m_nOffset = static_cast<std::int16_t>(b.U16(22));
    // The name field is 17 bytes and the units field 5: both end inside
    // their fields even when the device sent no terminator.
    m_strName = b.Text(24, 16);
    m_strUnits = b.Text(41, 4);
    ExtendValue(b.U16(14), 0, m_nValue);
    ExtendValue(b.U16(18), 0, m_nMinimum);
    ExtendValue(b.U16(16), 0, m_nMaximum);
    ExtendValue(b.U16(6), 0, m_nDefault);
    if (!m_bLoaded) {
        m_bLoaded = 1;
        sizeTexts();
    }
}

void CParmRecord::LoadDescriptor32(const std::uint8_t* record) {
    LoadDescriptor32(record, recordSize(record));
}

void CParmRecord::ReloadDescriptor32(const std::uint8_t* record) {
    ReloadDescriptor32(record, recordSize(record));
}

void CParmRecord::LoadDescriptor16(const std::uint8_t* record) {
    LoadDescriptor16(record, recordSize(record));
}

bool CParmRecord::LoadAdapterParm(const std::uint8_t* record) {
    const Bytes b(record, recordSize(record));
    std::uint8_t scratch[kDescriptor16AnswerSize];
    if (!BuildLocalConverterDescriptor(m_nNumber, b.U32(0), b.U16(4), scratch))
        return false;
    LoadDescriptor16(scratch, sizeof scratch);
    return true;
}

void CParmRecord::LoadRefInfo(const std::uint8_t* block, std::size_t size) {
    const Bytes b(block, size);
    m_nFlags = b.U32(0);
    ExtendValue(b.U32(4), 0, m_nValue);
    ExtendValue(b.U32(8), 0, m_nMaximum);
    ExtendValue(b.U32(12), 0, m_nMinimum);
    m_nMultiplier = b.U16(16);
    m_nDivisor = b.U16(18);
    m_nBase = b.U16(20);
    m_nOffset = static_cast<std::int16_t>(b.U16(22));
    m_strUnits = b.Text(24, 4);
}

void CParmRecord::LoadFbkInfo(const std::uint8_t* block, std::size_t size) {
    const Bytes b(block, size);
    m_nFlags = b.U32(28);
    ExtendValue(b.U32(32), 0, m_nMaximum);
    ExtendValue(b.U32(36), 0, m_nMinimum);
    m_nMultiplier = b.U16(40);
    m_nDivisor = b.U16(42);
    m_nBase = b.U16(44);
    m_nOffset = static_cast<std::int16_t>(b.U16(46));
    m_strUnits = b.Text(48, 4);
}

void CParmRecord::SetEnumText(std::uint16_t index, const std::string& text) {
    if (index >= m_Texts.size())
        m_Texts.resize(static_cast<std::size_t>(index) + 1);
    m_Texts[index] = text;
}

bool CParmRecord::HasEnumText(std::uint16_t index) const {
    return index < m_Texts.size() && !m_Texts[index].empty();
}

const std::string& CParmRecord::GetEnumText(std::size_t index) const {
    static const std::string kEmpty;
    return index < m_Texts.size() ? m_Texts[index] : kEmpty;
}

double CParmRecord::RawToDisplay(std::int64_t raw) const {
    const double x = static_cast<double>(m_nOffset) + static_cast<double>(raw);
    if (!m_nMultiplier || !m_nDivisor || !m_nBase)
        return x;
    const double factor = static_cast<double>(m_nBase) * m_nMultiplier / m_nDivisor;
    return x * factor / kPow10[GetDecimals()];
}

std::int64_t CParmRecord::DisplayToRaw(double display, bool& outOfRange, bool clamp) const {
    if (!m_nMultiplier || !m_nDivisor || !m_nBase)
        return toInt64(display);
    double r = display * m_nDivisor * kPow10[GetDecimals()] /
                   (static_cast<double>(m_nBase) * m_nMultiplier) -
               m_nOffset;
    double lo = static_cast<double>(m_nMinimum);
    double hi = static_cast<double>(m_nMaximum);
    if (IsSigned()) {
        lo = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nMinimum));
        hi = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nMaximum));
    }
    if (clamp) {
        if (std::isnan(r) || r < lo)
            r = lo;
        else if (r > hi)
            r = hi;
    } else if (std::isnan(r) || r < lo || r > hi) {
        outOfRange = true;
        r = static_cast<double>(m_nValue);
    }
    double t = std::trunc(r);
    if (std::fabs(t - r) >= 0.5)
        t += r > t ? 1.0 : -1.0;
    return toInt64(t);
}

double CParmRecord::RealToDisplay(std::uint32_t bits, std::uint32_t /*high*/) const {
    const double x =
        static_cast<double>(m_nOffset) + static_cast<double>(std::bit_cast<float>(bits));
    if (!m_nMultiplier || !m_nDivisor || !m_nBase)
        return x;
    // The exact quotient, so that the inverse below gives the value back
    // whatever the divisor.
    return x * (static_cast<double>(m_nBase) * m_nMultiplier / m_nDivisor);
}

std::uint32_t CParmRecord::DisplayToRealRaw(float display, bool& outOfRange, bool clamp) const {
    const double lo = RealToDisplay(static_cast<std::uint32_t>(m_nMinimum));
    const double hi = RealToDisplay(static_cast<std::uint32_t>(m_nMaximum));
    const double current = RealToDisplay(static_cast<std::uint32_t>(m_nValue));
    double d = display;
    if (clamp) {
        // Both tests compare the value given, so a minimum above the maximum
        // still clamps a value above the maximum to the maximum.
        const double given = display;
        if (given > hi)
            d = hi;
        if (given < lo || std::isnan(given))
            d = lo;
    } else if (std::isnan(d) || d < lo || d > hi) {
        outOfRange = true;
        d = current;
    }
    double raw;
    if (m_nMultiplier && m_nDivisor && m_nBase)
        raw = m_nDivisor * d / (static_cast<double>(m_nBase) * m_nMultiplier) - m_nOffset;
    else
        raw = d - m_nOffset;
    return std::bit_cast<std::uint32_t>(toFloat(raw));
}

std::string CParmRecord::formatBinary(std::int64_t value, std::uint32_t type) const {
    int bits = 8;
    std::uint32_t maximum = static_cast<std::uint32_t>(m_nMaximum) & 0xFFFF;
    if (type == kTypeBinary16) {
        bits = 16;
    } else if (type == kTypeBinary32) {
        bits = 32;
        maximum = static_cast<std::uint32_t>(m_nMaximum);
    }
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    std::string out;
    for (int bit = bits - 1; bit >= 0; --bit) {
        if (bit % 8 == 7 && (std::uint32_t{1} << (bit - 7)) > maximum) {
            bit -= 7;  // the whole byte lies above the maximum
            continue;
        }
        const std::uint32_t weight = std::uint32_t{1} << bit;
        out.push_back(weight > maximum ? 'x' : (v & weight) ? '1' : '0');
        if (bit % 4 == 0 && bit != 0)
            out.push_back(' ');
    }
    return out;
}

std::string CParmRecord::formatFixed(std::int64_t value) const {
    const double d = RawToDisplay(value);
    // The sign appended apart: GCC 12 takes "-" + text for an overlapping copy.
    std::string out = d < 0 ? "-" : "";
    out += fixedDigits(std::fabs(d), GetDecimals());
    if (out.size() >= kMaxValueText)
        out.resize(kMaxValueText - 1);
    return out;
}

std::string CParmRecord::FormatReal(std::int64_t value) const {
    const double d = RealToDisplay(static_cast<std::uint32_t>(value));
    if (std::isnan(d))
        return "nan";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    const int digits = GetDecimals();
    if (digits == 0)
        return "0.0";
    const std::string sign = d < 0 ? "-" : "";
    const double a = std::fabs(d);
    std::string D;
    int p = 1;
    if (a == 0)
        D.assign(static_cast<std::size_t>(digits), '0');
    else
        significantDigits(a, digits, D, p);
    const int len = static_cast<int>(D.size());
    std::string out;
    if (p > len)
        out = sign + D + std::string(static_cast<std::size_t>(p - len), '0');
    else if (p > 0)
        out = sign + D.substr(0, static_cast<std::size_t>(p)) + "." +
              D.substr(static_cast<std::size_t>(p));
    else
        out = sign + "0." + std::string(static_cast<std::size_t>(-p), '0') + D;
    if (out.size() >= kMaxValueText)
        out.resize(kMaxValueText - 1);
    return out;
}

std::string CParmRecord::FormatValue(std::int64_t value) const {
    const std::uint32_t type = GetDataType();
    if (type == kTypeBinary8 || type == kTypeBinary16)
        return formatBinary(value, type);
    char buf[kMaxValueText];
    if (IsEnum()) {
        const std::int32_t index = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        if (index >= 0 && static_cast<std::size_t>(index) < m_Texts.size())
            return m_Texts[static_cast<std::size_t>(index)];
        std::snprintf(buf, sizeof buf, "%lu",
                      static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
        return buf;
    }
    if (type == kTypeAscii) {
        if (value >= 32 && value <= 125)
            return std::string(1, static_cast<char>(value));
        std::snprintf(buf, sizeof buf, "%#x",
                      static_cast<unsigned>(static_cast<std::uint32_t>(value)));
        return buf;
    }
    if (type == kTypeRevision) {
        std::snprintf(buf, sizeof buf, "%d.%03d", static_cast<int>(value & 0xFF),
                      static_cast<int>((value >> 8) & 0xFFFF));
        return buf;
    }
    if (type == kTypeBinary32)
        return formatBinary(value, type);
    if (type == kTypeReal32)
        return FormatReal(value);
    return formatFixed(value);
}

// ---------------------------------------------------------------------------

CParmArray::CParmArray(std::uint32_t doesNotOwn) : m_bDoesNotOwn(doesNotOwn) {}

CParmArray::~CParmArray() {
    RemoveAll();
}

void CParmArray::RemoveAll() {
    if (!m_bDoesNotOwn)
        for (CParmRecord* r : m_Records)
            delete r;
    m_Records.clear();
}

void CParmArray::CreateRecords(int count, std::uint8_t recordKind, int /*growBy*/) {
    RemoveAll();
    if (count <= 0)
        return;
    m_Records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto* r = new CParmRecord;
        r->m_nNumber = static_cast<std::uint16_t>(i + 1);
        r->m_nRecordKind = recordKind;
        m_Records.push_back(r);
    }
}

CParmRecord* CParmArray::GetAt(int index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Records[static_cast<std::size_t>(index)];
}

int CParmArray::Add(CParmRecord* record) {
    m_Records.push_back(record);
    return GetSize() - 1;
}
