// EtherNet/IP encapsulation, Common Packet Format and CIP explicit messages:
// the byte layouts the Ethernet library sends and the simulated node answers.
// Everything is little-endian except the socket address of ListIdentity,
// which is in network order. Every decoder is bounded by the length it is
// given and reports a malformed input instead of reading past it.
//
// docs/wire-ethernet.md describes the frames and the routing choices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/Request.h"

namespace quenlo::enip {

using Bytes = kt::wire::Bytes;

constexpr std::uint16_t kDefaultPort = 44818;

// Encapsulation commands.
constexpr std::uint16_t kCmdNop = 0x0000;
constexpr std::uint16_t kCmdListServices = 0x0004;
constexpr std::uint16_t kCmdListIdentity = 0x0063;
constexpr std::uint16_t kCmdListInterfaces = 0x0064;
constexpr std::uint16_t kCmdRegisterSession = 0x0065;
constexpr std::uint16_t kCmdUnRegisterSession = 0x0066;
constexpr std::uint16_t kCmdSendRRData = 0x006F;

// Encapsulation statuses.
constexpr std::uint32_t kEncapOk = 0x0000;
constexpr std::uint32_t kEncapInvalidCommand = 0x0001;
constexpr std::uint32_t kEncapNoMemory = 0x0002;
constexpr std::uint32_t kEncapIncorrectData = 0x0003;
constexpr std::uint32_t kEncapInvalidSession = 0x0064;
constexpr std::uint32_t kEncapInvalidLength = 0x0065;
constexpr std::uint32_t kEncapUnsupportedProtocol = 0x0069;

// Common Packet Format item types.
constexpr std::uint16_t kItemNullAddress = 0x0000;
constexpr std::uint16_t kItemListIdentity = 0x000C;
constexpr std::uint16_t kItemUnconnectedData = 0x00B2;
constexpr std::uint16_t kItemListServices = 0x0100;

// CIP services, classes and general statuses used here.
constexpr std::uint8_t kSvcGetAttributesAll = 0x01;
constexpr std::uint8_t kSvcReset = 0x05;
constexpr std::uint8_t kSvcGetAttributeSingle = 0x0E;
constexpr std::uint8_t kSvcSetAttributeSingle = 0x10;
constexpr std::uint8_t kSvcUnconnectedSend = 0x52;
constexpr std::uint8_t kReplyBit = 0x80;

constexpr std::uint16_t kClassIdentity = 0x01;
constexpr std::uint16_t kClassConnectionManager = 0x06;
constexpr std::uint16_t kClassTcpIp = 0xF5;
constexpr std::uint16_t kClassEthernetLink = 0xF6;

constexpr std::uint8_t kCipOk = 0x00;
constexpr std::uint8_t kCipConnectionFailure = 0x01;  // routing errors of Unconnected Send
constexpr std::uint8_t kCipPathSegmentError = 0x04;
constexpr std::uint8_t kCipPathUnknown = 0x05;
constexpr std::uint8_t kCipServiceUnsupported = 0x08;
constexpr std::uint8_t kCipAttributeNotSettable = 0x0E;
constexpr std::uint8_t kCipNotEnoughData = 0x13;
constexpr std::uint8_t kCipAttributeUnsupported = 0x14;
constexpr std::uint8_t kCipTooMuchData = 0x15;
constexpr std::uint8_t kCipObjectMissing = 0x16;
// Extended statuses of a routing failure (general status 0x01).
constexpr std::uint16_t kExtInvalidPort = 0x0311;
constexpr std::uint16_t kExtInvalidLinkAddress = 0x0312;
constexpr std::uint16_t kExtInvalidSegment = 0x0315;

// A peripheral is reached through the backplane port of the node: the route
// path is one port segment, port 1, whose link address is the device port.
constexpr std::uint8_t kRoutePort = 1;

// Unconnected Send timing: 2^7 ms per tick, 23 ticks (about 2.9 s).
constexpr std::uint8_t kUcmmPriorityTick = 0x07;
constexpr std::uint8_t kUcmmTimeoutTicks = 23;

constexpr std::size_t kHeaderSize = 24;
// The largest CIP message the library sends or accepts in one frame.
constexpr std::size_t kMaxCipSize = 65535 - kHeaderSize - 16;

// ---------------------------------------------------------------------------
// Bounded reading.

class Reader {
  public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(p ? n : 0) {}
    bool Ok() const { return m_ok; }
    std::size_t Remaining() const { return m_n - m_pos; }
    std::size_t Position() const { return m_pos; }
    const std::uint8_t* Here() const { return m_p + m_pos; }
    std::uint8_t U8();
    std::uint16_t U16();
    std::uint32_t U32();
    std::uint16_t U16Be();
    std::uint32_t U32Be();
    // Points at the next n bytes and skips them; null (and not Ok) when short.
    const std::uint8_t* Take(std::size_t n);
    bool Skip(std::size_t n) { return Take(n) != nullptr || n == 0; }

  private:
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

void PutU8(Bytes& out, std::uint8_t v);
void PutU16(Bytes& out, std::uint16_t v);
void PutU32(Bytes& out, std::uint32_t v);

// ---------------------------------------------------------------------------
// Encapsulation header.

struct Header {
    std::uint16_t command = 0;
    std::uint16_t length = 0;
    std::uint32_t session = 0;
    std::uint32_t status = 0;
    std::uint64_t context = 0;  // the eight sender-context bytes, first byte least significant
    std::uint32_t options = 0;
};

// The header (with length = data.size()) followed by data.
Bytes Frame(std::uint16_t command, std::uint32_t session, std::uint64_t context, const Bytes& data,
            std::uint32_t status = kEncapOk);
// Decodes the 24 header bytes; false when fewer are given.
bool ParseHeader(const std::uint8_t* p, std::size_t n, Header& h);

// RegisterSession data: protocol version 1, options 0.
Bytes RegisterSessionData();
// The version and options of a RegisterSession request or reply.
bool ParseRegisterSessionData(const std::uint8_t* p, std::size_t n, std::uint16_t& version,
                              std::uint16_t& options);

// ---------------------------------------------------------------------------
// Common Packet Format.

struct CpfItem {
    std::uint16_t type = 0;
    const std::uint8_t* data = nullptr;  // points into the decoded buffer
    std::uint16_t length = 0;
};

// Decodes an item count and the items; the items must fill the input exactly.
bool ParseCpf(const std::uint8_t* p, std::size_t n, std::vector<CpfItem>& items);
void PutCpfItem(Bytes& out, std::uint16_t type, const std::uint8_t* data, std::size_t n);

// SendRRData data: interface handle 0, time-out 0, two items (Null Address and
// Unconnected Data carrying the CIP message).
Bytes RRData(const Bytes& cip);
// The CIP message of SendRRData data; false (with a reason) when the items are
// not one Null Address item followed by one Unconnected Data item.
bool ParseRRData(const std::uint8_t* p, std::size_t n, const std::uint8_t*& cip,
                 std::size_t& cipSize, std::string* why = nullptr);

// ---------------------------------------------------------------------------
// Logical EPATH of class, instance and attribute (8-bit segments where the
// value fits, padded 16- and 32-bit segments otherwise).

struct LogicalPath {
    std::optional<std::uint16_t> cls;
    std::optional<std::uint32_t> instance;
    std::optional<std::uint16_t> attribute;
};

void PutLogicalPath(Bytes& out, std::uint16_t cls, std::uint32_t instance, std::uint16_t attribute);
// Decodes a path of logical class, instance and attribute segments in that
// order (a member or any other segment is refused).
bool ParseLogicalPath(const std::uint8_t* p, std::size_t n, LogicalPath& path);

// ---------------------------------------------------------------------------
// CIP messages.

struct CipRequestView {
    std::uint8_t service = 0;
    const std::uint8_t* path = nullptr;
    std::size_t pathSize = 0;  // bytes
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
};

// A Message Router request.
Bytes CipRequest(std::uint8_t service, const Bytes& path, const std::uint8_t* data,
                 std::size_t dataSize);
bool ParseCipRequest(const std::uint8_t* p, std::size_t n, CipRequestView& r);

struct CipReply {
    std::uint8_t service = 0;  // with the reply bit
    std::uint8_t status = 0;
    std::vector<std::uint16_t> extStatus;
    Bytes data;
};

Bytes EncodeCipReply(const CipReply& r);
bool ParseCipReply(const std::uint8_t* p, std::size_t n, CipReply& r);

// Unconnected Send to the Connection Manager, carrying `embedded` to the
// device on `devicePort` of the node.
Bytes UnconnectedSend(const Bytes& embedded, std::uint8_t devicePort);
struct UnconnectedSendView {
    std::uint8_t priorityTick = 0;
    std::uint8_t timeoutTicks = 0;
    const std::uint8_t* embedded = nullptr;
    std::size_t embeddedSize = 0;
    const std::uint8_t* route = nullptr;
    std::size_t routeSize = 0;  // bytes
};
bool ParseUnconnectedSend(const std::uint8_t* p, std::size_t n, UnconnectedSendView& v);

// A route path of port segments, as (port, link address) hops.
struct RouteHop {
    std::uint16_t port = 0;
    std::uint32_t link = 0;
};
bool ParseRoutePath(const std::uint8_t* p, std::size_t n, std::vector<RouteHop>& hops);

// ---------------------------------------------------------------------------
// The library's request model on the wire.

// The CIP message of a request: a Message Router request to the node's own
// product (port 0), or that request inside an Unconnected Send for a
// peripheral. False when it cannot be carried (too large).
bool EncodeRequest(const kt::wire::Request& request, Bytes& cip);

// Decodes the data of a SendRRData reply to `request` into `reply`. Returns
// false with a reason when the reply is malformed or does not answer the
// request's service.
bool DecodeReply(const kt::wire::Request& request, const std::uint8_t* data, std::size_t n,
                 kt::wire::Reply& reply, std::string* why = nullptr);

// ---------------------------------------------------------------------------
// ListIdentity.

struct Identity {
    std::uint16_t protocolVersion = 1;
    std::uint32_t address = 0;  // IPv4, first octet most significant
    std::uint16_t port = kDefaultPort;
    std::uint16_t vendor = 0;
    std::uint16_t deviceType = 0;
    std::uint16_t productCode = 0;
    std::uint8_t revMajor = 1;
    std::uint8_t revMinor = 0;
    std::uint16_t status = 0;
    std::uint32_t serial = 0;
    std::string productName;  // up to 32 characters
    std::uint8_t state = 3;
};

// The data of a ListIdentity reply: one identity item.
Bytes ListIdentityData(const Identity& id);
// Decodes the data of a ListIdentity reply; false when it holds no
// well-formed identity item.
bool ParseListIdentityData(const std::uint8_t* p, std::size_t n, Identity& id);

// Dotted text of an IPv4 address (first octet most significant).
std::string Dotted(std::uint32_t ipv4);
// Parses dotted text; false when it is not four octets.
bool ParseDotted(const std::string& text, std::uint32_t& ipv4);

}  // namespace quenlo::enip
