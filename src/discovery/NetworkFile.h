// The network file of the Ethernet node list: a small text file that names a
// network and lists its node numbers with their IPv4 addresses.
//
//   [Network]\t40205\r\n
//   <name>\r\n
//   <node>\t<address>l\r\n      one line per node, in the list's order
//
// The address is the unsigned 32-bit number whose most significant byte is
// the first octet; the "l" after it is part of every line the program writes
// and is skipped when reading. The reader also takes files written by hand:
// lines before the header, a header in any letter case, blank lines and ";"
// comments among the nodes, numbers in hexadecimal ("0x") or octal (leading
// 0), blanks or tabs between the two numbers.
//
// Nothing here needs a window: the node list dialog keeps a CNetworkFile and
// shows its rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CAVFile;

namespace kt::discovery {

// One entry of the node table: node 0 marks a free entry; the address has its
// first octet in the most significant byte.
struct ENetNode {
    std::uint8_t node = 0;
    std::uint32_t address = 0;
    bool operator==(const ENetNode&) const = default;
};

// Node n lives in entry n - 1.
constexpr std::size_t kNodeTableSize = 255;
using ENetNodeTable = std::array<ENetNode, kNodeTableSize>;

// Lines of a network file are read with this size: at most 99 characters.
constexpr std::size_t kNetworkLineSize = 100;
// The longest name a network file can hold and give back.
constexpr std::size_t kMaxNetworkNameLength = kNetworkLineSize - 1;

// The result codes of loading.
enum NetworkFileCode : std::uint8_t {
    kNetworkFileLoaded = 0,
    kNetworkFileCannotOpen = 1,    // 166 "Could not create file."
    kNetworkFileNoData = 2,        // 370 "This file has no data."
    kNetworkFileTooManyNodes = 3,  // 371 "This file has too many node entries."
    kNetworkFileInvalid = 4,       // 372 "This is not a valid network file. ..."
};

// The string id of the message for a result code; 0 for a loaded file.
std::uint32_t NetworkFileMessageId(std::uint8_t code);

// A network as the node list holds it: its name, the node table and the list
// rows in their order, each row naming its table entry.
struct NetworkList {
    std::string name;
    ENetNodeTable table{};
    std::vector<int> rows;  // table index of each row, in list order

    // Empties the table and the rows; the name stays.
    void Clear();
    // Puts the node into the table. A node already listed keeps its row and
    // takes the new address; any other node gets a new last row. Returns the
    // node's row, or -1 for node 0 (no entry).
    int SetNode(std::uint8_t node, std::uint32_t address);
    // Clears the node's entry and removes its row; false when not listed.
    bool RemoveNode(std::uint8_t node);
    // The row of a node, -1 when it is not listed.
    int RowOf(std::uint8_t node) const;
    // The table entry of a row.
    const ENetNode& RowNode(std::size_t row) const;
};

// "%d.%d.%d.%d" from the most significant octet down.
std::string FormatNodeAddress(std::uint32_t address);

// Reads from the file's current position (a file just opened) up to and
// including the header line: the first line that, after blanks, starts with
// "[Network]" in any letter case. The number after it is stored in version
// (0 when there is none) and not checked. False when no line is one.
bool ReadNetworkHeader(CAVFile& file, long& version);

// Reads a whole network from the bytes of a file. On success the network is
// replaced and the result is kNetworkFileLoaded; otherwise the network is
// left as it was and the result says why. A line that cannot be read before
// the end of the file (a bare LF, a CR without LF, more than 99 characters)
// makes the file invalid, so that no node after it is silently dropped. A
// later line of a node already read replaces it; a node that is 0 modulo 256
// is skipped.
std::uint8_t ReadNetwork(const std::string& bytes, NetworkList& network);

// The bytes the writer puts into a file for the network.
std::string NetworkFileBytes(const NetworkList& network);

// Opens and reads a network file; see ReadNetwork. A file too large to be a
// network file is invalid.
bool LoadNetworkFile(const std::string& path, NetworkList& network, std::uint8_t& code);

// Writes the network file in one piece: the old file stays untouched unless
// the whole new one could be written. On failure errorText holds the file
// error text ("Could not open file.\nFile Error: ...").
bool WriteNetworkFile(const std::string& path, const NetworkList& network, std::string& errorText);

// The folder network files are kept in, with a trailing "/": the common key
// value "Network Path" when it is set (the folder part when it names a file),
// else what the application's common-path service gives for network files.
// Empty when neither is known.
std::string GetNetworkFolder();

// "New Network" when the folder holds no "New Network.txt", else "New Network"
// followed by the first number from 1 whose file does not exist there.
std::string NextNewNetworkName(const std::string& folder);

// The file name a network is saved under: the name without the characters a
// file name cannot hold (path separators included), followed by ".txt".
// Empty when nothing usable is left.
std::string NetworkFileName(const std::string& name);

// The network of the node list with its file commands: new, open and save,
// with the messages and questions they ask through the modal service.
class CNetworkFile {
  public:
    CNetworkFile();

    NetworkList& Network() { return m_network; }
    const NetworkList& Network() const { return m_network; }
    const std::string& Name() const { return m_network.name; }
    // A name typed by the user; marks the network changed when it differs.
    void SetName(const std::string& name);

    // 1 while the network differs from what was last saved or loaded.
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // Loads a file in place of the network; the network is kept as it was
    // when that fails. No message is shown.
    bool LoadNetworkFile(const std::string& path, std::uint8_t& code);
    // Writes the network to the path and remembers it as the last network
    // file; a failure shows the file error text and leaves the network
    // changed.
    bool SaveNetworkFile(const std::string& path);
    // A new empty network named by NextNewNetworkName; always true.
    bool NewNetwork();

    // The Open Network command: a file dialog in the network folder, then the
    // chosen file is loaded. A failed load shows the message of its code and
    // keeps the network as it was. True when a network was loaded.
    bool OpenNetwork();
    // The Save Network command: the network's file name in the network folder;
    // an existing file is replaced only when the user agrees. True when saved.
    bool SaveNetwork();

  private:
    NetworkList m_network;
    bool m_changed = false;
};

}  // namespace kt::discovery
