// The Ethernet library over real sockets on loopback: requests reach the
// device intact, sessions are kept, every kind of failure becomes the failure
// record the program reads, and closing never hangs or loses a record.
#include <gtest/gtest.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include <thread>

#include "EnipSupport.h"
#include "comm/CommDispatcher.h"
#include "platform/Window.h"
#include "quenlo/EnipCodec.h"
#include "quenlo/EnipPing.h"
#include "quenlo/Quenlo.h"
#include "support/Receiver.h"

using namespace kt;
using quenlo::enip::Dotted;

namespace {

const std::uint8_t kRoute[6] = {0, 0, 0, 0, 0, 0};

wire::Request request(std::uint8_t port, std::uint8_t service, std::uint16_t cls,
                      std::uint32_t instance, std::uint16_t attribute, wire::Bytes data = {}) {
    wire::Request r;
    r.port = port;
    r.service = service;
    r.cls = cls;
    r.instance = instance;
    r.attribute = attribute;
    r.data = std::move(data);
    return r;
}

}  // namespace

TEST(EnipTransport, RequestsReachTheDeviceIntact) {
    auto node = test::StartEchoNode();
    ASSERT_TRUE(node);
    test::TransportRunner run(node->Get().Port());
    const wire::Request cases[] = {
        request(0, 0x4B, 0x64, 7, 0),
        request(0, 0x0E, 0x93, 0x1234, 9),
        request(3, 0x10, 0x0F, 0x12345678, 0x0101, {1, 2, 3}),  // odd size inside the router
        request(100, 0x4C, 0x300, 0, 0, wire::Bytes(300, 0x5A)),
        request(1, 0x0E, 0x01, 1, 1),  // identity of a peripheral: answered by the device
    };
    for (const wire::Request& r : cases) {
        auto o = run.Run(node->Get().Address(), r);
        ASSERT_TRUE(o) << "no outcome for port " << int(r.port);
        ASSERT_EQ(o->fault, wire::Fault::None) << o->detail;
        EXPECT_EQ(o->reply.status, 0);
        EXPECT_EQ(o->reply.data, test::EchoRequest(r).data) << "port " << int(r.port);
    }
    // All of them went over one session.
    EXPECT_EQ(run.transport->SessionsRegistered(), 1);
    EXPECT_EQ(node->Get().SessionsRegistered(), 1);
}

TEST(EnipTransport, NodeObjectsAreAnsweredByTheNode) {
    auto node = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(node);
    test::TransportRunner run(node->Get().Port());
    const std::uint32_t addr = node->Get().Address();

    auto all = run.Run(addr, request(0, 0x01, 0x01, 1, 0));
    ASSERT_TRUE(all && all->fault == wire::Fault::None);
    const wire::Bytes expected = {0x34, 0x12, 0x02, 0x00, 0x03, 0x02, 4,   7,   0x04,
                                  0x00, 0x01, 0xEE, 0xFF, 0xC0, 10,   'E', 'c', 'h',
                                  'o',  ' ',  'd',  'r',  'i',  'v',  'e'};
    EXPECT_EQ(all->reply.data, expected);

    // Interface configuration: the node's address, then a written one read back.
    auto config = run.Run(addr, request(0, 0x0E, 0xF5, 1, 5));
    ASSERT_TRUE(config && config->fault == wire::Fault::None);
    ASSERT_GE(config->reply.data.size(), 4u);
    EXPECT_EQ(wire::GetU32(config->reply.data.data()), 0x7F000002u);
    wire::Bytes written = {0x09, 0x01, 0x00, 0x0A, 0, 0, 0, 0xFF, 1, 1, 0,
                           0x0A, 0,    0,    0,    0, 0, 0, 0,    0, 0, 0};
    auto set = run.Run(addr, request(0, 0x10, 0xF5, 1, 5, written));
    ASSERT_TRUE(set && set->fault == wire::Fault::None);
    EXPECT_EQ(set->reply.status, 0);
    EXPECT_EQ(node->Get().InterfaceAddress(), 0x0A000109u);

    struct Refusal {
        wire::Request r;
        std::uint8_t status;
        std::uint16_t ext;
    };
    const Refusal refusals[] = {
        {request(0, 0x0E, 0x01, 1, 99), 0x14, 0},            // no such attribute
        {request(0, 0x10, 0x01, 1, 1, {1, 0}), 0x0E, 0},     // identity is read-only
        {request(0, 0x0E, 0xF5, 2, 1), 0x16, 0},             // no such instance
        {request(0, 0x10, 0xF5, 1, 5, {1, 2, 3}), 0x13, 0},  // configuration cut short
        {request(4, 0x0E, 0x0F, 1, 1), 0x01, 0x0312},        // no device on port 4
    };
    for (const Refusal& f : refusals) {
        auto o = run.Run(addr, f.r);
        ASSERT_TRUE(o && o->fault == wire::Fault::None);
        EXPECT_EQ(o->reply.status, f.status) << "class " << f.r.cls << " port " << int(f.r.port);
        EXPECT_EQ(o->reply.extStatus, f.ext);
    }
}

// The Connection Manager's reply when it cannot deliver a request ends with
// the remaining path size and the reserved byte that follows it.
TEST(EnipTransport, RoutingFailureEndsWithTheRemainingPathSizeAndAReservedByte) {
    namespace enip = quenlo::enip;
    auto node = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(node);
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::error_code ec;
    socket.connect({asio::ip::address_v4(node->Get().Address()), node->Get().Port()}, ec);
    ASSERT_FALSE(ec) << ec.message();
    auto exchange = [&](const enip::Bytes& frame, enip::Header& h, enip::Bytes& body) {
        asio::write(socket, asio::buffer(frame), ec);
        std::array<std::uint8_t, enip::kHeaderSize> header{};
        if (!ec)
            asio::read(socket, asio::buffer(header), ec);
        if (ec || !enip::ParseHeader(header.data(), header.size(), h))
            return false;
        body.resize(h.length);
        asio::read(socket, asio::buffer(body), ec);
        return !ec;
    };
    enip::Header h;
    enip::Bytes body;
    ASSERT_TRUE(exchange(enip::Frame(enip::kCmdRegisterSession, 0, 1, enip::RegisterSessionData()),
                         h, body));
    const std::uint32_t session = h.session;
    enip::Bytes cip;
    ASSERT_TRUE(enip::EncodeRequest(request(4, 0x0E, 0x0F, 1, 1), cip));  // no device on port 4
    ASSERT_TRUE(
        exchange(enip::Frame(enip::kCmdSendRRData, session, 2, enip::RRData(cip)), h, body));
    const std::uint8_t* reply = nullptr;
    std::size_t replySize = 0;
    ASSERT_TRUE(enip::ParseRRData(body.data(), body.size(), reply, replySize, nullptr));
    enip::CipReply rep;
    ASSERT_TRUE(enip::ParseCipReply(reply, replySize, rep));
    EXPECT_EQ(rep.status, 0x01);
    EXPECT_EQ(rep.data, (enip::Bytes{1, 0})) << "remaining path size (words), reserved";
}

TEST(EnipTransport, NodeThatRestartsIsReachedAgain) {
    auto node = test::StartEchoNode();
    ASSERT_TRUE(node);
    const std::uint16_t port = node->Get().Port();
    test::TransportRunner run(port);
    const auto r = request(0, 0x4B, 0x64, 1, 0);
    ASSERT_EQ(run.Run(node->Get().Address(), r)->fault, wire::Fault::None);
    node->Stop();
    // The idle session learns that its peer is gone.
    run.io.restart();
    run.io.run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(run.transport->SessionsOpen(), 0);
    std::string why;
    ASSERT_TRUE(node->Start(&why)) << why;
    auto o = run.Run(node->Get().Address(), r);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->fault, wire::Fault::None) << o->detail;
    EXPECT_EQ(run.transport->SessionsRegistered(), 2);
}

TEST(EnipTransport, SessionsAreKeptPerNodeUpToTheLimit) {
    auto a = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(a);
    std::unique_ptr<sim::enip::ServerThread> b;
    b = test::StartEchoNode("127.0.0.3", a->Get().Port());
    ASSERT_TRUE(b);
    test::TransportRunner run(a->Get().Port(), 1);
    const auto r = request(0, 0x4B, 0x64, 1, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(run.Run(a->Get().Address(), r)->fault, wire::Fault::None);
        ASSERT_EQ(run.Run(b->Get().Address(), r)->fault, wire::Fault::None);
    }
    // With room for one session, each change of node opens a new one and
    // closes the other.
    EXPECT_EQ(a->Get().SessionsRegistered(), 3);
    EXPECT_EQ(b->Get().SessionsRegistered(), 3);
    EXPECT_EQ(run.transport->SessionsOpen(), 1);
}

// ---------------------------------------------------------------------------
// Through the dispatcher, as the program uses the library.

class EnipDispatcher : public ::testing::Test {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        node = test::StartEchoNode("127.0.0.2");
        ASSERT_TRUE(node);
        test::UseEnetSettings(node->Get().Port(), 300);
        g_CommDispatcher.m_nConnectionKind = 1;
        ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
        connect(node->Get().Address());
    }
    void TearDown() override {
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
        node.reset();
    }
    void connect(std::uint32_t ipv4) {
        g_CommDispatcher.Disconnect();
        g_CommDispatcher.Connect(0, 0, ipv4, 0);
    }
    void readValue(test::Receiver& r, std::uint16_t tag, std::uint16_t parm,
                   std::uint8_t port = 0) {
        std::uint8_t route[6] = {port, 0, 0, 0, 0, 0};
        g_CommDispatcher.ReadParmValue(r.GetSafeHwnd(), 0, 7, route, kRoute, kRoute, 0, tag, parm);
    }
    static test::Receiver::GiveBack giveBack() {
        return [](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); };
    }

    std::unique_ptr<sim::enip::ServerThread> node;

  private:
    long m_live = 0;
};

TEST_F(EnipDispatcher, EachFailureBecomesItsRecordAndTheNextRequestSucceeds) {
    using Kind = sim::enip::ServerFault::Kind;
    struct Case {
        const char* name;
        sim::enip::ServerFault fault;
        std::uint8_t errorClass;
        std::uint16_t code;
        std::uint8_t port = 0;
    };
    auto fault = [](Kind k, int delay = 0, std::uint8_t status = 0, std::uint16_t ext = 0) {
        sim::enip::ServerFault f;
        f.kind = k;
        f.delayMs = delay;
        f.status = status;
        f.extStatus = ext;
        return f;
    };
    const Case cases[] = {
        {"silent node", fault(Kind::NoAnswer), wire::kErrEnet, wire::kEnetReceiveError},
        {"answer after the time-out", fault(Kind::LateAnswer, 700), wire::kErrEnet,
         wire::kEnetReceiveError},
        {"connection dropped", fault(Kind::CloseConnection), wire::kErrEnet,
         wire::kEnetReceiveError},
        {"malformed reply", fault(Kind::MalformedReply), wire::kErrEnet, wire::kEnetReplyError},
        {"CIP general status", fault(Kind::CipError, 0, 0x08), wire::kErrCip, 0x08},
        {"CIP error of a peripheral", fault(Kind::CipError, 0, 0x05), wire::kErrCip, 0x05, 3},
        {"object error of the device", fault(Kind::CipError, 0, 0x1F, 6), wire::kErrObject, 6},
    };
    std::uint16_t tag = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node->Get().InjectFault(c.fault);
        test::Receiver r(giveBack());
        readValue(r, tag, 12, c.port);
        readValue(r, static_cast<std::uint16_t>(tag + 1), 13, c.port);
        ASSERT_TRUE(r.WaitFor(2));
        // A late answer would arrive by now; it must not be delivered.
        platform::PumpUntil([] { return false; }, c.fault.delayMs);
        ASSERT_EQ(r.received.size(), 2u);
        const test::Received& failure = r.received[0];
        ASSERT_EQ(failure.message, WM_COMM_FAILURE);
        EXPECT_EQ(failure.tag, tag);
        const wire::ErrorBlock b = failure.Block();
        EXPECT_EQ(b.ErrorClass(), c.errorClass);
        EXPECT_EQ(b.ErrorCode(), c.code);
        EXPECT_GE(b.AddressKind(), 2);
        EXPECT_EQ(Dotted(b.Address()), "127.0.0.2");
        EXPECT_EQ(b.Port(), c.port);
        EXPECT_EQ(b.Node(), 7);
        if (c.errorClass == wire::kErrObject) {
            EXPECT_EQ(failure.bytes[8], c.code) << "object error byte";
        }
        EXPECT_EQ(r.received[1].message, WM_COMM_ANSWER);
        EXPECT_EQ(r.received[1].tag, tag + 1);
        tag = static_cast<std::uint16_t>(tag + 2);
    }
}

TEST_F(EnipDispatcher, NoNodeAtTheAddressIsASendError) {
    connect(test::Ipv4("127.0.0.9"));  // nobody listens there
    test::Receiver r(giveBack());
    readValue(r, 5, 1);
    ASSERT_TRUE(r.WaitFor(1));
    ASSERT_EQ(r.received[0].message, WM_COMM_FAILURE);
    const wire::ErrorBlock b = r.received[0].Block();
    EXPECT_EQ(b.ErrorClass(), wire::kErrEnet);
    EXPECT_EQ(b.ErrorCode(), wire::kEnetSendError);
    EXPECT_EQ(Dotted(b.Address()), "127.0.0.9");
    EXPECT_GE(b.AddressKind(), 2);
}

TEST_F(EnipDispatcher, ConnectingAgainToTheSameNodeKeepsItsSession) {
    test::Receiver r(giveBack());
    for (std::uint16_t i = 1; i <= 10; ++i) {
        connect(node->Get().Address());  // as the list view does on every selection
        readValue(r, i, i);
        ASSERT_TRUE(r.WaitFor(i));
        ASSERT_EQ(r.received.back().message, WM_COMM_ANSWER);
    }
    EXPECT_EQ(node->Get().SessionsRegistered(), 1);
    EXPECT_EQ(node->Get().ConnectionsOpen(), 1);
}

TEST_F(EnipDispatcher, ClosingWithRequestsPendingAtASilentNodeReturnsAndLosesNothing) {
    sim::enip::ServerFault silent;
    silent.count = -1;
    node->Get().InjectFault(silent);
    test::Receiver r(giveBack());
    const long served = node->Get().RequestsServed();
    for (std::uint16_t i = 1; i <= 20; ++i)
        readValue(r, i, i);
    // The first one is on the wire: the node has read it.
    ASSERT_TRUE(platform::PumpUntil([&] { return node->Get().RequestsServed() > served; }, 2000));
    g_CommDispatcher.Close();
    EXPECT_FALSE(g_CommDispatcher.IsOpen());
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 500);
    EXPECT_TRUE(r.received.empty());
    // The node sees the session end.
    EXPECT_TRUE(platform::PumpUntil([&] { return node->Get().ConnectionsOpen() == 0; }, 2000));
}

TEST_F(EnipDispatcher, CancelledWindowGetsNothingFromTheWire) {
    sim::enip::ServerFault late;
    late.kind = sim::enip::ServerFault::Kind::LateAnswer;
    late.delayMs = 100;
    node->Get().InjectFault(late);
    test::Receiver r(giveBack());
    const long served = node->Get().RequestsServed();
    readValue(r, 1, 1);
    readValue(r, 1, 2);
    // The first one is on the wire (the node has read it), the second queued.
    ASSERT_TRUE(platform::PumpUntil([&] { return node->Get().RequestsServed() > served; }, 2000));
    g_CommDispatcher.CancelMessages(r.GetSafeHwnd());
    readValue(r, 1, 3);
    ASSERT_TRUE(r.WaitFor(1));
    platform::PumpUntil([] { return false; }, 200);
    ASSERT_EQ(r.received.size(), 1u);
    EXPECT_EQ(r.received[0].message, WM_COMM_ANSWER);
}

// The library works on the user-interface thread's own event loop. The
// program blocks that thread on purpose at times (the wait after control is
// released): an answer that comes meanwhile waits for the loop, and is then
// delivered as it came, even when the wait was longer than the time-out; a
// cancel during the wait still closes the gate on it, and a node that never
// answers still ends as a time-out.
TEST_F(EnipDispatcher, AnswerDuringABlockingWaitIsDeliveredAfterIt) {
    ASSERT_TRUE(CCommDispatcher::EthernetLibrary()->GetEngine()->OnEventLoop());
    struct Case {
        const char* name;
        bool silent;
        bool cancel;
        UINT expected;  // 0: nothing
    };
    const Case cases[] = {
        {"answer", false, false, WM_COMM_ANSWER},
        {"cancelled during the wait", false, true, 0},
        {"silent node", true, false, WM_COMM_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.silent) {
            sim::enip::ServerFault silent;
            node->Get().InjectFault(silent);
        }
        test::Receiver r(giveBack());
        readValue(r, 4, 12);
        // Longer than the 300 ms time-out, with no message processed.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(r.received.empty()) << "delivered during the wait";
        if (c.cancel)
            g_CommDispatcher.CancelMessages(r.GetSafeHwnd());
        if (c.expected) {
            ASSERT_TRUE(r.WaitFor(1, 2000));
            EXPECT_EQ(r.received[0].message, c.expected);
            EXPECT_EQ(r.received[0].tag, 4);
        }
        platform::PumpUntil([] { return false; }, 50);
        EXPECT_EQ(r.received.size(), c.expected ? 1u : 0u);
        // The next request of the window is answered normally.
        readValue(r, 5, 13);
        ASSERT_TRUE(r.WaitFor(r.received.size() + 1, 2000));
        EXPECT_EQ(r.received.back().message, WM_COMM_ANSWER);
        EXPECT_EQ(r.received.back().tag, 5);
    }
}

// A request made on another thread is handed to the loop's thread, and its
// answer arrives there.
TEST_F(EnipDispatcher, RequestFromAnotherThreadIsAnsweredOnTheLoop) {
    test::Receiver r(giveBack());
    std::thread other([&] { readValue(r, 6, 14); });
    other.join();
    ASSERT_TRUE(r.WaitFor(1));
    EXPECT_EQ(r.received[0].message, WM_COMM_ANSWER);
    EXPECT_EQ(r.received[0].tag, 6);
}

// ---------------------------------------------------------------------------

TEST(EnipPing, AnswersWhenTheNodeIsThere) {
    auto node = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(node);
    quenlo::PingOptions o;
    o.port = node->Get().Port();
    o.udpWaitMs = 200;
    o.tcpWaitMs = 500;
    EXPECT_EQ(quenlo::PingNode(node->Get().Address(), o), 1);
    node->Get().SetUdpSilent(true);  // the TCP port still answers
    EXPECT_EQ(quenlo::PingNode(node->Get().Address(), o), 1);
    EXPECT_EQ(quenlo::PingNode(test::Ipv4("127.0.0.9"), o), 0);
    EXPECT_EQ(quenlo::PingNode(0, o), 0);
    node->Stop();
    EXPECT_EQ(quenlo::PingNode(node->Get().Address(), o), 0);
}

// A target waits before its identity reply as long as the first two bytes of
// the request's sender context allow; the simulated node waits all of it.
// Ping's identity request must allow only a few milliseconds, so that the
// reply comes within the wait and no connection attempt is needed.
TEST(EnipPing, TargetThatWaitsTheAllowedDelayAnswersWithinTheWait) {
    auto node = test::StartEchoNode("127.0.0.2");
    ASSERT_TRUE(node);
    quenlo::PingOptions o;
    o.port = node->Get().Port();
    const long before = node->Get().IdentitiesSent();
    EXPECT_EQ(quenlo::PingNode(node->Get().Address(), o), 1);
    EXPECT_EQ(node->Get().IdentitiesSent(), before + 1)
        << "the identity reply did not come within the wait";
    node->Stop();
}

TEST(EnipPing, DispatcherPingUsesThePortOfTheSettings) {
    auto node = test::StartEchoNode("127.0.0.3");
    ASSERT_TRUE(node);
    test::UseEnetSettings(node->Get().Port());
    g_CommDispatcher.m_nConnectionKind = 1;
    ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
    EXPECT_EQ(g_CommDispatcher.Ping(node->Get().Address()), 1);
    EXPECT_EQ(g_CommDispatcher.Ping(test::Ipv4("127.0.0.4")), 0);
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
}
