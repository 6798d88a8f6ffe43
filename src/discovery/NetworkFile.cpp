/*
 * Turns the bytes of a network file into a NetworkList and back, and builds the new, open and save
 * commands of CNetworkFile on both directions. Loading goes from the path to the raw bytes and on
 * to ReadNetwork, which fills a list of its own and hands it over only when the whole file could
 * be read. Saving formats all bytes first, then lets QSaveFile swap them in. The commands share
 * one common key value, the last used path, from which GetNetworkFolder derives where the next
 * dialog, save or new name looks.
 */
#include "discovery/NetworkFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "app/DataVersion.h"
#include "model/AVFile.h"
#include "model/ModelServices.h"
#include "platform/Modal.h"
#include "platform/Numbers.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace kt::discovery {
namespace {

using platform::KtMessageBox;
using platform::LoadString;

constexpr std::uint32_t kCouldNotCreateFile = IDS_COULD_NOT_CREATE_FILE;
constexpr std::uint32_t kNoData = IDS_NETWORK_FILE_NO_DATA;
constexpr std::uint32_t kTooManyNodes = IDS_NETWORK_FILE_TOO_MANY_NODES;
constexpr std::uint32_t kNotNetworkFile = IDS_NETWORK_FILE_NOT_VALID;
constexpr std::uint32_t kNewNetworkName = IDS_NEW_NETWORK;

constexpr const char* kNetworkPathValue = "Network Path";
constexpr const char* kHeaderWord = "Network";
constexpr const char* kFileFilter = "Network Files (*.txt)|*.txt||";
constexpr const char* kReplaceQuestion = "Do you want to replace the existing network file?";
constexpr const char* kUnusableName =
    "The network name cannot be used as a file name.\nPlease type a different name.";
// The application's common-path selector of the network file.
constexpr std::uint16_t kPathNetworkFile = 4;
// Far more than any network file holds (255 short node lines); a larger file
// is not read at all.
constexpr qint64 kMaxNetworkFileSize = 4 * 1024 * 1024;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "[Network]" in any letter case at pos; pos moves past it.
bool isHeader(const std::string& line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '[')
        return false;
    std::size_t p = pos + 1;
    for (const char* w = kHeaderWord; *w; ++w, ++p)
        if (p >= line.size() || lower(line[p]) != lower(*w))
            return false;
    if (p >= line.size() || line[p] != ']')
        return false;
    pos = p + 1;
    return true;
}

// Reads lines and knows whether a failed read was the end of the bytes or a
// line that cannot be read.
class LineReader {
  public:
    explicit LineReader(const std::string& bytes) : m_size(bytes.size()) {
        m_file.OpenMemory(bytes);
    }
    bool Next(std::string& line) {
        if (!m_file.ReadLine(line, kNetworkLineSize))
            return false;
        // The line comes back without its CR LF, so two bytes are added for it. For
        // "[Network]\t1\r\nHome" the 17 bytes count as 13 + 6 = 19, which is why AtEnd compares
        // with >= and not with ==.
        m_used += line.size() + 2;  // the last line may lack its CR LF
        return true;
    }
    // After a failed read: true when every byte had been read.
    bool AtEnd() const { return m_used >= m_size; }

  private:
    CAVFile m_file;
    std::size_t m_size;
    std::size_t m_used = 0;
};

// Blanks may stand before the bracket and between it and the number, so "  [network]\t40205" gives
// version 40205. On a line that is no header, version keeps its old value, so callers set it
// beforehand.
bool headerLine(const std::string& line, long& version) {
    std::size_t pos = 0;
    CAVFile::SkipBlanks(line, pos);
    if (!isHeader(line, pos))
        return false;
    CAVFile::SkipBlanks(line, pos);
    version = platform::StrToL32(line.c_str() + pos, nullptr, 10);
    return true;
}

// Finds the header through the reader, counting the bytes it reads.
bool readHeader(LineReader& reader, long& version) {
    std::string line;
    while (reader.Next(line))
        if (headerLine(line, version))
            return true;
    return false;
}

// Node and address of a node line; false for a line that lists no node
// (a node number outside 1 to 255 included).
bool parseNodeLine(const std::string& line, ENetNode& entry) {
    const char* p = line.c_str();
    const char* end = p;
    bool overflow = false;
    // The full 32-bit value is range checked before it is narrowed: 257 cast to a byte would
    // otherwise be listed as node 1. In "12\t3232235521l" the parse of node 12 stops at the tab,
    // and the number after it is 192.168.0.1.
    const std::uint32_t node = platform::StrToUL32(p, &end, 0, &overflow);
    if (end == p || overflow || node < 1 || node > kNodeTableSize)
        return false;
    p = end;
    CAVFile::SkipBlanks(p);
    entry.node = static_cast<std::uint8_t>(node);
    entry.address = platform::StrToUL32(p, nullptr, 0);
    return true;
}

// An empty folder stays empty, since a lone "/" would name the root directory.
std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// Why a save failed, in words the user can act on when the system gives none.
std::string saveErrorReason(const QSaveFile& file) {
    // Qt gives "Unknown error" when no text was set, which tells the user nothing; the kind of
    // error then picks the sentence.
    const QString reason = file.errorString();
    if (!reason.isEmpty() && reason != QStringLiteral("Unknown error"))
        return reason.toStdString();
    switch (file.error()) {
        case QFileDevice::OpenError:
        case QFileDevice::PermissionsError:
            return "The file could not be created in its folder.";
        case QFileDevice::WriteError:
        case QFileDevice::ResourceError:
            return "The file could not be written completely.";
        case QFileDevice::RenameError:
            return "The new file could not replace the old one.";
        default:
            return "The file could not be written.";
    }
}

}  // namespace

// The default takes kNetworkFileInvalid and every code not listed, so a failure code never maps to
// 0, the id that stands for "no message".
std::uint32_t NetworkFileMessageId(std::uint8_t code) {
    switch (code) {
        case kNetworkFileLoaded:
            return 0;
        case kNetworkFileCannotOpen:
            return kCouldNotCreateFile;
        case kNetworkFileNoData:
            return kNoData;
        case kNetworkFileTooManyNodes:
            return kTooManyNodes;
        default:
            return kNotNetworkFile;
    }
}

// ---------------------------------------------------------------------------

void NetworkList::Clear() {
    table.fill(ENetNode{});
    rows.clear();
}

// Rows hold table indexes: node 5 goes to table[4] and its row stores 4. The table can be written
// before the lookup because RowOf searches the rows only, so a listed node gets its new address
// without moving.
int NetworkList::SetNode(std::uint8_t node, std::uint32_t address) {
    if (node == 0)
        return -1;
    table[node - 1] = ENetNode{node, address};
    const int row = RowOf(node);
    if (row >= 0)
        return row;
    rows.push_back(node - 1);
    return static_cast<int>(rows.size()) - 1;
}

// RowOf gives -1 for node 0 too, so the index node - 1 is never negative below. Later rows move up
// by one, which makes row numbers held by a caller stale, while table indexes stay valid.
bool NetworkList::RemoveNode(std::uint8_t node) {
    const int row = RowOf(node);
    if (row < 0)
        return false;
    table[node - 1] = ENetNode{};
    rows.erase(rows.begin() + row);
    return true;
}

int NetworkList::RowOf(std::uint8_t node) const {
    if (node == 0)
        return -1;
    const auto it = std::find(rows.begin(), rows.end(), node - 1);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Both lookups use at(), so a row past the end throws std::out_of_range instead of reading beyond
// the list.
const ENetNode& NetworkList::RowNode(std::size_t row) const {
    return table.at(static_cast<std::size_t>(rows.at(row)));
}

std::string FormatNodeAddress(std::uint32_t address) {
    return platform::Format("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                            (address >> 8) & 0xFFu, address & 0xFFu);
}

bool ReadNetworkHeader(CAVFile& file, long& version) {
    // Cleared first because headerLine leaves the version alone on lines that are no header.
    version = 0;
    std::string line;
    while (file.ReadLine(line, kNetworkLineSize))
        if (headerLine(line, version))
            return true;
    return false;
}

std::uint8_t ReadNetwork(const std::string& bytes, NetworkList& network) {
    LineReader reader(bytes);
    long version = 0;
    if (!readHeader(reader, version))
        return kNetworkFileInvalid;

    // The lines go into a separate list, so each early return below leaves the caller's network
    // untouched.
    NetworkList read;
    std::string line;
    // A failed read here has two meanings: with all bytes used, the file ends at its header and
    // has no data; with bytes left, the name line itself cannot be read.
    if (!reader.Next(line))
        return reader.AtEnd() ? kNetworkFileNoData : kNetworkFileInvalid;
    // The line right after the header is the name whatever it holds; blank lines and ";" comments
    // are skipped only from the next line on.
    read.name = line;

    while (reader.Next(line)) {
        // The rows count distinct nodes, since SetNode reuses the row of a node already listed. A
        // repeated node therefore takes up none of the 255 places.
        if (read.rows.size() >= kNodeTableSize)
            return kNetworkFileTooManyNodes;
        std::size_t pos = 0;
        CAVFile::SkipBlanks(line, pos);
        if (pos == line.size() || line[pos] == ';')
            continue;
        ENetNode entry;
        // A line that parseNodeLine turns down is passed over without an error, unlike a line the
        // reader cannot read, which makes the whole file invalid.
        if (parseNodeLine(line.substr(pos), entry))
            read.SetNode(entry.node, entry.address);
    }
    if (!reader.AtEnd())
        return kNetworkFileInvalid;
    network = std::move(read);
    return kNetworkFileLoaded;
}

std::string NetworkFileBytes(const NetworkList& network) {
    std::string out =
        platform::Format("[%s]\t%ld\r\n", kHeaderWord, static_cast<long>(kDataVersion));
    // One line, no longer than a reader takes back.
    std::string name;
    // A CR or LF inside the name would push its rest onto a line of its own, which the reader
    // would then take for a node line.
    for (const char c : network.name)
        if (c != '\r' && c != '\n')
            name.push_back(c);
    // A name of 120 bytes is written as its first 99; the name in memory stays whole.
    if (name.size() > kMaxNetworkNameLength)
        name.resize(kMaxNetworkNameLength);
    out += name + "\r\n";
    for (std::size_t row = 0; row < network.rows.size(); ++row) {
        const ENetNode& entry = network.RowNode(row);
        out += platform::Format("%u\t%ul\r\n", static_cast<unsigned>(entry.node),
                                static_cast<unsigned>(entry.address));
    }
    return out;
}

// The code is set on every path, success included, so the caller need not prepare it.
bool LoadNetworkFile(const std::string& path, NetworkList& network, std::uint8_t& code) {
    QFile file(qs(path));
    if (!file.open(QIODevice::ReadOnly)) {
        code = kNetworkFileCannotOpen;
        return false;
    }
    // Tested before readAll, so that a huge file chosen by mistake is not pulled into memory.
    if (file.size() > kMaxNetworkFileSize) {
        code = kNetworkFileInvalid;
        return false;
    }
    const QByteArray bytes = file.readAll();
    code = ReadNetwork(bytes.toStdString(), network);
    return code == kNetworkFileLoaded;
}

bool WriteNetworkFile(const std::string& path, const NetworkList& network, std::string& errorText) {
    errorText.clear();
    const std::string bytes = NetworkFileBytes(network);
    QSaveFile file(qs(path));
    bool written = file.open(QIODevice::WriteOnly);
    // A short write counts as a failure, so commit(), the step that replaces the old file, is
    // reached only with all bytes written.
    if (written)
        written = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                  static_cast<qint64>(bytes.size());
    if (written)
        written = file.commit();
    else
        file.cancelWriting();
    if (!written) {
        CFileException error;
        error.m_strError = saveErrorReason(file);
        GetFileErrorText(error, errorText);
    }
    return written;
}

// The stored value may be a folder or a full file path, because opening and saving store the path
// of the file itself. With "/nets/Home.txt" stored, the result is "/nets/".
std::string GetNetworkFolder() {
    std::string value = platform::GetCommonKeyValue(kNetworkPathValue);
    if (value.empty() && !model::GetCommonPath(value, kPathNetworkFile))
        return {};
    if (value.empty())
        return {};
    const QFileInfo info(qs(value));
    if (info.isDir() || value.back() == '/')
        return withSlash(value);
    // A value whose last part has an extension names the last file.
    const QString last = QFileInfo(QDir::cleanPath(qs(value))).fileName();
    // The dot must not come first: a last part ".nets" counts as a folder, while "Home.txt" has
    // its dot at index 4 and is cut off. An existing folder with a dot in its name has already
    // been returned through isDir.
    if (last.lastIndexOf('.') > 0) {
        const std::size_t slash = value.rfind('/');
        return slash == std::string::npos ? std::string() : value.substr(0, slash + 1);
    }
    return withSlash(value);
}

// Nothing is created or reserved, so the name is free only at the time of the call. When the plain
// name and the one ending in 1 are taken, the result ends in 2.
std::string NextNewNetworkName(const std::string& folder) {
    const std::string base = LoadString(kNewNetworkName);
    const std::string dir = withSlash(folder);
    if (!FileExists(dir + base + ".txt"))
        return base;
    // The folder cannot hold more names than this; the last one is used then.
    constexpr int kMaxNumber = 100000;
    int n = 1;
    while (n < kMaxNumber && FileExists(dir + base + std::to_string(n) + ".txt"))
        ++n;
    return base + std::to_string(n);
}

std::string NetworkFileName(const std::string& name) {
    std::string stripped = name;
    StripFileNameChars(stripped);
    // all_of is true for an empty string, so a name made up only of stripped characters counts as
    // blank too.
    const bool blank =
        std::all_of(stripped.begin(), stripped.end(), [](char c) { return c == ' ' || c == '\t'; });
    if (blank || stripped == "." || stripped == "..")
        return {};
    return stripped + ".txt";
}

// ---------------------------------------------------------------------------

CNetworkFile::CNetworkFile() = default;

void CNetworkFile::SetName(const std::string& name) {
    if (name == m_network.name)
        return;
    m_network.name = name;
    m_changed = true;
}

bool CNetworkFile::LoadNetworkFile(const std::string& path, std::uint8_t& code) {
    // The qualified name is needed: inside the class the plain one finds the member function, not
    // the free function that reads the file.
    if (!kt::discovery::LoadNetworkFile(path, m_network, code))
        return false;
    m_changed = false;
    return true;
}

bool CNetworkFile::SaveNetworkFile(const std::string& path) {
    std::string error;
    if (!WriteNetworkFile(path, m_network, error)) {
        KtMessageBox(error, MB_OK | MB_ICONSTOP);
        return false;
    }
    // Path and flag change only after a successful write, so a failed save leaves the last folder
    // as it was and the network still marked as changed.
    platform::WriteCommonKeyValue(kNetworkPathValue, path);
    m_changed = false;
    return true;
}

// Clear() keeps the name, so a new one is set after it. No file is written here; the name is only
// a proposal until the network is saved.
bool CNetworkFile::NewNetwork() {
    m_network.Clear();
    m_network.name = NextNewNetworkName(GetNetworkFolder());
    m_changed = false;
    return true;
}

bool CNetworkFile::OpenNetwork() {
    platform::FileDialogRequest request;
    request.save = false;
    request.directory = GetNetworkFolder();
    request.filter = kFileFilter;
    request.defaultExt = "txt";
    const std::string path = platform::Modal().FileDialog(request);
    // An empty path means that no file was chosen, which ends the command without a message.
    if (path.empty())
        return false;
    std::uint8_t code = kNetworkFileLoaded;
    if (!LoadNetworkFile(path, code)) {
        KtMessageBox(NetworkFileMessageId(code), MB_OK | MB_ICONSTOP);
        return false;
    }
    platform::WriteCommonKeyValue(kNetworkPathValue, path);
    return true;
}

// The target comes from the network's name, not from the path it was opened from: renaming a
// network and saving it writes a second file and leaves the first. Name and folder are tested
// before the replace question, as both are needed to know which file it is about.
bool CNetworkFile::SaveNetwork() {
    const std::string fileName = NetworkFileName(m_network.name);
    if (fileName.empty()) {
        KtMessageBox(kUnusableName, MB_OK | MB_ICONSTOP);
        return false;
    }
    const std::string folder = GetNetworkFolder();
    if (folder.empty()) {
        KtMessageBox(kCouldNotCreateFile, MB_OK | MB_ICONSTOP);
        return false;
    }
    const std::string path = folder + fileName;
    if (FileExists(path) && KtMessageBox(kReplaceQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    return SaveNetworkFile(path);
}

}  // namespace kt::discovery
