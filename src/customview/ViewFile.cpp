/*
 * Turns a custom view into the text of its file and back. Writing formats the whole text in memory
 * and hands the bytes to SaveFileBytes. Reading takes the lines through one CLineReader in a fixed
 * order, header, name, then entries, and the header's version decides how many numbers a row needs
 * and which defaults replace the rest. Entries collect in a local list and reach the view after
 * the last line has passed. ReadViewFile adds the file access and sets the path.
 */
#include "customview/ViewFile.h"

#include <QFile>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "customview/CustomView.h"
#include "platform/Strings.h"
#include "transfer/ConfigSetFile.h"

namespace kt::customview {

namespace {

constexpr const char* kSection = "View";
constexpr const char* kEthernetMarker = "ENET_COMM";
constexpr const char* kNameKey = "ViewName";
// The order is that of the numbers FormatViewFile prints and of the indexes v[0] to v[12] in
// ReadViewText; a new column has to go into these places and into kLimit together.
constexpr const char* kColumns[] = {"Dev",     "Node",    "Port",    "Fam",  "Inst",
                                    "NetPort", "RtrNode", "DevType", "Vend", "Cnfg",
                                    "Cust",    "NetAddr", "NetSize"};
constexpr std::size_t kColumnCount = 13;

// Device types for files older than the routing columns, by interface code.
bool IsEnetInterface(std::uint32_t code) {
    return code == 139 || code == 143 || code == 150 || code == 151;
}

// Hands out the lines of a text without their LF or CRLF. It keeps a reference, so the text must
// outlive the reader.
class CLineReader {
  public:
    explicit CLineReader(const std::string& text) : m_text(text) {}
    bool Next(std::string& line) {
        // A break at the very end yields no extra empty line: "a\r\nb\r\n" gives "a", "b" and then
        // false. On false the line number stays at the last line read.
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_text.find('\n', m_pos);
        if (end == std::string::npos)
            end = m_text.size();
        line = m_text.substr(m_pos, end - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_pos = end + 1;
        ++m_line;
        return true;
    }
    unsigned long Line() const { return m_line; }

  private:
    const std::string& m_text;
    std::size_t m_pos = 0;
    unsigned long m_line = 0;
};

std::size_t SkipBlanks(const std::string& s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

// Compares b with the part of a that starts at `at`; what follows that part in a is not looked at.
bool EqualNoCase(const std::string& a, std::size_t at, const std::string& b) {
    if (a.size() < at + b.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[at + i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The header line: "[View]", the version and maybe the Ethernet marker.
bool ParseHeader(const std::string& line, long& version, bool& marker) {
    std::size_t i = SkipBlanks(line, 0);
    if (i >= line.size() || line[i] != '[')
        return false;
    const std::string section(kSection);
    if (!EqualNoCase(line, i + 1, section) || i + 1 + section.size() >= line.size() ||
        line[i + 1 + section.size()] != ']')
        return false;
    // For "[View]\t30110" with i = 0 the bracket closes at index 5, so reading goes on at index 6,
    // the tab.
    i = SkipBlanks(line, i + 2 + section.size());
    const char* start = line.c_str() + i;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so it is zeroed first. A missing or
    // overflowing version becomes 0, which ReadViewText treats as older than kVersionOldest.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    version = (end == start || errno) ? 0 : value;
    i = SkipBlanks(line, i + static_cast<std::size_t>(end - start));
    marker = EqualNoCase(line, i, kEthernetMarker);
    return true;
}

// "key = value" lines: the value of the key, false when the line is another.
bool ParseKey(const std::string& line, const std::string& key, std::string& value) {
    const std::size_t i = SkipBlanks(line, 0);
    if (!EqualNoCase(line, i, key))
        return false;
    // The "=" must come next apart from blanks, so a longer word that merely begins with the key,
    // as in "ViewNames = x", is turned down.
    std::size_t j = SkipBlanks(line, i + key.size());
    if (j >= line.size() || line[j] != '=')
        return false;
    j = SkipBlanks(line, j + 1);
    value = line.substr(j);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
    return true;
}

// Up to `max` numbers of a line (decimal, 0x hexadecimal, 0 octal); stops at
// the first text that is not a number.
std::size_t ParseNumbers(const std::string& line, unsigned long long* out, std::size_t max) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (count < max) {
        i = SkipBlanks(line, i);
        // The digit test keeps signs out: strtoull would take "-1" and wrap it to a huge number.
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i])))
            break;
        const char* start = line.c_str() + i;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(start, &end, 0);
        if (end == start)
            break;
        // An overflow is stored as the largest value, which is above each column's limit, so the
        // row fails as incorrect data and not as missing info.
        out[count++] = errno ? ~0ULL : value;
        i += static_cast<std::size_t>(end - start);
    }
    return count;
}

}  // namespace

std::string FormatViewFile(const CCustomView& view, bool ethernet) {
    std::string text;
    text += ethernet ? kt::platform::Format("[%s]\t%ld\t%s\r\n", kSection, kCustomViewDataVersion,
                                            kEthernetMarker)
                     : kt::platform::Format("[%s]\t%ld\r\n", kSection, kCustomViewDataVersion);
    text += kt::platform::Format("%s = %s\r\n", kNameKey, view.GetViewName().c_str());
    // The leading semicolon makes the column titles a comment line, which the reader skips.
    text += ";";
    for (std::size_t c = 0; c < kColumnCount; ++c) {
        text += kColumns[c];
        text += c + 1 < kColumnCount ? "\t" : "\r\n";
    }
    for (std::size_t i = 0; i < view.EntryCount(); ++i) {
        const CCustomViewItem* e = view.GetItem(i);
        // The custom code is cut to 16 bits since the reader rejects more than 0xFFFF in that
        // column.
        text += kt::platform::Format(
            "%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%lu\t%u\r\n", e->m_Parm.m_nRecordKind,
            e->m_nNode, e->m_nPort, e->m_nFamily, e->m_Parm.m_nNumber, e->m_nNetPort,
            e->m_nRouterNode, e->m_nDeviceType, e->m_nVendor, e->m_nConfig,
            static_cast<unsigned>(e->m_nCustom & 0xFFFF),
            static_cast<unsigned long>(e->m_nNetAddress), static_cast<unsigned>(e->m_nNetSize));
    }
    return text;
}

bool WriteViewFile(const std::string& path, const CCustomView& view, bool ethernet,
                   std::string& error) {
    const std::string text = FormatViewFile(view, ethernet);
    return kt::transfer::SaveFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()),
                                       error);
}

ViewReadResult ReadViewText(const std::string& text, CCustomView* view,
                            const ViewReadOptions& options) {
    ViewReadResult result;
    if (!view) {
        result.error = IDS_APPLICATION_ERROR;
        return result;
    }
    CLineReader reader(text);
    std::string line;
    bool header = false;
    while (reader.Next(line))
        if (ParseHeader(line, result.version, result.ethernetMarker)) {
            header = true;
            break;
        }
    result.line = reader.Line();
    if (!header) {
        result.error = IDS_FILE_MISSING_INFO;
        return result;
    }
    if (result.ethernetMarker != options.ethernet) {
        result.error = IDS_VIEW_OTHER_INTERFACE;
        return result;
    }
    const long version = result.version;
    // With no callback set, an old file is refused just as if the callback had returned false.
    if (version < kVersionOldest && (!options.confirmOldFile || !options.confirmOldFile())) {
        result.error = IDS_FILE_MISSING_INFO;
        return result;
    }

    // The name: the first line that is not blank or a comment.
    std::string name;
    bool named = false;
    while (reader.Next(line)) {
        const std::size_t i = SkipBlanks(line, 0);
        if (i >= line.size() || line[i] == ';')
            continue;
        named = ParseKey(line, kNameKey, name);
        break;
    }
    result.line = reader.Line();
    if (!named) {
        result.error = IDS_FILE_MISSING_INFO;
        return result;
    }

    // The versions are tested from the oldest up and the first match wins: 20200 needs 5 numbers,
    // 20201 needs 8, 30106 needs 11 and 30110 needs 13.
    std::size_t needed = kColumnCount;
    if (version < kVersionRouting)
        needed = 5;
    else if (version < kVersionCodes)
        needed = 8;
    else if (version < kVersionNetwork)
        needed = 11;
    // The most each column holds.
    constexpr unsigned long long kLimit[kColumnCount] = {
        3, 0xFF, 0xFF, 0xFF,   0xFFFF,        0xFF,         0xFF,
        7, 0xFF, 0xFF, 0xFFFF, 0xFFFFFFFFULL, 0xFFFFFFFFULL};

    std::vector<std::unique_ptr<CCustomViewItem>> entries;
    std::uint32_t previousNetAddress = 0;
    while (reader.Next(line)) {
        result.line = reader.Line();
        const std::size_t i = SkipBlanks(line, 0);
        if (i >= line.size() || line[i] == ';')
            continue;
        // Tested before the row is parsed, so a file with exactly kMaxCustomViewEntries rows still
        // loads and one more row fails.
        if (entries.size() >= kMaxCustomViewEntries) {
            result.error = IDS_FILE_TOO_MANY_ITEMS;
            return result;
        }
        // Zeroed because the columns an older file lacks are still read below.
        unsigned long long v[kColumnCount] = {};
        if (ParseNumbers(line, v, needed) < needed) {
            result.error = IDS_FILE_MISSING_INFO;
            return result;
        }
        bool bad = false;
        // The limits are checked on the full values, before the casts below: a node of 256 would
        // otherwise turn into 0 unnoticed.
        for (std::size_t c = 0; c < needed; ++c)
            bad = bad || v[c] > kLimit[c];
        const unsigned long long port = v[2];
        if (bad || (port > 8 && port != 100)) {
            result.error = IDS_FILE_INCORRECT_DATA;
            return result;
        }
        const auto dev = static_cast<std::uint8_t>(v[0]);
        auto netPort = static_cast<std::uint8_t>(v[5]);
        auto router = static_cast<std::uint8_t>(v[6]);
        auto type = static_cast<std::uint8_t>(v[7]);
        // Rows without routing columns get their type from the interface: code 139 gives 0; with
        // an interface outside that list, record kind 1 gives 3 and record kind 0 gives 2.
        if (version < kVersionRouting) {
            netPort = 0;
            router = 0;
            type = IsEnetInterface(options.interfaceCode) ? 0 : (dev != 0 ? 3 : 2);
        }
        // Files of that time kept the node's address of an Ethernet entry
        // in the entry before it; the first entry keeps its own.
        if (version < kVersionRouterFix && type == 0 && !entries.empty())
            router = static_cast<std::uint8_t>(previousNetAddress);
        // Defaults for files without the code columns; v[8] to v[10] are 0 there, which would give
        // vendor 0 instead of 1.
        std::uint8_t vendor = 1;
        std::uint8_t config = 0;
        std::uint32_t custom = 0;
        if (version >= kVersionCodes) {
            vendor = static_cast<std::uint8_t>(v[8]);
            config = static_cast<std::uint8_t>(v[9]);
            custom = static_cast<std::uint32_t>(v[10]);
        }
        std::uint32_t netAddress = static_cast<std::uint32_t>(v[11]);
        std::uint32_t netSize = static_cast<std::uint32_t>(v[12]);
        // Without network columns the address is the router node for device type 0 and the entry's
        // own node for other types, with size 1.
        if (version < kVersionNetwork) {
            netAddress = type == 0 ? router : static_cast<std::uint8_t>(v[1]);
            netSize = 1;
        }
        previousNetAddress = netAddress;
        CParmRecord record;
        record.m_nRecordKind = dev;
        record.m_nNumber = static_cast<std::uint16_t>(v[4]);
        entries.push_back(std::make_unique<CCustomViewItem>(
            record, static_cast<std::uint8_t>(v[1]), static_cast<std::uint8_t>(port),
            static_cast<std::uint8_t>(v[3]), vendor, config, custom, netPort, router, type,
            netAddress, netSize));
    }

    // No return with an error lies beyond this point, so the old name and entries can go now.
    view->SetViewName(name);
    view->RemoveAll();
    const bool current = version == kCustomViewDataVersion;
    for (auto& entry : entries)
        view->AddItem(std::move(entry), current);
    result.error = 0;
    return result;
}

ViewReadResult ReadViewFile(const std::string& path, CCustomView* view,
                            const ViewReadOptions& options) {
    ViewReadResult result;
    if (!view) {
        result.error = IDS_APPLICATION_ERROR;
        return result;
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = IDS_FAILED_OPEN_FILE;
        return result;
    }
    const QByteArray bytes = file.readAll();
    result = ReadViewText(bytes.toStdString(), view, options);
    // The flag is cleared after the entries are in, so the view ends up unmodified whatever the
    // filling did to it; a failed read leaves path and flag alone.
    if (result.error == 0) {
        view->m_strPath = path;
        view->SetModified(false);
    }
    return result;
}

}  // namespace kt::customview
