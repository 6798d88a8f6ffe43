#include "quenlo/Quenlo.h"

#include <mutex>

#include "platform/Profile.h"
#include "quenlo/EnipPing.h"
#include "quenlo/EnipTransport.h"
#include "quenlo/EthernetFailure.h"
#include "wire/Mapping.h"

using kt::wire::Args;
using kt::wire::Op;

namespace {

struct Factories {
    std::mutex mutex;
    CQuenlo::TransportFactory transport;
    CQuenlo::TransportFactory defaultTransport;
    CQuenlo::PingFunction ping;
    CQuenlo::PingFunction defaultPing;
};

Factories& factories() {
    static Factories f;
    return f;
}

kt::wire::Bytes bytesOf(const std::uint8_t* p, std::size_t n) {
    return p ? kt::wire::Bytes(p, p + n) : kt::wire::Bytes(n, 0);
}

Args args(std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
    Args x;
    x.a = a;
    x.b = b;
    x.c = c;
    return x;
}

Args withBytes(kt::wire::Bytes bytes, std::uint32_t a = 0, std::uint32_t b = 0) {
    Args x = args(a, b);
    x.bytes = std::move(bytes);
    return x;
}

// The Ethernet settings of the profile (section "Settings"), each clamped to
// a sane range.
int setting(const char* key, int defaultValue, int lowest, int highest) {
    const int v = kt::platform::GetProfileInt("Settings", key, defaultValue);
    return v < lowest || v > highest ? defaultValue : v;
}

std::uint16_t enetPort() {
    return static_cast<std::uint16_t>(setting("EnetPort", 44818, 1, 65535));
}

// The program's link: EtherNet/IP over TCP.
std::unique_ptr<kt::wire::Transport> makeEnipTransport() {
    quenlo::EnipTransport::Options o;
    o.port = enetPort();
    return std::make_unique<quenlo::EnipTransport>(o);
}

int pingOverNetwork(std::uint32_t ipv4) {
    quenlo::PingOptions o;
    o.port = enetPort();
    o.udpWaitMs = setting("EnetPingMsec", 300, 10, 10000);
    o.tcpWaitMs = setting("EnetPingConnectMsec", 1000, 10, 10000);
    return quenlo::PingNode(ipv4, o);
}

}  // namespace

CQuenlo::CQuenlo()
    : m_timeoutMs(static_cast<std::uint32_t>(setting("EnetTimeoutMsec", 3000, 50, 600000))) {}

CQuenlo::~CQuenlo() {
    if (m_engine)
        m_engine->Stop(std::chrono::milliseconds(3000));
}

int CQuenlo::Start() {
    if (m_engine)
        return 1;
    TransportFactory factory;
    {
        std::lock_guard lock(factories().mutex);
        factory = factories().transport ? factories().transport : factories().defaultTransport;
    }
    if (!factory)
        factory = makeEnipTransport;
    m_startError.clear();
    auto transport = factory();
    if (!transport) {
        m_startError = "the Ethernet transport could not be created";
        return 0;
    }
    auto engine = std::make_unique<kt::wire::Engine>("quenlo", std::move(transport),
                                                     quenlo::FillEthernetFailure);
    engine->SetTimeout(std::chrono::milliseconds(m_timeoutMs));
    if (!engine->Start(&m_startError))
        return 0;
    m_engine = std::move(engine);
    m_stopping = false;
    return 1;
}

void CQuenlo::Connect(std::uint32_t, UserValue, std::uint32_t ipv4, std::uint16_t) {
    m_address = ipv4;
}

void CQuenlo::Disconnect() {
    m_address = 0;
}

int CQuenlo::Ping(std::uint32_t ipv4) {
    PingFunction ping;
    {
        std::lock_guard lock(factories().mutex);
        ping = factories().ping ? factories().ping : factories().defaultPing;
    }
    return ping ? ping(ipv4) : pingOverNetwork(ipv4);
}

void CQuenlo::Stop() {
    if (m_engine && !m_stopping) {
        m_stopping = true;
        m_engine->BeginStop();
    }
}

void* CQuenlo::WaitForClose() {
    if (!m_engine || m_engine->Stopped())
        return nullptr;
    return this;
}

void CQuenlo::CleanUp() {
    if (m_engine) {
        m_engine->Stop(std::chrono::milliseconds(3000));
        m_engine.reset();
    }
    m_address = 0;
}

void CQuenlo::DeleteResponse(std::uint8_t* record) {
    kt::wire::FreeRecord(record);
}

std::uint16_t CQuenlo::CancelMessages(std::uint32_t wnd, const std::vector<std::uint16_t>& spare) {
    return m_engine ? m_engine->Cancel(wnd, spare) : 0;
}

void CQuenlo::SetTimeout(std::uint32_t ms) {
    m_timeoutMs = ms;
    if (m_engine)
        m_engine->SetTimeout(std::chrono::milliseconds(ms));
}

std::uint32_t CQuenlo::GetTimeout() const {
    return m_timeoutMs;
}

int CQuenlo::Submit(Op op, std::uint32_t wnd, UserValue user, std::uint8_t station,
                    std::uint8_t port, int linkKind, std::uint16_t tag, Args a) {
    if (!m_engine || m_stopping)
        return 0;
    kt::wire::Job job;
    job.hwnd = wnd;
    job.user = user;
    job.tag = tag;
    job.op = op;
    job.target.station = station;
    job.target.port = port;
    job.target.deviceRoute[0] = port;
    job.target.linkKind = linkKind;
    job.target.ipv4 = m_address;
    job.target.ethernet = true;
    job.request = kt::wire::Encode(op, port, a);
    job.args = std::move(a);
    return m_engine->Submit(std::move(job)) ? 1 : 0;
}

#define KT_STD_ENET KT_ENET_ARGS(port)
#define KT_OP_N(op, ser, enet)                             \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args());  \
    }
#define KT_OP_B(op, ser, enet)                                    \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_B) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(e1));       \
    }
#define KT_OP_BB(op, ser, enet)                                    \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_BB) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(e1, e2));    \
    }
#define KT_OP_BBB(op, ser, enet)                                    \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_BBB) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(e1, e2, e3)); \
    }
#define KT_OP_W(op, ser, enet)                                    \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_W) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(e1));       \
    }
#define KT_OP_WW(op, ser, enet)                                    \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WW) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(e1, e2));    \
    }
#define KT_OP_WS(op, ser, enet)                                                       \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WS) {                    \
        return Submit(Op::ser, KT_STD_ENET, tag, withBytes(bytesOf(e3, e2), e1, e2)); \
    }
#define KT_OP_WP(op, ser, enet, len)                                               \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_WP) {                 \
        return Submit(Op::ser, KT_STD_ENET, tag, withBytes(bytesOf(e2, len), e1)); \
    }
#define KT_OP_P(op, ser, enet, len)                                            \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint16_t tag KT_X_P) {              \
        return Submit(Op::ser, KT_STD_ENET, tag, withBytes(bytesOf(e1, len))); \
    }
#define KT_OP_PRE_B(op, ser, enet)                                             \
    int CQuenlo::enet(KT_ENET_PARAMS, std::uint8_t drive, std::uint16_t tag) { \
        return Submit(Op::ser, KT_STD_ENET, tag, args(drive));                 \
    }
#include "wire/Catalogue.def"
#undef KT_STD_ENET

int CQuenlo::SendReadFWQueueNumEntriesRequest(KT_ENET_PARAMS, std::uint16_t tag, int queue) {
    const Op op = queue == 1 ? Op::NetReadNumFaultQueueEntries : Op::NetReadNumWarningQueueEntries;
    return Submit(op, KT_ENET_ARGS(port), tag, args());
}

int CQuenlo::SendReadFWQueueEntryRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t entry,
                                         int queue) {
    const Op op = queue == 1 ? Op::NetReadFaultQueueEntry : Op::NetReadWarningQueueEntry;
    return Submit(op, KT_ENET_ARGS(port), tag, args(entry));
}

int CQuenlo::SendWriteFWCommandRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t command,
                                       int queue) {
    const Op op = queue == 1 ? Op::NetWriteFaultCommand : Op::NetWriteWarningCommand;
    return Submit(op, KT_ENET_ARGS(port), tag, args(command));
}

namespace {
Op readAddressOp(std::uint8_t attribute) {
    switch (attribute) {
        case 7:
            return Op::NetReadNetworkNodeAddress;
        case 10:
            return Op::NetReadNetworkMaskAddress;
        case 11:
            return Op::NetReadNetworkGatewayAddress;
        default:
            return Op::None;
    }
}
Op writeAddressOp(std::uint8_t attribute) {
    switch (attribute) {
        case 7:
            return Op::NetWriteNetworkNodeAddress;
        case 10:
            return Op::NetWriteNetworkMaskAddress;
        case 11:
            return Op::NetWriteNetworkGatewayAddress;
        default:
            return Op::None;
    }
}
}  // namespace

int CQuenlo::SendReadNetworkIPAddressRequest(KT_ENET_PARAMS, std::uint16_t tag,
                                             std::uint8_t attribute) {
    const Op op = readAddressOp(attribute);
    if (op == Op::None)
        return 0;
    return Submit(op, KT_ENET_ARGS(port), tag, args());
}

int CQuenlo::SendWriteNetworkIPAddressRequest(KT_ENET_PARAMS, std::uint16_t tag,
                                              std::uint8_t attribute, const std::uint8_t* address) {
    const Op op = writeAddressOp(attribute);
    if (op == Op::None)
        return 0;
    return Submit(op, KT_ENET_ARGS(port), tag,
                  withBytes(bytesOf(address, kt::wire::kIpAddressSize)));
}

int CQuenlo::SendInstanceRefFbkInfoRequest(KT_ENET_PARAMS, std::uint16_t tag,
                                           std::uint16_t instance) {
    return Submit(Op::NetReadInstanceRefFbkInfo, KT_ENET_ARGS(port), tag, args(instance));
}

int CQuenlo::SendWriteFileDataValueRequest(KT_ENET_PARAMS, std::uint16_t tag, std::uint16_t parm,
                                           std::uint8_t size, const std::uint8_t* bytes,
                                           std::uint8_t x1, std::uint8_t x2) {
    Args a = withBytes(bytesOf(bytes, size), parm, size);
    a.c = x1;
    a.d = x2;
    return Submit(Op::NetWriteFileDataValue, KT_ENET_ARGS(port), tag, std::move(a));
}

int CQuenlo::SendIdentifyHost(std::uint32_t wnd, UserValue user, std::uint16_t tag) {
    return Submit(Op::WPLRequestRemoteID, wnd, user, 0, 0, 1, tag, args());
}

int CQuenlo::SendCIPMsgRequest(std::uint32_t wnd, UserValue user, std::uint32_t,
                               std::uint8_t station, std::uint16_t tag, std::uint16_t v1,
                               std::uint16_t b1, std::uint16_t v2, std::uint16_t b2,
                               std::uint8_t length, const std::uint8_t* data) {
    Args a = withBytes(bytesOf(data, length), v1, b1);
    a.c = v2;
    a.d = b2;
    return Submit(Op::DF1SendCIPMsg, wnd, user, station, 0, 0, tag, std::move(a));
}

void CQuenlo::SetTransportFactory(TransportFactory factory) {
    std::lock_guard lock(factories().mutex);
    factories().transport = std::move(factory);
}

void CQuenlo::SetDefaultTransportFactory(TransportFactory factory) {
    std::lock_guard lock(factories().mutex);
    factories().defaultTransport = std::move(factory);
}

void CQuenlo::SetPingFunction(PingFunction ping) {
    std::lock_guard lock(factories().mutex);
    factories().ping = std::move(ping);
}

void CQuenlo::SetDefaultPingFunction(PingFunction ping) {
    std::lock_guard lock(factories().mutex);
    factories().defaultPing = std::move(ping);
}
