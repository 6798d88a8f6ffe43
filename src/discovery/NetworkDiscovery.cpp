/*
 * Walks the ports of a serial gateway and builds one record for each network adapter found. It is
 * a chain of requests: each answer's handler, chosen by tag, stores what it read and sends the
 * next request, so one request is under way at a time and m_nCurrentPort and m_current belong to
 * it. A port that drops out, or whose record is complete, leads to nextPort, which asks the next
 * port or ends the search. Failures end the search through failed, except for the descriptor's.
 * The two free functions at the end turn the records into the caller's next step without needing a
 * window.
 */
#include "discovery/NetworkDiscovery.h"

#include <cstdio>

#include "model/ModelTypes.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"

namespace kt::discovery {
namespace {

using kt::platform::KtMessageBox;
using kt::platform::LoadString;
namespace tag = discovery_tag;

constexpr std::uint32_t kIdsPort = IDS_PORT;
constexpr std::uint32_t kIdsPortFormat = IDS_PORT_FORMAT;
constexpr std::uint32_t kIdsNoNetworkCard = IDS_NO_NETWORK_CARD;
constexpr std::uint32_t kIdsTooManyNetworks = IDS_TOO_MANY_NETWORKS;
constexpr std::uint32_t kIdsAddressTooWide = IDS_ADDRESS_TOO_WIDE;

// The family code of a communication adapter, and the options bit of an
// adapter with a network of its own.
constexpr std::uint8_t kAdapterFamily = 0;
constexpr std::uint32_t kNetworkOption = 0x800;
// Goes with the mask 0x7E in the peers handler, whose bits 1 to 6 are these ports; change both
// together.
constexpr std::uint8_t kLastPort = 6;
constexpr std::uint8_t kLocalNode = 255;

// Removes blanks at the end only; leading blanks and other white space stay, and a text of blanks
// becomes empty.
std::string trimmed(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    return text.substr(0, end);
}

}  // namespace

// Unlike ConnectionText, keeps the trailing blanks of the name.
std::string NetworkRecord::RowText() const {
    return name + " " + LoadString(kIdsPort) + " " + std::to_string(port);
}

std::string NetworkRecord::ConnectionText() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, LoadString(kIdsPortFormat).c_str(), unsigned{port});
    return trimmed(name) + buf;
}

CNetworkDiscoveryChain::CNetworkDiscoveryChain() : CRequestChain(IDCANCEL) {
    using kt::wire::AnswerView;
    On(tag::kIdentity, [this](std::uint16_t, const std::uint8_t* r) {
        // The answer's data starts at offset 4, here and in the handlers below. The station must
        // be known first, as every later request is addressed with it.
        m_nStation = AnswerView(r).U8(4);
        const AddressRecord comm(m_nStation, 1, 0);
        std::copy(std::begin(comm.bytes), std::end(comm.bytes), m_comm);
        // sendToPort builds its route from the current port, so it has to be 0 for the peers
        // request, which is not about one of the ports 1 to 6.
        m_nCurrentPort = 0;
        sendToPort(&CCommDispatcher::ReadAdapterPeers, tag::kPeers);
    });
    On(tag::kPeers, [this](std::uint16_t, const std::uint8_t* r) {
        const AnswerView a(r);
        m_nAdapterPort = a.U16(4);
        m_nPeersMask = a.U16(6);
        m_nCurrentPort = 0;
        // Bit 0 is ignored: a mask of 0x01 counts as no peripheral, and the search ends with the
        // message.
        if ((m_nPeersMask & 0x7E) == 0) {
            endWithMessage(kIdsNoNetworkCard);
            return;
        }
        nextPort();
    });
    On(tag::kFamilyCode, [this](std::uint16_t, const std::uint8_t* r) {
        if (AnswerView(r).U8(4) == kAdapterFamily)
            sendToPort(&CCommDispatcher::ReadProductOptions, tag::kOptions);
        else
            nextPort();
    });
    On(tag::kOptions, [this](std::uint16_t, const std::uint8_t* r) {
        if (AnswerView(r).U32(4) & kNetworkOption)
            sendNetworkRead(&vexlink::WPLReadPeriphNetworkInstances, tag::kInstances);
        else
            nextPort();
    });
    On(tag::kInstances, [this](std::uint16_t, const std::uint8_t* r) {
        // An adapter that has the option but reports no network instance gives no record and no
        // message.
        if (AnswerView(r).U16(4) == 0) {
            nextPort();
            return;
        }
        g_CommDispatcher.ReadPeriphNetworkText(GetSafeHwnd(), 0, m_nStation, m_nCurrentPort, 0, 1,
                                               0, 1, 1, tag::kNetworkText);
    });
    On(tag::kNetworkText, [this](std::uint16_t, const std::uint8_t* r) {
        // Starts from an empty record so that nothing read from an earlier port remains in this
        // one.
        m_current = NetworkRecord{};
        m_current.port = m_nCurrentPort;
        m_current.name = AnswerView(r).Text(4, 16);
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkAddrSize, tag::kAddressSize);
    });
    On(tag::kAddressSize, [this](std::uint16_t, const std::uint8_t* r) {
        const std::uint8_t size = AnswerView(r).U8(4);
        // A node address this wide fits none of the record's fields: the
        // network cannot be reached, the search goes on without it.
        if (size > kMaxAddressSize) {
            KtMessageBox(kIdsAddressTooWide, MB_OK | MB_ICONEXCLAMATION);
            nextPort();
            return;
        }
        // Stored before the limits and the address are asked for, because their handlers use it as
        // the number of bytes to read. It is at most 4 here, so their casts to 32 bits lose
        // nothing.
        m_current.addressSize = size;
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkMin, tag::kMinimum);
    });
    On(tag::kMinimum, [this](std::uint16_t, const std::uint8_t* r) {
        m_current.minimum = static_cast<std::uint32_t>(littleEndian(r, m_current.addressSize));
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkMax, tag::kMaximum);
    });
    On(tag::kMaximum, [this](std::uint16_t, const std::uint8_t* r) {
        m_current.maximum = static_cast<std::uint32_t>(littleEndian(r, m_current.addressSize));
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkDescriptor, tag::kDescriptor);
    });
    On(tag::kDescriptor, [this](std::uint16_t, const std::uint8_t* r) {
        m_current.descriptor = littleEndian(r, 8);
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkAddress, tag::kAddress);
    });
    On(tag::kAddress, [this](std::uint16_t, const std::uint8_t* r) {
        m_current.address = static_cast<std::uint32_t>(littleEndian(r, m_current.addressSize));
        // A sixth network is only counted here; the user is told once, when all ports are done.
        if (m_records.size() < kMaxNetworks)
            m_records.push_back(m_current);
        else
            ++m_nDropped;
        nextPort();
    });
    // A network whose descriptor cannot be read counts as not of the
    // Ethernet type.
    OnFailure(tag::kDescriptor, [this](std::uint16_t, const std::uint8_t*) {
        m_current.descriptor = 0;
        // Takes up the chain where the descriptor's answer would have, so the network still gets
        // its record.
        sendNetworkRead(&vexlink::WPLReadPeriphNetworkAddress, tag::kAddress);
    });
}

void CNetworkDiscoveryChain::OnStart() {
    const AddressRecord route(0, 0, 0);
    std::copy(std::begin(route.bytes), std::end(route.bytes), m_nodeRoute);
    if (!vexlink::Who(GetSafeHwnd(), 0, kLocalNode, tag::kIdentity)) {
        // The serial port is not open: no answer would come.
        endWithMessage(kIdsNoNetworkCard);
    }
}

void CNetworkDiscoveryChain::OnOtherFailure(std::uint16_t t, const std::uint8_t* record) {
    failed(t, record);
}

// The record may be null or not live; the block then carries only station and port. Both are 0 if
// the failure came before they were known. The error is shown before End, so the listener hears of
// the end after the error callback has returned.
void CNetworkDiscoveryChain::failed(std::uint16_t, const std::uint8_t* record) {
    kt::wire::ErrorBlock block;
    if (record && kt::wire::IsLiveRecord(record))
        block = kt::wire::FailureView(record).Block();
    block.SetNode(m_nStation);
    block.SetPort(m_nCurrentPort);
    if (m_showError)
        m_showError(block);
    End(IDCANCEL);
}

// Moves to the next port whose mask bit is set, sends one request and returns; the handlers call
// it again. With a mask of 0x14 it asks port 2, then port 4, then ends. It steps before testing,
// so port 0 is never asked.
void CNetworkDiscoveryChain::nextPort() {
    while (m_nCurrentPort < kLastPort) {
        ++m_nCurrentPort;
        if (m_nPeersMask & (1u << m_nCurrentPort)) {
            sendToPort(&CCommDispatcher::ReadProductFamilyCode, tag::kFamilyCode);
            return;
        }
    }
    if (m_nDropped > 0)
        KtMessageBox(kIdsTooManyNetworks, MB_OK | MB_ICONEXCLAMATION);
    // Also reached when no port had a network: the result is still kSearchDone, with empty
    // records, and ChooseAfterSearch tells that case apart.
    End(kSearchDone);
}

void CNetworkDiscoveryChain::sendToPort(void (CCommDispatcher::*op)(HWND, kt::wire::UserValue,
                                                                    const kt::chain::DeviceAddress&,
                                                                    std::uint16_t),
                                        std::uint16_t t) {
    const AddressRecord route(m_nCurrentPort, 1, 0);
    std::copy(std::begin(route.bytes), std::end(route.bytes), m_route);
    // The gateway answers at the station it reported, as for the network
    // reads.
    Send(op, kt::chain::DeviceAddress{m_nStation, m_route, m_nodeRoute, m_comm, 0}, 0, t);
}

void CNetworkDiscoveryChain::sendNetworkRead(int (*read)(HWND, kt::wire::UserValue, std::uint8_t,
                                                         std::uint16_t, std::uint8_t, std::uint8_t,
                                                         std::uint8_t, std::uint8_t, std::uint8_t,
                                                         std::uint16_t),
                                             std::uint16_t t) {
    // The fixed arguments equal those of the ReadPeriphNetworkText call; keep them equal, so that
    // the name and the numbers describe the same network.
    read(GetSafeHwnd(), 0, m_nStation, m_nCurrentPort, 0, 1, 0, 1, 1, t);
}

std::uint64_t CNetworkDiscoveryChain::littleEndian(const std::uint8_t* record,
                                                   std::size_t bytes) const {
    const kt::wire::AnswerView a(record);
    std::uint64_t v = 0;
    // Runs from the last byte down, so the first ends up lowest: bytes 2C 01 give 0x01, then
    // 0x012C, which is 300. A size of 0 gives 0; more than 8 bytes would shift the highest ones
    // out.
    for (std::size_t i = bytes; i > 0; --i)
        v = (v << 8) | a.U8(4 + i - 1);
    return v;
}

void CNetworkDiscoveryChain::endWithMessage(std::uint32_t textId) {
    KtMessageBox(textId, MB_OK | MB_ICONEXCLAMATION);
    End(IDCANCEL);
}

// Port 0 means nothing is connected, so nothing can be dropped. Only the ports are compared: with
// port 3 connected, a record on port 3 changes nothing, one on port 5 does.
bool ChangesNetwork(const NetworkRecord& record, std::uint8_t connectedPort) {
    return connectedPort != 0 && connectedPort != record.port;
}

DiscoveryChoice ChooseAfterSearch(const std::vector<NetworkRecord>& records,
                                  std::uint8_t connectedPort) {
    // With several networks the connected port plays no part yet; the question can only be asked
    // once the user has picked a row.
    DiscoveryChoice c;
    if (records.size() > 1)
        c.kind = DiscoveryChoice::kChoose;
    else if (records.empty())
        c.kind = DiscoveryChoice::kNoNetwork;
    else
        c.kind = ChangesNetwork(records.front(), connectedPort) ? DiscoveryChoice::kAskDrop
                                                                : DiscoveryChoice::kEndWithFirst;
    return c;
}

}  // namespace kt::discovery
