// Every dispatcher operation, on both links, against the standard simulated
// node: each answer carries the fields its callers read at the offsets they
// read them (offsets from the start of the answer record). Operations of the
// serial library only produce nothing at all on Ethernet.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "comm/CommDispatcher.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "support/Receiver.h"
#include "support/RecordingTransport.h"
#include "vexlink/Vexlink.h"
#include "wire/Mapping.h"

using namespace kt;
using wire::Bytes;
using wire::Op;

namespace {

// Reads an answer record the way its callers do.
struct Rec {
    const Bytes& b;
    std::uint8_t U8(std::size_t o) const { return o < b.size() ? b[o] : 0; }
    std::uint16_t U16(std::size_t o) const { return o + 2 <= b.size() ? wire::GetU16(&b[o]) : 0; }
    std::uint32_t U32(std::size_t o) const { return o + 4 <= b.size() ? wire::GetU32(&b[o]) : 0; }
    // A zero-terminated text of at most n characters, trailing blanks removed.
    std::string Text(std::size_t o, std::size_t n = 64) const {
        std::string s;
        for (std::size_t i = o; i < b.size() && i < o + n && b[i]; ++i)
            s.push_back(static_cast<char>(b[i]));
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
};

constexpr std::uint8_t kStation = 1;
const std::uint8_t kRoutes[7][6] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0},
                                    {4, 1, 0}, {5, 1, 0}, {6, 1, 0}};
const std::uint8_t kNodeRoute[6] = {};
const std::uint8_t kAddr[6] = {kStation, 0, 0, 0, 1, 0};
constexpr std::uint8_t kAdapter = 5;

const std::uint8_t* route(int port) {
    return kRoutes[port];
}

// Standard list of a request to the device on `port`.
#define STD(port) w, 0, kStation, route(port), kNodeRoute, kAddr, 0

class CatalogueTest : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        std::string error;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        ASSERT_TRUE(node) << error;
        // Start the drive at 30.0 Hz and let it reach its speed, so that the
        // running values are not all zero.
        wire::Args start;
        start.bytes = {0x02, 0, 0, 0, 0x2C, 0x01, 0, 0};
        ASSERT_EQ(node->Handle(wire::Encode(Op::NetWriteControlProductCommand, 0, start)).status,
                  0);
        node->Tick(5.0);
        log = std::make_shared<test::WireLog>();
        auto n = node;
        auto l = log;
        auto make = [n, l] {
            return std::make_unique<test::RecordingTransport>(l, std::vector{n});
        };
        vexlink::SetTransportFactory([make](const std::string&, std::uint32_t) { return make(); });
        CQuenlo::SetTransportFactory([make] { return make(); });
        g_CommDispatcher.m_nConnectionKind = static_cast<std::uint8_t>(GetParam());
        if (ethernet()) {
            ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
            g_CommDispatcher.Disconnect();
            g_CommDispatcher.Connect(0, 0, node->Identity().ipv4, 0);
        } else {
            ASSERT_EQ(g_CommDispatcher.Init("COM1:", 19200), 1);
        }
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

    std::uint16_t parmNo(const std::string& name) const {
        const sim::Device* d = node->FindDevice(0);
        for (const sim::Parameter& p : d->parameters) {
            if (p.name == name)
                return p.number;
        }
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }
    // The payload of one request answered by the node itself.
    Bytes direct(Op op, std::uint8_t port, wire::Args a = {}) {
        const wire::Request r = wire::Encode(op, port, a);
        return wire::AnswerPayload(op, r, node->Handle(r));
    }

    struct Entry {
        const char* name;
        std::function<void(HWND w, std::uint16_t tag)> send;
        std::function<void(const Rec& r)> check;
        bool serialOnly = false;
    };

    // Sends each entry in turn and checks its answer.
    void runAll(const std::vector<Entry>& entries) {
        test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
        std::uint16_t tag = 0;
        for (const Entry& e : entries) {
            SCOPED_TRACE(e.name);
            ++tag;
            const std::size_t before = r.received.size();
            const std::size_t sent = log->Count();
            e.send(r.GetSafeHwnd(), tag);
            if (ethernet() && e.serialOnly) {
                platform::PumpUntil([] { return false; }, 20);
                EXPECT_EQ(r.received.size(), before) << "an answer came on Ethernet";
                EXPECT_EQ(log->Count(), sent) << "a request reached the node on Ethernet";
                EXPECT_EQ(CCommDispatcher::EthernetLibrary()->GetEngine()->Pending(), 0u);
                continue;
            }
            ASSERT_TRUE(r.WaitFor(before + 1, 5000)) << "no answer";
            const test::Received& got = r.received.back();
            EXPECT_EQ(got.tag, tag);
            if (got.message != WM_COMM_ANSWER) {
                const wire::ErrorBlock b = got.Block();
                ADD_FAILURE() << "failed: error class " << int(b.ErrorClass()) << " code "
                              << b.ErrorCode();
                continue;
            }
            e.check(Rec{got.bytes});
        }
    }

    std::shared_ptr<sim::Node> node;
    std::shared_ptr<test::WireLog> log;

  private:
    long m_live = 0;
};

}  // namespace

TEST_P(CatalogueTest, EveryOperationAnswersWhatItsCallersRead) {
    auto& D = g_CommDispatcher;
    const std::uint16_t accel1 = parmNo("Accel Time 1"), accel2 = parmNo("Accel Time 2");
    const std::uint16_t decel1 = parmNo("Decel Time 1"), decel2 = parmNo("Decel Time 2");
    const std::uint16_t motorType = parmNo("Motor Type"), temp = parmNo("Drive Temp");
    const std::uint16_t ref = parmNo("Comm Speed Ref");
    const sim::Device& product = *node->FindDevice(0);
    const sim::Parameter& refParm = product.parameters[ref - 1];
    const sim::Parameter& fbParm = product.parameters[0];
    const std::size_t meteringSize = product.files[0].groups[0].elements.size();
    const std::uint16_t status = 0x010F;  // ready, active, forward, rotating forward, alarm
    const Bytes name16 = {'P', 'a', 'c', 'k', 'i', 'n', 'g', ' ',
                          'L', 'i', 'n', 'e', ' ', '1', ' ', ' '};
    const Bytes command = {0x02, 0, 0, 0, 0x2C, 0x01, 0, 0};
    const Bytes ip9 = {9, 0, 0, 127}, mask16 = {0, 0, 255, 255}, gw1 = {1, 0, 0, 127};
    const Bytes ref300 = {0x2C, 0x01, 0, 0};
    const Bytes value250 = {0xFA, 0x00}, value200 = {0xC8, 0x00}, value1050 = {0x1A, 0x04};
    Bytes block(66, 0);
    block[0] = 2;
    const Bytes instanceName = {'N', 'i', 'g', 'h', 't', ' ', 'S', 'h',
                                'i', 'f', 't', ' ', ' ', ' ', ' ', ' '};

    const std::vector<Entry> entries = {
        // Descriptors and values (32-bit layout for a device of link kind 0).
        {"ReadParmFull", [&](HWND w, std::uint16_t t) { D.ReadParmFull(STD(0), t, accel1); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(4), product.parameters[accel1 - 1].flags);
             EXPECT_EQ(r.U32(8), 100u);
             EXPECT_EQ(r.U32(12), 1u);
             EXPECT_EQ(r.U32(16), 36000u);
             EXPECT_EQ(r.U32(20), 100u);
             EXPECT_EQ(r.Text(28, 4), "Secs");
             EXPECT_EQ(r.U16(32), 1);
             EXPECT_EQ(r.Text(44, 16), "Accel Time 1");
         }},
        {"ReadParmDescriptor",
         [&](HWND w, std::uint16_t t) { D.ReadParmDescriptor(STD(0), t, motorType); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(4) & 0x87, 0x82u);  // unsigned 8-bit with enumeration texts
             EXPECT_EQ(r.U32(16), 2u);
         }},
        {"ReadDiagnosticItem", [&](HWND w, std::uint16_t t) { D.ReadDiagnosticItem(STD(0), t, 1); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(8), 300u);  // the output frequency, 30.0 Hz
             EXPECT_EQ(r.Text(44, 16), "Output Freq");
         }},
        {"ReadDiagnosticItem adapter item 3",
         [&](HWND w, std::uint16_t t) { D.ReadDiagnosticItem(STD(kAdapter), t, 3); },
         // The present reference is the item's value (offset 8).
         [&](const Rec& r) { EXPECT_EQ(r.U32(8), 300u); }},
        {"ReadDiagnosticEnumOffset",
         [&](HWND w, std::uint16_t t) { D.ReadDiagnosticEnumOffset(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), product.diagEnumOffset); }},
        {"ReadParmValue", [&](HWND w, std::uint16_t t) { D.ReadParmValue(STD(0), t, temp); },
         [&](const Rec& r) { EXPECT_EQ(r.U32(4), 352u); }},
        {"ReadFGEParmInstance",
         [&](HWND w, std::uint16_t t) { D.ReadFGEParmInstance(STD(0), t, 1, 1, 3); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 3); }},
        {"ReadFeedbackParmFull",
         [&](HWND w, std::uint16_t t) { D.ReadFeedbackParmFull(STD(kAdapter), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(4), fbParm.flags);
             EXPECT_EQ(r.U32(8), 300u);
         }},
        {"ReadZRLMDFeedbackParmFull",
         [&](HWND w, std::uint16_t t) { D.ReadZRLMDFeedbackParmFull(STD(kAdapter), 0, t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 300); }},
        {"ReadCommonLogicStatus",
         [&](HWND w, std::uint16_t t) { D.ReadCommonLogicStatus(STD(kAdapter), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), status); }},
        {"ReadZRLSpecificStatus",
         [&](HWND w, std::uint16_t t) { D.ReadZRLSpecificStatus(STD(0), 0, t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), status); }},
        {"ReadFaultQueueEntry",
         [&](HWND w, std::uint16_t t) { D.ReadFaultQueueEntry(STD(0), t, 1); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), 21);
             EXPECT_EQ(r.Text(8, 16), "Overcurrent");
             // Time stamp 2003-07-05 12:34:56 (bytes 2-7 of the stamp) and
             // flags: stamped, real-time clock.
             const std::size_t stamp = ethernet() ? 24 : 32, flags = ethernet() ? 32 : 40;
             EXPECT_EQ(r.U8(stamp + 2), 56);
             EXPECT_EQ(r.U8(stamp + 4), 12);
             EXPECT_EQ(r.U8(stamp + 5), 7);
             EXPECT_EQ(r.U8(stamp + 6), 5);
             EXPECT_EQ(r.U8(stamp + 7), 31);
             EXPECT_EQ(r.U16(flags), 3);
         }},
        {"ReadFileText", [&](HWND w, std::uint16_t t) { D.ReadFileText(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Monitor"); }},
        {"ReadGroupText", [&](HWND w, std::uint16_t t) { D.ReadGroupText(STD(0), t, 1, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Metering"); }},
        {"ReadNumFaultQueueEntries",
         [&](HWND w, std::uint16_t t) { D.ReadNumFaultQueueEntries(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 8); }},
        {"ReadNumFiles", [&](HWND w, std::uint16_t t) { D.ReadNumFiles(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), product.files.size()); }},
        {"ReadNumGroups", [&](HWND w, std::uint16_t t) { D.ReadNumGroups(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 2); }},
        {"ReadComponentRevision",
         [&](HWND w, std::uint16_t t) { D.ReadComponentRevision(STD(0), t, 1); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 4);
             EXPECT_EQ(r.U8(5), 1);
         }},
        {"ReadComponentHdwChgNum",
         [&](HWND w, std::uint16_t t) { D.ReadComponentHdwChgNum(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 2); }},
        {"ReadNumFlashObjs", [&](HWND w, std::uint16_t t) { D.ReadNumFlashObjs(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 2); }},
        {"ReadFirstFlashObj", [&](HWND w, std::uint16_t t) { D.ReadFirstFlashObj(STD(0), t, 2); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 3); }},
        {"ReadFlashObjRev", [&](HWND w, std::uint16_t t) { D.ReadFlashObjRev(STD(0), t, 3); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 2);
             EXPECT_EQ(r.U8(5), 3);
         }},
        {"ReadFlashObjName", [&](HWND w, std::uint16_t t) { D.ReadFlashObjName(STD(0), t, 3); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Power Firmware"); }},
        {"ReadFlashObjCSum", [&](HWND w, std::uint16_t t) { D.ReadFlashObjCSum(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 0x3A5C); }},
        {"ReadFlashObjBuildNum",
         [&](HWND w, std::uint16_t t) { D.ReadFlashObjBuildNum(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 17); }},
        {"ReadRefFbkInfo", [&](HWND w, std::uint16_t t) { D.ReadRefFbkInfo(STD(0), t); },
         [&](const Rec& r) {
             // Reference half from 4, feedback half from 32.
             EXPECT_EQ(r.U32(4), refParm.flags);
             EXPECT_EQ(r.U32(8), 300u);
             EXPECT_EQ(r.U32(12), 600u);
             EXPECT_EQ(r.U32(16), 0u);
             EXPECT_EQ(r.U16(20), 1);
             EXPECT_EQ(r.Text(28, 4), "Hz");
             EXPECT_EQ(r.U32(32), fbParm.flags);
             EXPECT_EQ(r.U32(36), 6000u);
             EXPECT_EQ(r.U16(44), 1);
             EXPECT_EQ(r.Text(52, 4), "Hz");
             if (ethernet()) {
                 const auto d = wire::Decode(log->At(log->Count() - 1).request);
                 ASSERT_TRUE(d);
                 EXPECT_EQ(d->op, Op::NetReadRefFbkInfo);
             }
         }},
        {"ReadASASerial", [&](HWND w, std::uint16_t t) { D.ReadASASerial(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U32(4), 439041101u); }},
        {"ReadComponentName", [&](HWND w, std::uint16_t t) { D.ReadComponentName(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Main Control"); }},
        {"ReadNumElements", [&](HWND w, std::uint16_t t) { D.ReadNumElements(STD(0), t, 1, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), meteringSize); }},
        {"ReadNumComponents", [&](HWND w, std::uint16_t t) { D.ReadNumComponents(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 3); }},
        {"ReadNumParms", [&](HWND w, std::uint16_t t) { D.ReadNumParms(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), product.parameters.size()); }},
        {"ReadNumDiagnosticParms",
         [&](HWND w, std::uint16_t t) { D.ReadNumDiagnosticParms(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), product.diagnostics.size()); }},
        {"ReadProductConfigCode",
         [&](HWND w, std::uint16_t t) { D.ReadProductConfigCode(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 2); }},
        {"ReadProductConfigText",
         [&](HWND w, std::uint16_t t) { D.ReadProductConfigText(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "480V 14.0A"); }},
        {"ReadProductCustomCode",
         [&](HWND w, std::uint16_t t) { D.ReadProductCustomCode(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 17); }},
        {"ReadProductCustomRev",
         [&](HWND w, std::uint16_t t) { D.ReadProductCustomRev(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 105); }},
        {"ReadProductCustomText",
         [&](HWND w, std::uint16_t t) { D.ReadProductCustomText(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Standard"); }},
        {"ReadProductVendorCode",
         [&](HWND w, std::uint16_t t) { D.ReadProductVendorCode(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 1); }},
        {"ReadProductFamilyCode",
         [&](HWND w, std::uint16_t t) { D.ReadProductFamilyCode(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 23); }},
        {"ReadProductFamilyText",
         [&](HWND w, std::uint16_t t) { D.ReadProductFamilyText(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "KT 700 Drive"); }},
        {"ReadProductSeriesNumber",
         [&](HWND w, std::uint16_t t) { D.ReadProductSeriesNumber(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 2); }},
        {"ReadProductStatusText",
         [&](HWND w, std::uint16_t t) { D.ReadProductStatusText(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "At Speed"); }},
        {"ReadMicroFirmwareVersion",
         [&](HWND w, std::uint16_t t) { D.ReadMicroFirmwareVersion(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 401); }, true},
        {"ReadProductRevision", [&](HWND w, std::uint16_t t) { D.ReadProductRevision(STD(0), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 4);
             EXPECT_EQ(r.U8(5), 1);
         }},
        {"ReadProductOptions", [&](HWND w, std::uint16_t t) { D.ReadProductOptions(STD(0), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(4), static_cast<std::uint32_t>(product.options));
             EXPECT_EQ(r.U32(8), static_cast<std::uint32_t>(product.options >> 32));
         }},
        {"ReadParmLink", [&](HWND w, std::uint16_t t) { D.ReadParmLink(STD(0), t, accel2); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), accel1); }},
        {"ReadParmEnum", [&](HWND w, std::uint16_t t) { D.ReadParmEnum(STD(0), t, motorType, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "Reluctance"); }},
        {"WriteParmLink",
         [&](HWND w, std::uint16_t t) { D.WriteParmLink(STD(0), t, decel2, decel1); },
         [&](const Rec&) {
             const wire::Args a{decel2, 0, 0, 0, {}};
             EXPECT_EQ(wire::GetU16(direct(Op::NetReadParmLink, 0, a).data()), decel1);
         }},
        {"ClearAllLinks", [&](HWND w, std::uint16_t t) { D.ClearAllLinks(STD(0), t); },
         [&](const Rec&) {
             const wire::Args a{accel2, 0, 0, 0, {}};
             EXPECT_EQ(wire::GetU16(direct(Op::NetReadParmLink, 0, a).data()), 0);
         }},
        {"ReadAdapterPeers", [&](HWND w, std::uint16_t t) { D.ReadAdapterPeers(STD(0), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), kAdapter);
             EXPECT_EQ(r.U16(6), (1 << 1) | (1 << 4) | (1 << 5));
         }},
        {"ReadAdapterPortNum", [&](HWND w, std::uint16_t t) { D.ReadAdapterPortNum(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), kAdapter); }, true},
        {"ReadAdapterNodeName",
         [&](HWND w, std::uint16_t t) { D.ReadAdapterNodeName(STD(kAdapter), t); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4, 16), "Line 3 Mixer"); }},
        {"ReadFGEParmFull", [&](HWND w, std::uint16_t t) { D.ReadFGEParmFull(STD(0), t, 1, 1, 3); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(12), 3);  // the element's parameter number
             EXPECT_EQ(r.Text(24, 16), "Output Current");
         },
         true},
        {"WriteParmValue",
         [&](HWND w, std::uint16_t t) { D.WriteParmValue(STD(0), t, accel1, 2, value250.data()); },
         [&](const Rec&) { EXPECT_EQ(node->ParameterValue(0, accel1), 250u); }},
        {"WriteDiagnosticParmValue",
         [&](HWND w, std::uint16_t t) {
             D.WriteDiagnosticParmValue(STD(0), t, 11, 2, value1050.data());
         },
         [&](const Rec&) {
             const wire::Args a{11, 0, 0, 0, {}};
             EXPECT_EQ(wire::GetU32(direct(Op::NetReadDiagnosticItem, 0, a).data() + 4), 1050u);
         }},
        {"ReadNumMicros", [&](HWND w, std::uint16_t t) { D.ReadNumMicros(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 1); }, true},
        {"ReadMicroLanguageVersion",
         [&](HWND w, std::uint16_t t) { D.ReadMicroLanguageVersion(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 0); }, true},
        {"ReadMicroText", [&](HWND w, std::uint16_t t) { D.ReadMicroText(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "KT 700 Drive"); }, true},
        {"ReadAnalogOutParmNum",
         [&](HWND w, std::uint16_t t) { D.ReadAnalogOutParmNum(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 1); }, true},
        {"ReadCommonLogicStatusParmNum",
         [&](HWND w, std::uint16_t t) { D.ReadCommonLogicStatusParmNum(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), parmNo("Drive Status 1")); }, true},
        {"ReadNumWarningQueueEntries",
         [&](HWND w, std::uint16_t t) { D.ReadNumWarningQueueEntries(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 3); }},
        {"ReadWarningQueueEntry",
         [&](HWND w, std::uint16_t t) { D.ReadWarningQueueEntry(STD(0), t, 1); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), 32);
             EXPECT_EQ(r.Text(8, 16), "Power Loss");
         }},
        {"ReadFaultTripIndex", [&](HWND w, std::uint16_t t) { D.ReadFaultTripIndex(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 1); }, true},
        {"ReadAdapterIOStatusWord",
         [&](HWND w, std::uint16_t t) { D.ReadAdapterIOStatusWord(STD(kAdapter), t, 10); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), status); }, true},
        {"ReadPeriphNetworkInstances",
         [&](HWND w, std::uint16_t t) { D.ReadPeriphNetworkInstances(STD(kAdapter), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 1); }},
        {"ReadProductLanguageCode",
         [&](HWND w, std::uint16_t t) { D.ReadProductLanguageCode(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 0); }},
        {"ReadWPLLanguageSupportList",
         [&](HWND w, std::uint16_t t) { D.ReadWPLLanguageSupportList(STD(0), t); },
         [&](const Rec& r) {
             ASSERT_EQ(r.U8(4), 6);
             EXPECT_EQ(r.U8(5), 0);
             EXPECT_EQ(r.U8(10), 6);
         }},
        {"ReadWrtProtPassword", [&](HWND w, std::uint16_t t) { D.ReadWrtProtPassword(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 0); }},
        {"ReadControlStatus", [&](HWND w, std::uint16_t t) { D.ReadControlStatus(STD(0), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), status);
             EXPECT_EQ(r.U16(8), 300);  // a 16-bit feedback: the u16 at 8
         }},
        {"ReadZRLMDControlStatus",
         [&](HWND w, std::uint16_t t) { D.ReadZRLMDControlStatus(STD(kAdapter), 0, t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), status);
             EXPECT_EQ(r.U16(8), 300);
         }},
        {"ReadProductFamilyCodeList",
         [&](HWND w, std::uint16_t t) { D.ReadProductFamilyCodeList(STD(0), t); },
         [&](const Rec& r) {
             ASSERT_EQ(r.U8(4), 2);
             EXPECT_EQ(r.U8(5), 23);
             EXPECT_EQ(r.U8(6), 24);
         }},
        {"ReadFastDownLoadSupport",
         [&](HWND w, std::uint16_t t) { D.ReadFastDownLoadSupport(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U32(4), 3u); }},
        {"ReadConfigObjectNumberOfBlocks",
         [&](HWND w, std::uint16_t t) { D.ReadConfigObjectNumberOfBlocks(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_GE(r.U16(4), 3); }},
        {"ReadConfigObjectInstanceBlock",
         [&](HWND w, std::uint16_t t) { D.ReadConfigObjectInstanceBlock(STD(0), t, 1, 0); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U16(4), 0);  // block number
             EXPECT_GE(r.U16(6), 3);  // block count
             EXPECT_EQ(r.U16(8), 1);  // brand
             EXPECT_EQ(r.U8(10), 23);
             EXPECT_EQ(r.Text(38, 16), "Active Config");
         }},
        {"ReadErrorCountAttribute",
         [&](HWND w, std::uint16_t t) { D.ReadErrorCountAttribute(STD(0), t, 1); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 0); }},
        {"ReadNumberOfInstances",
         [&](HWND w, std::uint16_t t) { D.ReadNumberOfInstances(STD(0), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U16(4), 3); }},
        {"ReadInstanceName", [&](HWND w, std::uint16_t t) { D.ReadInstanceName(STD(0), t, 2); },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "User Set 1"); }},
        {"ReadInstanceDescriptor",
         [&](HWND w, std::uint16_t t) { D.ReadInstanceDescriptor(STD(0), t, 2); },
         [&](const Rec& r) { EXPECT_EQ(r.U32(4), 1u); }},
        {"ReadNetworkNodeAddress",
         [&](HWND w, std::uint16_t t) { D.ReadNetworkNodeAddress(STD(kAdapter), t); },
         // 127.0.0.1, last octet first.
         [&](const Rec& r) { EXPECT_EQ(r.U32(4), 0x7F000001u); }},
        {"ReadNetworkMaskAddress",
         [&](HWND w, std::uint16_t t) { D.ReadNetworkMaskAddress(STD(kAdapter), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 0);
             EXPECT_EQ(r.U8(7), 255);
         }},
        {"ReadNetworkGatewayAddress",
         [&](HWND w, std::uint16_t t) { D.ReadNetworkGatewayAddress(STD(kAdapter), t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 254);
             EXPECT_EQ(r.U8(7), 127);
         }},
        {"ReadBootP", [&](HWND w, std::uint16_t t) { D.ReadBootP(STD(kAdapter), t); },
         [&](const Rec& r) { EXPECT_EQ(r.U8(4), 0); }},
        {"ReadFileDescriptor", [&](HWND w, std::uint16_t t) { D.ReadFileDescriptor(STD(0), t, 8); },
         [&](const Rec& r) { EXPECT_TRUE(r.U8(4) & 0x08) << "file 8 is hidden"; }},
        {"ReadGroupDescriptor",
         [&](HWND w, std::uint16_t t) { D.ReadGroupDescriptor(STD(0), t, 5, 8); },
         [&](const Rec& r) { EXPECT_TRUE(r.U8(4) & 0x08) << "group 5/8 is hidden"; }},
        {"ReadInstanceRefFbkInfo",
         [&](HWND w, std::uint16_t t) { D.ReadInstanceRefFbkInfo(STD(0), kAdapter, t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(8), 300u);
             EXPECT_EQ(r.U32(32), fbParm.flags);
         }},
        {"ReadPeriphNetworkText",
         [&](HWND w, std::uint16_t t) {
             D.ReadPeriphNetworkText(w, 0, kStation, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [&](const Rec& r) { EXPECT_EQ(r.Text(4), "EtherNet/IP"); }, true},
        {"RequestRemoteID",
         [&](HWND w, std::uint16_t t) { D.RequestRemoteID(w, 0, kStation, route(0), kAddr, t); },
         [&](const Rec& r) {
             EXPECT_EQ(r.U8(4), 143);
             EXPECT_EQ(r.Text(6, 16), "Line 3 Mixer");
             EXPECT_EQ(r.Text(23, 16), "Ethernet Adapter");
             EXPECT_EQ(r.U8(40), 1);
             EXPECT_EQ(r.U8(41), 0);
             EXPECT_EQ(r.U8(42), 32);
         }},
        {"SendCIPMsg",
         [&](HWND w, std::uint16_t t) {
             // Get_Attribute_Single of the Identity object's vendor.
             D.SendCIPMsg(w, 0, 0, kStation, t, 0x01, 0x0E, 1, 1, 0, nullptr);
         },
         [&](const Rec& r) {
             EXPECT_EQ(r.U32(8), 8u);  // two data bytes + 6
             EXPECT_EQ(r.U8(16), 0);
             EXPECT_EQ(r.U8(17), 0);
             EXPECT_EQ(r.U16(18), 1);
         }},

        // Writes, last: they change what the reads above look at.
        {"WriteFileDataValue",
         [&](HWND w, std::uint16_t t) {
             D.WriteFileDataValue(STD(0), t, decel1, 2, value200.data(), 3, 9);
         },
         [&](const Rec&) { EXPECT_EQ(node->ParameterValue(0, decel1), 200u); }},
        {"WriteBlockData",
         [&](HWND w, std::uint16_t t) { D.WriteBlockData(STD(0), t, 2, block.data()); },
         [&](const Rec&) {}},
        {"WriteInstanceName",
         [&](HWND w, std::uint16_t t) { D.WriteInstanceName(STD(0), t, 3, instanceName.data()); },
         [&](const Rec&) {
             const wire::Args a{3, 0, 0, 0, {}};
             EXPECT_EQ(Rec{direct(Op::WPLReadInstanceName, 0, a)}.Text(0), "Night Shift");
         }},
        {"WriteNetworkNodeAddress",
         [&](HWND w, std::uint16_t t) { D.WriteNetworkNodeAddress(STD(kAdapter), t, ip9.data()); },
         [&](const Rec&) { EXPECT_EQ(direct(Op::NetReadNetworkNodeAddress, kAdapter), ip9); }},
        {"WriteNetworkMaskAddress",
         [&](HWND w, std::uint16_t t) {
             D.WriteNetworkMaskAddress(STD(kAdapter), t, mask16.data());
         },
         [&](const Rec&) { EXPECT_EQ(direct(Op::NetReadNetworkMaskAddress, kAdapter), mask16); }},
        {"WriteNetworkGatewayAddress",
         [&](HWND w, std::uint16_t t) {
             D.WriteNetworkGatewayAddress(STD(kAdapter), t, gw1.data());
         },
         [&](const Rec&) { EXPECT_EQ(direct(Op::NetReadNetworkGatewayAddress, kAdapter), gw1); }},
        {"WriteBootP", [&](HWND w, std::uint16_t t) { D.WriteBootP(STD(kAdapter), t, 1); },
         [&](const Rec&) { EXPECT_EQ(direct(Op::NetReadBootP, kAdapter), Bytes{1}); }},
        {"WriteAdapterNodeName",
         [&](HWND w, std::uint16_t t) { D.WriteAdapterNodeName(STD(kAdapter), t, name16.data()); },
         [&](const Rec&) { EXPECT_EQ(node->Identity().name, "Packing Line 1  "); }},
        {"WriteWPLLanguageCode",
         [&](HWND w, std::uint16_t t) { D.WriteWPLLanguageCode(STD(0), t, 2); },
         [&](const Rec&) { EXPECT_EQ(direct(Op::NetReadProductLanguageCode, 0), Bytes{2}); }},
        {"WriteEEPROMCommand", [&](HWND w, std::uint16_t t) { D.WriteEEPROMCommand(STD(0), t, 1); },
         [&](const Rec&) {}},
        {"WriteControlProductCommand",
         [&](HWND w, std::uint16_t t) { D.WriteControlProductCommand(STD(0), t, command.data()); },
         [&](const Rec&) { EXPECT_TRUE(node->State().running); }},
        {"WriteControlProductReference",
         [&](HWND w, std::uint16_t t) { D.WriteControlProductReference(STD(0), t, ref300.data()); },
         [&](const Rec&) { EXPECT_EQ(node->ParameterValue(0, ref), 300u); }, true},
        {"WritePCCCFile42", [&](HWND w, std::uint16_t t) { D.WritePCCCFile42(STD(0), t, 3, 5); },
         [&](const Rec&) { EXPECT_TRUE(node->State().hostControl); }},
        {"WriteWarningCommand",
         [&](HWND w, std::uint16_t t) { D.WriteWarningCommand(STD(0), t, 1); },
         [&](const Rec&) { EXPECT_FALSE(node->State().alarm); }},
        {"WriteFaultCommand", [&](HWND w, std::uint16_t t) { D.WriteFaultCommand(STD(0), t, 2); },
         [&](const Rec&) {
             EXPECT_EQ(direct(Op::NetReadNumFaultQueueEntries, 0), (Bytes{0, 0}));
         }},
    };

    // Every operation of the catalogue and the five of their own lists is in
    // the table (and the adapter's diagnostic item 3 once more).
    std::size_t catalogue = 5;
#define KT_COUNT(...) ++catalogue;
#define KT_OP_N(op, ser, enet) KT_COUNT()
#define KT_OP_N_E(op, ser, enet, fixed) KT_COUNT()
#define KT_OP_N_S(op, ser) KT_COUNT()
#define KT_OP_B(op, ser, enet) KT_COUNT()
#define KT_OP_B_S(op, ser) KT_COUNT()
#define KT_OP_BB(op, ser, enet) KT_COUNT()
#define KT_OP_BBB(op, ser, enet) KT_COUNT()
#define KT_OP_BBB_S(op, ser) KT_COUNT()
#define KT_OP_W(op, ser, enet) KT_COUNT()
#define KT_OP_W_E(op, ser, enet, fixed) KT_COUNT()
#define KT_OP_WW(op, ser, enet) KT_COUNT()
#define KT_OP_WS(op, ser, enet) KT_COUNT()
#define KT_OP_WP(op, ser, enet, len) KT_COUNT()
#define KT_OP_P(op, ser, enet, len) KT_COUNT()
#define KT_OP_P_E(op, ser, enet, len, fixed) KT_COUNT()
#define KT_OP_P_S(op, ser, len) KT_COUNT()
#define KT_OP_PRE_B(op, ser, enet) KT_COUNT()
#include "wire/Catalogue.def"
#undef KT_COUNT
    EXPECT_EQ(entries.size(), catalogue + 1);

    runAll(entries);
}

TEST_P(CatalogueTest, FaultAndAlarmEntriesDifferOnlyInTheQueue) {
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    const HWND w = r.GetSafeHwnd();
    g_CommDispatcher.ReadFaultQueueEntry(STD(0), 1, 2);
    g_CommDispatcher.ReadWarningQueueEntry(STD(0), 2, 2);
    ASSERT_TRUE(r.WaitFor(2));
    ASSERT_EQ(log->Count(), 2u);
    const wire::Request fault = log->At(0).request, alarm = log->At(1).request;
    EXPECT_EQ(fault.service, alarm.service);
    EXPECT_EQ(fault.cls, alarm.cls);
    EXPECT_EQ(fault.attribute, alarm.attribute);
    EXPECT_EQ(fault.data, alarm.data);
    EXPECT_EQ(fault.instance, wire::kFaultQueueInstance);
    EXPECT_EQ(alarm.instance, wire::kAlarmQueueInstance);
    EXPECT_EQ(Rec{r.received[0].bytes}.Text(8, 16), "Undervoltage");
    EXPECT_EQ(Rec{r.received[1].bytes}.Text(8, 16), "Precharge");
}

TEST_P(CatalogueTest, AFailedWriteCarriesTheDevicesError) {
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    const HWND w = r.GetSafeHwnd();
    const Bytes tooLong = {0x00, 0xF0};  // 6144.0 s, above the maximum
    g_CommDispatcher.WriteParmValue(STD(0), 76, parmNo("Accel Time 1"), 2, tooLong.data());
    ASSERT_TRUE(r.WaitFor(1));
    ASSERT_EQ(r.received[0].message, WM_COMM_FAILURE);
    const wire::ErrorBlock b = r.received[0].Block();
    EXPECT_EQ(b.ErrorClass(), wire::kErrObject);
    EXPECT_EQ(b.ErrorCode(), 6);  // "Data is out of range"
    EXPECT_EQ(r.received[0].bytes[8], 6);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, CatalogueTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

// The serial library's own functions, and a node on the older bus behind the
// local serial converter.
class SerialDirectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_live = wire::LiveRecordCount();
        std::string error;
        tam = sim::Node::LoadFile(sim::TamlinkDevicePath(), &error);
        ASSERT_TRUE(tam) << error;
        wpl = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        ASSERT_TRUE(wpl) << error;
        adapter = sim::Node::LoadJson(R"({
          "node": {"station": 9, "interfaceCode": 127, "name": "Conveyor", "interfacePort": 3},
          "devices": [
            {"port": 0, "tamlink": true, "parameters": [{"name": "Speed"}]},
            {"port": 3, "tamlink": true, "family": 0, "config": 5, "familyText": "Remote I/O",
             "micros": [{"firmware": 305}],
             "parameters": [
               {"name": "Rack Size", "type": "u8", "enum": ["1/4", "1/2", "3/4", "Full"],
                "writable": true},
               {"name": "Fault Limit", "type": "u16", "max": 100, "value": 10, "writable": true}]}]})",
                                      &error);
        ASSERT_TRUE(adapter) << error;
        auto a = tam, b = wpl, c = adapter;
        vexlink::SetTransportFactory([a, b, c](const std::string&, std::uint32_t) {
            auto t = std::make_unique<sim::InProcessTransport>();
            t->AddNode(a);
            t->AddNode(b);
            t->AddNode(c);
            return t;
        });
        g_CommDispatcher.m_nConnectionKind = 0;
        ASSERT_EQ(g_CommDispatcher.Init("COM1:", 19200), 1);
    }
    void TearDown() override {
        g_CommDispatcher.Close();
        vexlink::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        EXPECT_EQ(wire::LiveRecordCount(), m_live) << "a record was not given back";
    }
    std::shared_ptr<sim::Node> tam, wpl, adapter;

  private:
    long m_live = 0;
};

TEST_F(SerialDirectTest, AnswersAsTheirCallersReadThem) {
    struct Entry {
        const char* name;
        std::function<void(HWND, std::uint16_t)> send;
        std::function<void(const Rec&)> check;
    };
    const std::uint8_t tamAddr[6] = {2, 0, 0, 0, 1, 0};
    const std::uint8_t tamRoute[6] = {0, 1, 0};
    const std::vector<Entry> entries = {
        {"Who of the tamlink node", [](HWND w, std::uint16_t t) { vexlink::Who(w, 0, 2, t); },
         [](const Rec& r) {
             EXPECT_EQ(r.U8(4), 2);    // node address
             EXPECT_EQ(r.U8(5), 127);  // interface code
             EXPECT_EQ(r.U8(7), 0);    // family: the converter
             EXPECT_EQ(r.U8(8), 0);
             EXPECT_EQ(r.U8(9), 1);
             EXPECT_EQ(r.Text(10, 16), "Pump Station 2");
             EXPECT_EQ(r.Text(27, 16), "Serial Converter");
         }},
        {"Who of the newer node", [](HWND w, std::uint16_t t) { vexlink::Who(w, 0, 1, t); },
         [](const Rec& r) {
             EXPECT_EQ(r.U8(4), 1);
             EXPECT_EQ(r.U8(5), 143);
         }},
        {"ReadAdapterPortParmValue",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterPortParmValue(w, 0, 2, t, 6); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 107); }},
        {"WriteAdapterPortParmValue",
         [](HWND w, std::uint16_t t) { vexlink::WriteAdapterPortParmValue(w, 0, 2, t, 1, 7); },
         [this](const Rec&) { EXPECT_EQ(tam->ParameterValue(100, 1), 7u); }},
        {"ReadTamlinkStatus",
         [](HWND w, std::uint16_t t) { vexlink::ReadTamlinkStatus(w, 0, 2, t); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 0); }},
        {"ReadParmFull, 16-bit layout",
         [&](HWND w, std::uint16_t t) {
             g_CommDispatcher.ReadParmFull(w, 0, 2, tamRoute, kNodeRoute, tamAddr, 2, t, 1);
         },
         [](const Rec& r) {
             EXPECT_EQ(r.U16(12), 1);
             EXPECT_EQ(r.Text(24, 16), "Output Freq");
             EXPECT_EQ(r.Text(41, 4), "Hz");
         }},
        {"ReadParmValue, u16",
         [&](HWND w, std::uint16_t t) {
             g_CommDispatcher.ReadParmValue(w, 0, 2, tamRoute, kNodeRoute, tamAddr, 2, t, 7);
         },
         [](const Rec& r) {
             EXPECT_EQ(r.U16(4), 41);
             EXPECT_EQ(r.U16(6), 0);
         }},
        {"ReadFaultQueueEntry, older-bus layout",
         [&](HWND w, std::uint16_t t) {
             g_CommDispatcher.ReadFaultQueueEntry(w, 1, 2, tamRoute, kNodeRoute, tamAddr, 2, t, 2);
         },
         [](const Rec& r) {
             EXPECT_EQ(r.Text(12), "Motor Overload");
             EXPECT_EQ(r.U16(30), 41);
         }},
        {"ReadMicroFirmwareVersion (dispatcher)",
         [&](HWND w, std::uint16_t t) {
             g_CommDispatcher.ReadMicroFirmwareVersion(w, 0, 2, tamRoute, kNodeRoute, tamAddr, 2, t,
                                                       2);
         },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 120); }},
        {"ReadCommonLogicStatusParmNum",
         [&](HWND w, std::uint16_t t) {
             g_CommDispatcher.ReadCommonLogicStatusParmNum(w, 0, 2, tamRoute, kNodeRoute, tamAddr,
                                                           2, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 5); }},
        {"ReadAdapterNumMicros",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterNumMicros(w, 0, 9, t); },
         [](const Rec& r) { EXPECT_EQ(r.U8(4), 1); }},
        {"ReadAdapterMicroFRN",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterMicroFRN(w, 0, 9, t, 1); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 305); }},
        {"ReadMicroFirmwareVersion (adapter)",
         [](HWND w, std::uint16_t t) { vexlink::ReadMicroFirmwareVersion(w, 0, 9, t, 1); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 305); }},
        {"ReadAdapterPortNum",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterPortNum(w, 0, 9, t); },
         [](const Rec& r) { EXPECT_EQ(r.U8(4), 3); }},
        {"ReadAdapterNumParms",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterNumParms(w, 0, 9, t); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 2); }},
        {"ReadAdapterParmFull",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterParmFull(w, 0, 9, t, 1); },
         [](const Rec& r) {
             EXPECT_EQ(r.U16(8) & 0x87, 0x82);  // the 16-bit layout's flag word
             EXPECT_EQ(r.U16(16), 3);           // maximum
             EXPECT_EQ(r.Text(24, 16), "Rack Size");
         }},
        {"WriteAdapterParmValue",
         [](HWND w, std::uint16_t t) { vexlink::WriteAdapterParmValue(w, 0, 9, t, 2, 55); },
         [this](const Rec&) { EXPECT_EQ(adapter->ParameterValue(3, 2), 55u); }},
        {"ReadAdapterParmValue",
         [](HWND w, std::uint16_t t) { vexlink::ReadAdapterParmValue(w, 0, 9, t, 2); },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 55); }},
        {"WPLReadPeriphNetworkInstances",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkInstances(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 1); }},
        {"WPLReadPeriphNetworkAddrSize",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkAddrSize(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U8(4), 4); }},
        {"WPLReadPeriphNetworkMax",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkMax(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U32(4), 0xFFFFFFFFu); }},
        {"WPLReadPeriphNetworkDescriptor",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkDescriptor(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U16(4), 0x0401); }},
        {"WPLReadPeriphNetworkAddress",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkAddress(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U32(4), 0x7F000001u); }},
        {"WPLReadPeriphNetworkMin",
         [](HWND w, std::uint16_t t) {
             vexlink::WPLReadPeriphNetworkMin(w, 0, 1, kAdapter, 0, 1, 0, 1, 1, t);
         },
         [](const Rec& r) { EXPECT_EQ(r.U32(4), 0u); }},
        {"WPLReadParmDescriptor",
         [](HWND w, std::uint16_t t) { vexlink::WPLReadParmDescriptor(w, 0, 1, 0, t, 1); },
         [](const Rec& r) { EXPECT_EQ(r.U32(4) & 0x7, 3u); }},
    };
    test::Receiver r([](std::uint8_t* rec) { g_CommDispatcher.DeleteResponse(rec); });
    std::uint16_t tag = 0;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const std::size_t before = r.received.size();
        e.send(r.GetSafeHwnd(), ++tag);
        ASSERT_TRUE(r.WaitFor(before + 1)) << "no answer";
        const test::Received& got = r.received.back();
        EXPECT_EQ(got.tag, tag);
        if (got.message != WM_COMM_ANSWER) {
            ADD_FAILURE() << "failed: error class " << int(got.Block().ErrorClass()) << " code "
                          << got.Block().ErrorCode();
            continue;
        }
        e.check(Rec{got.bytes});
    }
}
