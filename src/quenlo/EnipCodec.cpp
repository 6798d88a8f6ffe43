#include "quenlo/EnipCodec.h"

#include <cstdio>
#include <cstdlib>

namespace quenlo::enip {

// ---------------------------------------------------------------------------
// Bounded reading and writing.

const std::uint8_t* Reader::Take(std::size_t n) {
    if (!m_ok || n > m_n - m_pos) {
        m_ok = false;
        return nullptr;
    }
    const std::uint8_t* p = m_p + m_pos;
    m_pos += n;
    return p;
}

std::uint8_t Reader::U8() {
    const std::uint8_t* p = Take(1);
    return p ? p[0] : 0;
}

std::uint16_t Reader::U16() {
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : 0;
}

std::uint32_t Reader::U32() {
    const std::uint8_t* p = Take(4);
    if (!p)
        return 0;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Reader::U16Be() {
    const std::uint8_t* p = Take(2);
    return p ? static_cast<std::uint16_t>((p[0] << 8) | p[1]) : 0;
}

std::uint32_t Reader::U32Be() {
    const std::uint8_t* p = Take(4);
    if (!p)
        return 0;
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

void PutU8(Bytes& out, std::uint8_t v) {
    out.push_back(v);
}

void PutU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

namespace {

void putU16Be(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void putU32Be(Bytes& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Encapsulation header.

Bytes Frame(std::uint16_t command, std::uint32_t session, std::uint64_t context, const Bytes& data,
            std::uint32_t status) {
    Bytes out;
    out.reserve(kHeaderSize + data.size());
    PutU16(out, command);
    PutU16(out, static_cast<std::uint16_t>(data.size()));
    PutU32(out, session);
    PutU32(out, status);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(context >> (8 * i)));
    PutU32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool ParseHeader(const std::uint8_t* p, std::size_t n, Header& h) {
    Reader r(p, n);
    h.command = r.U16();
    h.length = r.U16();
    h.session = r.U32();
    h.status = r.U32();
    const std::uint8_t* ctx = r.Take(8);
    h.options = r.U32();
    if (!r.Ok())
        return false;
    h.context = 0;
    for (int i = 0; i < 8; ++i)
        h.context |= static_cast<std::uint64_t>(ctx[i]) << (8 * i);
    return true;
}

Bytes RegisterSessionData() {
    Bytes out;
    PutU16(out, 1);
    PutU16(out, 0);
    return out;
}

bool ParseRegisterSessionData(const std::uint8_t* p, std::size_t n, std::uint16_t& version,
                              std::uint16_t& options) {
    if (n != 4)
        return false;
    Reader r(p, n);
    version = r.U16();
    options = r.U16();
    return r.Ok();
}

// ---------------------------------------------------------------------------
// Common Packet Format.

bool ParseCpf(const std::uint8_t* p, std::size_t n, std::vector<CpfItem>& items) {
    items.clear();
    Reader r(p, n);
    const std::uint16_t count = r.U16();
    if (!r.Ok())
        return false;
    for (std::uint16_t i = 0; i < count; ++i) {
        CpfItem item;
        item.type = r.U16();
        item.length = r.U16();
        item.data = r.Take(item.length);
        if (!r.Ok())
            return false;
        items.push_back(item);
    }
    return r.Remaining() == 0;
}

void PutCpfItem(Bytes& out, std::uint16_t type, const std::uint8_t* data, std::size_t n) {
    PutU16(out, type);
    PutU16(out, static_cast<std::uint16_t>(n));
    if (n)
        out.insert(out.end(), data, data + n);
}

Bytes RRData(const Bytes& cip) {
    Bytes out;
    out.reserve(16 + cip.size());
    PutU32(out, 0);  // interface handle: CIP
    PutU16(out, 0);  // time-out: the CIP layer times the request
    PutU16(out, 2);
    PutCpfItem(out, kItemNullAddress, nullptr, 0);
    PutCpfItem(out, kItemUnconnectedData, cip.data(), cip.size());
    return out;
}

bool ParseRRData(const std::uint8_t* p, std::size_t n, const std::uint8_t*& cip,
                 std::size_t& cipSize, std::string* why) {
    Reader r(p, n);
    const std::uint32_t iface = r.U32();
    r.U16();  // time-out
    if (!r.Ok())
        return fail(why, "SendRRData data too short");
    if (iface != 0)
        return fail(why, "SendRRData for an interface other than CIP");
    std::vector<CpfItem> items;
    if (!ParseCpf(r.Here(), r.Remaining(), items))
        return fail(why, "malformed Common Packet Format");
    if (items.size() != 2 || items[0].type != kItemNullAddress || items[0].length != 0 ||
        items[1].type != kItemUnconnectedData)
        return fail(why, "not a Null Address and an Unconnected Data item");
    cip = items[1].data;
    cipSize = items[1].length;
    return true;
}

// ---------------------------------------------------------------------------
// Logical EPATH.

void PutLogicalPath(Bytes& out, std::uint16_t cls, std::uint32_t instance,
                    std::uint16_t attribute) {
    if (cls <= 0xFF) {
        out.push_back(0x20);
        out.push_back(static_cast<std::uint8_t>(cls));
    } else {
        out.push_back(0x21);
        out.push_back(0);
        PutU16(out, cls);
    }
    if (instance <= 0xFF) {
        out.push_back(0x24);
        out.push_back(static_cast<std::uint8_t>(instance));
    } else if (instance <= 0xFFFF) {
        out.push_back(0x25);
        out.push_back(0);
        PutU16(out, static_cast<std::uint16_t>(instance));
    } else {
        out.push_back(0x26);
        out.push_back(0);
        PutU32(out, instance);
    }
    if (attribute == 0)
        return;
    if (attribute <= 0xFF) {
        out.push_back(0x30);
        out.push_back(static_cast<std::uint8_t>(attribute));
    } else {
        out.push_back(0x31);
        out.push_back(0);
        PutU16(out, attribute);
    }
}

bool ParseLogicalPath(const std::uint8_t* p, std::size_t n, LogicalPath& path) {
    path = {};
    Reader r(p, n);
    int last = -1;  // order: class 0, instance 1, attribute 4
    while (r.Ok() && r.Remaining() > 0) {
        const std::uint8_t seg = r.U8();
        if ((seg & 0xE0) != 0x20)
            return false;  // not a logical segment
        const int type = (seg >> 2) & 7;
        const int format = seg & 3;
        if (type != 0 && type != 1 && type != 4)
            return false;
        if (type <= last)
            return false;
        last = type;
        std::uint32_t value = 0;
        switch (format) {
            case 0:
                value = r.U8();
                break;
            case 1:
                r.U8();  // pad
                value = r.U16();
                break;
            case 2:
                if (type != 1)
                    return false;  // only an instance may be 32 bits wide
                r.U8();
                value = r.U32();
                break;
            default:
                return false;
        }
        if (!r.Ok())
            return false;
        if (type == 0)
            path.cls = static_cast<std::uint16_t>(value);
        else if (type == 1)
            path.instance = value;
        else
            path.attribute = static_cast<std::uint16_t>(value);
    }
    return r.Ok();
}

// ---------------------------------------------------------------------------
// CIP messages.

Bytes CipRequest(std::uint8_t service, const Bytes& path, const std::uint8_t* data,
                 std::size_t dataSize) {
    Bytes out;
    out.reserve(2 + path.size() + dataSize);
    out.push_back(service);
    out.push_back(static_cast<std::uint8_t>(path.size() / 2));
    out.insert(out.end(), path.begin(), path.end());
    if (dataSize)
        out.insert(out.end(), data, data + dataSize);
    return out;
}

bool ParseCipRequest(const std::uint8_t* p, std::size_t n, CipRequestView& v) {
    Reader r(p, n);
    v.service = r.U8();
    const std::size_t words = r.U8();
    v.path = r.Take(words * 2);
    if (!r.Ok())
        return false;
    v.pathSize = words * 2;
    v.data = r.Here();
    v.dataSize = r.Remaining();
    return true;
}

Bytes EncodeCipReply(const CipReply& rep) {
    Bytes out;
    out.reserve(4 + rep.extStatus.size() * 2 + rep.data.size());
    out.push_back(rep.service);
    out.push_back(0);
    out.push_back(rep.status);
    out.push_back(static_cast<std::uint8_t>(rep.extStatus.size()));
    for (std::uint16_t e : rep.extStatus)
        PutU16(out, e);
    out.insert(out.end(), rep.data.begin(), rep.data.end());
    return out;
}

bool ParseCipReply(const std::uint8_t* p, std::size_t n, CipReply& rep) {
    Reader r(p, n);
    rep.service = r.U8();
    r.U8();  // reserved
    rep.status = r.U8();
    const std::size_t words = r.U8();
    if (!r.Ok())
        return false;
    rep.extStatus.clear();
    for (std::size_t i = 0; i < words; ++i)
        rep.extStatus.push_back(r.U16());
    if (!r.Ok())
        return false;
    rep.data.assign(r.Here(), r.Here() + r.Remaining());
    return true;
}

Bytes UnconnectedSend(const Bytes& embedded, std::uint8_t devicePort) {
    Bytes data;
    data.reserve(8 + embedded.size());
    data.push_back(kUcmmPriorityTick);
    data.push_back(kUcmmTimeoutTicks);
    PutU16(data, static_cast<std::uint16_t>(embedded.size()));
    data.insert(data.end(), embedded.begin(), embedded.end());
    if (embedded.size() % 2)
        data.push_back(0);  // pad
    data.push_back(1);      // route path size in words
    data.push_back(0);      // reserved
    data.push_back(kRoutePort);
    data.push_back(devicePort);
    Bytes path;
    PutLogicalPath(path, kClassConnectionManager, 1, 0);
    return CipRequest(kSvcUnconnectedSend, path, data.data(), data.size());
}

bool ParseUnconnectedSend(const std::uint8_t* p, std::size_t n, UnconnectedSendView& v) {
    Reader r(p, n);
    v.priorityTick = r.U8();
    v.timeoutTicks = r.U8();
    const std::size_t size = r.U16();
    v.embedded = r.Take(size);
    if (r.Ok() && size % 2)
        r.U8();
    const std::size_t words = r.U8();
    r.U8();  // reserved
    v.route = r.Take(words * 2);
    if (!r.Ok() || r.Remaining() != 0)
        return false;
    v.embeddedSize = size;
    v.routeSize = words * 2;
    return true;
}

bool ParseRoutePath(const std::uint8_t* p, std::size_t n, std::vector<RouteHop>& hops) {
    hops.clear();
    Reader r(p, n);
    while (r.Ok() && r.Remaining() > 0) {
        const std::size_t start = r.Position();
        const std::uint8_t seg = r.U8();
        if ((seg & 0xE0) != 0)
            return false;  // only port segments
        RouteHop hop;
        std::size_t linkSize = 1;
        if (seg & 0x10)
            linkSize = r.U8();
        hop.port = seg & 0x0F;
        if (hop.port == 0x0F)
            hop.port = r.U16();
        if (!r.Ok() || hop.port == 0 || linkSize == 0 || linkSize > 4)
            return false;  // reserved port, or a link address that is no number
        for (std::size_t i = 0; i < linkSize; ++i)
            hop.link |= static_cast<std::uint32_t>(r.U8()) << (8 * i);
        if ((r.Position() - start) % 2)
            r.U8();  // pad
        if (!r.Ok())
            return false;
        hops.push_back(hop);
    }
    return r.Ok();
}

// ---------------------------------------------------------------------------
// The request model.

bool EncodeRequest(const kt::wire::Request& request, Bytes& cip) {
    Bytes path;
    PutLogicalPath(path, request.cls, request.instance, request.attribute);
    // Room for the Unconnected Send wrapper around a peripheral's request.
    if (request.data.size() + path.size() + 2 + 20 > kMaxCipSize)
        return false;
    Bytes mr = CipRequest(request.service, path, request.data.data(), request.data.size());
    cip = request.port == 0 ? std::move(mr) : UnconnectedSend(mr, request.port);
    return true;
}

bool DecodeReply(const kt::wire::Request& request, const std::uint8_t* data, std::size_t n,
                 kt::wire::Reply& reply, std::string* why) {
    const std::uint8_t* cip = nullptr;
    std::size_t cipSize = 0;
    if (!ParseRRData(data, n, cip, cipSize, why))
        return false;
    CipReply rep;
    if (!ParseCipReply(cip, cipSize, rep))
        return fail(why, "CIP reply too short");
    const std::uint8_t expected = static_cast<std::uint8_t>(request.service | kReplyBit);
    const std::uint8_t routerReply = kSvcUnconnectedSend | kReplyBit;
    if (request.port != 0 && rep.service == routerReply && expected != routerReply) {
        // The Connection Manager could not deliver the request.
        if (rep.status == kCipOk)
            return fail(why, "Unconnected Send reply without an error");
    } else if (rep.service != expected) {
        return fail(why, "reply to another service");
    }
    reply.status = rep.status;
    reply.extStatus = rep.extStatus.empty() ? 0 : rep.extStatus.front();
    if (rep.status == kCipOk)
        reply.data = std::move(rep.data);
    else
        reply.data.clear();
    return true;
}

// ---------------------------------------------------------------------------
// ListIdentity.

Bytes ListIdentityData(const Identity& id) {
    Bytes item;
    PutU16(item, id.protocolVersion);
    putU16Be(item, 2);  // AF_INET
    putU16Be(item, id.port);
    putU32Be(item, id.address);
    item.insert(item.end(), 8, 0);
    PutU16(item, id.vendor);
    PutU16(item, id.deviceType);
    PutU16(item, id.productCode);
    item.push_back(id.revMajor);
    item.push_back(id.revMinor);
    PutU16(item, id.status);
    PutU32(item, id.serial);
    const std::size_t len = std::min<std::size_t>(id.productName.size(), 32);
    item.push_back(static_cast<std::uint8_t>(len));
    item.insert(item.end(), id.productName.begin(), id.productName.begin() + len);
    item.push_back(id.state);
    Bytes out;
    PutU16(out, 1);
    PutCpfItem(out, kItemListIdentity, item.data(), item.size());
    return out;
}

bool ParseListIdentityData(const std::uint8_t* p, std::size_t n, Identity& id) {
    std::vector<CpfItem> items;
    if (!ParseCpf(p, n, items))
        return false;
    for (const CpfItem& item : items) {
        if (item.type != kItemListIdentity)
            continue;
        Reader r(item.data, item.length);
        id.protocolVersion = r.U16();
        r.U16Be();  // family
        id.port = r.U16Be();
        id.address = r.U32Be();
        r.Skip(8);
        id.vendor = r.U16();
        id.deviceType = r.U16();
        id.productCode = r.U16();
        id.revMajor = r.U8();
        id.revMinor = r.U8();
        id.status = r.U16();
        id.serial = r.U32();
        const std::size_t len = r.U8();
        const std::uint8_t* name = r.Take(len);
        id.state = r.U8();
        if (!r.Ok())
            return false;
        id.productName.assign(reinterpret_cast<const char*>(name), len);
        return true;
    }
    return false;
}

std::string Dotted(std::uint32_t ipv4) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (ipv4 >> 24) & 0xFF, (ipv4 >> 16) & 0xFF,
                  (ipv4 >> 8) & 0xFF, ipv4 & 0xFF);
    return text;
}

bool ParseDotted(const std::string& text, std::uint32_t& ipv4) {
    std::uint32_t value = 0;
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
            return false;
        std::uint32_t octet = 0;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            octet = octet * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++pos;
            if (++digits > 3 || octet > 255)
                return false;
        }
        value = (value << 8) | octet;
        if (i < 3) {
            if (pos >= text.size() || text[pos] != '.')
                return false;
            ++pos;
        }
    }
    if (pos != text.size())
        return false;
    ipv4 = value;
    return true;
}

}  // namespace quenlo::enip
