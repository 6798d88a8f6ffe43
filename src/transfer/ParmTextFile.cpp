// The text parameter (.ktp) and links (.ktl) file readers of CConfigSetFile.
//
//   [Product]<tab>40205<tab>time<tab>date        the section and data version
//   Node = 1                                      keyed identity lines, in order
//   ...
//   12    <tab>2<tab>-1                           number, size, value
//
// Links files ("[Links]") carry number and link source only; value files
// before version 20101 carry no size column.
#include <algorithm>
#include <cstring>

#include "platform/Numbers.h"
#include "transfer/ConfigSetFile.h"

using kt::platform::StrToL32;
using kt::platform::StrToUL32;
using namespace kt::transfer;

namespace {

constexpr std::size_t kHeaderLineSize = 100;  // 99 characters
constexpr std::size_t kDataLineSize = 50;     // 49 characters
constexpr std::size_t kValueSize = 50;        // a key's value: 49 characters
// Stored for a FamilyCode of "*". A file that spells out 254 gives the same value, so the two look
// alike afterwards.
constexpr std::uint8_t kAnyFamily = 254;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Folds ASCII letters only, so the result does not depend on the locale. It tests a prefix:
// "Products" also starts with "Product", so callers check the character after the word themselves.
bool startsWithNoCase(const std::string& text, std::size_t pos, const char* word) {
    const std::size_t n = std::strlen(word);
    // pos is tested first because the subtraction is unsigned and would wrap for a pos past the
    // end.
    if (pos > text.size() || text.size() - pos < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char a = text[pos + i];
        const char b = word[i];
        if (a != b && !(a >= 'A' && a <= 'Z' && a - 'A' + 'a' == b) &&
            !(b >= 'A' && b <= 'Z' && b - 'A' + 'a' == a))
            return false;
    }
    return true;
}

// Nothing but blanks, or blanks and a ";" comment, from pos on.
bool restIsEmpty(const std::string& text, std::size_t pos) {
    CAVFile::SkipBlanks(text, pos);
    return pos == text.size() || text[pos] == ';';
}

// One number at pos (strtol rules of the program's texts); false when no
// number starts there. pos moves past it.
bool scanNumber(const std::string& text, std::size_t& pos, int base, std::int32_t& value,
                bool& overflow) {
    const char* start = text.c_str() + pos;
    const char* end = start;
    value = StrToL32(start, &end, base, &overflow);
    // An unmoved end means no digits were found; a plain 0 moves it, which is how the two are told
    // apart. value has been overwritten either way.
    if (end == start)
        return false;
    pos += static_cast<std::size_t>(end - start);
    return true;
}

// A 0 that something other than a blank or the end follows ("0x", "09").
bool badZero(const std::string& text, std::size_t pos, std::int32_t value, bool overflow) {
    // With base 0 a leading 0 selects octal, so "09" stops at the 9 with value 0 and pos 1.
    // Without this test the text would pass as the number 0.
    return value == 0 && !overflow && pos < text.size() && !isBlank(text[pos]);
}

// A key's number. max < 0: no range limit.
std::uint32_t keyNumber(const std::string& text, std::int64_t max, std::int32_t& value) {
    // The tests run in a fixed order that decides the result: no number is kIncorrectData, then
    // trailing text is kMissingInfo, then the range is kIncorrectData. With max 255, "300" gives
    // kIncorrectData but "300 x" gives kMissingInfo. With a negative max the sign and overflow
    // tests are skipped too.
    std::size_t pos = 0;
    CAVFile::SkipBlanks(text, pos);
    bool overflow = false;
    if (!scanNumber(text, pos, 0, value, overflow))
        return kIncorrectData;
    if (badZero(text, pos, value, overflow))
        return kIncorrectData;
    if (!restIsEmpty(text, pos))
        return kMissingInfo;
    if (max >= 0 && (overflow || value < 0 || value > max))
        return kIncorrectData;
    return kFileOk;
}

// Lays the value out low byte first whatever the host's byte order. The unsigned conversion keeps
// the two's complement bits, so the leading bytes are right at each size: 300 starts 2C 01, and -1
// is FF in every byte.
void valueBytes(std::int64_t value, std::uint8_t (&bytes)[kMaxValueSize]) {
    const auto raw = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < kMaxValueSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
}

}  // namespace

// The keyed lines of one section, already range-checked where a range applies. headerKey tells
// which revision form was read: major and minor, or micros; the other keeps its defaults.
// customCode and customRev count only when hasCustom is set.
struct CConfigSetFile::TextIdentity {
    std::uint8_t node = 0;
    std::uint8_t port = 0;
    std::uint8_t series = 0;
    std::uint16_t brand = 0;
    std::uint8_t family = 0;
    std::uint8_t config = 0;
    std::uint8_t headerKey = kHeaderKeyNone;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    MicroRevisionRecord micros;
    bool hasCustom = false;
    std::uint32_t customCode = 0;
    std::uint32_t customRev = 0;
};

// What a reader does with the sections and data lines of a file.
struct CConfigSetFile::TextReader {
    virtual ~TextReader() = default;
    // Right after the header line, before any keyed line.
    virtual std::uint32_t Header(std::uint8_t, std::int32_t) { return kFileOk; }
    // Called once a section's keyed lines have all been read and before its first data line. first
    // is true for the opening section only. A result other than kFileOk from this or the other two
    // calls stops the reading and becomes readText's result.
    virtual std::uint32_t Section(const TextIdentity& identity, std::uint8_t kind,
                                  std::int32_t version, bool first) = 0;
    virtual std::uint32_t Line(std::uint16_t number, std::uint8_t size, std::int64_t value) = 0;
    // readText raises it after Line has accepted a line, and a reader may set it back. If it is 0
    // at the end of the text, the result is kNoParameters.
    std::size_t taken = 0;  // data lines taken
};

// Tells a clean end from an unreadable line after ReadLine has failed, by walking the text again
// for as many lines as were read. For "a", CR LF, "b" and two lines, the first step moves pos to 3
// and the second finds no CR, so the text is used up.
bool CConfigSetFile::atEndOfText() const {
    // Every line read so far ended with CR LF or with the end of the file.
    std::size_t pos = 0;
    const std::size_t lines = m_pFile ? m_pFile->GetLineCount() : 0;
    for (std::size_t i = 0; i < lines; ++i) {
        const auto* begin = m_Text.data() + pos;
        const auto* end = m_Text.data() + m_Text.size();
        const auto* cr = std::find(begin, end, '\r');
        if (cr == end)
            return true;
        // Steps over the CR and the LF after it. If text remains after the last counted line, pos
        // stops short of the size and the answer is false.
        pos = static_cast<std::size_t>(cr - m_Text.data()) + 2;
    }
    return pos >= m_Text.size();
}

// Restarts the line reader on m_Text and takes the first line as the header, so the keyed lines
// that follow are read from the second line on. A blank or comment line before the header makes it
// fail.
bool CConfigSetFile::readSectionHeader(std::uint8_t& kind, std::int32_t& version) {
    // Back to the start, with a fresh line counter.
    m_pFile = std::make_unique<CAVFile>();
    m_pFile->OpenMemory(m_Text.data(), m_Text.size());
    std::string line;
    if (!m_pFile->ReadLine(line, kHeaderLineSize))
        return false;
    std::size_t pos = 0;
    CAVFile::SkipBlanks(line, pos);
    if (pos == line.size() || line[pos] != '[')
        return false;
    ++pos;
    static const struct {
        const char* name;
        std::uint8_t kind;
    } sections[] = {
        {"Product", kSectionProduct},
        {"Peripheral", kSectionPeripheral},
        {"Links", kSectionLinks},
    };
    bool found = false;
    for (const auto& s : sections) {
        // None of the three names is the start of another, so the order of the table does not
        // matter.
        if (startsWithNoCase(line, pos, s.name)) {
            kind = s.kind;
            pos += std::strlen(s.name);
            found = true;
            break;
        }
    }
    // The bracket must follow the name directly, which refuses "[Products]" after the prefix match
    // above.
    if (!found || pos == line.size() || line[pos] != ']')
        return false;
    ++pos;
    CAVFile::SkipBlanks(line, pos);
    bool overflow = false;
    // A header without a version says nothing about its lines.
    return scanNumber(line, pos, 10, version, overflow) && !overflow && version >= 0;
}

// Reads the keyed lines in file order and stops at the first one that is absent or wrong, leaving
// identity partly filled; callers use it only after kFileOk. The version and the section kind
// decide which lines are expected, so an older file is not refused for keys it never had.
std::uint32_t CConfigSetFile::readIdentity(std::uint8_t sectionKind, std::int32_t version,
                                           TextIdentity& identity) {
    std::string text;
    std::int32_t n = 0;
    // Each successful call leaves its number in the shared n, which the next call overwrites. That
    // is why every value is copied out before the next key is read.
    const auto key = [&](const char* name, std::int64_t max) -> std::uint32_t {
        if (!m_pFile->GetKeyValue(text, kValueSize, name))
            return kMissingInfo;
        return keyNumber(text, max, n);
    };
    std::uint32_t r;
    if ((r = key("Node", 255)))
        return r;
    identity.node = static_cast<std::uint8_t>(n);
    if ((r = key("PortNum", 255)))
        return r;
    identity.port = static_cast<std::uint8_t>(n);
    if ((r = key("SeriesNum", 255)))
        return r;
    identity.series = static_cast<std::uint8_t>(n);
    // The brand of files up to kVersionBrandCode, which are not asked for a BrandCode line; newer
    // files replace it below.
    identity.brand = 2;
    if (version > kVersionBrandCode) {
        if ((r = key("BrandCode", -1)))
            return r;
        identity.brand = static_cast<std::uint16_t>(n);
    }
    // Read without the key helper because "*" is allowed here and is not a number. Only blanks or
    // a ";" comment may follow the star.
    if (!m_pFile->GetKeyValue(text, kValueSize, "FamilyCode"))
        return kMissingInfo;
    std::size_t pos = 0;
    CAVFile::SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == '*') {
        if (!restIsEmpty(text, pos + 1))
            return kMissingInfo;
        identity.family = kAnyFamily;
    } else {
        if ((r = keyNumber(text, 255, n)))
            return r;
        identity.family = static_cast<std::uint8_t>(n);
    }
    if ((r = key("ConfigCode", 255)))
        return r;
    identity.config = static_cast<std::uint8_t>(n);

    // Either key may stand here, and the return value tells which one was found. text then holds
    // that key's value for both branches.
    const int revision = m_pFile->GetKeyValue(text, kValueSize, "NumMicros", "ProdRev");
    if (revision == kHeaderKeyNumMicros) {
        if ((r = keyNumber(text, 255, n)))
            return r;
        // The record holds six micros; more would be compared in part only.
        if (n > MicroRevisionRecord::kMaxMicros)
            return kIncorrectData;
        identity.micros.count = static_cast<std::uint8_t>(n);
        // The lines alternate, one Firmware and one Language for each micro: NumMicros = 2 takes
        // four more lines, and 0 takes none.
        for (int i = 0; i < identity.micros.count; ++i) {
            if ((r = key("Firmware", 65535)))
                return r;
            identity.micros.micros[static_cast<std::size_t>(i)].firmware =
                static_cast<std::uint16_t>(n);
            if ((r = key("Language", 65535)))
                return r;
            identity.micros.micros[static_cast<std::size_t>(i)].language =
                static_cast<std::uint16_t>(n);
        }
    } else if (revision == kHeaderKeyProdRev) {
        // "%d.%d": 2.005 is major 2, minor 5.
        pos = 0;
        std::int32_t major = 0;
        std::int32_t minor = 0;
        bool overflow = false;
        bool overflowMinor = false;
        // The two parts are read as separate whole numbers, not as a fraction. A missing major is
        // kIncorrectData, while a missing point or minor is kMissingInfo.
        if (!scanNumber(text, pos, 10, major, overflow))
            return kIncorrectData;
        if (pos == text.size() || text[pos] != '.')
            return kMissingInfo;
        ++pos;
        // Base 10 matters here: with base 0 the "008" of "2.008" would be octal and stop at the 8.
        if (!scanNumber(text, pos, 10, minor, overflowMinor))
            return kMissingInfo;
        if (!restIsEmpty(text, pos))
            return kMissingInfo;
        if (overflow || overflowMinor || major < 0 || major > 65535 || minor < 0 || minor > 65535)
            return kIncorrectData;
        identity.major = static_cast<std::uint16_t>(major);
        identity.minor = static_cast<std::uint16_t>(minor);
    } else {
        return kMissingInfo;
    }
    // Set only after the chosen form was read in full; the readers go by it to pick major and
    // minor or the micros.
    identity.headerKey = static_cast<std::uint8_t>(revision);

    // Peripheral sections carry no custom lines at any version, while links sections of a new
    // enough version do. hasCustom is set only when both lines were read.
    if (version > kVersionCustomCode && sectionKind != kSectionPeripheral) {
        if ((r = key("CustCode", -1)))
            return r;
        identity.customCode = static_cast<std::uint32_t>(n);
        if ((r = key("CustRev", -1)))
            return r;
        identity.customRev = static_cast<std::uint32_t>(n);
        identity.hasCustom = true;
    }
    return kFileOk;
}

// Splits one data line whose first character already belongs to the number; the caller has removed
// leading blanks. With a size column, "12", "2", "-1" gives number 12, size 2, value -1. Numbers
// may be decimal, hex or octal, so 0x10 is 16. The outputs may be partly set when it fails.
std::uint32_t CConfigSetFile::readDataLine(const std::string& line, bool sizeColumn, bool links,
                                           std::uint16_t& number, std::uint8_t& size,
                                           std::int64_t& value) {
    std::size_t pos = 0;
    bool overflow = false;
    std::int32_t n = 0;
    if (!scanNumber(line, pos, 0, n, overflow))
        return kMissingInfo;
    if (badZero(line, pos, n, overflow) || overflow || n < 0 || n > 65535)
        return kIncorrectData;
    number = static_cast<std::uint16_t>(n);

    // Columns are separated by blanks; a missing one ends the line early.
    const auto nextColumn = [&]() {
        // At least one blank must end the column before, so "12abc" fails here although 12 was
        // read. A ";" in place of the next column counts as a missing column.
        if (pos == line.size() || !isBlank(line[pos]))
            return false;
        CAVFile::SkipBlanks(line, pos);
        return pos < line.size() && line[pos] != ';';
    };
    if (!nextColumn())
        return kMissingInfo;
    // The size for files without a size column, links files included. It also sets the range test
    // below, so an old value file cannot hold 70000.
    size = 2;
    if (sizeColumn) {
        std::int32_t s = 0;
        if (!scanNumber(line, pos, 0, s, overflow))
            return kMissingInfo;
        // Only the sizes a parameter's value can have on the device.
        if (overflow || (s != 1 && s != 2 && s != 4))
            return kIncorrectData;
        size = static_cast<std::uint8_t>(s);
        if (!nextColumn())
            return kMissingInfo;
    }

    // Signed 32 bits, and unsigned when that overflows upward.
    const char* start = line.c_str() + pos;
    const char* end = start;
    const std::int32_t v = StrToL32(start, &end, 0, &overflow);
    if (end == start)
        return kMissingInfo;
    bool wide = false;
    if (!overflow) {
        value = v;
    } else if (v > 0) {
        // Positive and too large for signed, so it is read again as unsigned. 4294967295 becomes
        // -1 here, which has the same four bytes, FF FF FF FF. Above that it is refused.
        bool overflowUnsigned = false;
        const std::uint32_t u = StrToUL32(start, &end, 0, &overflowUnsigned);
        if (overflowUnsigned)
            return kIncorrectData;
        value = static_cast<std::int32_t>(u);
        // Remembers that the number was written above the signed range. Otherwise 4294967295, now
        // -1, would pass the tests for size 1 or 2 below.
        wide = true;
    } else {
        return kIncorrectData;
    }
    pos += static_cast<std::size_t>(end - start);
    if (!restIsEmpty(line, pos))
        return kMissingInfo;

    // The value must fit its size, signed or unsigned, or be a parameter number.
    if (links)
        return (wide || value < 0 || value > 65535) ? kIncorrectData : kFileOk;
    // Both readings of a byte or word are accepted because they store the same bits: 200 and -56
    // are both C8 at size 1. Size 4 needs no test, as the parse above already limits it to 32
    // bits.
    if ((size == 1 && (wide || value < -128 || value > 255)) ||
        (size == 2 && (wide || value < -32768 || value > 65535)))
        return kIncorrectData;
    return kFileOk;
}

// Drives both kinds of reader: header line, Header, keyed lines, Section, then Line for each data
// line until the text ends. m_nLineNumber is 0 after success and otherwise names the line where
// reading stopped. What a reader has stored before a failure is not taken back.
std::uint32_t CConfigSetFile::readText(const std::uint8_t* data, std::size_t size,
                                       TextReader& reader) {
    // A second read cannot start while one is running, since both would share m_pFile and m_Text.
    // This return leaves m_nLineNumber as it was.
    if (m_nFileState != kClosed)
        return kApplicationError;
    FileStateGuard open(m_nFileState, kReading);
    // Runs on every return below and, being declared after the state guard, before that guard
    // ends. The line reader goes first because it was opened on the memory of m_Text.
    struct Release {
        CConfigSetFile& file;
        ~Release() {
            file.m_pFile.reset();
            file.m_Text.clear();
        }
    } release{*this};
    // A null pointer counts as an empty text whatever size says.
    m_Text.assign(data, data + (data ? size : 0));
    m_nLineNumber = 0;
    const auto fail = [&](std::uint32_t result, std::uint32_t line) {
        m_nLineNumber = line;
        return result;
    };
    const auto lines = [&]() { return m_pFile ? m_pFile->GetLineCount() : 0u; };

    std::uint8_t kind = kSectionProduct;
    std::int32_t version = 0;
    if (!readSectionHeader(kind, version))
        return fail(kMissingInfo, 1);
    // Asked before the keyed lines are read, so a reader can refuse a kind or version without a
    // missing key being reported first.
    std::uint32_t r = reader.Header(kind, version);
    if (r)
        return fail(r, 1);
    TextIdentity identity;
    r = readIdentity(kind, version, identity);
    if (!r)
        r = reader.Section(identity, kind, version, true);
    if (r)
        return fail(r, lines());
    // The opening section fixes the column layout for the whole text; a further section does not
    // change it.
    const bool links = kind == kSectionLinks;
    const bool sizeColumn = !links && version >= kVersionSizeColumn;

    std::string line;
    for (;;) {
        if (!m_pFile->ReadLine(line, kDataLineSize)) {
            if (atEndOfText())
                return reader.taken ? kFileOk : fail(kNoParameters, lines());
            // A line too long, or not ended by CR LF: the lines after it
            // would be lost without a word.
            return fail(kMissingInfo, lines() + 1);
        }
        // Tested before the line is looked at, so once the limit is reached any further line ends
        // with kTooManyItems, even a blank one.
        if (reader.taken >= kMaxTextDataLines)
            return fail(kTooManyItems, lines());
        std::size_t pos = 0;
        CAVFile::SkipBlanks(line, pos);
        if (pos == line.size() || line[pos] == ';')
            continue;
        if (line[pos] == '[') {
            // Only a further product section may follow; its keyed lines
            // come at once and are read with the file's version.
            const std::size_t close = pos + 1 + std::strlen("Product");
            if (!startsWithNoCase(line, pos + 1, "Product") || close >= line.size() ||
                line[close] != ']')
                return fail(kMissingInfo, lines());
            // A fresh identity, so that nothing of the section before, such as its custom codes or
            // micros, carries over.
            TextIdentity further;
            r = readIdentity(kSectionProduct, version, further);
            if (!r)
                r = reader.Section(further, kSectionProduct, version, false);
            if (r)
                return fail(r, lines());
            continue;
        }
        std::uint16_t number = 0;
        std::uint8_t elementSize = 0;
        std::int64_t value = 0;
        r = readDataLine(line.substr(pos), sizeColumn, links, number, elementSize, value);
        if (!r)
            r = reader.Line(number, elementSize, value);
        if (r)
            return fail(r, lines());
        // Counted only after Line accepted it, and from 0 again when Section has reset the count.
        // Blank, comment and section lines are not counted.
        ++reader.taken;
    }
}

// ---------------------------------------------------------------------------

std::uint32_t CConfigSetFile::ReadParmFile(const std::string& path, CBlockElementList& list) {
    // The state is tested here as well as in readText, so a busy object does not load the file
    // first.
    if (path.empty() || m_nFileState != kClosed)
        return kApplicationError;
    std::vector<std::uint8_t> bytes;
    if (const std::uint32_t result = loadFile(path, bytes))
        return result;
    return ReadParmData(bytes.data(), bytes.size(), list);
}

// Collects the elements in one flat list. The list is not emptied first, and the lines of further
// sections are added to those before, while the identity fields end up as the last section's.
std::uint32_t CConfigSetFile::ReadParmData(const std::uint8_t* data, std::size_t size,
                                           CBlockElementList& list) {
    struct Reader : TextReader {
        CBlockElementList& list;
        MicroRevisionRecord& micros;
        std::uint8_t attribute = kValueAttribute;
        Reader(CBlockElementList& l, MicroRevisionRecord& m) : list(l), micros(m) {}
        std::uint32_t Section(const TextIdentity& id, std::uint8_t kind, std::int32_t version,
                              bool first) override {
            // Kind, version and attribute come from the opening section only. Further sections are
            // passed as product sections, which would otherwise turn the elements of a links file
            // into values.
            if (first) {
                list.m_nSectionKind = kind;
                list.m_nDataVersion = static_cast<std::uint32_t>(version);
                attribute = kind == kSectionLinks ? kLinkAttribute : kValueAttribute;
            }
            list.m_nNode = id.node;
            list.m_nPort = id.port;
            list.m_nSeries = id.series;
            list.m_nBrand = id.brand;
            list.m_nFamily = id.family;
            list.m_nConfig = id.config;
            list.m_nHeaderKey = id.headerKey;
            // Only the form the file uses is stored; the other keeps what it held before. The
            // micros go to the CConfigSetFile object's own record, not into the list.
            if (id.headerKey == kHeaderKeyProdRev) {
                list.m_nMajorRev = id.major;
                list.m_nMinorRev = id.minor;
            } else {
                micros = id.micros;
            }
            if (id.hasCustom) {
                list.m_nCustomCode = id.customCode;
                list.m_nCustomRev = id.customRev;
            }
            return kFileOk;
        }
        std::uint32_t Line(std::uint16_t number, std::uint8_t size, std::int64_t value) override {
            std::uint8_t bytes[kMaxValueSize];
            valueBytes(value, bytes);
            list.AddElement(number, bytes, size, kParmClass, attribute);
            return kFileOk;
        }
    } reader(list, *m_pMicros);
    return readText(data, size, reader);
}

std::uint32_t CConfigSetFile::ReadParmFileToInstance(const std::string& path,
                                                     CConfigInstanceList& list, std::uint8_t cls,
                                                     std::uint8_t attribute) {
    if (path.empty() || m_nFileState != kClosed)
        return kApplicationError;
    std::vector<std::uint8_t> bytes;
    if (const std::uint32_t result = loadFile(path, bytes))
        return result;
    return ReadParmDataToInstance(bytes.data(), bytes.size(), list, cls, attribute);
}

// Builds a single instance, number 0, from the text. Its block count is set only after a full
// read; after a failure the list may hold a partly filled instance without that count, so the
// result must be checked before the list is used.
std::uint32_t CConfigSetFile::ReadParmDataToInstance(const std::uint8_t* data, std::size_t size,
                                                     CConfigInstanceList& list, std::uint8_t cls,
                                                     std::uint8_t attribute) {
    struct Reader : TextReader {
        CConfigInstanceList& list;
        std::uint8_t cls;
        std::uint8_t attribute;
        bool links = false;
        Reader(CConfigInstanceList& l, std::uint8_t c, std::uint8_t a)
            : list(l), cls(c), attribute(a) {}
        std::uint32_t Header(std::uint8_t kind, std::int32_t version) override {
            // Without a size column the value sizes are not known from the file, and the 2 that
            // readDataLine fills in would only be assumed. Such files are refused before anything
            // in the list changes.
            if (version < kVersionSizeColumn)
                return kNoFastDownload;
            // A links file read as values (or the other way round) would
            // write link numbers as values.
            links = kind == kSectionLinks;
            if (links != (attribute == kLinkAttribute))
                return kMissingInfo;
            list.m_nKind = kind;
            return kFileOk;
        }
        std::uint32_t Section(const TextIdentity& id, std::uint8_t, std::int32_t, bool) override {
            // A further section replaces the instance.
            list.RemoveAll();
            list.SetSize(1);
            list.CreateInstance(0, id.port, 1);
            // The instance takes the version of the set format, not the version read from the
            // text.
            list.m_nFileVersion = kSetFileVersion;
            list.m_strFileTitle.clear();
            list.SetSeries(0, id.series);
            list.SetBrand(0, id.brand);
            list.SetFamilyCode(0, id.family);
            list.SetConfigCode(0, id.config);
            if (id.headerKey == kHeaderKeyProdRev) {
                list.SetFirmwareMajor(0, static_cast<std::uint8_t>(id.major));
                list.SetFirmwareMinor(0, static_cast<std::uint8_t>(id.minor));
            } else {
                // The first micro's firmware number is split by hundreds: 205 becomes major 2,
                // minor 5.
                const std::uint16_t firmware = id.micros.FirstFirmware();
                list.SetFirmwareMajor(0, static_cast<std::uint8_t>(firmware / 100));
                list.SetFirmwareMinor(0, static_cast<std::uint8_t>(firmware % 100));
            }
            if (id.hasCustom) {
                list.SetCustomCode(0, static_cast<std::uint16_t>(id.customCode));
                list.SetCustomRev(0, static_cast<std::uint16_t>(id.customRev));
            }
            // Comes after the identity setters and before the first AddValue, so the header blocks
            // are made once the instance's identity is in place.
            list.BuildHeaderBlocks(0, std::string());
            // RemoveAll has dropped the earlier values, so their lines must not count. A last
            // section without data lines therefore ends in kNoParameters, even if an earlier one
            // had some.
            taken = 0;
            return kFileOk;
        }
        std::uint32_t Line(std::uint16_t number, std::uint8_t size, std::int64_t value) override {
            std::uint8_t bytes[kMaxValueSize];
            valueBytes(value, bytes);
            // readDataLine has limited a link source to 0 to 65535, so it fills the first two
            // bytes: source 300 is stored as 2C 01 00.
            if (links) {
                bytes[2] = 0;  // the source number and a 0 byte
                size = 3;
            }
            // A value the list does not take ends the whole read, and the failing line is the one
            // reported.
            return list.AddValue(0, number, bytes, size, cls, attribute) ? kFileOk : kIncorrectData;
        }
    } reader(list, cls, attribute);
    const std::uint32_t result = readText(data, size, reader);
    // The number of blocks is known only when the last value has been added. An instance without a
    // block list gets the count 0.
    if (result == kFileOk) {
        CTransferBlockList* blocks = list.GetBlockList(0);
        list.SetBlockCount(0, static_cast<std::uint16_t>(blocks ? blocks->GetSize() : 0));
    }
    return result;
}
