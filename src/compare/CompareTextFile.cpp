/*
 * Checks a text parameter file against a device and turns its data lines into block elements. The
 * header is read strictly in order: tag and version, then the keys, some of them present only from
 * certain versions on. A key that is missing or malformed refuses the file with a message, while a
 * mismatch with the device goes to the caller's question, and a "no" refuses without one. The data
 * lines follow, in a layout that also depends on the version. The number and value helpers share
 * one convention: a position that moves past what was read, and false for bad text.
 */
#include "compare/CompareTextFile.h"

#include <vector>

#include "compare/CompareChain.h"
#include "model/AVFile.h"
#include "model/Device.h"
#include "platform/Numbers.h"
#include "platform/Strings.h"

namespace kt::compare {

namespace {

using kt::platform::StrToL32;
using kt::platform::StrToUL32;

constexpr std::size_t kHeaderLineSize = 100;
constexpr std::size_t kDataLineSize = 50;
constexpr std::size_t kValueSize = 50;
constexpr std::int32_t kVersionSizeColumn = 20101;  // from this version on
// Exclusive, unlike the other two limits: a file of version 30106 has no BrandCode key, one of
// 30107 must have it.
constexpr std::int32_t kVersionBrandCode = 30106;   // above this version
constexpr std::int32_t kVersionCustomCode = 10117;  // from this version on
constexpr std::uint8_t kInterfaceClassRevision = 139;
constexpr std::uint8_t kClassParameter = 3;
constexpr std::uint8_t kAttributeValue = 9;

// A ';' starts a comment, so "12 ; note" ends properly after the 12 and "12 note" does not.
bool RestIsEmpty(const std::string& text, std::size_t pos) {
    CAVFile::SkipBlanks(text, pos);
    return pos == text.size() || text[pos] == ';';
}

// One number at pos; false when none starts there. pos moves past it.
bool ScanNumber(const std::string& text, std::size_t& pos, std::int64_t& value, bool& overflow) {
    const char* start = text.c_str() + pos;
    const char* end = start;
    value = StrToL32(start, &end, 0, &overflow);
    if (end == start)
        return false;
    pos += static_cast<std::size_t>(end - start);
    return true;
}

// A key's value: one number and nothing but blanks or a comment after it.
bool KeyNumber(const std::string& text, std::int64_t& value) {
    std::size_t pos = 0;
    CAVFile::SkipBlanks(text, pos);
    bool overflow = false;
    return ScanNumber(text, pos, value, overflow) && !overflow && RestIsEmpty(text, pos);
}

// A data value: signed 32 bits, or unsigned when that overflows upward.
bool DataValue(const std::string& line, std::size_t& pos, std::int64_t& value) {
    const char* start = line.c_str() + pos;
    const char* end = start;
    bool overflow = false;
    const std::int32_t v = StrToL32(start, &end, 0, &overflow);
    if (end == start)
        return false;
    // 4294967295 overflows the signed read upward, leaving v positive, and is read again as
    // unsigned. 5000000000 overflows that read too and is refused, and so is a number too far
    // below zero, where v is not positive.
    if (!overflow) {
        value = v;
    } else if (v > 0) {
        bool wide = false;
        value = StrToUL32(start, &end, 0, &wide);
        if (wide)
            return false;
    } else {
        return false;
    }
    pos += static_cast<std::size_t>(end - start);
    return true;
}

// The parameter number and value of a data line; false for a bad line.
bool DataLine(const std::string& line, bool sizeColumn, std::int64_t& number, std::int64_t& value) {
    std::size_t pos = 0;
    CAVFile::SkipBlanks(line, pos);
    bool overflow = false;
    // The number is later narrowed to 16 bits; without this range check, 65537 would become
    // parameter 1.
    if (!ScanNumber(line, pos, number, overflow) || overflow || number < 0 || number > 0xFFFF)
        return false;
    // Steps to the next column. It needs at least one blank and then something other than a
    // comment, so "12;5" and "12 ; 5" both fail.
    const auto column = [&]() {
        const std::size_t before = pos;
        CAVFile::SkipBlanks(line, pos);
        return pos > before && pos < line.size() && line[pos] != ';';
    };
    if (!column())
        return false;
    // The size is checked for form and then dropped. "12 2 500" gives parameter 12 and value 500;
    // in a file without the column, that line would be bad because of the text after the 2.
    if (sizeColumn) {
        std::int64_t size = 0;
        if (!ScanNumber(line, pos, size, overflow) || overflow || !column())
            return false;
    }
    return DataValue(line, pos, value) && RestIsEmpty(line, pos);
}

// The number a raw line starts with, 0 when none.
int LeadingNumber(const std::string& line) {
    // Tolerant on purpose of its uses: it names the parameter in messages about bad lines and
    // reads keys where text may follow the number. "7abc" gives 7.
    std::size_t pos = 0;
    CAVFile::SkipBlanks(line, pos);
    std::int64_t n = 0;
    bool overflow = false;
    return ScanNumber(line, pos, n, overflow) ? static_cast<int>(n) : 0;
}

// Blank lines are kept, so that an index here matches a line count. "a\r\n\r\nb" gives "a", "" and
// "b"; a final line feed adds no further line.
std::vector<std::string> RawLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

// A refusal may carry id 0, when the user declined a mismatch. The text is then empty, so callers
// must test `refused` and not the message.
std::string TextFileCheck::Message() const {
    if (!messageId)
        return {};
    const std::string text = kt::platform::LoadString(messageId);
    return messageId == IDS_COMPARE_BAD_PARAM ? kt::platform::Format(text.c_str(), number) : text;
}

// Elements are appended to `out` as their lines are read. A refusal at a later line leaves the
// earlier ones in it, so the list counts only when the check is not refused.
TextFileCheck ReadCompareTextFile(const std::string& bytes, const CDevice& device, bool product,
                                  const TextMismatchAsker& ask, CBlockElementList& out) {
    TextFileCheck check;
    const auto refuse = [&](std::uint32_t id) {
        check.messageId = id;
        check.refused = true;
        return check;
    };
    const auto question = [&](std::uint16_t caution, std::uint16_t field, std::int64_t file,
                              std::uint32_t dev) {
        // Without an asker the answer is "no", so a mismatch that is put to the question refuses
        // the file.
        return ask && ask(caution, field, static_cast<std::uint32_t>(file), dev);
    };

    CAVFile file;
    file.OpenMemory(bytes);
    std::string line;
    if (!file.ReadLine(line, kHeaderLineSize))
        return refuse(IDS_COMPARE_MISSING_TAG);
    if (const std::uint32_t tag = CCompareChain::CheckTextHeader(line, product))
        return refuse(tag);
    std::int32_t version = 0;
    {
        // The version stands after the tag's bracket and selects the layout. "[Product] 20101" has
        // a size column and custom keys but no BrandCode.
        std::size_t pos = line.find(']') + 1;
        CAVFile::SkipBlanks(line, pos);
        version = StrToL32(line.c_str() + pos, nullptr, 10);
    }

    std::string text;
    std::int64_t n = 0;
    // A key that must stand next: its number, or the message of what is wrong.
    const auto key = [&](const char* name, std::uint32_t missing, std::uint32_t bad) {
        if (!file.GetKeyValue(text, kValueSize, name))
            return missing;
        return KeyNumber(text, n) ? 0u : bad;
    };
    // Node, port, series and brand are only checked for being there and being numbers; their
    // values are not compared with the device.
    if (const auto r = key("Node", IDS_COMPARE_MISSING_NODE, IDS_COMPARE_BAD_NODE))
        return refuse(r);
    if (const auto r = key("PortNum", IDS_COMPARE_MISSING_PORT, IDS_COMPARE_BAD_PORT))
        return refuse(r);
    if (const auto r = key("SeriesNum", IDS_COMPARE_MISSING_SERIES, IDS_COMPARE_BAD_SERIES))
        return refuse(r);
    if (version > kVersionBrandCode) {
        if (const auto r = key("BrandCode", IDS_COMPARE_MISSING_BRAND, IDS_COMPARE_BAD_BRAND))
            return refuse(r);
    }

    if (!file.GetKeyValue(text, kValueSize, "FamilyCode"))
        return refuse(IDS_COMPARE_MISSING_FAMILY);
    {
        std::size_t pos = 0;
        CAVFile::SkipBlanks(text, pos);
        if (pos < text.size() && text[pos] == '*') {
            // Any family.
            if (!RestIsEmpty(text, pos + 1))
                return refuse(IDS_COMPARE_BAD_FAMILY);
        } else if (!KeyNumber(text, n)) {
            return refuse(IDS_COMPARE_BAD_FAMILY);
        } else if (n != device.m_nFamily) {
            // Another family is never compared, whatever the answer.
            question(0, kTextFieldFamily, n, device.m_nFamily);
            return refuse(0);
        }
    }
    if (const auto r = key("ConfigCode", IDS_COMPARE_MISSING_CONFIG, IDS_COMPARE_BAD_CONFIG))
        return refuse(r);
    // `n` still holds the ConfigCode that key() has just read.
    if (n != device.m_nConfig && !question(product ? 1 : 0, kTextFieldConfig, n, device.m_nConfig))
        return refuse(0);

    // The result tells which form the file uses: 3 is a count followed by that many Firmware and
    // Language pairs, 2 is a single revision.
    const int revision = file.GetKeyValue(text, kValueSize, "NumMicros", "ProdRev");
    if (revision == 3) {
        if (!KeyNumber(text, n) || n < 0)
            return refuse(IDS_COMPARE_BAD_MICROS);
        // Copied because each key() call in the loop overwrites `n`.
        const std::int64_t micros = n;
        for (std::int64_t i = 0; i < micros; ++i) {
            if (const auto r =
                    key("Firmware", IDS_COMPARE_MISSING_FIRMWARE, IDS_COMPARE_BAD_FIRMWARE))
                return refuse(r);
            if (const auto r =
                    key("Language", IDS_COMPARE_MISSING_LANGUAGE, IDS_COMPARE_BAD_LANGUAGE))
                return refuse(r);
        }
    } else if (revision == 2) {
        // "major.minor"
        std::size_t pos = 0;
        CAVFile::SkipBlanks(text, pos);
        std::int64_t major = 0;
        std::int64_t minor = 0;
        bool overflow = false;
        const char* start = text.c_str() + pos;
        const char* end = start;
        // Base 10, so that leading zeros do not change the meaning: "4.010" is major 4, minor 10.
        // The minor part must be a number but is not compared.
        major = StrToL32(start, &end, 10, &overflow);
        pos += static_cast<std::size_t>(end - start);
        if (end == start || overflow || pos >= text.size() || text[pos] != '.')
            return refuse(IDS_COMPARE_BAD_PROD_REV);
        ++pos;
        start = text.c_str() + pos;
        minor = StrToL32(start, &end, 10, &overflow);
        pos += static_cast<std::size_t>(end - start);
        if (end == start || overflow || !RestIsEmpty(text, pos))
            return refuse(IDS_COMPARE_BAD_PROD_REV);
        (void)minor;
        if (device.GetInterfaceClass() == kInterfaceClassRevision) {
            // Where the number is used instead, the major part is its hundreds: 1203 gives 12.
            const std::uint32_t deviceMajor =
                device.Address().linkKind <= 1
                    ? device.GetFirmwareMajor()
                    : static_cast<std::uint32_t>(device.m_nFirmwareNumber / 100);
            if (major != deviceMajor && !question(1, kTextFieldMajorRev, major, deviceMajor))
                return refuse(0);
        }
    } else {
        return refuse(IDS_COMPARE_MISSING_REVISION);
    }

    if (product && version >= kVersionCustomCode) {
        if (!file.GetKeyValue(text, kValueSize, "CustCode"))
            return refuse(IDS_COMPARE_MISSING_CUST_CODE);
        // Text after the number is accepted here, unlike in the keys above, and a value that
        // starts with no number counts as 0.
        n = LeadingNumber(text);
        if (n != device.m_nCustomCode &&
            !question(1, kTextFieldCustomCode, n, device.m_nCustomCode))
            return refuse(0);
        if (!file.GetKeyValue(text, kValueSize, "CustRev"))
            return refuse(IDS_COMPARE_MISSING_CUST_REV);
        n = LeadingNumber(text);
        if (n != device.GetCustomRev() &&
            !question(1, kTextFieldCustomRev, n, device.GetCustomRev()))
            return refuse(0);
    }

    // The data lines.
    const bool sizeColumn = version >= kVersionSizeColumn;
    // The untouched lines serve only to find out why a read failed and which parameter the failing
    // line names.
    const std::vector<std::string> raw = RawLines(bytes);
    bool first = true;
    const auto badLine = [&](int number) {
        // Until one data line has been good, the parameters as a whole are reported bad; later the
        // message names the parameter of the bad line.
        if (first)
            return refuse(IDS_COMPARE_BAD_PARAMETERS);
        check.number = number;
        return refuse(IDS_COMPARE_BAD_PARAM);
    };
    for (;;) {
        if (!file.ReadLine(line, kDataLineSize)) {
            // The end of the file, or a line that cannot be read (too long,
            // a lone CR or LF): that one is bad data, not the end.
            const std::size_t next = file.GetLineCount();
            // An empty last line still counts as the end of the file.
            if (next < raw.size() && !(next + 1 == raw.size() && raw[next].empty()))
                return badLine(LeadingNumber(raw[next]));
            break;
        }
        std::size_t pos = 0;
        CAVFile::SkipBlanks(line, pos);
        if (pos == line.size() || line[pos] == ';')
            continue;
        std::int64_t number = 0;
        std::int64_t value = 0;
        if (!DataLine(line, sizeColumn, number, value))
            return badLine(LeadingNumber(line));
        // From here on the file has parameters: errors name their line's number, and the check for
        // an empty file below passes.
        first = false;
        std::uint8_t data[kt::transfer::kMaxValueSize] = {};
        const auto bits = static_cast<std::uint64_t>(value);
        // Lowest byte first: 258 is stored as 02 01 00 and so on, and -2 as FE followed by FF
        // bytes, since the 64-bit value carries the sign upward. The shift requires kMaxValueSize
        // to be at most 8.
        for (std::size_t i = 0; i < kt::transfer::kMaxValueSize; ++i)
            data[i] = static_cast<std::uint8_t>(bits >> (8 * i));
        out.AddElement(static_cast<std::uint16_t>(number), data, kt::transfer::kMaxValueSize,
                       kClassParameter, kAttributeValue);
    }
    // A correct header with nothing but blank or comment lines after it is refused, so that it
    // cannot pass for a compare without differences.
    if (first)
        return refuse(IDS_NO_PARMS_IN_COMPARE_FILE);
    return check;
}

}  // namespace kt::compare
