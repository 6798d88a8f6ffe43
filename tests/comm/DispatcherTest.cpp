// The dispatcher and the answer protocol on both connection kinds, with a
// transport the test holds in its hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "comm/CommDispatcher.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "support/Receiver.h"
#include "support/RecordingTransport.h"
#include "vexlink/Vexlink.h"
#include "wire/Status.h"

using namespace kt;

namespace {

const std::uint8_t kRoute[6] = {0, 0, 0, 0, 0, 0};
const std::uint8_t kAddr[6] = {5, 0, 0, 0, 0, 0};  // node 5, address kind 0

class DispatcherTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        auto l = log;
        vexlink::SetTransportFactory([l](const std::string&, std::uint32_t) {
            return std::make_unique<test::RecordingTransport>(l);
        });
        CQuenlo::SetTransportFactory([l] { return std::make_unique<test::RecordingTransport>(l); });
        g_CommDispatcher.m_nConnectionKind = static_cast<std::uint8_t>(GetParam());
        ASSERT_EQ(g_CommDispatcher.Init(ethernet() ? nullptr : "COM1:", ethernet() ? 0 : 19200), 1);
        g_CommDispatcher.Disconnect();
        g_CommDispatcher.Connect(0, 0, 0x0A000102, 0);
    }
    void TearDown() override {
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
    }
    bool ethernet() const { return GetParam() != 0; }
    void readValue(test::Receiver& r, std::uint16_t tag, std::uint16_t parm,
                   wire::UserValue user = 0) {
        g_CommDispatcher.ReadParmValue(r.GetSafeHwnd(), user, 5, kRoute, kRoute, kAddr, 0, tag,
                                       parm);
    }
    // Every request, answered at once with an empty success unless held.
    std::shared_ptr<test::WireLog> log = std::make_shared<test::WireLog>();

  private:
    long m_live = 0;
};

}  // namespace

TEST_P(DispatcherTest, AnswerCarriesTagAndFullWidthUserValue) {
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    int requester = 0;  // an object whose address travels as the user value
    const auto user = reinterpret_cast<wire::UserValue>(&requester);
    readValue(r, 17, 3, user);
    ASSERT_TRUE(r.WaitFor(1));
    EXPECT_EQ(r.received[0].message, WM_COMM_ANSWER);
    EXPECT_EQ(r.received[0].tag, 17);
    EXPECT_EQ(r.received[0].user, user);
    EXPECT_EQ(wire::GetU32(r.received[0].bytes.data()), static_cast<std::uint32_t>(user));
    ASSERT_EQ(log->Count(), 1u);
    EXPECT_EQ(log->At(0).target.station, 5);
    if (ethernet()) {
        EXPECT_EQ(log->At(0).target.ipv4, 0x0A000102u);
    }
}

TEST_P(DispatcherTest, CancelDropsEarlierAnswersButNotNewOnes) {
    log->Hold(true);
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    readValue(r, 9, 1);  // in flight
    readValue(r, 9, 2);  // queued behind it
    ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == 1; }, 2000));
    g_CommDispatcher.CancelMessages(r.GetSafeHwnd());
    readValue(r, 9, 3);              // same window, same tag, after the cancel
    ASSERT_TRUE(log->ReleaseOne());  // the cancelled request's answer comes back anyway
    ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == 2; }, 2000));
    ASSERT_TRUE(log->ReleaseOne());
    ASSERT_TRUE(r.WaitFor(1));
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 500);
    ASSERT_EQ(r.received.size(), 1u);
    EXPECT_EQ(r.received[0].tag, 9);
    // Only the request made after the cancel reached the device (the queued
    // one was dropped), and only its answer was delivered.
    EXPECT_EQ(log->Count(), 2u);
}

// A write that moves the drive waits only for the request on the wire: it
// goes ahead of the requests still queued, and such writes keep their own
// order.
TEST_P(DispatcherTest, CommandWritesGoAheadOfQueuedRequests) {
    log->Hold(true);
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    readValue(r, 1, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == 1; }, 2000));
    readValue(r, 2, 2);
    const std::uint8_t stop[8] = {0x01};
    const std::uint8_t release[8] = {0x00};
    g_CommDispatcher.WriteControlProductCommand(r.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 3,
                                                stop);
    g_CommDispatcher.WriteControlProductCommand(r.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 4,
                                                release);
    readValue(r, 5, 3);
    for (std::size_t carried = 2; carried <= 5; ++carried) {
        ASSERT_TRUE(log->ReleaseOne());
        ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == carried; }, 2000));
    }
    ASSERT_TRUE(log->ReleaseOne());
    ASSERT_TRUE(r.WaitFor(5));
    std::vector<std::uint16_t> tags;
    for (const auto& m : r.received)
        tags.push_back(static_cast<std::uint16_t>(m.tag));
    EXPECT_EQ(tags, (std::vector<std::uint16_t>{1, 3, 4, 2, 5}));
}

TEST_P(DispatcherTest, AnswerToAClosedWindowIsGivenBack) {
    log->Hold(true);
    auto r = std::make_unique<test::Receiver>();
    readValue(*r, 1, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == 1; }, 2000));
    r.reset();
    ASSERT_TRUE(log->ReleaseOne());
    // TearDown checks that the record came back.
}

TEST_P(DispatcherTest, UnknownTagIsStillGivenBack) {
    // A handler that knows only tag 1 returns every record it gets.
    struct Handler : platform::MessageWindow {
        int known = 0, unknown = 0;
        LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
            if (msg != WM_COMM_ANSWER && msg != WM_COMM_FAILURE)
                return 0;
            if ((wp & 0xFFFF) == 1) {
                ++known;
            } else {
                ++unknown;
            }
            g_CommDispatcher.DeleteResponse(lp);
            return 0;
        }
    } h;
    g_CommDispatcher.ReadParmValue(h.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 1, 1);
    g_CommDispatcher.ReadParmValue(h.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 444, 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return h.known + h.unknown == 2; }, 2000));
    EXPECT_EQ(h.unknown, 1);
}

TEST_P(DispatcherTest, SilentPeerEndsInATimeOutFailure) {
    log->Hold(true);
    if (ethernet()) {
        CCommDispatcher::EthernetLibrary()->SetTimeout(50);
    } else {
        vexlink::SetTimeout(50);
    }
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    readValue(r, 4, 7);
    ASSERT_TRUE(r.WaitFor(1));
    ASSERT_EQ(r.received[0].message, WM_COMM_FAILURE);
    const wire::ErrorBlock b = r.received[0].Block();
    if (ethernet()) {
        EXPECT_EQ(b.ErrorClass(), wire::kErrEnet);
        EXPECT_EQ(b.ErrorCode(), wire::kEnetReceiveError);
        EXPECT_GE(b.AddressKind(), 2);
        EXPECT_EQ(b.Address(), 0x0A000102u);
    } else {
        EXPECT_EQ(b.ErrorClass(), wire::kErrSts);
        EXPECT_NE(r.received[0].bytes[4], 0);  // STS set
        EXPECT_LE(b.AddressKind(), 1);
        EXPECT_EQ(b.Address(), 5u);
    }
    EXPECT_EQ(b.Node(), 5);
    vexlink::SetTimeout(3000);
}

TEST_P(DispatcherTest, DeviceErrorBecomesAFailureRecord) {
    wire::Outcome refused;
    refused.reply.status = wire::kStatusDeviceError;
    refused.reply.extStatus = 6;
    log->AnswerWith(refused);
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    g_CommDispatcher.WriteParmValue(r.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 76, 12, 2,
                                    reinterpret_cast<const std::uint8_t*>("\x10\x27"));
    ASSERT_TRUE(r.WaitFor(1));
    ASSERT_EQ(r.received[0].message, WM_COMM_FAILURE);
    EXPECT_EQ(r.received[0].tag, 76);
    EXPECT_EQ(r.received[0].bytes[8], 6) << "object error byte";
    EXPECT_EQ(r.received[0].Block().ErrorClass(), wire::kErrObject);
    EXPECT_EQ(r.received[0].Block().ErrorCode(), 6);
}

TEST_P(DispatcherTest, ClosingWithRequestsPendingReturnsAndGivesEverythingBack) {
    log->Hold(true);
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    for (int i = 0; i < 20; ++i)
        readValue(r, 3, static_cast<std::uint16_t>(i + 1));
    ASSERT_TRUE(platform::PumpUntil([&] { return log->Count() == 1; }, 2000));
    g_CommDispatcher.Close();
    EXPECT_FALSE(g_CommDispatcher.IsOpen());
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 500);
    EXPECT_TRUE(r.received.empty());
}

TEST_P(DispatcherTest, SerialOnlyServiceDoesNothingOnEthernet) {
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    g_CommDispatcher.ReadMicroFirmwareVersion(r.GetSafeHwnd(), 0, 5, kRoute, kRoute, kAddr, 0, 45,
                                              1);
    if (ethernet()) {
        platform::PumpUntil([] { return false; }, 50);
        EXPECT_TRUE(r.received.empty());
        EXPECT_EQ(log->Count(), 0u);
    } else {
        ASSERT_TRUE(r.WaitFor(1));
        EXPECT_EQ(r.received[0].tag, 45);
    }
}

TEST_P(DispatcherTest, PingAndConnectionCallsByKind) {
    if (ethernet()) {
        CQuenlo::SetPingFunction([](std::uint32_t a) { return a == 0x0A000102 ? 1 : 0; });
        EXPECT_EQ(g_CommDispatcher.Ping(0x0A000102), 1);
        EXPECT_EQ(g_CommDispatcher.Ping(0x0A000103), 0);
        CQuenlo::SetPingFunction({});
        g_CommDispatcher.Connect(0, 0, 0x0A000109, 0);
        EXPECT_EQ(CCommDispatcher::EthernetLibrary()->ConnectedAddress(), 0x0A000109u);
    } else {
        EXPECT_EQ(g_CommDispatcher.Ping(0x0A000103), 1);
        EXPECT_EQ(CCommDispatcher::EthernetLibrary(), nullptr);
    }
}

// The dispatcher's services to an address value carry, for every operation of
// the catalogue and the two written out by hand, the same request to the same
// target as the services with the loose arguments.
TEST_P(DispatcherTest, AddressFormsCarryWhatTheLooseArgumentsCarry) {
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    auto& D = g_CommDispatcher;
    const HWND w = r.GetSafeHwnd();
    const std::uint8_t dev[6] = {3, 1, 0, 0, 0, 0}, node[6] = {2, 1, 0, 0, 0, 0};
    const std::uint8_t addr[6] = {5, 0, 0, 0, 1, 0};
    const comm::DeviceAddress to{7, dev, node, addr, 0};
    std::uint8_t bytes[80];
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    struct Pair {
        const char* name;
        bool serialOnly;
        std::function<void()> loose, address;
    };
    std::vector<Pair> pairs;
#define KT_PAIR(op, serialOnly, EXTRA)                                                      \
    pairs.push_back({#op, serialOnly, [&] { D.op(w, 9, 7, dev, node, addr, 0, 11 EXTRA); }, \
                     [&] { D.op(w, 9, to, 11 EXTRA); }});
#define KT_V_N
#define KT_V_B , 3
#define KT_V_BB , 3, 4
#define KT_V_BBB , 3, 4, 5
#define KT_V_W , 0x1234
#define KT_V_WW , 0x1234, 0x5678
#define KT_V_WS , 0x1234, 2, bytes
#define KT_V_WP , 0x1234, bytes
#define KT_V_P , bytes
#define KT_OP_N(op, ser, enet) KT_PAIR(op, false, KT_V_N)
#define KT_OP_N_E(op, ser, enet, fixed) KT_PAIR(op, false, KT_V_N)
#define KT_OP_N_S(op, ser) KT_PAIR(op, true, KT_V_N)
#define KT_OP_B(op, ser, enet) KT_PAIR(op, false, KT_V_B)
#define KT_OP_B_S(op, ser) KT_PAIR(op, true, KT_V_B)
#define KT_OP_BB(op, ser, enet) KT_PAIR(op, false, KT_V_BB)
#define KT_OP_BBB(op, ser, enet) KT_PAIR(op, false, KT_V_BBB)
#define KT_OP_BBB_S(op, ser) KT_PAIR(op, true, KT_V_BBB)
#define KT_OP_W(op, ser, enet) KT_PAIR(op, false, KT_V_W)
#define KT_OP_W_E(op, ser, enet, fixed) KT_PAIR(op, false, KT_V_W)
#define KT_OP_WW(op, ser, enet) KT_PAIR(op, false, KT_V_WW)
#define KT_OP_WS(op, ser, enet) KT_PAIR(op, false, KT_V_WS)
#define KT_OP_WP(op, ser, enet, len) KT_PAIR(op, false, KT_V_WP)
#define KT_OP_P(op, ser, enet, len) KT_PAIR(op, false, KT_V_P)
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_PAIR(op, false, KT_V_P)
#define KT_OP_P_S(op, ser, len) KT_PAIR(op, true, KT_V_P)
#define KT_OP_PRE_B(op, ser, enet)                                                  \
    pairs.push_back({#op, false, [&] { D.op(w, 9, 7, dev, node, addr, 0, 2, 11); }, \
                     [&] { D.op(w, 9, to, 2, 11); }});
#include "wire/Catalogue.def"
#undef KT_PAIR
    pairs.push_back({"ReadInstanceRefFbkInfo", false,
                     [&] { D.ReadInstanceRefFbkInfo(w, 9, 7, dev, node, addr, 0, 2, 11); },
                     [&] { D.ReadInstanceRefFbkInfo(w, 9, to, 2, 11); }});
    pairs.push_back(
        {"WriteFileDataValue", false,
         [&] { D.WriteFileDataValue(w, 9, 7, dev, node, addr, 0, 11, 3, 2, bytes, 1, 0); },
         [&] { D.WriteFileDataValue(w, 9, to, 11, 3, 2, bytes, 1, 0); }});
    std::size_t sent = 0;
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        if (ethernet() && p.serialOnly)
            continue;
        const std::size_t before = log->Count();
        p.loose();
        ASSERT_TRUE(log->WaitFor(before + 1));
        p.address();
        ASSERT_TRUE(log->WaitFor(before + 2));
        sent += 2;
        const test::Carried a = log->At(before), b = log->At(before + 1);
        EXPECT_EQ(a.op, b.op);
        EXPECT_EQ(a.target.station, b.target.station);
        EXPECT_EQ(a.target.port, b.target.port);
        EXPECT_EQ(0, std::memcmp(a.target.deviceRoute, b.target.deviceRoute, 6));
        EXPECT_EQ(0, std::memcmp(a.target.nodeRoute, b.target.nodeRoute, 6));
        EXPECT_EQ(0, std::memcmp(a.target.commAddress, b.target.commAddress, 6));
        EXPECT_EQ(a.target.linkKind, b.target.linkKind);
        EXPECT_EQ(a.target.ipv4, b.target.ipv4);
        EXPECT_EQ(a.request.port, b.request.port);
        EXPECT_EQ(a.request.service, b.request.service);
        EXPECT_EQ(a.request.cls, b.request.cls);
        EXPECT_EQ(a.request.instance, b.request.instance);
        EXPECT_EQ(a.request.attribute, b.request.attribute);
        EXPECT_EQ(a.request.data, b.request.data);
    }
    EXPECT_GT(sent, 0u);
    EXPECT_TRUE(r.WaitFor(sent, 10000));
}

INSTANTIATE_TEST_SUITE_P(BothLinks, DispatcherTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

TEST(DispatcherLifeCycle, EthernetInitFailsWhenTheLibraryCannotStart) {
    CQuenlo::SetTransportFactory([] { return std::unique_ptr<wire::Transport>(); });
    g_CommDispatcher.m_nConnectionKind = 1;
    EXPECT_EQ(g_CommDispatcher.Init(nullptr, 0), 0);
    EXPECT_FALSE(g_CommDispatcher.IsOpen());
    EXPECT_FALSE(g_CommDispatcher.LastInitError().empty()) << "the reason is kept for the user";
    g_CommDispatcher.Close();  // harmless on a link that never opened
    g_CommDispatcher.m_nConnectionKind = 0;
    CQuenlo::SetTransportFactory({});
}

TEST(DispatcherLifeCycle, SerialPortIsReleasedAfterClose) {
    auto l = std::make_shared<test::WireLog>();
    vexlink::SetTransportFactory([l](const std::string&, std::uint32_t) {
        return std::make_unique<test::RecordingTransport>(l);
    });
    g_CommDispatcher.m_nConnectionKind = 0;
    ASSERT_EQ(g_CommDispatcher.Init("COM2:", 9600), 1);
    EXPECT_NE(vexlink::PortHandle(), 0);
    g_CommDispatcher.Close();
    EXPECT_EQ(vexlink::PortHandle(), 0);
    vexlink::SetTransportFactory({});
}
