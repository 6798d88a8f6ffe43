// Verifying a node that was explored before (modes 3 and 4): the dialog
// stays hidden and every path ends it, with 1 when the device is still the
// one the tree shows and with 2 otherwise.
#include "discovery/ExploreFixture.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

struct VerifyCase {
    const char* name;
    bool tamlink;
    int mode;
    int port;                                // the peripheral verified in mode 4
    std::function<void(sim::Node&)> change;  // between the two explorations
    int result;
    std::vector<std::uint32_t> messages = {};
    std::function<void(CProductDevice&)> changeTree = {};
};

void PrintTo(const VerifyCase& c, std::ostream* os) {
    *os << c.name;
}

void Fail(sim::Node& n, Op op, int port) {
    n.InjectFault({op, static_cast<std::uint8_t>(port), wire::kStatusDeviceError, 4, 1});
}

const VerifyCase kCases[] = {
    {"ProductUnchanged", false, kExploreVerifyProduct, 0, {}, IDOK},
    {"ProductConfigChanged", false, kExploreVerifyProduct, 0,
     [](sim::Node& n) { n.FindDevice(0)->config = 7; }, IDCANCEL},
    {"ProductFamilyChanged", false, kExploreVerifyProduct, 0,
     [](sim::Node& n) { n.FindDevice(0)->family = 24; }, IDCANCEL},
    {"ProductFamilyReadFails", false, kExploreVerifyProduct, 0,
     [](sim::Node& n) { Fail(n, Op::NetReadProductFamilyCode, 0); }, IDCANCEL},
    // A failed configuration read has verified nothing.
    {"ProductConfigReadFails",
     false,
     kExploreVerifyProduct,
     0,
     [](sim::Node& n) { Fail(n, Op::NetReadProductConfigCode, 0); },
     IDCANCEL,
     {40142}},
    {"ProductConfigReadFailsWithConfig0",
     false,
     kExploreVerifyProduct,
     0,
     [](sim::Node& n) { Fail(n, Op::NetReadProductConfigCode, 0); },
     IDCANCEL,
     {},
     [](CProductDevice& p) { p.m_nConfig = 0; }},
    {"PeripheralUnchanged", false, kExploreVerifyPeripheral, 4, {}, IDOK},
    {"PeripheralReplaced", false, kExploreVerifyPeripheral, 4,
     [](sim::Node& n) { n.FindDevice(4)->config = 9; }, IDCANCEL},
    {"PeripheralConfigReadFails", false, kExploreVerifyPeripheral, 4,
     [](sim::Node& n) { Fail(n, Op::NetReadProductConfigCode, 4); }, IDCANCEL},
    {"ConverterUnchanged", true, kExploreVerifyPeripheral, 100, {}, IDOK},
    {"ConverterReplaced", true, kExploreVerifyPeripheral, 100,
     [](sim::Node& n) { n.FindDevice(100)->vendor = 7; }, IDCANCEL},
    {"ConverterWhoFails", true, kExploreVerifyPeripheral, 100,
     [](sim::Node& n) {
         n.InjectFault({Op::Who, std::nullopt, wire::kStatusDeviceError, 4, 1});
     },
     IDCANCEL},
};

class VerifyTest : public ExploreTest, public testing::WithParamInterface<VerifyCase> {};

}  // namespace

TEST_P(VerifyTest, HiddenVerificationAlwaysEnds) {
    const VerifyCase& c = GetParam();
    MakeFrame();
    auto node = LoadNode(c.tamlink ? sim::TamlinkDevicePath() : sim::StandardDevicePath());
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDOK);
    const std::uint8_t n = node->Identity().station;
    CNodeItem* item = Tree()->FindNodeItem(n);
    ASSERT_TRUE(item);
    CProductDevice* product = doc->GetProductDevice(n);
    ASSERT_TRUE(product);
    if (c.changeTree)
        c.changeTree(*product);
    if (c.change)
        c.change(*node);
    modal->ClearLog();
    modal->commErrors.clear();

    // As the list view runs it: the node's connection kind and address.
    CExploreDlg verify(item->m_nConnectionKind, &item->GetCommAddressRecord(), 0);
    verify.m_nMode = c.mode;
    verify.m_nNodeNumber = n;
    verify.m_pDocument = doc.get();
    verify.m_pCurrentNode = item;
    verify.m_pCurrentProduct = product;
    verify.m_pCurrentPeripheral =
        c.mode == kExploreVerifyPeripheral
            ? doc->GetPeripheralDevice(n, static_cast<std::uint8_t>(c.port))
            : nullptr;
    EXPECT_TRUE(verify.IsHidden());
    EXPECT_EQ(verify.DoModal(), c.result);
    EXPECT_EQ(modal->MessageIds(), c.messages);
    EXPECT_EQ(Tree()->FindNodeItem(n), item) << "verifying changes nothing in the tree";
}

INSTANTIATE_TEST_SUITE_P(Verify, VerifyTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over Ethernet a node that does not answer the ping fails the verification
// at once.
TEST_F(ExploreTest, VerifyingANodeThatDoesNotAnswerThePingFails) {
    MakeFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    ASSERT_EQ(ExploreEthernet(), IDOK);
    CNodeItem* item = Tree()->FindNodeItem(0);
    ASSERT_TRUE(item);
    CQuenlo::SetPingFunction([](std::uint32_t) { return 0; });
    log->Clear();
    CExploreDlg verify(item->m_nConnectionKind, &item->GetCommAddressRecord(), 0);
    verify.m_nMode = kExploreVerifyProduct;
    verify.m_nNodeNumber = 0;
    verify.m_pDocument = doc.get();
    verify.m_pCurrentNode = item;
    verify.m_pCurrentProduct = doc->GetProductDevice(0);
    EXPECT_EQ(verify.DoModal(), IDCANCEL);
    EXPECT_TRUE(Ops().empty());
    EXPECT_TRUE(modal->Messages().empty());
}

// Verifying without the device to compare with ends at once.
TEST_F(ExploreTest, VerifyingWithoutADeviceEnds) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    for (int mode : {kExploreVerifyProduct, kExploreVerifyPeripheral}) {
        CExploreDlg verify(kConnSerial, nullptr, 0);
        verify.m_nMode = mode;
        verify.m_nNodeNumber = 1;
        verify.m_pDocument = doc.get();
        EXPECT_EQ(verify.DoModal(), IDCANCEL) << "mode " << mode;
    }
}
