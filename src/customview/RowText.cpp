/*
 * Moves custom-view entries to and from tab-separated clipboard text, and lays out one parameter
 * as a printed row. Copying runs from RowOfEntry to FormatClipboardText, and pasting from
 * ParseClipboardText to EntryOfRow, with ClipboardRow as the common form between them. The field
 * order is the contract between writer and parser: a change in one needs the same change in the
 * other.
 */
#include "customview/RowText.h"

#include <cstdlib>
#include <sstream>

#include "customview/CustomView.h"
#include "model/ParmRecord.h"
#include "platform/Strings.h"

namespace kt::customview {

ClipboardRow RowOfEntry(const CCustomViewItem& entry) {
    ClipboardRow row;
    row.node = entry.m_nNode;
    row.port = entry.m_nPort;
    row.family = entry.m_nFamily;
    row.recordKind = entry.m_Parm.m_nRecordKind;
    row.number = entry.m_Parm.m_nNumber;
    row.value = static_cast<std::int32_t>(entry.m_Parm.m_nValue);
    row.nodeRoute = entry.m_nRouterNode;
    row.station = entry.m_nNetPort;
    row.linkKind = entry.m_nDeviceType;
    row.vendor = entry.m_nVendor;
    row.config = entry.m_nConfig;
    row.custom = entry.m_nCustom;
    row.commAddress = entry.m_nNetAddress;
    row.addressKind = entry.m_nNetSize;
    return row;
}

CCustomViewItem EntryOfRow(const ClipboardRow& row) {
    // Only the record kind and number go into the record. The row's value is not restored, so the
    // rest keeps its defaults until an answer from the device is loaded.
    CParmRecord record;
    record.m_nRecordKind = static_cast<std::uint8_t>(row.recordKind);
    record.m_nNumber = static_cast<std::uint16_t>(row.number);
    return CCustomViewItem(
        record, static_cast<std::uint8_t>(row.node), static_cast<std::uint8_t>(row.port),
        static_cast<std::uint8_t>(row.family), static_cast<std::uint8_t>(row.vendor),
        static_cast<std::uint8_t>(row.config), row.custom, static_cast<std::uint8_t>(row.station),
        static_cast<std::uint8_t>(row.nodeRoute), static_cast<std::uint8_t>(row.linkKind),
        row.commAddress, row.addressKind);
}

std::string FormatClipboardText(const std::vector<ClipboardRow>& rows) {
    // The first line holds the data version and the row count. Widths here and below are minimums
    // that only pad, and the parser splits on any white space, so a longer number does no harm.
    std::string text = kt::platform::Format("%8ld\t%4u\r\n", kCustomViewDataVersion,
                                            static_cast<unsigned>(rows.size()));
    for (const ClipboardRow& r : rows)
        text += kt::platform::Format(
            "%4u\t%4u\t%4u\t%4u\t%8d\t%10ld\t%4u\t%4u\t%4u\t%4u\t%4u\t%4u\t%10u\t%4u\r\n", r.node,
            r.port, r.family, r.recordKind, static_cast<int>(r.number), static_cast<long>(r.value),
            r.nodeRoute, r.station, r.linkKind, r.vendor, r.config, r.custom, r.commAddress,
            r.addressKind);
    return text;
}

namespace {

bool NextLine(const std::string& text, std::size_t& pos, std::string& line) {
    if (pos >= text.size())
        return false;
    std::size_t end = text.find('\n', pos);
    // A last line without a line end still counts. The text "a\r\nb" gives "a", then "b", then
    // false, as pos has moved past the end.
    if (end == std::string::npos)
        end = text.size();
    line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    pos = end + 1;
    return true;
}

// Whole-field numbers only: every field is digits with an optional sign.
bool ReadFields(const std::string& line, long long* out, std::size_t count) {
    std::istringstream in(line);
    std::string word;
    std::size_t n = 0;
    while (in >> word) {
        // Too many fields fail here and too few at the end, so out never gets more than count
        // values.
        if (n == count)
            return false;
        const char* start = word.c_str();
        char* end = nullptr;
        const long long value = std::strtoll(start, &end, 10);
        // The whole word must be used up: "12x" stops at the x and fails the line.
        if (end == start || *end != '\0')
            return false;
        out[n++] = value;
    }
    return n == count;
}

bool FitsU32(long long v) {
    return v >= 0 && v <= 0xFFFFFFFFLL;
}

}  // namespace

bool ParseClipboardText(const std::string& text, std::vector<ClipboardRow>& rows) {
    rows.clear();
    std::size_t pos = 0;
    std::string line;
    long long head[2] = {};
    // The version must be a number but is not compared with the current one. As rows is cleared
    // first, a failure leaves it empty.
    if (!NextLine(text, pos, line) || !ReadFields(line, head, 2) || !FitsU32(head[1]))
        return false;
    const auto count = static_cast<std::size_t>(head[1]);
    // The count is an upper limit, not a promise. Lines that do not parse are skipped without
    // being counted, so a count of 3 followed by two good lines and one bad one gives two rows and
    // still true.
    while (rows.size() < count && NextLine(text, pos, line)) {
        long long f[14] = {};
        if (!ReadFields(line, f, 14))
            continue;
        bool fits = true;
        for (std::size_t i = 0; i < 14; ++i)
            if (i != 5 && !FitsU32(f[i]))
                fits = false;
        // Field 5 is the value and may be written signed or unsigned: -1 and 4294967295 both end
        // up as -1 in the row. All other fields must be unsigned 32-bit numbers.
        if (!fits || f[5] < INT32_MIN || f[5] > 0xFFFFFFFFLL)
            continue;
        ClipboardRow r;
        r.node = static_cast<std::uint32_t>(f[0]);
        r.port = static_cast<std::uint32_t>(f[1]);
        r.family = static_cast<std::uint32_t>(f[2]);
        r.recordKind = static_cast<std::uint32_t>(f[3]);
        r.number = static_cast<std::uint32_t>(f[4]);
        r.value = static_cast<std::int32_t>(f[5]);
        r.nodeRoute = static_cast<std::uint32_t>(f[6]);
        r.station = static_cast<std::uint32_t>(f[7]);
        r.linkKind = static_cast<std::uint32_t>(f[8]);
        r.vendor = static_cast<std::uint32_t>(f[9]);
        r.config = static_cast<std::uint32_t>(f[10]);
        r.custom = static_cast<std::uint32_t>(f[11]);
        r.commAddress = static_cast<std::uint32_t>(f[12]);
        r.addressKind = static_cast<std::uint32_t>(f[13]);
        rows.push_back(r);
    }
    return true;
}

std::string FormatPrintRow(const CParmRecord& record, unsigned node, unsigned port) {
    std::string text = record.IsWritable() ? "*\t" : "R\t";
    const unsigned number = record.m_nNumber;
    // Port 100 is printed as x: node 2, number 41 gives "2: x.41".
    const std::string numberText = port == 100
                                       ? kt::platform::Format("%u: x.%u\t", node, number)
                                       : kt::platform::Format("%u: %u.%u\t", node, port, number);
    text += numberText;
    // The length includes the closing tab. "1: 0.41" makes 8 with it and gets one more tab, while
    // "10: 0.41" makes 9 and does not, so the names line up at tab stops of 8.
    text += numberText.size() <= 8 ? "\t" + record.m_strName + "\t" : record.m_strName + "\t";
    text += record.FormatValue(record.m_nValue) + "\t\t";
    text += record.m_strUnits + "\t";
    return text;
}

}  // namespace kt::customview
