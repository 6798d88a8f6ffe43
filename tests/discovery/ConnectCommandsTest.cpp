// The document's connect commands: serial point to point, the start-up
// connect to one Ethernet address, a single identification, and exploring a
// node again.
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using wire::Op;

namespace {

// A main window whose drive control answers as the test says.
class ControlFrame : public CMainFrame {
  public:
    using CMainFrame::CMainFrame;
    bool QueryReleaseControl() override {
        ++asked;
        return allowRelease;
    }
    bool allowRelease = true;
    int asked = 0;
};

class ConnectTest : public ExploreTest {
  protected:
    ControlFrame* MakeControlFrame() {
        doc = std::make_unique<CArvntDoc>();
        doc->m_exploreNode = &kt::discovery::ExploreWithDialog;
        auto* f = new ControlFrame(doc.get());
        f->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(f->LoadFrame());
        frame = f;
        return f;
    }
    std::string RootLabel() { return Tree()->topLevelItem(0)->text(0).toStdString(); }
};

}  // namespace

TEST_F(ConnectTest, SerialPointToPointReplacesTheTreeAndStartsMonitoring) {
    ControlFrame* f = MakeControlFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    f->m_bCommOpened = 1;
    // An older node and a network name from an earlier connect.
    Tree()->InsertTreeItem(
        doc->m_pDevicesRoot,
        [] {
            auto* n = new CNodeItem;
            n->m_nNodeNumber = 9;
            return n;
        }(),
        0);
    doc->m_strNetworkName = "Old Network";
    doc->m_pListView->m_bMonitor = 0;

    doc->OnConnect();
    EXPECT_EQ(modal->dialogsRun.front(), CExploreDlg::IDD);
    EXPECT_FALSE(Tree()->FindNodeItem(9));
    ASSERT_TRUE(Tree()->FindNodeItem(1));
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 1u);
    EXPECT_EQ(RootLabel(), "Devices");
    EXPECT_TRUE(doc->m_strNetworkName.empty());
    EXPECT_EQ(doc->m_bBusy, 0u);
    EXPECT_EQ(doc->m_selection.kind, 0);
    EXPECT_EQ(doc->m_pListView->m_bMonitor, 1u);
    EXPECT_EQ(f->asked, 1);
    EXPECT_EQ(Ops().front(), Op::Who);
}

TEST_F(ConnectTest, SerialPointToPointNeedsAnOpenPort) {
    MakeControlFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    doc->OnConnect();
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 327u);
    EXPECT_EQ(messages[0].flags & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_TRUE(modal->dialogsRun.empty());
    EXPECT_TRUE(Ops().empty());
}

// A drive under control that the user keeps: the tree stays as it was.
TEST_F(ConnectTest, SerialPointToPointStopsWhenControlIsKept) {
    ControlFrame* f = MakeControlFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    f->m_bCommOpened = 1;
    ASSERT_EQ(ExploreSerial(), IDOK);
    f->allowRelease = false;
    modal->dialogsRun.clear();
    doc->OnConnect();
    EXPECT_TRUE(modal->dialogsRun.empty());
    EXPECT_TRUE(Tree()->FindNodeItem(1));
    EXPECT_EQ(doc->m_bBusy, 0u);
}

// A point-to-point exploration that does not end with OK leaves no node.
TEST_F(ConnectTest, FailedPointToPointExplorationEmptiesTheTree) {
    ControlFrame* f = MakeControlFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    node->InjectFault({Op::NetReadNumElements, 0, wire::kStatusDeviceError, 4, 1});
    OpenLink(false, {node});
    f->m_bCommOpened = 1;
    doc->OnConnect();
    EXPECT_FALSE(Tree()->FindNodeItem(1));
    EXPECT_TRUE(Children(doc->m_pDevicesRoot).empty());
}

TEST_F(ConnectTest, ConnectCommandIsEnabledOnSerialOnly) {
    MakeControlFrame();
    EXPECT_TRUE(doc->HasCommand(kt::frame::ID_CONNECT_SERIAL));
    for (int kind : {0, 1}) {
        g_CommDispatcher.m_nConnectionKind = static_cast<std::uint8_t>(kind);
        CCmdUI ui(kt::frame::ID_CONNECT_SERIAL);
        doc->OnUpdateCommand(kt::frame::ID_CONNECT_SERIAL, ui);
        EXPECT_EQ(ui.m_bEnabled, kind == 0);
    }
    g_CommDispatcher.m_nConnectionKind = 0;
}

// The start-up connect to the command-line address, through the main window.
TEST_F(ConnectTest, StartUpAddressIsExploredAsNode0) {
    ControlFrame* f = MakeControlFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    f->m_bCommOpened = 1;
    f->ConnectEthernetAddress(0x7F000001);
    ASSERT_TRUE(Tree()->FindNodeItem(0));
    EXPECT_EQ(Tree()->FindNodeItem(0)->m_bExplored, 1u);
    EXPECT_EQ(RootLabel(), "Devices - EtherNet/IP Direct");
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(ConnectTest, CancelledStartUpConnectRemovesNode0) {
    MakeControlFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    node->InjectFault({Op::NetReadProductFamilyText, 0, wire::kStatusDeviceError, 4, 1});
    OpenLink(true, {node});
    doc->ConnectEthernetDirect(0x7F000001);
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{40021}));
    EXPECT_FALSE(Tree()->FindNodeItem(0));
}

// One identification through the gateway: the node is created, not built.
TEST_F(ConnectTest, ExploreNodeIdentifiesOneNode) {
    MakeControlFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    doc->m_NetworkRoute.m_nStation = 1;  // the gateway's station, as the discovery found it
    EXPECT_TRUE(doc->ExploreNode(1, kConnSerialNetwork, 0));
    ASSERT_TRUE(Tree()->FindNodeItem(1));
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 0u);
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_nLinkKind, kLinkWplRemote);
    EXPECT_EQ(Ops(), (std::vector<Op>{Op::WPLRequestRemoteID}));
}

TEST_F(ConnectTest, ReconnectNodeExploresTheNodeAgain) {
    MakeControlFrame();
    OpenLink(true, {LoadNode(sim::StandardDevicePath())});
    ASSERT_EQ(ExploreEthernet(), IDOK);
    CNodeItem* before = Tree()->FindNodeItem(0);
    log->Clear();
    doc->ReconnectNode(doc->GetPeripheralDevice(0, 4));
    CNodeItem* after = Tree()->FindNodeItem(0);
    ASSERT_TRUE(after);
    EXPECT_NE(before, after);
    EXPECT_EQ(after->m_bExplored, 1u);
    EXPECT_EQ(after->m_nConnectionKind, kConnEthernet);
    EXPECT_EQ(Ops().front(), Op::WPLRequestRemoteID);
    EXPECT_EQ(Tree()->GetSelectedNode(), after);
}

// A node of the older bus is not explored again, and stays in the tree.
TEST_F(ConnectTest, ReconnectNodeKeepsANodeItCannotExploreAgain) {
    MakeControlFrame();
    OpenLink(false, {LoadNode(sim::TamlinkDevicePath())});
    ASSERT_EQ(ExploreSerial(), IDOK);
    CNodeItem* before = Tree()->FindNodeItem(2);
    log->Clear();
    modal->dialogsRun.clear();
    doc->ReconnectNode(doc->GetProductDevice(2));
    EXPECT_EQ(Tree()->FindNodeItem(2), before);
    EXPECT_TRUE(modal->dialogsRun.empty());
    EXPECT_TRUE(Ops().empty());
}

TEST_F(ConnectTest, CancelledReconnectRemovesTheNode) {
    MakeControlFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    OpenLink(true, {node});
    ASSERT_EQ(ExploreEthernet(), IDOK);
    node->InjectFault({Op::NetReadProductFamilyCode, 0, wire::kStatusDeviceError, 4, 1});
    modal->ClearLog();
    doc->ReconnectNode(doc->GetProductDevice(0));
    EXPECT_FALSE(Tree()->FindNodeItem(0));
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{40021}));
}
