// The serial library over a real DF1 line: a pseudo-terminal with the
// simulated node's DF1 side at the far end, answering from the shipped
// drives. Requests go through the dispatcher (or the library's direct calls)
// and come back as the answer and failure records the program reads; what
// the library delivers must be exactly what the node answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <array>

#include <fstream>
#include <mutex>

#include "comm/CommDispatcher.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "sim/df1/Df1Server.h"
#include "sim/df1/Pty.h"
#include "support/Receiver.h"
#include "vexlink/Df1Transport.h"
#include "vexlink/SerialFailure.h"
#include "vexlink/SerialPort.h"
#include "vexlink/Vexlink.h"
#include "wire/Mapping.h"
#include "wire/Status.h"

using namespace kt;
using sim::df1::ServerFault;

namespace {

const std::uint8_t kRoute[6] = {0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kStandard = 1;  // stations of the shipped drives
constexpr std::uint8_t kTamlink = 2;

wire::Args args(std::uint32_t a, std::uint32_t b = 0) {
    wire::Args x;
    x.a = a;
    x.b = b;
    return x;
}

ServerFault fault(ServerFault::Kind kind, int count = 1, std::uint8_t code = 0) {
    ServerFault f;
    f.kind = kind;
    f.count = count;
    f.code = code;
    return f;
}

// Reads of a received record (the test's copy of its bytes).
std::uint8_t u8(const test::Received& r, std::size_t off) {
    return off < r.bytes.size() ? r.bytes[off] : 0;
}
std::uint16_t u16(const test::Received& r, std::size_t off) {
    return off + 2 <= r.bytes.size() ? wire::GetU16(r.bytes.data() + off) : 0;
}
std::string text(const test::Received& r, std::size_t off) {
    std::string t;
    for (std::size_t i = off; i < r.bytes.size() && r.bytes[i]; ++i)
        t.push_back(static_cast<char>(r.bytes[i]));
    return t;
}
// The first n payload bytes of an answer.
wire::Bytes payload(const test::Received& r, std::size_t n) {
    if (r.message != WM_COMM_ANSWER || r.bytes.size() < 4 + n)
        return {};
    return wire::Bytes(r.bytes.begin() + 4, r.bytes.begin() + 4 + static_cast<long>(n));
}

// A line with the simulated node at its far end, opened by the program's port
// name through the profile's port mapping: point-to-point to the standard
// drive (or the older-bus drive), or a gateway with both behind it.
class SerialLine : public ::testing::Test {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        std::string why;
        standard = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
        ASSERT_TRUE(standard) << why;
        tamlink = sim::Node::LoadFile(sim::TamlinkDevicePath(), &why);
        ASSERT_TRUE(tamlink) << why;
        ASSERT_EQ(standard->Identity().station, kStandard);
        ASSERT_EQ(tamlink->Identity().station, kTamlink);
    }
    void TearDown() override {
        g_CommDispatcher.Close();
        vexlink::SetCRCMode(0);
        vexlink::SetTimeout(3000);
        if (server)
            server->Stop();
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
    }

    void open(sim::df1::Mode mode, bool crc = false, bool olderBus = false) {
        sim::df1::ServerOptions options;
        options.mode = mode;
        options.crc = crc;
        server = std::make_unique<sim::df1::Server>(options);
        if (mode == sim::df1::Mode::Gateway || !olderBus)
            server->AddStation(kStandard, standard);
        if (mode == sim::df1::Mode::Gateway || olderBus)
            server->AddStation(kTamlink, tamlink);
        std::string why;
        ASSERT_TRUE(server->Start(&why)) << why;
        platform::WriteProfileString("Serial Ports", "COM5", server->SlavePath());
        vexlink::SetCRCMode(crc ? 1 : 0);
        vexlink::SetTimeout(2000);
        g_CommDispatcher.m_nConnectionKind = 0;
        ASSERT_EQ(g_CommDispatcher.Init("COM5:", 19200), 1) << vexlink::LastOpenError();
    }

    // The payload a node gives for a request, as the serial library delivers it.
    static wire::Bytes direct(sim::Node& node, wire::Op op, wire::Args a = {}) {
        const wire::Request req = wire::Encode(op, 0, a);
        const wire::Reply reply = node.Handle(req);
        EXPECT_EQ(reply.status, 0) << wire::OpName(op);
        return wire::AnswerPayload(op, req, reply);
    }
    static const std::uint8_t* addr(std::uint8_t station) {
        static std::uint8_t a[6];
        a[0] = station;
        a[4] = 1;
        return a;
    }
    test::Received next(test::Receiver& r) {
        const std::size_t n = r.received.size() + 1;
        EXPECT_TRUE(r.WaitFor(n, 8000)) << "no answer";
        return r.received.size() >= n ? r.received[n - 1] : test::Received{};
    }
    test::Received readFull(test::Receiver& r, std::uint8_t station, int linkKind,
                            std::uint16_t parm) {
        g_CommDispatcher.ReadParmFull(r.GetSafeHwnd(), parm, station, kRoute, kRoute, addr(station),
                                      linkKind, 30, parm);
        return next(r);
    }
    static test::Receiver::GiveBack giveBack() {
        return [](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); };
    }
    static vexlink::df1::LinkStats clientStats() {
        auto* t = dynamic_cast<vexlink::Df1Transport*>(&vexlink::ActiveEngine()->GetTransport());
        return t ? t->Stats() : vexlink::df1::LinkStats{};
    }

    std::shared_ptr<sim::Node> standard, tamlink;
    std::unique_ptr<sim::df1::Server> server;

  private:
    long m_live = 0;
};

struct LineCase {
    const char* name;
    bool crc;
    bool olderBus;
};

class SerialLineDrives : public SerialLine, public ::testing::WithParamInterface<LineCase> {};

}  // namespace

// Identity through Who, full descriptors in the layout of the bus, an
// enumeration text, and a value written and read back, with either check.
TEST_P(SerialLineDrives, AnswersAreTheNodesOwn) {
    const LineCase& c = GetParam();
    open(sim::df1::Mode::PointToPoint, c.crc, c.olderBus);
    sim::Node& node = c.olderBus ? *tamlink : *standard;
    const std::uint8_t station = c.olderBus ? kTamlink : kStandard;
    const int kind = c.olderBus ? 2 : 0;
    test::Receiver r(giveBack());

    const wire::Bytes who = direct(node, wire::Op::Who);
    ASSERT_EQ(vexlink::Who(r.GetSafeHwnd(), 0, 255, 50), 1);
    const test::Received whoAnswer = next(r);
    EXPECT_EQ(whoAnswer.tag, 50);
    EXPECT_EQ(payload(whoAnswer, who.size()), who);
    EXPECT_EQ(who.at(0), station);
    EXPECT_EQ(who.at(1), node.Identity().interfaceCode);

    for (std::uint16_t parm = 1; parm <= 3; ++parm) {
        const wire::Bytes full = direct(node, wire::Op::NetReadParmFull, args(parm));
        EXPECT_EQ(full.size(), c.olderBus ? wire::kDescriptor16Size : wire::kDescriptor32Size);
        const test::Received answer = readFull(r, station, kind, parm);
        EXPECT_EQ(answer.user, parm);
        EXPECT_EQ(payload(answer, full.size()), full) << "parameter " << parm;
    }

    const sim::Device* product = node.FindDevice(0);
    ASSERT_NE(product, nullptr);
    const sim::Parameter* e = nullptr;
    for (const auto& p : product->parameters)
        if (!e && (p.flags & sim::flag::kEnum) && p.texts.size() > 1)
            e = &p;
    ASSERT_NE(e, nullptr);
    const auto last = static_cast<std::uint16_t>(e->texts.size() - 1);
    const wire::Bytes enumText = direct(node, wire::Op::NetReadParmEnum, args(e->number, last));
    g_CommDispatcher.ReadParmEnum(r.GetSafeHwnd(), 0, station, kRoute, kRoute, addr(station), kind,
                                  31, e->number, last);
    EXPECT_EQ(payload(next(r), enumText.size()), enumText);

    // A writable unsigned integer parameter; 0x10 (the DLE byte, stuffed on
    // the line) where its range allows.
    const sim::Parameter* w = nullptr;
    for (const auto& p : product->parameters) {
        const auto type = sim::DataTypeOf(p.flags);
        if (!w && (p.flags & sim::flag::kWritable) && !(p.flags & sim::flag::kSigned) &&
            (type == sim::kInt16 || type == sim::kInt32) && p.maximum > p.minimum && p.live.empty())
            w = &p;
    }
    ASSERT_NE(w, nullptr);
    std::uint32_t value = w->minimum <= 0x10 && w->maximum >= 0x10 ? 0x10 : w->maximum;
    if (value == w->value)
        value = w->minimum;
    std::uint8_t bytes[4];
    wire::PutU32(bytes, value);
    g_CommDispatcher.WriteParmValue(r.GetSafeHwnd(), 0, station, kRoute, kRoute, addr(station),
                                    kind, 76, w->number,
                                    static_cast<std::uint8_t>(sim::DataSizeOf(w->flags)), bytes);
    ASSERT_EQ(next(r).message, WM_COMM_ANSWER);
    EXPECT_EQ(node.ParameterValue(0, w->number), value);
    g_CommDispatcher.ReadParmValue(r.GetSafeHwnd(), 0, station, kRoute, kRoute, addr(station), kind,
                                   32, w->number);
    const test::Received back = next(r);
    EXPECT_EQ(u16(back, 4), value & 0xFFFF);
    const wire::Bytes expected = direct(node, wire::Op::NetReadParmValue, args(w->number));
    EXPECT_EQ(payload(back, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Line, SerialLineDrives,
                         ::testing::Values(LineCase{"BccStandard", false, false},
                                           LineCase{"CrcStandard", true, false},
                                           LineCase{"BccOlderBus", false, true},
                                           LineCase{"CrcOlderBus", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every service of the model crosses the line unchanged (the data-table
// write in its typed-write form) and comes back as an answer or a failure.
TEST_F(SerialLine, EveryServiceTravelsTheLine) {
    std::vector<wire::Request> seen;
    std::mutex seenMutex;
    sim::df1::ServerOptions options;
    server = std::make_unique<sim::df1::Server>(options);
    server->AddStation(kStandard, [&](const wire::Request& req) {
        std::lock_guard lock(seenMutex);
        seen.push_back(req);
        return standard->Handle(req);
    });
    std::string why;
    ASSERT_TRUE(server->Start(&why)) << why;
    platform::WriteProfileString("Serial Ports", "COM5", server->SlavePath());
    ASSERT_EQ(g_CommDispatcher.Init("COM5:", 38400), 1) << vexlink::LastOpenError();
    test::Receiver r(giveBack());
    wire::Args a = args(1, 2);
    a.c = 1;
    a.d = 1;
    a.bytes = {1, 0};
    for (int i = 1; i < static_cast<int>(wire::Op::Count); ++i) {
        const auto op = static_cast<wire::Op>(i);
        SCOPED_TRACE(wire::OpName(op));
        wire::Job job;
        job.hwnd = r.GetSafeHwnd();
        job.tag = static_cast<std::uint16_t>(i);
        job.op = op;
        job.args = a;
        job.target.station = kStandard;
        job.target.linkKind = 0;
        job.request = wire::Encode(op, 0, a);
        ASSERT_TRUE(vexlink::ActiveEngine()->Submit(job));
        const test::Received got = next(r);
        EXPECT_EQ(got.tag, i);
        std::lock_guard lock(seenMutex);
        ASSERT_FALSE(seen.empty());
        const wire::Request& at = seen.back();
        if (op == wire::Op::NetWritePCCCFile42) {
            const auto d = wire::Decode(at);
            ASSERT_TRUE(d);
            EXPECT_EQ(d->op, op);
            EXPECT_EQ(d->args.a, a.a);
            EXPECT_EQ(d->args.b, a.b);
        } else {
            EXPECT_EQ(at.port, job.request.port);
            EXPECT_EQ(at.service, job.request.service);
            EXPECT_EQ(at.cls, job.request.cls);
            EXPECT_EQ(at.instance, job.request.instance);
            EXPECT_EQ(at.attribute, job.request.attribute);
            EXPECT_EQ(at.data, job.request.data);
        }
        seen.clear();
    }
}

TEST_F(SerialLine, GatewayReachesItsStationsAndItsOwnAdapter) {
    open(sim::df1::Mode::Gateway, true);
    test::Receiver r(giveBack());

    const wire::Bytes wpl = direct(*standard, wire::Op::NetReadParmFull, args(2));
    EXPECT_EQ(payload(readFull(r, kStandard, 1, 2), wpl.size()), wpl);
    const wire::Bytes old = direct(*tamlink, wire::Op::NetReadParmFull, args(2));
    EXPECT_EQ(payload(readFull(r, kTamlink, 2, 2), old.size()), old);

    // Station 255 is the gateway's own adapter (family 0, configuration 5),
    // with parameters of its own in the 16-bit layout.
    ASSERT_EQ(vexlink::Who(r.GetSafeHwnd(), 0, 255, 50), 1);
    const test::Received gw = next(r);
    ASSERT_EQ(gw.message, WM_COMM_ANSWER);
    EXPECT_EQ(u8(gw, 7), 0);
    EXPECT_EQ(u8(gw, 8), 5);
    ASSERT_EQ(vexlink::WriteAdapterParmValue(r.GetSafeHwnd(), 0, 255, 40, 2, 9), 1);
    ASSERT_EQ(next(r).message, WM_COMM_ANSWER);
    ASSERT_EQ(vexlink::ReadAdapterParmFull(r.GetSafeHwnd(), 0, 255, 41, 2), 1);
    const test::Received adapterParm = next(r);
    ASSERT_EQ(adapterParm.message, WM_COMM_ANSWER);
    EXPECT_EQ(u16(adapterParm, 14), 9);
    EXPECT_EQ(text(adapterParm, 24), "Net Timeout     ");
    EXPECT_EQ(text(adapterParm, 41), "Secs");

    // A station nobody answers at.
    const test::Received missing = readFull(r, 9, 1, 1);
    ASSERT_EQ(missing.message, WM_COMM_FAILURE);
    EXPECT_EQ(u8(missing, 4), vexlink::kStsNoNode);
    EXPECT_EQ(missing.Block().Node(), 9);
    EXPECT_EQ(missing.Block().ErrorClass(), wire::kErrSts);
    EXPECT_EQ(missing.Block().ErrorCode(), vexlink::kStsNoNode);
}

TEST_F(SerialLine, LocalConvertersAndFile42) {
    // The standard drive has no converter of its own: the line's answers.
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    ASSERT_EQ(vexlink::ReadAdapterPortParmValue(r.GetSafeHwnd(), 0, kStandard, 45, 7), 1);
    const test::Received maxNode = next(r);
    ASSERT_EQ(maxNode.message, WM_COMM_ANSWER);
    EXPECT_EQ(u16(maxNode, 4), 31);
    ASSERT_EQ(vexlink::WriteAdapterPortParmValue(r.GetSafeHwnd(), 0, kStandard, 46, 1, 5), 1);
    ASSERT_EQ(next(r).message, WM_COMM_ANSWER);
    EXPECT_EQ(server->ConverterValue(1), 5u);

    // File 42 travels as a typed logical write of element 3.
    g_CommDispatcher.WritePCCCFile42(r.GetSafeHwnd(), 0, kStandard, kRoute, kRoute, addr(kStandard),
                                     0, 93, 3, 0x1001);
    ASSERT_EQ(next(r).message, WM_COMM_ANSWER);
    EXPECT_EQ(standard->State().file42[3], 0x1001);
    EXPECT_TRUE(standard->State().hostControl);
    g_CommDispatcher.Close();
    server->Stop();

    // The older-bus drive's own converter answers for it.
    open(sim::df1::Mode::PointToPoint, false, true);
    ASSERT_EQ(vexlink::WriteAdapterPortParmValue(r.GetSafeHwnd(), 0, kTamlink, 46, 7, 20), 1);
    ASSERT_EQ(next(r).message, WM_COMM_ANSWER);
    ASSERT_EQ(vexlink::ReadAdapterPortParmValue(r.GetSafeHwnd(), 0, kTamlink, 45, 7), 1);
    EXPECT_EQ(u16(next(r), 4), 20);
    EXPECT_EQ(tamlink->ParameterValue(100, 7), 20u);
    EXPECT_EQ(server->ConverterValue(7), 31u) << "the line's own converter is not used";
}

// Line troubles that the link layer repairs: each request is answered once,
// the device handles it once, and no answer is delivered twice.
TEST_F(SerialLine, LineFaultsAreRepairedWithoutDuplicates) {
    struct Case {
        const char* name;
        ServerFault::Kind kind;
    };
    const Case cases[] = {
        {"the device refuses the frame (DLE NAK)", ServerFault::Kind::Nak},
        {"the reply has a bad check", ServerFault::Kind::BadChecksum},
        {"the reply is garbled", ServerFault::Kind::Garbled},
        {"the reply comes twice", ServerFault::Kind::RepeatReply},
    };
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    const wire::Bytes full = direct(*standard, wire::Op::NetReadParmFull, args(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clientBefore = clientStats();
        const auto serverBefore = server->Stats();
        const std::size_t receivedBefore = r.received.size();
        server->InjectFault(fault(c.kind));
        EXPECT_EQ(payload(readFull(r, kStandard, 0, 1), full.size()), full);
        // A following request is answered normally, and nothing else came.
        EXPECT_EQ(readFull(r, kStandard, 0, 2).message, WM_COMM_ANSWER);
        platform::PumpUntil([] { return false; }, 50);
        EXPECT_EQ(r.received.size(), receivedBefore + 2);
        const auto clientAfter = clientStats();
        const auto serverAfter = server->Stats();
        EXPECT_EQ(serverAfter.commands, serverBefore.commands + 2);
        switch (c.kind) {
            case ServerFault::Kind::Nak:
                EXPECT_EQ(serverAfter.naksSent, serverBefore.naksSent + 1);
                EXPECT_EQ(clientAfter.retransmissions, clientBefore.retransmissions + 1);
                break;
            case ServerFault::Kind::BadChecksum:
            case ServerFault::Kind::Garbled:
                EXPECT_EQ(clientAfter.naksSent, clientBefore.naksSent + 1);
                EXPECT_EQ(clientAfter.badFrames, clientBefore.badFrames + 1);
                EXPECT_EQ(serverAfter.retransmissions, serverBefore.retransmissions + 1);
                break;
            default:
                EXPECT_EQ(clientAfter.duplicatesDropped, clientBefore.duplicatesDropped + 1);
                break;
        }
    }
}

// A reply whose command's DLE ACK was lost: the reply itself says that the
// command arrived, so the next request goes out at once, without an enquiry,
// whether or not the device answers enquiries.
TEST_F(SerialLine, ReplyWhoseAckWasLostCompletesItsFrame) {
    struct Case {
        const char* name;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"the device answers enquiries", 0},
        {"the device stays silent to enquiries", 1},
    };
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    const wire::Bytes second = direct(*standard, wire::Op::NetReadParmFull, args(2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->InjectFault(fault(ServerFault::Kind::LostAck, 1, c.code));
        const auto before = clientStats();
        EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
        EXPECT_EQ(payload(readFull(r, kStandard, 0, 2), second.size()), second);
        EXPECT_EQ(clientStats().enquiriesSent, before.enquiriesSent)
            << "the next request waited for an enquiry";
    }
}

// A stray reply that carries the next request's transaction number is not
// remembered into that request: its real reply is taken, not dropped as a
// repeat.
TEST_F(SerialLine, StrayReplyAheadOfItsTransactionDoesNotHideTheRealOne) {
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    const wire::Bytes second = direct(*standard, wire::Op::NetReadParmFull, args(2));
    server->InjectFault(fault(ServerFault::Kind::EarlyReply));
    const long acked = server->Stats().framesAcknowledged;
    EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    // The stray reply is through before the next request goes out.
    ASSERT_TRUE(
        platform::PumpUntil([&] { return server->Stats().framesAcknowledged >= acked + 2; }, 5000));
    EXPECT_EQ(payload(readFull(r, kStandard, 0, 2), second.size()), second);
}

// A dead line ends as the failure table of docs/wire-serial.md says: the
// frame is never acknowledged (the enquiries run out) before the library's
// default time-out and the program's shortest one.
TEST_F(SerialLine, DeadLineIsReportedAsTheProtocolNoteSays) {
    std::ifstream in(std::string(KT_SIM_DATA_DIR) + "/../../../docs/wire-serial.md");
    ASSERT_TRUE(in) << "docs/wire-serial.md is missing";
    std::uint8_t documented = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| frame never acknowledged", 0) == 0) {
            const auto bar = line.find('|', 1);
            ASSERT_NE(bar, std::string::npos);
            documented = static_cast<std::uint8_t>(std::stoul(line.substr(bar + 1), nullptr, 16));
        }
    }
    ASSERT_EQ(documented, vexlink::kStsNoAck);
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    for (std::uint32_t timeoutMs : {3000u, 4000u}) {
        SCOPED_TRACE(timeoutMs);
        vexlink::SetTimeout(timeoutMs);
        server->InjectFault(fault(ServerFault::Kind::Silence, -1));
        const test::Received f = readFull(r, kStandard, 0, 1);
        ASSERT_EQ(f.message, WM_COMM_FAILURE);
        EXPECT_EQ(u8(f, 4), documented);
        EXPECT_EQ(f.Block().ErrorCode(), documented);
        server->ClearFaults();
        EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    }
}

// Failures as the records the program reads: the status bytes and the error
// block with the node, its address (address kind 0 or 1) and the error class.
TEST_F(SerialLine, FailuresBecomeFailureRecords) {
    struct Case {
        const char* name;
        ServerFault fault;
        int linkKind;
        std::uint8_t sts, ext, tamlink, object;
        std::uint8_t errorClass;
        std::uint16_t errorCode;
    };
    const Case cases[] = {
        {"silence: time-out", fault(ServerFault::Kind::Silence), 0, vexlink::kStsTimeout, 0, 0, 0,
         wire::kErrSts, vexlink::kStsTimeout},
        {"acknowledged, never answered", fault(ServerFault::Kind::NoReply), 0, vexlink::kStsTimeout,
         0, 0, 0, wire::kErrSts, vexlink::kStsTimeout},
        {"PCCC error", fault(ServerFault::Kind::PcccError, 1, 0x12), 0, 0xF0, 0x12, 0, 0,
         wire::kErrExtSts, 0x12},
        {"Tamlink error", fault(ServerFault::Kind::TamlinkError, 1, 3), 2, 0, 0, 3, 0,
         wire::kErrTamlink, 3},
        {"object error", fault(ServerFault::Kind::ObjectError, 1, 7), 0, 0, 0, 0, 7,
         wire::kErrObject, 7},
    };
    open(sim::df1::Mode::PointToPoint, true);
    test::Receiver r(giveBack());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A short time-out where the case waits for it, a generous one elsewhere.
        vexlink::SetTimeout(c.sts == vexlink::kStsTimeout ? 400 : 5000);
        server->InjectFault(c.fault);
        const test::Received f = readFull(r, kStandard, c.linkKind, 3);
        ASSERT_EQ(f.message, WM_COMM_FAILURE);
        EXPECT_EQ(f.tag, 30);
        EXPECT_EQ(f.user, 3u);
        EXPECT_EQ(u8(f, 4), c.sts);
        EXPECT_EQ(u8(f, 5), c.ext);
        EXPECT_EQ(u8(f, 6), c.tamlink);
        EXPECT_EQ(u8(f, 8), c.object);
        const wire::ErrorBlock b = f.Block();
        EXPECT_EQ(b.ErrorClass(), c.errorClass);
        EXPECT_EQ(b.ErrorCode(), c.errorCode);
        EXPECT_EQ(b.Node(), kStandard);
        EXPECT_EQ(b.Address(), kStandard);
        EXPECT_EQ(b.AddressKind(), 1);
        EXPECT_EQ(b.ClassOrFile(), wire::cls::kParameter);
        EXPECT_EQ(b.InstanceOrElement(), 3);
        // The line is usable again at once.
        vexlink::SetTimeout(5000);
        EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    }
}

TEST_F(SerialLine, AllocMsgBufferIsARecordTheProgramDeliversItself) {
    open(sim::df1::Mode::PointToPoint);
    test::Receiver r(giveBack());
    std::uint8_t* rec = vexlink::AllocMsgBuffer();
    ASSERT_NE(rec, nullptr);
    ASSERT_GE(wire::RecordSize(rec), wire::kFailureRecordSize);
    wire::PutU32(rec, 1234);
    rec[4] = 0;
    rec[5] = 0;
    rec[6] = 3;  // Tamlink error 3
    platform::SendMessage(r.GetSafeHwnd(), WM_COMM_FAILURE, 17, wire::ToLParam(rec));
    ASSERT_EQ(r.received.size(), 1u) << "a sent message is handled before SendMessage returns";
    EXPECT_EQ(r.received[0].tag, 17);
    EXPECT_EQ(u8(r.received[0], 6), 3);
    EXPECT_EQ(wire::GetU32(r.received[0].bytes.data()), 1234u);
}

TEST_F(SerialLine, CloseWithRequestsPendingGivesEveryRecordBack) {
    open(sim::df1::Mode::PointToPoint);
    server->InjectFault(fault(ServerFault::Kind::NoReply, -1));
    test::Receiver r(giveBack());
    for (std::uint16_t i = 1; i <= 6; ++i)
        g_CommDispatcher.ReadParmValue(r.GetSafeHwnd(), 0, kStandard, kRoute, kRoute,
                                       addr(kStandard), 0, 32, i);
    ASSERT_TRUE(platform::PumpUntil([&] { return server->Stats().commands >= 1; }, 3000));
    g_CommDispatcher.Close();
    EXPECT_EQ(vexlink::PortHandle(), 0);
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_TRUE(r.received.empty());
    // The port is free again: it opens at once.
    ASSERT_EQ(g_CommDispatcher.Init("COM5:", 19200), 1) << vexlink::LastOpenError();
}

TEST_F(SerialLine, LineThatGoesAwayFailsRequestsWithoutWaitingForTheTimeOut) {
    open(sim::df1::Mode::PointToPoint);
    vexlink::SetTimeout(60000);
    test::Receiver r(giveBack());
    ASSERT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    server->Stop();  // the far end hangs up
    for (std::uint16_t parm = 1; parm <= 2; ++parm) {
        const test::Received f = readFull(r, kStandard, 0, parm);
        ASSERT_EQ(f.message, WM_COMM_FAILURE);
        EXPECT_NE(u8(f, 4), 0);
        EXPECT_EQ(f.Block().ErrorClass(), wire::kErrSts);
    }
}

// A device that comes back under the same name after a hang-up (a converter
// pulled out and plugged in again) is opened again by the next request; while
// it is away the library says why the link was lost.
TEST_F(SerialLine, DeviceBackAfterAHangUpIsOpenedAgainByTheNextRequest) {
    const std::string path = "/tmp/kt-vexlink-reopen-" + std::to_string(::getpid());
    auto startLine = [&] {
        sim::df1::SerialNodeOptions options;
        options.deviceFiles = {sim::StandardDevicePath()};
        options.linkPath = path;
        std::string why;
        auto line = sim::df1::StartSerialNode(options, &why);
        EXPECT_TRUE(line) << why;
        return line;
    };
    auto line = startLine();
    ASSERT_TRUE(line);
    platform::WriteProfileString("Serial Ports", "COM6", path);
    vexlink::SetTimeout(5000);
    ASSERT_EQ(g_CommDispatcher.Init("COM6:", 19200), 1) << vexlink::LastOpenError();
    test::Receiver r(giveBack());
    ASSERT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    EXPECT_EQ(vexlink::LinkLost(), "");

    line.reset();  // the device goes away
    EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_FAILURE);
    EXPECT_NE(vexlink::LinkLost(), "");
    EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_FAILURE) << "the device is still away";

    line = startLine();  // back under the same name
    ASSERT_TRUE(line);
    EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
    EXPECT_EQ(vexlink::LinkLost(), "");
    EXPECT_EQ(vexlink::PortHandle(), 1);
    g_CommDispatcher.Close();
    platform::WriteProfileString("Serial Ports", "COM6", "");
}

// A far end that stopped reading while it keeps asking: the responses waiting
// for the line collapse into the latest one, the queue stays within its bound,
// and a frame written afterwards is not stuck behind a backlog of symbols.
TEST(SerialPortQueue, ResponsesCollapseAndTheQueueIsBounded) {
    sim::df1::Pty pty;
    std::string why;
    ASSERT_TRUE(pty.Open(why)) << why;
    const int master = pty.TakeMaster();
    ASSERT_GE(master, 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    asio::io_context io;
    vexlink::SerialPort port(io);
    ASSERT_TRUE(port.Open(pty.SlavePath(), 9600, why)) << why;

    // The I/O thread is held up (nothing runs on the io_context) while the
    // far end keeps asking: the responses waiting for the line collapse into
    // the latest one.
    port.Write(vexlink::SerialPort::Bytes(256, 0x55));
    for (int i = 0; i < 100000; ++i)
        port.Write({0x10, i % 2 ? std::uint8_t{0x06} : std::uint8_t{0x15}});
    EXPECT_EQ(port.QueuedBytes(), 256u + 2u) << "the responses were not collapsed";
    const vexlink::SerialPort::Bytes frame = {0x10, 0x02, 0x01, 0x00, 0x10, 0x03, 0xFF};
    port.Write(frame);

    // The frame then comes after the one latest response.
    vexlink::SerialPort::Bytes seen;
    std::array<std::uint8_t, 4096> buf{};
    auto hasFrame = [&] {
        return std::search(seen.begin(), seen.end(), frame.begin(), frame.end()) != seen.end();
    };
    for (int round = 0; round < 200 && !hasFrame(); ++round) {
        io.poll();
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(master, buf.data(), buf.size());
            if (n > 0)
                seen.insert(seen.end(), buf.begin(), buf.begin() + n);
        }
    }
    ASSERT_TRUE(hasFrame());
    const vexlink::SerialPort::Bytes latest = {0x10, 0x06};
    EXPECT_EQ(std::search(seen.begin(), seen.end(), latest.begin(), latest.end()) - seen.begin(),
              256);
    EXPECT_EQ(seen.size(), 256u + 2u + frame.size());

    // However much is written while nothing reaches the line, the queue stays
    // within its bound.
    for (int i = 0; i < 4096; ++i)
        port.Write(vexlink::SerialPort::Bytes(256, 0x55));
    EXPECT_LE(port.QueuedBytes(), vexlink::SerialPort::kMaxQueuedBytes);
    port.Close();
    ::close(master);
}

// The README's simulated serial line, started with the options it gives and
// reached with the program's own default settings (CRC, 9600 baud, 4000 ms).
TEST_F(SerialLine, ReadmeSerialExampleWorksWithTheProgramsDefaults) {
    std::ifstream in(std::string(KT_SIM_DATA_DIR) + "/../../../README.md");
    ASSERT_TRUE(in) << "README.md is missing";
    std::string example;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("kt-devicesim --serial ", 0) == 0)
            example = line;
    ASSERT_FALSE(example.empty()) << "no serial example in the README";
    sim::df1::SerialNodeOptions options;
    options.deviceFiles = {sim::TamlinkDevicePath()};
    options.crc = example.find(" --serial-crc") != std::string::npos;
    std::string why;
    auto line = sim::df1::StartSerialNode(options, &why);
    ASSERT_TRUE(line) << why;
    platform::WriteProfileString("Serial Ports", "COM7", line->path);
    vexlink::SetCRCMode(1);
    vexlink::SetTimeout(4000);
    ASSERT_EQ(g_CommDispatcher.Init("COM7:", 9600), 1) << vexlink::LastOpenError();
    test::Receiver r(giveBack());
    EXPECT_EQ(readFull(r, kTamlink, 2, 1).message, WM_COMM_ANSWER) << example;
    g_CommDispatcher.Close();
    platform::WriteProfileString("Serial Ports", "COM7", "");
}

TEST_F(SerialLine, BaudRateChangesOnTheOpenPort) {
    open(sim::df1::Mode::PointToPoint);
    EXPECT_EQ(server->LineBaud(), 19200u);
    EXPECT_EQ(vexlink::ChangeBaudRate(38400), 1);
    EXPECT_EQ(server->LineBaud(), 38400u);
    EXPECT_EQ(vexlink::ChangeBaudRate(12345), 0);
    EXPECT_EQ(server->LineBaud(), 38400u);
    test::Receiver r(giveBack());
    EXPECT_EQ(readFull(r, kStandard, 0, 1).message, WM_COMM_ANSWER);
}

TEST(SerialOpen, FailureNamesTheDeviceAndTheReason) {
    struct Case {
        const char* device;
        const char* reason;
    };
    const Case cases[] = {
        {"/dev/kt-no-such-port", "No such file or directory"},
        {"/dev/null", "not a serial device"},
    };
    for (const Case& c : cases) {
        platform::WriteProfileString("Serial Ports", "COM9", c.device);
        EXPECT_EQ(vexlink::InitCommM("COM9:", 9600), 0);
        EXPECT_EQ(vexlink::PortHandle(), 0);
        const std::string why = vexlink::LastOpenError();
        EXPECT_NE(why.find("COM9:"), std::string::npos) << why;
        EXPECT_NE(why.find(c.device), std::string::npos) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    platform::WriteProfileString("Serial Ports", "COM9", "");
    EXPECT_EQ(vexlink::InitCommM("COM1:", 57600), 0);
    EXPECT_NE(vexlink::LastOpenError().find("57600"), std::string::npos);
}
