// Small types every part of the data model shares: the six-byte address
// record, the tree-item kinds, the link kinds and the connection kinds.
#pragma once

#include <cstdint>
#include <cstring>

// The tree control's handle of an entry. The model only stores it; the tree
// view puts its own item there.
using TreeHandle = void*;

// Six-byte address record: a u32 first word (a node number, a port, or an
// IPv4 address with its first octet most significant), then two bytes (for a
// communication address: the address kind and a reserved byte). Requests take
// it as a pointer to its six bytes.
struct AddressRecord {
    std::uint8_t bytes[6] = {};

    AddressRecord() = default;
    AddressRecord(std::uint32_t word, std::uint8_t b4, std::uint8_t b5) {
        SetWord(word);
        bytes[4] = b4;
        bytes[5] = b5;
    }
    static AddressRecord FromBytes(const std::uint8_t* p) {
        AddressRecord r;
        if (p)
            std::memcpy(r.bytes, p, sizeof r.bytes);
        return r;
    }

    std::uint32_t Word() const {
        return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
               (static_cast<std::uint32_t>(bytes[2]) << 16) |
               (static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    void SetWord(std::uint32_t w) {
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(w >> (8 * i));
    }
    std::uint8_t Byte4() const { return bytes[4]; }  // address kind of a communication address
    std::uint8_t Byte5() const { return bytes[5]; }
    const std::uint8_t* data() const { return bytes; }
    std::uint8_t* data() { return bytes; }

    bool operator==(const AddressRecord& o) const {
        return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
    }
};
static_assert(sizeof(AddressRecord) == 6);

// The kind byte of a tree item.
enum TreeItemKind : std::uint8_t {
    kTreeRoot = 0,
    kTreeNode = 1,
    kTreePeripheral = 2,
    kTreeProduct = 3,
    kTreeParmFile = 4,
    kTreeParmGroup = 5,
    kTreeCustomView = 7,
    kTreeCompareView = 8,
};

// Sub-index of the three root folders.
enum RootFolder : std::uint8_t {
    kRootDevices = 0,
    kRootCustomViews = 1,
    kRootCompareResults = 2,
};

// How a node, device, file or group is reached. 0 and 1 use the 32-bit
// descriptor layout, all others the 16-bit layout.
enum LinkKind : std::uint8_t {
    kLinkWplLocal = 0,
    kLinkWplRemote = 1,
    kLinkTamlinkDirect = 2,
    kLinkLocalConverter = 3,
    kLinkTamlinkRemote = 4,
    kLinkAdapterRemote = 5,
    kLinkTamlinkAdapter = 6,
    kLinkAdapterParms = 7,
};

inline bool IsWplLinkKind(int linkKind) {
    return linkKind == kLinkWplLocal || linkKind == kLinkWplRemote;
}

// How a node was reached: the first argument of the exploration.
enum ConnectionKind : std::uint8_t {
    kConnSerial = 15,
    kConnSerialNetwork = 16,
    kConnReexploreLocal = 17,
    kConnGateway = 18,
    kConnEthernet = 19,
};
