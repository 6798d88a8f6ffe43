/*
 * Turns each library call into a Job and hands it to one engine that carries it over the serial
 * link. Every request function ends in submit, which encodes the arguments and queues the job,
 * while InitCommM builds the transport and engine and CloseComm takes them down. The engine, the
 * settings and the last error sit in one shared Library object behind its mutex. Settings made
 * before InitCommM are kept and applied when the port opens, and requests made before it return 0.
 */
#include "vexlink/Vexlink.h"

#include <cstring>
#include <mutex>

#include "vexlink/Df1Transport.h"
#include "vexlink/SerialFailure.h"
#include "vexlink/SerialPort.h"
#include "wire/Mapping.h"

namespace vexlink {
namespace {

using kt::wire::Args;
using kt::wire::Engine;
using kt::wire::Job;
using kt::wire::Op;

// State shared by all callers; the functions below hold mutex while they touch it. A null engine
// means the port is closed. df1 points into the transport that the engine owns, so it must be
// cleared whenever the engine is given up.
struct Library {
    std::mutex mutex;
    std::unique_ptr<Engine> engine;
    Df1Transport* df1 = nullptr;  // the engine's transport when it is the DF1 link
    TransportFactory factory;
    int crc = 0;
    std::uint32_t timeoutMs = 3000;
    std::uint32_t baud = 9600;
    std::string portName;
    std::string lastError;
};

Library& lib() {
    static Library l;
    return l;
}

// Used by InitCommM only when Library::factory is empty; if this one is empty too, makeDf1 builds
// the link.
TransportFactory& defaultFactory() {
    static TransportFactory f;
    return f;
}

// The library's own link: DF1 on the serial device the port name stands for.
std::unique_ptr<kt::wire::Transport> makeDf1(const std::string& portName, std::uint32_t baud,
                                             int crc) {
    Df1Settings settings;
    settings.portName = portName;
    settings.device = ResolvePortName(portName);
    settings.baud = baud;
    settings.check = crc ? df1::Check::Crc : df1::Check::Bcc;
    return std::make_unique<Df1Transport>(std::move(settings));
}

// Needs six readable bytes at src. A null src leaves dst as it was, so an omitted route keeps the
// value the fresh Job started with.
void copyRoute(std::uint8_t* dst, const std::uint8_t* src) {
    if (src)
        std::memcpy(dst, src, 6);
}

// The common end of all request functions. Returns 1 when the engine took the job and 0 when the
// port is closed or the engine refuses it; a later failure of the request itself does not show
// here.
int submit(Op op, HWND wnd, UserValue user, std::uint8_t station, std::uint8_t port,
           const std::uint8_t* devRoute, const std::uint8_t* nodeRoute,
           const std::uint8_t* commAddr, int linkKind, std::uint16_t tag, Args args) {
    Job job;
    job.hwnd = wnd;
    job.user = user;
    job.tag = tag;
    job.op = op;
    job.target.station = station;
    job.target.port = port;
    copyRoute(job.target.deviceRoute, devRoute);
    copyRoute(job.target.nodeRoute, nodeRoute);
    copyRoute(job.target.commAddress, commAddr);
    job.target.linkKind = linkKind;
    // Must come before args is moved into the job on the next line, since Encode still reads it.
    job.request = kt::wire::Encode(op, port, args);
    job.args = std::move(args);
    // Held across the check and Submit so that CloseComm cannot take the engine in between. The
    // mutex is not recursive, and on the event loop's thread Submit may run the transport's
    // Execute right here, so a transport must not call back into this library from it.
    std::lock_guard lock(lib().mutex);
    return lib().engine && lib().engine->Submit(std::move(job)) ? 1 : 0;
}

// The port is the first byte of the device route, or 0 without a route: a route of {3, 0, 0, 0, 0,
// 0} gives port 3.
int submitStd(Op op, KT_STD_PARAMS, std::uint16_t tag, Args args) {
    const std::uint8_t port = devRoute ? devRoute[0] : 0;
    return submit(op, wnd, user, station, port, devRoute, nodeRoute, commAddr, linkKind, tag,
                  std::move(args));
}

// Requests addressed by node number alone.
int submitNode(Op op, HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag, Args args,
               std::uint8_t port = 0) {
    // The node goes out twice, as the station and as the first byte of the communication address:
    // node 5 gives station 5 and {5, 0, 0, 0, 0, 0}. Both routes stay unset.
    std::uint8_t addr[6] = {node, 0, 0, 0, 0, 0};
    return submit(op, wnd, user, node, port, nullptr, nullptr, addr, 2, tag, std::move(args));
}

// A null pointer yields n zero bytes instead of an empty buffer, so the request keeps the length
// its caller asked for. Otherwise n bytes must be readable at p; they are copied, so the caller
// may reuse its buffer at once.
kt::wire::Bytes bytesOf(const std::uint8_t* p, std::size_t n) {
    return p ? kt::wire::Bytes(p, p + n) : kt::wire::Bytes(n, 0);
}

Args a0() {
    return {};
}
Args a1(std::uint32_t a) {
    Args x;
    x.a = a;
    return x;
}
Args a2(std::uint32_t a, std::uint32_t b) {
    Args x;
    x.a = a;
    x.b = b;
    return x;
}
Args a3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Args x;
    x.a = a;
    x.b = b;
    x.c = c;
    return x;
}
// The numbers come after the bytes because operations that send a plain block have none; a and b
// are then 0.
Args aBytes(kt::wire::Bytes bytes, std::uint32_t a = 0, std::uint32_t b = 0) {
    Args x;
    x.a = a;
    x.b = b;
    x.bytes = std::move(bytes);
    return x;
}

}  // namespace

// Returns 1 when the port is open, else 0 with the reason in lastError. The lock is held
// throughout, so two callers cannot both open the port, and other calls wait until the open has
// ended.
int InitCommM(const char* portName, std::uint32_t baud) {
    auto& l = lib();
    std::unique_lock lock(l.mutex);
    // With a port already open the arguments are not looked at: the old link stays. Call CloseComm
    // first to change the port.
    if (l.engine)
        return 1;
    l.lastError.clear();
    const std::string name = portName ? portName : "";
    // The factory of SetTransportFactory wins over the default one, and the built-in DF1 link
    // comes last.
    TransportFactory factory = l.factory ? l.factory : defaultFactory();
    std::unique_ptr<kt::wire::Transport> transport;
    if (factory) {
        transport = factory(name, baud);
    } else {
        // Checked for the built-in link only; a factory receives the rate as given and judges it
        // itself.
        if (!IsSupportedBaud(baud)) {
            l.lastError = "Cannot open " + name + ": the baud rate " + std::to_string(baud) +
                          " is not supported (2400, 4800, 9600, 19200 or 38400)";
            return 0;
        }
        transport = makeDf1(name, baud, l.crc);
    }
    if (!transport) {
        l.lastError = "the serial transport could not be created";
        return 0;
    }
    // Taken before the transport is moved into the engine. The result is null for another kind of
    // transport, and SetCRCMode and ChangeBaudRate then leave the link itself alone.
    Df1Transport* df1 = dynamic_cast<Df1Transport*>(transport.get());
    // The engine calls FillSerialFailure to fill the record of a request that failed.
    auto engine = std::make_unique<Engine>("vexlink", std::move(transport), FillSerialFailure);
    engine->SetTimeout(std::chrono::milliseconds(l.timeoutMs));
    std::string why;
    if (!engine->Start(&why)) {
        l.lastError = why;
        return 0;
    }
    // Stored only after Start succeeded. On failure the local engine is destroyed and the library
    // still counts as closed, so InitCommM can be tried again.
    l.engine = std::move(engine);
    l.df1 = df1;
    l.portName = name;
    l.baud = baud;
    return 1;
}

// Does nothing when the port is closed. Requests still queued are dropped without an answer or a
// failure message.
void CloseComm() {
    std::unique_ptr<Engine> engine;
    {
        std::lock_guard lock(lib().mutex);
        // The engine is moved out under the lock but stopped after it is released, so other
        // callers see a closed port at once instead of waiting for the stop. If the two seconds
        // run out, the engine's destructor goes on waiting as this function ends.
        engine = std::move(lib().engine);
        lib().df1 = nullptr;
    }
    if (engine)
        engine->Stop(std::chrono::milliseconds(2000));
}

int PortHandle() {
    std::lock_guard lock(lib().mutex);
    return lib().engine ? 1 : 0;
}

// Any non-zero value is stored as 1. The mode is kept for the next open and also given to a DF1
// link that is open now.
void SetCRCMode(int crc) {
    std::lock_guard lock(lib().mutex);
    lib().crc = crc ? 1 : 0;
    if (lib().df1)
        lib().df1->SetCheck(crc ? df1::Check::Crc : df1::Check::Bcc);
}

int GetCRCMode() {
    std::lock_guard lock(lib().mutex);
    return lib().crc;
}

// Kept for the next InitCommM and passed on to the engine if one is open.
void SetTimeout(std::uint32_t ms) {
    std::lock_guard lock(lib().mutex);
    lib().timeoutMs = ms;
    if (lib().engine)
        lib().engine->SetTimeout(std::chrono::milliseconds(ms));
}

std::uint32_t GetTimeout() {
    std::lock_guard lock(lib().mutex);
    return lib().timeoutMs;
}

// Returns 0 with the port closed. A DF1 link decides for itself whether it takes the rate; for
// another transport the rate is only checked against the supported ones.
int ChangeBaudRate(std::uint32_t baud) {
    std::lock_guard lock(lib().mutex);
    if (!lib().engine)
        return 0;
    if (lib().df1) {
        if (!lib().df1->SetBaud(baud))
            return 0;
    } else if (!IsSupportedBaud(baud)) {
        return 0;
    }
    lib().baud = baud;
    return 1;
}

std::string LastOpenError() {
    std::lock_guard lock(lib().mutex);
    return lib().lastError;
}

// A closed port also gives an empty string; PortHandle tells the two cases apart.
std::string LinkLost() {
    std::lock_guard lock(lib().mutex);
    return lib().engine ? lib().engine->GetTransport().LostLink() : std::string();
}

void DeleteResponse(std::uint8_t* record) {
    kt::wire::FreeRecord(record);
}

// Requests of this window made before the call are no longer delivered, except those whose tag is
// in spare. One already on the wire still runs to its end, and its answer is then discarded.
std::uint16_t CancelMessages(HWND wnd, const std::vector<std::uint16_t>& spare) {
    std::lock_guard lock(lib().mutex);
    return lib().engine ? lib().engine->Cancel(wnd, spare) : 0;
}

// Has the size of a failure record and user value 0; give it back with DeleteResponse.
std::uint8_t* AllocMsgBuffer() {
    return kt::wire::AllocRecord(kt::wire::kFailureRecordSize, 0);
}

// Generated dispatcher services.
#define KT_OP_N(op, ser, enet)                             \
    int ser(KT_STD_PARAMS, std::uint16_t tag) {            \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a0()); \
    }
#define KT_OP_N_E(op, ser, enet, fixed) KT_OP_N(op, ser, enet)
// The _S forms have no enet name; none only fills that slot, which the body does not use.
#define KT_OP_N_S(op, ser) KT_OP_N(op, ser, none)
#define KT_OP_B(op, ser, enet)                               \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_B) {       \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a1(e1)); \
    }
#define KT_OP_B_S(op, ser) KT_OP_B(op, ser, none)
#define KT_OP_BB(op, ser, enet)                                  \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_BB) {          \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a2(e1, e2)); \
    }
#define KT_OP_BBB(op, ser, enet)                                     \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_BBB) {             \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a3(e1, e2, e3)); \
    }
#define KT_OP_BBB_S(op, ser) KT_OP_BBB(op, ser, none)
#define KT_OP_W(op, ser, enet)                               \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_W) {       \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a1(e1)); \
    }
#define KT_OP_W_E(op, ser, enet, fixed) KT_OP_W(op, ser, enet)
#define KT_OP_WW(op, ser, enet)                                  \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WW) {          \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a2(e1, e2)); \
    }
// e2 serves twice, as argument b and as the number of bytes copied from e3: with e2 = 4, four
// bytes are taken and b is 4.
#define KT_OP_WS(op, ser, enet)                                                       \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WS) {                               \
        return submitStd(Op::ser, KT_STD_ARGS, tag, aBytes(bytesOf(e3, e2), e1, e2)); \
    }
// The length comes from the catalogue entry, not from the caller, whose buffer must hold at least
// that many bytes.
#define KT_OP_WP(op, ser, enet, len)                                               \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_WP) {                            \
        return submitStd(Op::ser, KT_STD_ARGS, tag, aBytes(bytesOf(e2, len), e1)); \
    }
#define KT_OP_P(op, ser, enet, len)                                            \
    int ser(KT_STD_PARAMS, std::uint16_t tag KT_X_P) {                         \
        return submitStd(Op::ser, KT_STD_ARGS, tag, aBytes(bytesOf(e1, len))); \
    }
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_OP_P(op, ser, enet, len)
#define KT_OP_P_S(op, ser, len) KT_OP_P(op, ser, none, len)
// Here e1 stands before the tag in the signature, unlike in the other forms.
#define KT_OP_PRE_B(op, ser, enet)                               \
    int ser(KT_STD_PARAMS, std::uint8_t e1, std::uint16_t tag) { \
        return submitStd(Op::ser, KT_STD_ARGS, tag, a1(e1));     \
    }
#include "wire/Catalogue.def"

int NetReadInstanceRefFbkInfo(KT_STD_PARAMS, std::uint16_t instance, std::uint16_t tag) {
    return submitStd(Op::NetReadInstanceRefFbkInfo, KT_STD_ARGS, tag, a1(instance));
}

// Packs five values into the four argument slots: v4 is the low byte of d and v5 the next one, so
// v4 = 1 and v5 = 1 give 0x0101. Only the low byte of port goes into the route and the target.
#define KT_PERIPH_NET_BODY(fn)                                                                     \
    int fn(HWND wnd, UserValue user, std::uint8_t station, std::uint16_t port, std::uint8_t v1,    \
           std::uint8_t v2, std::uint8_t v3, std::uint8_t v4, std::uint8_t v5,                     \
           std::uint16_t tag) {                                                                    \
        Args x = a3(v1, v2, v3);                                                                   \
        x.d = static_cast<std::uint32_t>(v4) | (static_cast<std::uint32_t>(v5) << 8);              \
        std::uint8_t route[6] = {static_cast<std::uint8_t>(port), 0, 0, 0, 0, 0};                  \
        return submit(Op::fn, wnd, user, station, static_cast<std::uint8_t>(port), route, nullptr, \
                      nullptr, 0, tag, std::move(x));                                              \
    }
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkText)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkInstances)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkAddrSize)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkMin)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkMax)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkDescriptor)
KT_PERIPH_NET_BODY(WPLReadPeriphNetworkAddress)
#undef KT_PERIPH_NET_BODY

int NetWriteFileDataValue(KT_STD_PARAMS, std::uint16_t tag, std::uint16_t parm, std::uint8_t size,
                          const std::uint8_t* bytes, std::uint8_t x1, std::uint8_t x2) {
    // size is both the byte count and argument b; a null bytes pointer sends that many zeros.
    Args x = aBytes(bytesOf(bytes, size), parm, size);
    x.c = x1;
    x.d = x2;
    return submitStd(Op::NetWriteFileDataValue, KT_STD_ARGS, tag, std::move(x));
}

// Passes link kind 1 and no node route, which is why it calls submit directly instead of going
// through submitStd.
int WPLRequestRemoteID(HWND wnd, UserValue user, std::uint8_t station, const std::uint8_t* devRoute,
                       const std::uint8_t* commAddr, std::uint16_t tag) {
    const std::uint8_t port = devRoute ? devRoute[0] : 0;
    return submit(Op::WPLRequestRemoteID, wnd, user, station, port, devRoute, nullptr, commAddr, 1,
                  tag, a0());
}

// Goes to the station alone, with port 0 and no routes. The value of zero is ignored, and length
// bytes are copied from data.
int DF1SendCIPMsg(HWND wnd, UserValue user, std::uint32_t zero, std::uint8_t station,
                  std::uint16_t tag, std::uint16_t v1, std::uint8_t b1, std::uint16_t v2,
                  std::uint8_t b2, std::uint8_t length, const std::uint8_t* data) {
    (void)zero;
    Args x = aBytes(bytesOf(data, length), v1, b1);
    x.c = v2;
    x.d = b2;
    return submit(Op::DF1SendCIPMsg, wnd, user, station, 0, nullptr, nullptr, nullptr, 0, tag,
                  std::move(x));
}

int Who(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag) {
    return submitNode(Op::Who, wnd, user, node, tag, a0());
}
int ReadAdapterNumParms(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag) {
    return submitNode(Op::ReadAdapterNumParms, wnd, user, node, tag, a0());
}
int ReadAdapterPortNum(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag) {
    return submitNode(Op::ReadAdapterPortNum, wnd, user, node, tag, a0());
}
int ReadAdapterParmFull(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                        std::uint16_t parm) {
    return submitNode(Op::ReadAdapterParmFull, wnd, user, node, tag, a1(parm));
}
int ReadAdapterParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                         std::uint16_t parm) {
    return submitNode(Op::ReadAdapterParmValue, wnd, user, node, tag, a1(parm));
}
// Besides its op, this differs from ReadAdapterParmValue in passing port 100 instead of 0, which
// reaches both the encoder and the job's target.
int ReadAdapterPortParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                             std::uint16_t parm) {
    return submitNode(Op::ReadAdapterPortParmValue, wnd, user, node, tag, a1(parm), 100);
}
int WriteAdapterParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                          std::uint16_t parm, std::uint16_t value) {
    return submitNode(Op::WriteAdapterParmValue, wnd, user, node, tag, a2(parm, value));
}
// Uses port 100 like ReadAdapterPortParmValue; the parameter number travels in a and the value in
// b.
int WriteAdapterPortParmValue(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                              std::uint16_t parm, std::uint16_t value) {
    return submitNode(Op::WriteAdapterPortParmValue, wnd, user, node, tag, a2(parm, value), 100);
}
int ReadAdapterNumMicros(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag) {
    return submitNode(Op::ReadAdapterNumMicros, wnd, user, node, tag, a0());
}
int ReadAdapterMicroFRN(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                        std::uint8_t micro) {
    return submitNode(Op::ReadAdapterMicroFRN, wnd, user, node, tag, a1(micro));
}
int ReadMicroFirmwareVersion(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag,
                             std::uint8_t micro) {
    return submitNode(Op::ReadMicroFirmwareVersion, wnd, user, node, tag, a1(micro));
}
int ReadTamlinkStatus(HWND wnd, UserValue user, std::uint8_t node, std::uint16_t tag) {
    return submitNode(Op::ReadTamlinkStatus, wnd, user, node, tag, a0());
}
// Takes a plain port number and builds the device route from it: port 2 becomes {2, 0, 0, 0, 0,
// 0}.
int WPLReadParmDescriptor(HWND wnd, UserValue user, std::uint8_t station, std::uint8_t port,
                          std::uint16_t tag, std::uint16_t parm) {
    std::uint8_t route[6] = {port, 0, 0, 0, 0, 0};
    return submit(Op::WPLReadParmDescriptor, wnd, user, station, port, route, nullptr, nullptr, 0,
                  tag, a1(parm));
}

// Takes effect at the next InitCommM that opens the port; an engine already running keeps its
// transport.
void SetTransportFactory(TransportFactory factory) {
    std::lock_guard lock(lib().mutex);
    lib().factory = std::move(factory);
}

void SetDefaultTransportFactory(TransportFactory factory) {
    defaultFactory() = std::move(factory);
}

// The library keeps ownership, and the lock covers only the reading of the pointer: do not use it
// after CloseComm.
kt::wire::Engine* ActiveEngine() {
    std::lock_guard lock(lib().mutex);
    return lib().engine.get();
}

}  // namespace vexlink
