// Every failed step of the exploration takes its own path: go on with a
// default, skip a device, or end (with 1 after a message, with 2 after the
// Communication Error dialog or a message). One case per step, each driven
// by a fault switched on in the simulated node.
#include <algorithm>

#include "discovery/ExploreFixture.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

enum class Sim { Standard, StandardEthernet, Tamlink };

struct FailureCase {
    const char* name;
    Sim sim;
    Op op;
    int port;               // -1: any port
    std::uint16_t ext = 4;  // the device's error code (4: instance not supported)
    int result = IDOK;
    std::uint8_t failed = 0;
    std::vector<std::uint32_t> messages = {};  // message boxes by string id
    // Communication Error dialogs: {message, operation, port}.
    std::vector<std::array<std::uint32_t, 3>> commErrors = {};
    std::function<void(CArvntDoc&, std::uint8_t node, const std::vector<Op>&)> check = {};
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

bool Has(const std::vector<Op>& ops, Op op) {
    return std::find(ops.begin(), ops.end(), op) != ops.end();
}

void NoPeripherals(CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
    for (std::uint8_t p = 1; p <= 6; ++p)
        EXPECT_FALSE(doc.GetPeripheralDevice(n, p)) << "port " << int(p);
}

auto OnlyPorts(std::vector<int> present) {
    return [present](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
        for (int p : {1, 4, 5}) {
            const bool expected = std::count(present.begin(), present.end(), p) > 0;
            EXPECT_EQ(doc.GetPeripheralDevice(n, static_cast<std::uint8_t>(p)) != nullptr, expected)
                << "port " << p;
        }
    };
}

void Explored(CArvntDoc& doc, std::uint8_t n) {
    ASSERT_TRUE(doc.m_pTreeView->FindNodeItem(n));
    EXPECT_EQ(doc.m_pTreeView->FindNodeItem(n)->m_bExplored, 1u);
}

const FailureCase kCases[] = {
    {"IdentitySerial",
     Sim::Standard,
     Op::Who,
     -1,
     4,
     IDOK,
     1,
     {40130},
     {},
     [](CArvntDoc& doc, std::uint8_t, const std::vector<Op>& ops) {
         EXPECT_EQ(ops.size(), 1u);
         EXPECT_FALSE(doc.m_pTreeView->FindNodeItem(1));
     }},
    {"IdentityEthernet",
     Sim::StandardEthernet,
     Op::WPLRequestRemoteID,
     -1,
     4,
     IDOK,
     1,
     {0},
     {},
     [](CArvntDoc& doc, std::uint8_t, const std::vector<Op>&) {
         EXPECT_FALSE(doc.m_pTreeView->FindNodeItem(0));
     }},
    {"VendorCode",
     Sim::Standard,
     Op::NetReadProductVendorCode,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         ASSERT_TRUE(doc.GetProductDevice(n));
         EXPECT_EQ(doc.GetProductDevice(n)->m_nBrand, 1);
         Explored(doc, n);
     }},
    {"FamilyText",
     Sim::Standard,
     Op::NetReadProductFamilyText,
     0,
     4,
     IDCANCEL,
     1,
     {},
     {{40131, 40097, 0}},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_FALSE(doc.GetProductDevice(n));
     }},
    {"FamilyCode",
     Sim::Standard,
     Op::NetReadProductFamilyCode,
     0,
     4,
     IDCANCEL,
     1,
     {},
     {{40132, 40098, 0}}},
    {"ConfigText",
     Sim::Standard,
     Op::NetReadProductConfigText,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         ASSERT_TRUE(doc.GetProductDevice(n));
         EXPECT_EQ(doc.GetProductDevice(n)->m_nConfig, 0);
         EXPECT_TRUE(doc.GetProductDevice(n)->m_strConfigText.empty());
         EXPECT_FALSE(Has(ops, Op::NetReadProductLanguageCode));
         Explored(doc, n);
     }},
    {"ConfigCode",
     Sim::Standard,
     Op::NetReadProductConfigCode,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         EXPECT_EQ(doc.GetProductDevice(n)->m_nConfig, 0);
         EXPECT_FALSE(Has(ops, Op::NetReadProductLanguageCode));
     }},
    {"Language",
     Sim::Standard,
     Op::NetReadProductLanguageCode,
     0,
     4,
     IDCANCEL,
     1,
     {},
     {{207, 142, 0}}},
    {"Series", Sim::Standard, Op::NetReadProductSeriesNumber, 0, 4, IDCANCEL, 1, {40133}, {}},
    {"Options", Sim::Standard, Op::NetReadProductOptions, 0, 4, IDCANCEL, 1, {}, {{207, 142, 0}}},
    {"Revision",
     Sim::Standard,
     Op::NetReadProductRevision,
     0,
     4,
     IDCANCEL,
     1,
     {},
     {{237, 40102, 0}}},
    {"LinksNotSupported",
     Sim::Tamlink,
     Op::NetReadParmLink,
     0,
     3,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_FALSE(doc.GetProductDevice(n)->SupportsLinks());
         EXPECT_TRUE(doc.GetPeripheralDevice(n, 100));
     }},
    {"LinksSupported",
     Sim::Tamlink,
     Op::NetReadParmLink,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_TRUE(doc.GetProductDevice(n)->SupportsLinks());
     }},
    {"LinksOtherError", Sim::Tamlink, Op::NetReadParmLink, 0, 6, IDCANCEL, 1, {40135}, {}},
    {"CustomCode",
     Sim::Standard,
     Op::NetReadProductCustomCode,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         EXPECT_FALSE(Has(ops, Op::NetReadProductCustomRev));
         EXPECT_EQ(doc.GetProductDevice(n)->GetParmCount(), 271);
     }},
    {"ParmCount", Sim::Standard, Op::NetReadNumParms, 0, 4, IDCANCEL, 1, {}, {{40136, 40109, 0}}},
    // Nothing is known of the protection: the product stays locked, and the
    // user is told so.
    {"WriteProtect",
     Sim::Standard,
     Op::NetReadWrtProtPassword,
     0,
     4,
     IDOK,
     0,
     {IDS_WRITE_PROTECT_NOT_READ},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_EQ(doc.GetProductDevice(n)->m_nLockState, kLockLocked);
         EXPECT_TRUE(doc.GetProductDevice(n)->m_bWriteProtectUnread);
         Explored(doc, n);
     }},
    {"FileCount", Sim::Standard, Op::NetReadNumFiles, 0, 4, IDCANCEL, 1, {}, {{40137, 40110, 0}}},
    {"FileCountOlderBus",
     Sim::Tamlink,
     Op::NetReadNumFiles,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_TRUE(doc.GetPeripheralDevice(n, 100));
         Explored(doc, n);
     }},
    {"FileText", Sim::Standard, Op::NetReadFileText, 0, 4, IDCANCEL, 1, {}, {{40138, 40111, 0}}},
    {"FileTextOlderBus",
     Sim::Tamlink,
     Op::NetReadFileText,
     0,
     4,
     IDOK,
     0,
     {},
     {{40138, 40111, 0}},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_TRUE(doc.GetPeripheralDevice(n, 100));
     }},
    {"GroupCount", Sim::Standard, Op::NetReadNumGroups, 0, 4, IDCANCEL, 1, {}, {{40139, 40115, 0}}},
    {"GroupText", Sim::Standard, Op::NetReadGroupText, 0, 4, IDCANCEL, 1, {}, {{40140, 40115, 0}}},
    {"ElementCount",
     Sim::Standard,
     Op::NetReadNumElements,
     0,
     4,
     IDCANCEL,
     1,
     {},
     {{40141, 40115, 0}}},
    {"ProductFastDownload",
     Sim::Standard,
     Op::WPLReadFastDownLoadSupport,
     0,
     4,
     IDOK,
     0,
     {},
     {{207, 142, 0}},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         EXPECT_EQ(doc.GetProductDevice(n)->m_bBlockDownload, 0u);
         EXPECT_TRUE(Has(ops, Op::NetReadAdapterPeers));
         OnlyPorts({1, 4, 5})(doc, n, ops);
     }},
    {"Peers",
     Sim::Standard,
     Op::NetReadAdapterPeers,
     0,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         NoPeripherals(doc, n, ops);
         Explored(doc, n);
     }},
    {"PeripheralFamilyText",
     Sim::Standard,
     Op::NetReadProductFamilyText,
     1,
     4,
     IDOK,
     0,
     {},
     {{207, 40296, 1}},
     OnlyPorts({4, 5})},
    {"PeripheralVendor",
     Sim::Standard,
     Op::NetReadProductVendorCode,
     4,
     4,
     IDOK,
     0,
     {},
     {{207, 40125, 4}},
     OnlyPorts({1, 5})},
    {"PeripheralParmCount",
     Sim::Standard,
     Op::NetReadNumParms,
     5,
     4,
     IDOK,
     0,
     {},
     {{207, 40129, 5}},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         OnlyPorts({1, 4})(doc, n, ops);
         Explored(doc, n);
     }},
    {"PeripheralFileCount",
     Sim::Standard,
     Op::NetReadNumFiles,
     4,
     4,
     IDOK,
     0,
     {},
     {},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>& ops) {
         OnlyPorts({1, 4, 5})(doc, n, ops);
         EXPECT_EQ(doc.GetParmFile(n, 1, 4), nullptr);
         EXPECT_NE(doc.GetParmFile(n, 1, 5), nullptr);
     }},
    {"PeripheralOptions",
     Sim::Standard,
     Op::NetReadProductOptions,
     1,
     4,
     IDCANCEL,
     1,
     {},
     {{207, 142, 1}}},
    {"PeripheralFileText",
     Sim::Standard,
     Op::NetReadFileText,
     4,
     4,
     IDCANCEL,
     1,
     {},
     {{207, 142, 4}}},
    {"ConverterFirmware",
     Sim::Tamlink,
     Op::ReadAdapterPortParmValue,
     100,
     4,
     IDCANCEL,
     1,
     {},
     {{207, 142, 0}},
     [](CArvntDoc& doc, std::uint8_t n, const std::vector<Op>&) {
         EXPECT_FALSE(doc.GetPeripheralDevice(n, 100));
     }},
};

class FailureTableTest : public ExploreTest, public testing::WithParamInterface<FailureCase> {};

}  // namespace

TEST_P(FailureTableTest, TakesThePathOfTheFailedStep) {
    const FailureCase& c = GetParam();
    MakeFrame();
    auto node =
        LoadNode(c.sim == Sim::Tamlink ? sim::TamlinkDevicePath() : sim::StandardDevicePath());
    sim::Node::Fault fault;
    fault.op = c.op;
    if (c.port >= 0)
        fault.port = static_cast<std::uint8_t>(c.port);
    fault.status = wire::kStatusDeviceError;
    fault.extStatus = c.ext;
    fault.count = 1;
    node->InjectFault(fault);
    const bool ethernet = c.sim == Sim::StandardEthernet;
    OpenLink(ethernet, {node});
    const int result = ethernet ? ExploreEthernet() : ExploreSerial();
    const std::uint8_t n = ethernet ? 0 : node->Identity().station;

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dialog->m_bFailed, c.failed);
    EXPECT_EQ(modal->MessageIds(), c.messages);
    std::vector<std::array<std::uint32_t, 3>> errors;
    for (const auto& e : modal->commErrors) {
        errors.push_back({e.message, e.operation, e.port});
        EXPECT_EQ(e.node, n) << "the error names the node";
    }
    EXPECT_EQ(errors, c.commErrors);
    if (c.check)
        c.check(*doc, n, Ops());
}

INSTANTIATE_TEST_SUITE_P(Steps, FailureTableTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The texts of the failed identity requests.
TEST_F(ExploreTest, FailedIdentityOverEthernetSaysTheDeviceIsNotSupported) {
    MakeFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    node->InjectFault({Op::WPLRequestRemoteID, std::nullopt, wire::kStatusDeviceError, 4, 1});
    OpenLink(true, {node});
    EXPECT_EQ(ExploreEthernet(), IDOK);
    EXPECT_EQ(modal->MessageTexts(), (std::vector<std::string>{"This is not a supported device."}));
}

TEST_F(ExploreTest, AddressThatDoesNotAnswerThePingIsNotFound) {
    MakeFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    EXPECT_EQ(ExploreEthernet(0x7F000009, 0, 7), IDOK);
    EXPECT_EQ(modal->MessageTexts(), (std::vector<std::string>{"Node 7 - Node Not Found"}));
    EXPECT_TRUE(Ops().empty());
}

// An adapter identity from another node address, or with a family code other
// than 0, is not the adapter the node is reached through: the dialog says so
// and ends, keeping the node as far as it was read.
TEST_F(ExploreTest, AdapterIdentityThatDoesNotFitEndsWithAMessage) {
    MakeFrame();
    auto node = LoadNode(sim::TamlinkDevicePath(), [](nlohmann::json& j) {
        j["node"]["interfacePort"] = 0;  // Who now reports the drive (family 9)
    });
    OpenLink(false, {node});
    // The first Who identifies the node (code 127), the second the adapter.
    EXPECT_EQ(ExploreSerial(), IDOK);
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "The adapter of node 2 did not identify itself as expected (node address 2, "
              "family code 9).\nThe node is shown without its adapter.");
    EXPECT_TRUE(doc->GetProductDevice(2));
    EXPECT_FALSE(doc->GetPeripheralDevice(2, 100));
    EXPECT_EQ(Tree()->FindNodeItem(2)->m_bExplored, 1u);
}
