#include "sim/enip/Server.h"

#include <algorithm>
#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>

#include "quenlo/EnipCodec.h"
#include "sim/Node.h"
#include "wire/Mapping.h"
#include "wire/Status.h"

namespace kt::sim::enip {

namespace codec = quenlo::enip;
using asio::ip::tcp;
using asio::ip::udp;
using codec::Bytes;

namespace {

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    return s.substr(i);
}

// A CIP STRING: u16 length, the characters, a pad byte to an even length.
void putString(Bytes& out, const std::string& text) {
    codec::PutU16(out, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    if (text.size() % 2)
        out.push_back(0);
}

bool takeString(codec::Reader& r, std::string& text) {
    const std::size_t n = r.U16();
    const std::uint8_t* p = r.Take(n);
    if (r.Ok() && n % 2)
        r.U8();
    if (!r.Ok())
        return false;
    text.assign(reinterpret_cast<const char*>(p), n);
    return true;
}

codec::CipReply replyOf(std::uint8_t service, std::uint8_t status, std::uint16_t ext = 0) {
    codec::CipReply r;
    r.service = static_cast<std::uint8_t>(service | codec::kReplyBit);
    r.status = status;
    if (ext)
        r.extStatus.push_back(ext);
    return r;
}

// The class attributes both native objects share: revision, highest instance,
// number of instances.
bool classAttribute(std::uint16_t attribute, Bytes& out) {
    switch (attribute) {
        case 1:
        case 2:
        case 3:
            codec::PutU16(out, 1);
            return true;
        default:
            return false;
    }
}

}  // namespace

ServerIdentity IdentityOf(Node& node) {
    ServerIdentity id;
    const NodeIdentity n = node.Identity();
    id.hostName = trimmed(n.name);
    if (Device* product = node.FindDevice(0)) {
        id.vendor = product->vendor;
        id.productCode = static_cast<std::uint16_t>((product->family << 8) | product->config);
        id.revMajor = product->revMajor;
        id.revMinor = product->revMinor;
        id.serial = product->serialNumber;
        // The product name is the family text, as the node's own answer gives it.
        id.productName = trimmed(product->familyText);
        if (product->network.present) {
            id.subnetMask = product->network.mask;
            id.gateway = product->network.gateway;
            id.configControl = product->network.bootp ? 1 : 0;
        }
    }
    if (id.productName.empty())
        id.productName = id.hostName.empty() ? "Simulated drive" : id.hostName;
    if (id.productName.size() > 32)
        id.productName.resize(32);
    id.ports.push_back(0);
    for (std::uint8_t p : {1, 2, 3, 4, 5, 6, 100})
        if (node.FindDevice(p))
            id.ports.push_back(p);
    return id;
}

// ---------------------------------------------------------------------------

constexpr std::uint64_t kListIdentityDelayCapMs = 2000;
// The vendor services of the TCP/IP Interface object: one member of the
// interface configuration read or written.
constexpr std::uint8_t kSvcReadMember = 0x4B;
constexpr std::uint8_t kSvcWriteMember = 0x4C;

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    struct Connection;

    Impl(asio::io_context& context, Handler h, ServerIdentity identity)
        : io(context), acceptor(context), udpSocket(context), handler(std::move(h)), id(identity) {}

    asio::io_context& io;
    tcp::acceptor acceptor;
    udp::socket udpSocket;
    udp::endpoint udpFrom;
    std::array<std::uint8_t, 1500> udpBuffer{};
    Handler handler;
    std::uint16_t port = 0;
    std::uint32_t address = 0;
    bool stopped = false;
    std::vector<std::weak_ptr<Connection>> connections;

    mutable std::mutex mutex;  // guards the fields below
    ServerIdentity id;
    std::uint32_t interfaceAddress = 0;
    std::vector<ServerFault> faults;

    std::atomic<bool> udpSilent{false};
    std::atomic<long> served{0};
    std::atomic<long> identitiesSent{0};
    std::atomic<long> open{0};
    std::atomic<long> sessions{0};
    std::uint32_t nextHandle = 0x4B540000;

    void accept();
    void receiveUdp();
    Bytes identityData();
    std::optional<ServerFault> takeFault(std::uint8_t port);
    // The CIP reply to a CIP request; `fault` is the fault that applies to it.
    Bytes answer(const std::uint8_t* cip, std::size_t n, std::optional<ServerFault>& fault);
    codec::CipReply dispatch(std::uint8_t port, const codec::CipRequestView& req);
    codec::CipReply identityObject(const codec::CipRequestView& req,
                                   const codec::LogicalPath& path);
    codec::CipReply tcpIpObject(const codec::CipRequestView& req, const codec::LogicalPath& path);
    codec::CipReply ethernetLinkObject(const codec::CipRequestView& req,
                                       const codec::LogicalPath& path);
};

// One TCP connection: frames are read and answered one at a time.
struct Server::Impl::Connection : std::enable_shared_from_this<Connection> {
    Connection(std::shared_ptr<Impl> owner, tcp::socket s)
        : impl(std::move(owner)), socket(std::move(s)), timer(impl->io) {}
    ~Connection() { close(); }

    std::shared_ptr<Impl> impl;
    tcp::socket socket;
    asio::steady_timer timer;
    Bytes in = Bytes(4096);
    std::size_t inUsed = 0;
    codec::Header header;
    Bytes body;
    std::uint32_t session = 0;
    bool closed = false;

    void start() {
        ++impl->open;
        std::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        next();
    }

    void close() {
        if (closed)
            return;
        closed = true;
        --impl->open;
        std::error_code ec;
        timer.cancel();
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }

    // Takes the next complete frame from what was received, reading more
    // when there is none.
    void next() {
        if (codec::ParseHeader(in.data(), inUsed, header) &&
            inUsed >= codec::kHeaderSize + header.length) {
            const std::size_t n = codec::kHeaderSize + header.length;
            body.assign(in.begin() + codec::kHeaderSize,
                        in.begin() + static_cast<std::ptrdiff_t>(n));
            std::copy(in.begin() + static_cast<std::ptrdiff_t>(n),
                      in.begin() + static_cast<std::ptrdiff_t>(inUsed), in.begin());
            inUsed -= n;
            process();
            return;
        }
        if (in.size() - inUsed < 512)
            in.resize(inUsed + codec::kHeaderSize + 65535);
        auto self = shared_from_this();
        socket.async_read_some(asio::buffer(in.data() + inUsed, in.size() - inUsed),
                               [self](const std::error_code& ec, std::size_t n) {
                                   if (ec || self->closed || self->impl->stopped) {
                                       self->close();
                                       return;
                                   }
                                   self->inUsed += n;
                                   self->next();
                               });
    }

    // Writes a frame and then reads the next request.
    void reply(Bytes frame) {
        auto self = shared_from_this();
        auto data = std::make_shared<Bytes>(std::move(frame));
        asio::async_write(socket, asio::buffer(*data),
                          [self, data](const std::error_code& ec, std::size_t) {
                              if (ec || self->closed) {
                                  self->close();
                                  return;
                              }
                              self->next();
                          });
    }

    void process();
    void sendRRData();
};

void Server::Impl::Connection::process() {
    const codec::Header& h = header;
    switch (h.command) {
        case codec::kCmdNop:
            next();
            return;
        case codec::kCmdListIdentity:
            reply(codec::Frame(h.command, h.session, h.context, impl->identityData()));
            return;
        case codec::kCmdListServices: {
            Bytes item;
            codec::PutU16(item, 1);       // version
            codec::PutU16(item, 0x0120);  // CIP over TCP, class 0/1 over UDP
            const char name[16] = "Communications";
            item.insert(item.end(), name, name + 16);
            Bytes data;
            codec::PutU16(data, 1);
            codec::PutCpfItem(data, codec::kItemListServices, item.data(), item.size());
            reply(codec::Frame(h.command, h.session, h.context, data));
            return;
        }
        case codec::kCmdListInterfaces:
            reply(codec::Frame(h.command, h.session, h.context, Bytes{0, 0}));
            return;
        case codec::kCmdRegisterSession: {
            std::uint16_t version = 0, options = 0;
            if (session != 0) {
                reply(codec::Frame(h.command, h.session, h.context, body,
                                   codec::kEncapInvalidCommand));
                return;
            }
            if (!codec::ParseRegisterSessionData(body.data(), body.size(), version, options)) {
                reply(codec::Frame(h.command, 0, h.context, body, codec::kEncapInvalidLength));
                return;
            }
            if (version != 1 || options != 0) {
                reply(codec::Frame(h.command, 0, h.context, codec::RegisterSessionData(),
                                   codec::kEncapUnsupportedProtocol));
                return;
            }
            {
                std::lock_guard lock(impl->mutex);
                session = ++impl->nextHandle;
            }
            ++impl->sessions;
            reply(codec::Frame(h.command, session, h.context, codec::RegisterSessionData()));
            return;
        }
        case codec::kCmdUnRegisterSession:
            close();
            return;
        case codec::kCmdSendRRData:
            sendRRData();
            return;
        default:
            reply(codec::Frame(h.command, h.session, h.context, {}, codec::kEncapInvalidCommand));
            return;
    }
}

void Server::Impl::Connection::sendRRData() {
    const codec::Header h = header;
    if (session == 0 || h.session != session) {
        reply(codec::Frame(h.command, h.session, h.context, {}, codec::kEncapInvalidSession));
        return;
    }
    const std::uint8_t* cip = nullptr;
    std::size_t cipSize = 0;
    if (!codec::ParseRRData(body.data(), body.size(), cip, cipSize)) {
        reply(codec::Frame(h.command, session, h.context, {}, codec::kEncapIncorrectData));
        return;
    }
    std::optional<ServerFault> fault;
    Bytes answer = impl->answer(cip, cipSize, fault);
    ++impl->served;
    Bytes data = codec::RRData(answer);
    if (!fault || fault->kind == ServerFault::Kind::CipError) {
        reply(codec::Frame(h.command, session, h.context, data));
        return;
    }
    switch (fault->kind) {
        case ServerFault::Kind::NoAnswer:
            next();
            return;
        case ServerFault::Kind::CloseConnection:
            close();
            return;
        case ServerFault::Kind::MalformedReply: {
            // The Unconnected Data item claims more bytes than the frame holds.
            const std::size_t lengthAt = 4 + 2 + 2 + 4 + 2;
            const std::uint16_t claimed = static_cast<std::uint16_t>(answer.size() + 16);
            data[lengthAt] = static_cast<std::uint8_t>(claimed);
            data[lengthAt + 1] = static_cast<std::uint8_t>(claimed >> 8);
            reply(codec::Frame(h.command, session, h.context, data));
            return;
        }
        case ServerFault::Kind::LateAnswer: {
            auto self = shared_from_this();
            auto frame = std::make_shared<Bytes>(codec::Frame(h.command, session, h.context, data));
            timer.expires_after(std::chrono::milliseconds(std::max(0, fault->delayMs)));
            timer.async_wait([self, frame](const std::error_code& ec) {
                if (ec || self->closed)
                    return;
                self->reply(std::move(*frame));
            });
            return;
        }
        default:
            reply(codec::Frame(h.command, session, h.context, data));
            return;
    }
}

void Server::Impl::accept() {
    auto self = shared_from_this();
    acceptor.async_accept([self](const std::error_code& ec, tcp::socket socket) {
        if (self->stopped || ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            auto c = std::make_shared<Connection>(self, std::move(socket));
            auto& list = self->connections;
            list.erase(
                std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                list.end());
            list.push_back(c);
            c->start();
        }
        self->accept();
    });
}

void Server::Impl::receiveUdp() {
    auto self = shared_from_this();
    udpSocket.async_receive_from(
        asio::buffer(udpBuffer), udpFrom, [self](const std::error_code& ec, std::size_t n) {
            if (self->stopped || ec == asio::error::operation_aborted)
                return;
            codec::Header h;
            if (!ec && !self->udpSilent && codec::ParseHeader(self->udpBuffer.data(), n, h) &&
                h.command == codec::kCmdListIdentity) {
                // The first two bytes of the sender context are the longest
                // the requester lets a target wait before it answers; the node
                // waits all of it (at most 2 s), the worst a real target does.
                const auto maxDelay = std::chrono::milliseconds(
                    std::min<std::uint64_t>(h.context & 0xFFFF, kListIdentityDelayCapMs));
                auto frame = std::make_shared<Bytes>(
                    codec::Frame(h.command, 0, h.context, self->identityData()));
                auto to = std::make_shared<udp::endpoint>(self->udpFrom);
                auto timer = std::make_shared<asio::steady_timer>(self->io, maxDelay);
                timer->async_wait([self, frame, to, timer](const std::error_code& e) {
                    if (e || self->stopped)
                        return;
                    // Counted before it goes, so that whoever has the reply
                    // also sees it counted.
                    ++self->identitiesSent;
                    std::error_code ignored;
                    self->udpSocket.send_to(asio::buffer(*frame), *to, 0, ignored);
                });
            }
            self->receiveUdp();
        });
}

Bytes Server::Impl::identityData() {
    std::lock_guard lock(mutex);
    codec::Identity li;
    li.address = interfaceAddress;
    li.port = port;
    li.vendor = id.vendor;
    li.deviceType = id.deviceType;
    li.productCode = id.productCode;
    li.revMajor = id.revMajor;
    li.revMinor = id.revMinor;
    li.status = id.status;
    li.serial = id.serial;
    li.productName = id.productName;
    return codec::ListIdentityData(li);
}

std::optional<ServerFault> Server::Impl::takeFault(std::uint8_t devicePort) {
    std::lock_guard lock(mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->port && *it->port != devicePort)
            continue;
        ServerFault f = *it;
        if (it->count > 0 && --it->count == 0)
            faults.erase(it);
        return f;
    }
    return std::nullopt;
}

Bytes Server::Impl::answer(const std::uint8_t* cip, std::size_t n,
                           std::optional<ServerFault>& fault) {
    codec::CipRequestView req;
    if (!codec::ParseCipRequest(cip, n, req)) {
        fault = takeFault(0);
        return codec::EncodeCipReply(replyOf(n ? cip[0] : 0, codec::kCipPathSegmentError));
    }
    std::uint8_t devicePort = 0;
    codec::LogicalPath path;
    const bool routed = req.service == codec::kSvcUnconnectedSend &&
                        codec::ParseLogicalPath(req.path, req.pathSize, path) &&
                        path.cls == codec::kClassConnectionManager && path.instance == 1u &&
                        !path.attribute;
    if (routed) {
        codec::UnconnectedSendView us;
        std::vector<codec::RouteHop> hops;
        if (!codec::ParseUnconnectedSend(req.data, req.dataSize, us)) {
            fault = takeFault(0);
            return codec::EncodeCipReply(replyOf(req.service, codec::kCipNotEnoughData));
        }
        // A routing failure carries the size of the path left undelivered
        // and a reserved byte.
        auto routingError = [&](std::uint16_t ext) {
            Bytes out =
                codec::EncodeCipReply(replyOf(req.service, codec::kCipConnectionFailure, ext));
            out.push_back(static_cast<std::uint8_t>(us.routeSize / 2));
            out.push_back(0);
            return out;
        };
        if (!codec::ParseRoutePath(us.route, us.routeSize, hops) || hops.size() != 1) {
            fault = takeFault(0);
            return routingError(codec::kExtInvalidSegment);
        }
        if (hops[0].port != codec::kRoutePort) {
            fault = takeFault(0);
            return routingError(codec::kExtInvalidPort);
        }
        bool known;
        {
            std::lock_guard lock(mutex);
            known = hops[0].link != 0 && hops[0].link <= 0xFF &&
                    (id.ports.empty() ||
                     std::find(id.ports.begin(), id.ports.end(), hops[0].link) != id.ports.end());
        }
        if (!known) {
            fault = takeFault(0);
            return routingError(codec::kExtInvalidLinkAddress);
        }
        devicePort = static_cast<std::uint8_t>(hops[0].link);
        codec::CipRequestView inner;
        if (!codec::ParseCipRequest(us.embedded, us.embeddedSize, inner)) {
            fault = takeFault(devicePort);
            return codec::EncodeCipReply(
                replyOf(us.embeddedSize ? us.embedded[0] : 0, codec::kCipPathSegmentError));
        }
        req = inner;
    }
    fault = takeFault(devicePort);
    if (fault && fault->kind == ServerFault::Kind::CipError)
        return codec::EncodeCipReply(replyOf(req.service, fault->status, fault->extStatus));
    return codec::EncodeCipReply(dispatch(devicePort, req));
}

codec::CipReply Server::Impl::dispatch(std::uint8_t devicePort, const codec::CipRequestView& req) {
    codec::LogicalPath path;
    if (!codec::ParseLogicalPath(req.path, req.pathSize, path) || !path.cls || !path.instance)
        return replyOf(req.service, codec::kCipPathSegmentError);
    wire::Request request;
    request.port = devicePort;
    request.service = req.service;
    request.cls = *path.cls;
    request.instance = *path.instance;
    request.attribute = path.attribute.value_or(0);
    request.data.assign(req.data, req.data + req.dataSize);
    // The node's standard objects (Identity, TCP/IP Interface, Ethernet
    // Link) answer here, the same whatever the form of the request, as an
    // adapter's do. Only the vendor services of the TCP/IP Interface object
    // (the program's reads and writes of one address) go to the object model.
    if (devicePort == 0) {
        switch (*path.cls) {
            case codec::kClassIdentity:
                return identityObject(req, path);
            case codec::kClassEthernetLink:
                return ethernetLinkObject(req, path);
            case codec::kClassTcpIp:
                if (req.service != kSvcReadMember && req.service != kSvcWriteMember)
                    return tcpIpObject(req, path);
                break;
            default:
                break;
        }
    }
    const wire::Reply r = handler ? handler(request) : wire::Reply{codec::kCipObjectMissing, 0, {}};
    codec::CipReply out = replyOf(req.service, r.status, r.status ? r.extStatus : 0);
    if (r.status == wire::kStatusDeviceError) {
        // What CIP defines for a missing object, attribute or service is
        // answered with its general status; the other errors stay the
        // device's own.
        std::uint8_t general = 0;
        switch (r.extStatus) {
            case err::kClassNotSupported:
                general = codec::kCipPathUnknown;
                break;
            case err::kInstanceNotSupported:
                general = codec::kCipObjectMissing;
                break;
            case err::kAttributeNotSupported:
                general = codec::kCipAttributeUnsupported;
                break;
            case err::kServiceNotSupported:
                // A known class: an attribute service names an attribute it
                // does not have, any other service is not one of its own.
                general = req.service == codec::kSvcGetAttributeSingle ||
                                  req.service == codec::kSvcSetAttributeSingle
                              ? codec::kCipAttributeUnsupported
                              : codec::kCipServiceUnsupported;
                break;
            default:
                break;
        }
        if (general)
            out = replyOf(req.service, general);
    }
    if (r.status == 0)
        out.data = r.data;
    return out;
}

codec::CipReply Server::Impl::ethernetLinkObject(const codec::CipRequestView& req,
                                                 const codec::LogicalPath& path) {
    codec::CipReply out = replyOf(req.service, codec::kCipOk);
    const std::uint32_t instance = *path.instance;
    if (instance == 0) {
        if (req.service != codec::kSvcGetAttributeSingle || !path.attribute)
            return replyOf(req.service, codec::kCipServiceUnsupported);
        if (!classAttribute(*path.attribute, out.data))
            return replyOf(req.service, codec::kCipAttributeUnsupported);
        return out;
    }
    if (instance != 1)
        return replyOf(req.service, codec::kCipObjectMissing);
    std::uint32_t address;
    {
        std::lock_guard lock(mutex);
        address = interfaceAddress;
    }
    auto attribute = [&](std::uint16_t a, Bytes& b) {
        switch (a) {
            case 1:
                codec::PutU32(b, 100);  // interface speed, Mbit/s
                return true;
            case 2:
                // Link active, full duplex, speed and duplex negotiated.
                codec::PutU32(b, 0x0000000F);
                return true;
            case 3:  // physical address: a locally administered one of the node's address
                b.insert(b.end(), {0x02, 0x4B, static_cast<std::uint8_t>(address >> 24),
                                   static_cast<std::uint8_t>(address >> 16),
                                   static_cast<std::uint8_t>(address >> 8),
                                   static_cast<std::uint8_t>(address)});
                return true;
            default:
                return false;
        }
    };
    switch (req.service) {
        case codec::kSvcGetAttributeSingle:
            if (!path.attribute || !attribute(*path.attribute, out.data))
                return replyOf(req.service, codec::kCipAttributeUnsupported);
            return out;
        case codec::kSvcSetAttributeSingle:
            return replyOf(req.service,
                           path.attribute && *path.attribute >= 1 && *path.attribute <= 3
                               ? codec::kCipAttributeNotSettable
                               : codec::kCipAttributeUnsupported);
        default:
            return replyOf(req.service, codec::kCipServiceUnsupported);
    }
}

codec::CipReply Server::Impl::identityObject(const codec::CipRequestView& req,
                                             const codec::LogicalPath& path) {
    codec::CipReply out = replyOf(req.service, codec::kCipOk);
    const std::uint32_t instance = *path.instance;
    if (instance == 0) {
        if (req.service != codec::kSvcGetAttributeSingle || !path.attribute)
            return replyOf(req.service, codec::kCipServiceUnsupported);
        if (!classAttribute(*path.attribute, out.data))
            return replyOf(req.service, codec::kCipAttributeUnsupported);
        return out;
    }
    if (instance != 1)
        return replyOf(req.service, codec::kCipObjectMissing);
    ServerIdentity id2;
    {
        std::lock_guard lock(mutex);
        id2 = id;
    }
    auto attribute = [&](std::uint16_t a, Bytes& b) {
        switch (a) {
            case 1:
                codec::PutU16(b, id2.vendor);
                return true;
            case 2:
                codec::PutU16(b, id2.deviceType);
                return true;
            case 3:
                codec::PutU16(b, id2.productCode);
                return true;
            case 4:
                b.push_back(id2.revMajor);
                b.push_back(id2.revMinor);
                return true;
            case 5:
                codec::PutU16(b, id2.status);
                return true;
            case 6:
                codec::PutU32(b, id2.serial);
                return true;
            case 7:
                b.push_back(static_cast<std::uint8_t>(id2.productName.size()));
                b.insert(b.end(), id2.productName.begin(), id2.productName.end());
                return true;
            default:
                return false;
        }
    };
    switch (req.service) {
        case codec::kSvcGetAttributesAll:
            for (std::uint16_t a = 1; a <= 7; ++a)
                attribute(a, out.data);
            return out;
        case codec::kSvcGetAttributeSingle:
            if (!path.attribute || !attribute(*path.attribute, out.data))
                return replyOf(req.service, codec::kCipAttributeUnsupported);
            return out;
        case codec::kSvcSetAttributeSingle:
            return replyOf(req.service,
                           path.attribute && *path.attribute >= 1 && *path.attribute <= 7
                               ? codec::kCipAttributeNotSettable
                               : codec::kCipAttributeUnsupported);
        case codec::kSvcReset:
            return out;
        default:
            return replyOf(req.service, codec::kCipServiceUnsupported);
    }
}

codec::CipReply Server::Impl::tcpIpObject(const codec::CipRequestView& req,
                                          const codec::LogicalPath& path) {
    codec::CipReply out = replyOf(req.service, codec::kCipOk);
    const std::uint32_t instance = *path.instance;
    if (instance == 0) {
        if (req.service != codec::kSvcGetAttributeSingle || !path.attribute)
            return replyOf(req.service, codec::kCipServiceUnsupported);
        if (!classAttribute(*path.attribute, out.data))
            return replyOf(req.service, codec::kCipAttributeUnsupported);
        return out;
    }
    if (instance != 1)
        return replyOf(req.service, codec::kCipObjectMissing);
    std::lock_guard lock(mutex);
    auto attribute = [&](std::uint16_t a, Bytes& b) {
        switch (a) {
            case 1:
                codec::PutU32(b, 1);  // a valid configuration
                return true;
            case 2:
                codec::PutU32(b, 0x15);  // BOOTP, DHCP, settable configuration
                return true;
            case 3:
                codec::PutU32(b, id.configControl);
                return true;
            case 4:  // physical link: the Ethernet Link object, instance 1
                codec::PutU16(b, 2);
                b.insert(b.end(), {0x20, 0xF6, 0x24, 0x01});
                return true;
            case 5:
                codec::PutU32(b, interfaceAddress);
                codec::PutU32(b, id.subnetMask);
                codec::PutU32(b, id.gateway);
                codec::PutU32(b, 0);
                codec::PutU32(b, 0);
                putString(b, "");
                return true;
            case 6:
                putString(b, id.hostName);
                return true;
            default:
                return false;
        }
    };
    switch (req.service) {
        case codec::kSvcGetAttributesAll:
            for (std::uint16_t a = 1; a <= 6; ++a)
                attribute(a, out.data);
            return out;
        case codec::kSvcGetAttributeSingle:
            if (!path.attribute || !attribute(*path.attribute, out.data))
                return replyOf(req.service, codec::kCipAttributeUnsupported);
            return out;
        case codec::kSvcSetAttributeSingle: {
            if (!path.attribute)
                return replyOf(req.service, codec::kCipAttributeUnsupported);
            codec::Reader r(req.data, req.dataSize);
            switch (*path.attribute) {
                case 3: {
                    const std::uint32_t v = r.U32();
                    if (!r.Ok())
                        return replyOf(req.service, codec::kCipNotEnoughData);
                    if (r.Remaining())
                        return replyOf(req.service, codec::kCipTooMuchData);
                    if (v > 2)
                        return replyOf(req.service, 0x09);  // invalid attribute value
                    id.configControl = v;
                    return out;
                }
                case 5: {
                    const std::uint32_t ip = r.U32(), mask = r.U32(), gw = r.U32();
                    r.U32();
                    r.U32();
                    std::string domain;
                    if (!r.Ok() || !takeString(r, domain))
                        return replyOf(req.service, codec::kCipNotEnoughData);
                    if (r.Remaining())
                        return replyOf(req.service, codec::kCipTooMuchData);
                    interfaceAddress = ip;
                    id.subnetMask = mask;
                    id.gateway = gw;
                    return out;
                }
                case 6: {
                    std::string name;
                    if (!takeString(r, name))
                        return replyOf(req.service, codec::kCipNotEnoughData);
                    if (r.Remaining())
                        return replyOf(req.service, codec::kCipTooMuchData);
                    id.hostName = name;
                    return out;
                }
                case 1:
                case 2:
                case 4:
                    return replyOf(req.service, codec::kCipAttributeNotSettable);
                default:
                    return replyOf(req.service, codec::kCipAttributeUnsupported);
            }
        }
        default:
            return replyOf(req.service, codec::kCipServiceUnsupported);
    }
}

// ---------------------------------------------------------------------------

Server::Server(asio::io_context& io, Handler handler, ServerIdentity identity,
               ServerOptions options)
    : m_impl(std::make_shared<Impl>(io, std::move(handler), std::move(identity))) {
    m_options = std::move(options);
}

Server::~Server() {
    Stop();
}

bool Server::Start(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        std::error_code ignored;
        m_impl->acceptor.close(ignored);
        m_impl->udpSocket.close(ignored);
        return false;
    };
    std::error_code ec;
    const asio::ip::address_v4 addr = asio::ip::make_address_v4(m_options.address, ec);
    if (ec)
        return fail("not an IPv4 address: " + m_options.address);
    // A server started again keeps the port it had. With an ephemeral port,
    // UDP takes the number TCP got; try again when that number is taken for UDP.
    const std::uint16_t wanted = m_options.port ? m_options.port : m_port;
    for (int attempt = 0; attempt < 20; ++attempt) {
        tcp::acceptor& acc = m_impl->acceptor;
        acc.open(tcp::v4(), ec);
        if (!ec)
            acc.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec)
            acc.bind({addr, wanted}, ec);
        if (!ec)
            acc.listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            return fail("cannot listen on " + m_options.address + ":" + std::to_string(wanted) +
                        ": " + ec.message());
        const std::uint16_t port = acc.local_endpoint().port();
        if (m_options.udp) {
            udp::socket& u = m_impl->udpSocket;
            u.open(udp::v4(), ec);
            if (!ec)
                u.bind({addr, port}, ec);
            if (ec) {
                std::error_code ignored;
                u.close(ignored);
                acc.close(ignored);
                if (wanted == 0)
                    continue;
                return fail("cannot bind UDP " + m_options.address + ":" + std::to_string(port) +
                            ": " + ec.message());
            }
        }
        m_port = port;
        m_address = addr.to_uint();
        m_impl->port = port;
        m_impl->address = m_address;
        {
            std::lock_guard lock(m_impl->mutex);
            m_impl->interfaceAddress = m_address;
        }
        m_impl->stopped = false;
        m_impl->accept();
        if (m_options.udp)
            m_impl->receiveUdp();
        return true;
    }
    return fail("no port free for both TCP and UDP");
}

void Server::Stop() {
    Impl& impl = *m_impl;
    impl.stopped = true;
    std::error_code ec;
    impl.acceptor.close(ec);
    impl.udpSocket.close(ec);
    for (auto& w : impl.connections)
        if (auto c = w.lock())
            c->close();
    impl.connections.clear();
}

void Server::InjectFault(ServerFault fault) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults.push_back(fault);
}

void Server::ClearFaults() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults.clear();
}

void Server::SetUdpSilent(bool silent) {
    m_impl->udpSilent = silent;
}

ServerIdentity Server::Identity() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->id;
}

std::uint32_t Server::InterfaceAddress() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->interfaceAddress;
}

long Server::IdentitiesSent() const {
    return m_impl->identitiesSent.load();
}

long Server::RequestsServed() const {
    return m_impl->served.load();
}

long Server::ConnectionsOpen() const {
    return m_impl->open.load();
}

long Server::SessionsRegistered() const {
    return m_impl->sessions.load();
}

// ---------------------------------------------------------------------------

ServerThread::ServerThread(Handler handler, ServerIdentity identity, ServerOptions options)
    : m_server(std::make_unique<Server>(m_io, std::move(handler), std::move(identity),
                                        std::move(options))) {}

std::unique_ptr<ServerThread> ServerThread::ForNode(std::shared_ptr<Node> node,
                                                    ServerOptions options) {
    Node* raw = node.get();
    auto t =
        std::make_unique<ServerThread>([raw](const wire::Request& r) { return raw->Handle(r); },
                                       IdentityOf(*node), std::move(options));
    t->m_node = std::move(node);
    return t;
}

ServerThread::~ServerThread() {
    Stop();
}

bool ServerThread::Start(std::string* error) {
    if (m_thread.joinable())
        return true;
    if (!m_server->Start(error))
        return false;
    m_io.restart();
    m_thread = std::thread([this] {
        auto work = asio::make_work_guard(m_io);
        m_io.run();
    });
    return true;
}

void ServerThread::Stop() {
    if (!m_thread.joinable())
        return;
    // Close everything on the server's own thread, then end the thread.
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    asio::post(m_io, [this, closed] {
        m_server->Stop();
        closed->set_value();
    });
    done.wait_for(std::chrono::seconds(5));
    m_io.stop();
    m_thread.join();
}

}  // namespace kt::sim::enip
