// Exploring whole nodes into the tree: the standard drive on the newer
// interface over both links, the older-bus drive behind the local serial
// converter, an adapter with its own parameters, and the hidden setting.
#include <algorithm>

#include "discovery/ExploreFixture.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

std::string Names(const std::vector<Op>& ops) {
    std::string s;
    for (Op op : ops)
        s += std::string(wire::OpName(op)) + " ";
    return s;
}

// The ports whose family texts were asked for, in order.
std::vector<int> FamilyTextPorts(const std::vector<Carried>& carried) {
    std::vector<int> ports;
    for (const Carried& c : carried) {
        if (c.op == Op::NetReadProductFamilyText && c.request.port != 0)
            ports.push_back(c.request.port);
    }
    return ports;
}

CPeripheralDevice* Peripheral(CArvntDoc& doc, std::uint8_t node, std::uint8_t port) {
    return doc.GetPeripheralDevice(node, port);
}

}  // namespace

// The standard drive: a product with eight files, an adapter at port 5 and
// peripherals at ports 1 and 4. Point to point on serial it is node 1 of
// link kind 0; over Ethernet node 0 of link kind 1.
class StandardNodeTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }
};

TEST_P(StandardNodeTest, BuildsTheNodeItsProductFilesAdapterAndPeripherals) {
    MakeFrame();
    OpenLink(Ethernet(), {LoadNode(sim::StandardDevicePath())});
    const int result = Ethernet() ? ExploreEthernet() : ExploreSerial();
    ASSERT_EQ(result, IDOK);
    const std::uint8_t n = Ethernet() ? 0 : 1;
    const std::uint8_t linkKind = Ethernet() ? kLinkWplRemote : kLinkWplLocal;

    // The request sequence of the product, up to its first file.
    const std::vector<Op> ops = Ops();
    const std::vector<Op> head = {
        Ethernet() ? Op::WPLRequestRemoteID : Op::Who,
        Op::NetReadProductVendorCode,
        Op::NetReadProductFamilyText,
        Op::NetReadProductFamilyCode,
        Op::NetReadProductConfigText,
        Op::NetReadProductConfigCode,
        Op::NetReadProductLanguageCode,
        Op::NetReadProductSeriesNumber,
        Op::NetReadProductOptions,
        Op::NetReadProductRevision,
        Op::NetReadProductCustomCode,
        Op::NetReadProductCustomRev,
        Op::NetReadNumParms,
        Op::NetReadWrtProtPassword,
        Op::NetReadNumFiles,
        Op::NetReadFileText,
        Op::NetReadNumGroups,
        Op::NetReadGroupText,
        Op::NetReadNumElements,
    };
    ASSERT_GE(ops.size(), head.size());
    EXPECT_EQ(Names(std::vector<Op>(ops.begin(), ops.begin() + head.size())), Names(head));
    // The adapter stage: fast-download support (option 17), then the peers.
    const auto fast = std::find(ops.begin(), ops.end(), Op::WPLReadFastDownLoadSupport);
    ASSERT_NE(fast, ops.end());
    EXPECT_EQ(*(fast + 1), Op::NetReadAdapterPeers);
    // Hidden parameters are shown (the default setting): no descriptor reads.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::NetReadParmFull), 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::NetReadFileDescriptor), 0);
    // Ports in increasing order, each completely before the next.
    EXPECT_EQ(FamilyTextPorts(log->Seen()), (std::vector<int>{1, 4, 5}));

    // The node.
    CNodeItem* node = Tree()->FindNodeItem(n);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_bExplored, 1u);
    EXPECT_EQ(node->m_nLinkKind, linkKind);
    EXPECT_EQ(node->m_nConnectionKind, Ethernet() ? kConnEthernet : kConnSerial);
    EXPECT_EQ(node->m_bShowHidden, 1u);
    EXPECT_EQ(node->m_nAdapterPort, 5);
    EXPECT_EQ(Label(node), kt::platform::Format("Node %u: - Line 3 Mixer    ", n));
    if (Ethernet()) {
        EXPECT_EQ(node->m_NetAddress, AddressRecord(0x7F000001, 4, 0));
        EXPECT_EQ(node->m_Address.m_Route.Word(), 5u);  // the adapter port
    } else {
        EXPECT_EQ(node->m_Address.m_nStation, 1);
        EXPECT_EQ(node->m_LocalAddress, AddressRecord(1, 1, 0));
    }
    EXPECT_EQ(g_nIfCode, 143u);
    EXPECT_EQ(g_nIfClass, 139u);
    EXPECT_EQ(dialog->GetCaption(), kt::platform::Format("Device Read - Node #%u", n));
    EXPECT_EQ(dialog->GetProgressText(), "Done");

    // The product.
    CProductDevice* product = doc->GetProductDevice(n);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->GetDeviceName(), "KT 700 Drive");
    EXPECT_EQ(Label(product), "0  - KT 700 Drive 480V 14.0A");
    EXPECT_EQ(product->m_nFamily, 23);
    EXPECT_EQ(product->m_nConfig, 2);
    EXPECT_EQ(product->m_nSeries, 2);
    EXPECT_EQ(product->m_nCustomCode, 17u);
    EXPECT_EQ(product->GetCustomRev(), 105u);
    EXPECT_EQ(product->GetFirmwareMajor(), 4);
    EXPECT_EQ(product->GetFirmwareMinor(), 1);
    EXPECT_EQ(product->GetParmCount(), 271);
    EXPECT_EQ(product->GetDisplayOrder()->GetSize(), 271);
    EXPECT_TRUE(product->SupportsLinks());
    EXPECT_EQ(product->m_bFastUpload, 1u);
    EXPECT_EQ(product->m_bBlockDownload, 1u);
    EXPECT_EQ(product->m_bRunStateCheck, 1u);
    EXPECT_EQ(product->m_nLockState, kLockNone);
    EXPECT_EQ(product->m_pNode, node);
    EXPECT_EQ(AddressRecord::FromBytes(product->GetRoute()), AddressRecord(0, 1, 0));
    EXPECT_EQ(product->GetAdapterRoute(), AddressRecord(5, 1, 0));
    EXPECT_EQ(product->m_nLinkKind, Ethernet() ? 0 : linkKind);
    EXPECT_EQ(product->GetInterfaceClass(), 0);

    // Its files and groups, hidden ones included.
    const std::vector<CTreeItem*> files = Children(product);
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(Label(files[0]), "Monitor");
    EXPECT_EQ(Label(files[7]), "Applications");
    CParmGroup* metering = doc->GetParmGroup(n, 1, 1, 0);
    ASSERT_TRUE(metering);
    EXPECT_EQ(Label(metering), "Metering");
    EXPECT_TRUE(metering->IsProductGroup());
    const auto* mf = nodes[0]->FindDevice(0);
    EXPECT_EQ(metering->GetElementCount(),
              static_cast<int>(mf->files[0].groups[0].elements.size()));
    EXPECT_EQ(metering->GetElementParmNumber(0), 0);  // learnt later
    EXPECT_EQ(Children(files[4]).size(), 8u);         // "Factory Test" included

    // The peripherals: ports 1 and 4, and the adapter at port 5.
    const std::uint8_t routeLast = Ethernet() ? 1 : 0;
    for (std::uint8_t port : {1, 4, 5}) {
        CPeripheralDevice* p = Peripheral(*doc, n, port);
        ASSERT_TRUE(p) << "port " << int(port);
        EXPECT_EQ(p->m_nLinkKind, linkKind);
        EXPECT_EQ(AddressRecord::FromBytes(p->GetRoute()), AddressRecord(port, 1, routeLast));
        EXPECT_EQ(p->m_bIsCommAdapter, port == 5 ? 1 : 0);
        EXPECT_EQ(p->m_pNode, node);
        const auto* d = nodes[0]->FindDevice(port);
        EXPECT_EQ(p->m_nFamily, d->family);
        EXPECT_EQ(p->m_nConfig, d->config);
        EXPECT_EQ(p->GetParmCount(), static_cast<int>(d->parameters.size()));
        EXPECT_EQ(Label(p), kt::platform::Format("%u  - %s %s", unsigned(port),
                                                 d->familyText.c_str(), d->configText.c_str()));
    }
    EXPECT_TRUE(Children(Peripheral(*doc, n, 1)).empty());  // no file option
    ASSERT_EQ(Children(Peripheral(*doc, n, 4)).size(), 1u);
    CParmGroup* calibration = doc->GetParmGroup(n, 1, 3, 4);
    ASSERT_TRUE(calibration);
    EXPECT_FALSE(calibration->IsProductGroup());
    EXPECT_EQ(calibration->GetDevice(), Peripheral(*doc, n, 4));
    EXPECT_EQ(Children(Peripheral(*doc, n, 5)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, StandardNodeTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

// The older-bus drive answers Who with interface code 127 and is reached
// through the local serial converter, which is read without a parameter
// count request and shown at port 100 with its seven built-in parameters.
TEST_F(ExploreTest, OlderBusDriveShowsTheLocalConverterAtPort100) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::TamlinkDevicePath())});
    ASSERT_EQ(ExploreSerial(), IDOK);
    CNodeItem* node = Tree()->FindNodeItem(2);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_nLinkKind, kLinkTamlinkDirect);
    EXPECT_EQ(node->m_bExplored, 1u);
    EXPECT_EQ(node->m_nAdapterPort, 100);
    EXPECT_EQ(node->m_NetAddress, AddressRecord(2, 1, 0));
    EXPECT_EQ(g_nIfCode, 127u);
    EXPECT_EQ(g_nIfClass, 127u);

    CProductDevice* product = doc->GetProductDevice(2);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->m_nLinkKind, kLinkTamlinkDirect);
    EXPECT_EQ(product->m_nFirmwareNumber, nodes[0]->FindDevice(0)->micros.empty()
                                              ? 0
                                              : nodes[0]->FindDevice(0)->micros[0].firmware);
    EXPECT_EQ(Children(product).size(), 3u);  // the older bus lists every file

    CPeripheralDevice* converter = doc->GetPeripheralDevice(2, 100);
    ASSERT_TRUE(converter);
    EXPECT_TRUE(converter->IsLocalAdapter());
    EXPECT_EQ(converter->m_nLinkKind, kLinkLocalConverter);
    EXPECT_EQ(converter->m_bIsCommAdapter, 1);
    ASSERT_EQ(converter->GetParmCount(), 7);
    EXPECT_EQ(converter->GetParm(6)->m_nRecordKind, kRecordLocalConverter);
    EXPECT_EQ(converter->GetDisplayOrder()->GetSize(), 7);
    EXPECT_EQ(Label(converter).rfind("X  - ", 0), 0u) << Label(converter);

    // Micro firmware and the link of parameter 1 instead of options and
    // revision; the converter: its firmware and series parameters, no count.
    const std::vector<Carried> carried = log->Seen();
    std::vector<Op> ops;
    for (const Carried& c : carried)
        ops.push_back(c.op);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::NetReadProductOptions), 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::NetReadMicroFirmwareVersion), 1);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::NetReadParmLink), 1);
    std::vector<Op> atConverter;
    for (const Carried& c : carried) {
        if (c.request.port == 100)
            atConverter.push_back(c.op);
    }
    EXPECT_EQ(atConverter,
              (std::vector<Op>{Op::ReadAdapterPortParmValue, Op::ReadAdapterPortParmValue}));
    EXPECT_EQ(ops.back(), Op::ReadAdapterPortParmValue);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), Op::Who), 2);  // the node, then the adapter
}

// A drive behind an adapter that has parameter services of its own
// (family 0, configuration 5): the adapter gets link kind 7, records of kind 3
// and the port the adapter reports.
TEST_F(ExploreTest, AdapterWithItsOwnParametersIsReadAtItsPort) {
    MakeFrame();
    auto node = LoadNode(DevicePath("explore-adapter-drive.json"));
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDOK);
    const std::uint8_t n = node->Identity().station;
    CNodeItem* item = Tree()->FindNodeItem(n);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_nLinkKind, kLinkTamlinkAdapter);
    EXPECT_EQ(g_nIfClass, 108u);
    const std::uint8_t port = node->Identity().adapterPort;
    CPeripheralDevice* adapter = doc->GetPeripheralDevice(n, port);
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(adapter->HasAdapterParms());
    EXPECT_EQ(adapter->m_nLinkKind, kLinkAdapterParms);
    EXPECT_EQ(item->m_nAdapterPort, port);
    ASSERT_GT(adapter->GetParmCount(), 0);
    EXPECT_EQ(adapter->GetParm(0)->m_nRecordKind, kRecordAdapterParms);
    EXPECT_EQ(adapter->m_nAdapterAddress, 108);
    const std::vector<Op> ops = Ops();
    EXPECT_EQ(std::string(wire::OpName(ops.back())), wire::OpName(Op::NetReadAdapterPortNum));
}

// The hidden setting: with "Hidden" set, hidden files, groups and
// parameters are left out (files and groups by their descriptors, the
// parameters by one descriptor read each); without it everything is shown.
struct HiddenCase {
    int hidden;
    std::size_t productFiles;
    std::size_t utilityGroups;
    std::size_t port4Groups;
    int displayOrder;
    bool refreshRan;
};

void PrintTo(const HiddenCase& c, std::ostream* os) {
    *os << "hidden " << c.hidden;
}

class HiddenSettingTest : public ExploreTest, public testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenSettingTest, IncludesOrLeavesOutHiddenFilesGroupsAndParameters) {
    const HiddenCase& c = GetParam();
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    ASSERT_EQ(ExploreSerial(c.hidden), IDOK);
    CNodeItem* node = Tree()->FindNodeItem(1);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_bShowHidden, c.hidden ? 0u : 1u);
    CProductDevice* product = doc->GetProductDevice(1);
    ASSERT_TRUE(product);
    const std::vector<CTreeItem*> files = Children(product);
    ASSERT_EQ(files.size(), c.productFiles);
    EXPECT_EQ(Label(files.back()), c.hidden ? "Inputs & Outputs" : "Applications");
    EXPECT_EQ(Children(files[4]).size(), c.utilityGroups);
    ASSERT_TRUE(doc->GetPeripheralDevice(1, 4));
    EXPECT_EQ(Children(Children(doc->GetPeripheralDevice(1, 4))[0]).size(), c.port4Groups);

    ASSERT_EQ(product->GetParmCount(), 271);
    CParmOrderList* order = product->GetDisplayOrder();
    ASSERT_EQ(order->GetSize(), c.displayOrder);
    const auto& simParms = nodes[0]->FindDevice(0)->parameters;
    for (int i = 0; i < order->GetSize(); ++i) {
        const std::uint32_t index = order->GetAt(i)->m_nIndex;
        ASSERT_LT(index, simParms.size());
        if (c.hidden) {
            EXPECT_FALSE(simParms[index].flags & sim::flag::kHidden) << "parameter " << index + 1;
        }
    }
    const bool refreshRan =
        std::count(modal->dialogsRun.begin(), modal->dialogsRun.end(), CParmRefreshDlg::IDD) > 0;
    EXPECT_EQ(refreshRan, c.refreshRan);
    if (c.hidden) {
        // The records were loaded by the reading, in number order.
        EXPECT_EQ(product->GetParm(0)->m_strName.substr(0, 11), "Output Freq");
        EXPECT_EQ(order->GetAt(0)->m_nIndex, 0u);
        EXPECT_EQ(order->GetAt(order->GetSize() - 1)->m_nIndex, 270u);
    }
}

INSTANTIATE_TEST_SUITE_P(Setting, HiddenSettingTest,
                         testing::Values(HiddenCase{0, 8, 8, 3, 271, false},
                                         HiddenCase{1, 7, 7, 2, 266, true}),
                         [](const auto& info) { return info.param.hidden ? "Hidden" : "Shown"; });

// Cancelling the hidden-parameter reading cancels the exploration.
TEST_F(ExploreTest, CancelledHiddenReadingEndsTheExplorationWith1019) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    modal->refreshAnswer = IDCANCEL;
    EXPECT_EQ(ExploreSerial(1), kExploreCancelled);
    const std::vector<Op> ops = Ops();
    EXPECT_EQ(ops.back(), Op::NetReadNumParms);
}
