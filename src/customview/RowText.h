// The texts of parameter rows: the clipboard text that copy writes and paste
// reads (8-bit characters), and the row text of printing and of print to a
// file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CParmRecord;
class CCustomViewItem;

namespace kt::customview {

// One copied row: where its parameter lives and its value.
struct ClipboardRow {
    std::uint32_t node = 0;
    std::uint32_t port = 0;
    std::uint32_t family = 0;
    std::uint32_t recordKind = 0;
    std::uint32_t number = 0;
    std::int32_t value = 0;
    std::uint32_t nodeRoute = 0;
    std::uint32_t station = 0;
    std::uint32_t linkKind = 0;
    std::uint32_t vendor = 0;
    std::uint32_t config = 0;
    std::uint32_t custom = 0;
    std::uint32_t commAddress = 0;
    std::uint32_t addressKind = 0;

    bool operator==(const ClipboardRow&) const = default;
};

// The row of a custom view's entry, and the entry a pasted row makes (the
// value is not taken: the next monitoring sweep reads it).
ClipboardRow RowOfEntry(const CCustomViewItem& entry);
CCustomViewItem EntryOfRow(const ClipboardRow& row);

// "%8ld\t%4u\r\n" with the data version and the row count, then one line per
// row (87 characters when every value fits its width).
std::string FormatClipboardText(const std::vector<ClipboardRow>& rows);

// Reads the rows back. False when the first line does not give a version and
// a count (the caller says "Invalid Data in Clipboard"). The text is read
// line by line, whatever the widths; a line whose 14 fields do not all read
// is left out, and no more rows than the count are taken.
bool ParseClipboardText(const std::string& text, std::vector<ClipboardRow>& rows);

// The row as printed: writable mark, "node: port.number" ("node: x.number"
// on port 100), name, value and units, separated by tabs.
std::string FormatPrintRow(const CParmRecord& record, unsigned node, unsigned port);

}  // namespace kt::customview
