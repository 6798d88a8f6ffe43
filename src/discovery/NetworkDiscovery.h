// The search for the networks behind a serial-to-network gateway: the device
// on the local serial port is asked who it is, then which of its ports carry
// peripherals; each peripheral that is a communication adapter with a
// network of its own gives one network record (its name, address size, node
// limits, descriptor and own address).
//
// The search ends with kSearchDone and its records, or with 2 after its
// message (no network card, a failed request, which the error callback
// shows). Nothing here needs a window: the discovery dialog shows the
// records and asks the questions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "wire/Record.h"

namespace kt::discovery {

// One network found behind the gateway.
struct NetworkRecord {
    std::uint32_t address = 0;     // the adapter's own address on the network
    std::uint32_t minimum = 0;     // lowest node address
    std::uint32_t maximum = 0;     // highest node address
    std::uint8_t addressSize = 0;  // bytes of a node address (1 node numbers, 4 IPv4)
    std::uint8_t port = 0;         // the gateway port of the adapter (1 to 6)
    std::string name;              // the adapter's network text, at most 16 characters
    std::uint64_t descriptor = 0;

    // Bit 1 of the descriptor: the nodes are chosen in the Ethernet node list.
    bool IsEthernet() const { return (descriptor & 2u) != 0; }
    // "<name> Port <port>", as the list shows it.
    std::string RowText() const;
    // The name without its trailing blanks, then "  Port: %u".
    std::string ConnectionText() const;
};

// The caller's table holds this many networks.
constexpr std::size_t kMaxNetworks = 5;
// The widest node address the records hold.
constexpr std::uint8_t kMaxAddressSize = 4;

// The tags of the search.
namespace discovery_tag {
constexpr std::uint16_t kIdentity = 86;
constexpr std::uint16_t kPeers = 46;
constexpr std::uint16_t kFamilyCode = 68;
constexpr std::uint16_t kOptions = 66;
constexpr std::uint16_t kInstances = 100;
constexpr std::uint16_t kNetworkText = 88;
constexpr std::uint16_t kAddressSize = 123;
constexpr std::uint16_t kMinimum = 95;
constexpr std::uint16_t kMaximum = 96;
constexpr std::uint16_t kDescriptor = 130;
constexpr std::uint16_t kAddress = 97;
}  // namespace discovery_tag

// The result of a search that has read every port.
constexpr int kSearchDone = 1;

class CNetworkDiscoveryChain : public kt::chain::CRequestChain {
  public:
    // Shows the Communication Error dialog of a failed request (message
    // 207) over the block, whose node is the station and port the port.
    using ErrorShower = std::function<void(const kt::wire::ErrorBlock& block)>;

    CNetworkDiscoveryChain();

    void SetErrorShower(ErrorShower show) { m_showError = std::move(show); }

    const std::vector<NetworkRecord>& Records() const { return m_records; }
    std::uint8_t Station() const { return m_nStation; }
    std::uint16_t PeersMask() const { return m_nPeersMask; }
    std::uint16_t AdapterPort() const { return m_nAdapterPort; }
    // Networks found beyond the table's room, left out.
    int Dropped() const { return m_nDropped; }

  protected:
    void OnStart() override;
    // Any failure but the descriptor's: the error dialog, and the search
    // ends with 2.
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    void nextPort();
    void failed(std::uint16_t tag, const std::uint8_t* record);
    void sendNetworkRead(int (*read)(HWND, kt::wire::UserValue, std::uint8_t, std::uint16_t,
                                     std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                     std::uint8_t, std::uint16_t),
                         std::uint16_t tag);
    void sendToPort(void (CCommDispatcher::*op)(HWND, kt::wire::UserValue,
                                                const kt::chain::DeviceAddress&, std::uint16_t),
                    std::uint16_t tag);
    // The first addressSize bytes at offset 4, least significant first.
    std::uint64_t littleEndian(const std::uint8_t* record, std::size_t bytes) const;
    void endWithMessage(std::uint32_t textId);

    ErrorShower m_showError;
    std::vector<NetworkRecord> m_records;
    NetworkRecord m_current;
    std::uint16_t m_nAdapterPort = 0;
    std::uint16_t m_nPeersMask = 0;
    std::uint8_t m_nCurrentPort = 0;
    std::uint8_t m_nStation = 0;
    int m_nDropped = 0;
    std::uint8_t m_route[6] = {};
    std::uint8_t m_nodeRoute[6] = {};
    std::uint8_t m_comm[6] = {};
};

// What the search found, decided as the dialog decides it (kept apart so
// that it can be read without a window).
struct DiscoveryChoice {
    enum Kind { kChoose, kEndWithFirst, kAskDrop, kNoNetwork } kind = kNoNetwork;
};
// Several networks: the user chooses; one: it is taken (asking first when a
// network on another port is connected); none: the message and 2.
DiscoveryChoice ChooseAfterSearch(const std::vector<NetworkRecord>& records,
                                  std::uint8_t connectedPort);
// Whether taking the record drops the nodes of the connected network.
bool ChangesNetwork(const NetworkRecord& record, std::uint8_t connectedPort);

}  // namespace kt::discovery
