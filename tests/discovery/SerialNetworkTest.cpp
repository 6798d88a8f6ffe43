// Serial to Network: the search for the networks behind the gateway on the
// serial port, the node selection with its limits and polls, and the
// connect command that explores the chosen stations.
#include "discovery/ConnectDlg.h"
#include "discovery/ENetNodeSelectDlg.h"
#include "discovery/ExploreFixture.h"
#include "discovery/NetNodeSelectDlg.h"
#include "discovery/NetworkDiscoveryDlg.h"
#include "frame/FrameIds.h"
#include "sim/df1/Df1Server.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using discovery::NetworkRecord;
using discovery::PollField;
using wire::Op;

namespace {

nlohmann::json Network(const std::string& text, int size, long long min, long long max,
                       long long address) {
    return {{"text", text}, {"instances", 1}, {"addressSize", size},
            {"min", min},   {"max", max},     {"address", address}};
}

// An adapter with a network of its own at a port of the gateway.
nlohmann::json NetworkAdapter(int port, const nlohmann::json& network) {
    return {{"port", port},
            {"vendor", 1},
            {"family", 0},
            {"config", 1},
            {"series", 1},
            {"revision", "1.001"},
            {"familyText", "Net Adapter"},
            {"configText", "Net"},
            {"options", {11}},
            {"peripheralNetwork", network}};
}

// The standard drive is a gateway with one network: the adapter at port 5.
std::shared_ptr<sim::Node> OneNetworkGateway() {
    return LoadNode(sim::StandardDevicePath());
}

// The same with a second network at port 4, of node numbers 1 to 31; the
// adapter is node 7.
std::shared_ptr<sim::Node> TwoNetworkGateway() {
    return LoadNode(DevicePath("network-gateway.json"));
}

class SerialNetworkTest : public ExploreTest {
  protected:
    // Runs a discovery dialog with the event loop until it has ended or
    // offers its list.
    CNetworkDiscoveryDlg& Discover(std::uint8_t connectedPort = 0) {
        discovery = std::make_unique<CNetworkDiscoveryDlg>(connectedPort);
        discovery->InitDialog();
        platform::PumpUntil(
            [this] { return discovery->EndResult() >= 0 || discovery->IsChoosing(); }, 10000);
        return *discovery;
    }
    std::unique_ptr<CNetworkDiscoveryDlg> discovery;
};

}  // namespace

TEST_F(SerialNetworkTest, OneNetworkEndsTheDiscoveryByItself) {
    OpenLink(false, {OneNetworkGateway()});
    CNetworkDiscoveryDlg& dlg = Discover();
    EXPECT_EQ(dlg.EndResult(), IDOK);
    EXPECT_FALSE(dlg.IsChoosing());
    ASSERT_EQ(dlg.Records().size(), 1u);
    const NetworkRecord r = dlg.Chosen();
    EXPECT_EQ(r.port, 5);
    EXPECT_EQ(r.name, "EtherNet/IP     ");  // the adapter's text, blank-padded
    EXPECT_EQ(r.addressSize, 4);
    EXPECT_EQ(r.address, 0x7F000001u);
    EXPECT_EQ(r.descriptor, 0x401u);
    EXPECT_FALSE(r.IsEthernet());
    EXPECT_EQ(dlg.Station(), 1);
    EXPECT_EQ(dlg.m_bDropNodes, 0u);
    EXPECT_EQ(Ops().front(), Op::Who);
    EXPECT_TRUE(modal->Messages().empty());
}

TEST_F(SerialNetworkTest, SeveralNetworksAreListedToChooseFrom) {
    OpenLink(false, {TwoNetworkGateway()});
    CNetworkDiscoveryDlg& dlg = Discover(4);
    ASSERT_TRUE(dlg.IsChoosing());
    EXPECT_TRUE(dlg.isEnabled());
    ASSERT_EQ(dlg.m_list1163->count(), 2);
    EXPECT_EQ(dlg.m_list1163->item(0)->text().toStdString(), "DH-485 Net       Port 4");
    EXPECT_EQ(dlg.m_list1163->item(1)->text().toStdString(), "EtherNet/IP      Port 5");
    EXPECT_EQ(dlg.m_list1163->currentRow(), 0);
    const NetworkRecord& dh = dlg.Records()[0];
    EXPECT_EQ(dh.minimum, 1u);
    EXPECT_EQ(dh.maximum, 31u);
    EXPECT_EQ(dh.address, 7u);
    SaveShot(dlg, "network-discovery", "discovery");

    // Port 5 is another network than the one connected: the question first.
    dlg.m_list1163->setCurrentRow(1);
    modal->AnswerMessage(IDNO);
    dlg.OnSelect();
    EXPECT_EQ(dlg.EndResult(), -1);
    modal->AnswerMessage(IDYES);
    dlg.OnSelect();
    EXPECT_EQ(dlg.EndResult(), IDOK);
    EXPECT_EQ(dlg.m_nChosen, 1);
    EXPECT_EQ(dlg.m_bDropNodes, 1u);
    EXPECT_EQ(dlg.Chosen().port, 5);
}

TEST_F(SerialNetworkTest, OneNetworkOnAnotherPortAsksBeforeTheNodesGo) {
    for (int answer : {IDNO, IDYES}) {
        OpenLink(false, {OneNetworkGateway()});
        modal->AnswerMessage(answer);
        CNetworkDiscoveryDlg& dlg = Discover(2);
        EXPECT_EQ(dlg.EndResult(), answer == IDYES ? IDOK : IDCANCEL);
        EXPECT_EQ(dlg.m_bDropNodes, answer == IDYES ? 1u : 0u);
        discovery.reset();
        g_CommDispatcher.Close();
    }
}

// Every way the search fails ends the dialog, which can then be closed.
TEST_F(SerialNetworkTest, EveryFailedSearchEnds) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> edit;
        std::optional<sim::Node::Fault> fault;
        std::vector<std::uint32_t> messages;
        int commErrors;
    };
    const std::vector<Case> cases = {
        {"no peripheral",
         [](nlohmann::json& j) {
             nlohmann::json only = nlohmann::json::array({DeviceAt(j, 0)});
             j["devices"] = only;
             j["node"]["interfacePort"] = 0;
             j["node"]["adapterPort"] = 0;
         },
         {},
         {40149},
         0},
        {"family code fails",
         {},
         sim::Node::Fault{Op::NetReadProductFamilyCode, 5, wire::kStatusDeviceError, 4, 1},
         {},
         1},
        {"network text fails",
         {},
         sim::Node::Fault{Op::WPLReadPeriphNetworkText, {}, wire::kStatusDeviceError, 4, 1},
         {},
         1},
        {"address wider than 4 bytes",
         [](nlohmann::json& j) { DeviceAt(j, 5)["peripheralNetwork"]["addressSize"] = 5; },
         {},
         {41412, 40149},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = LoadNode(sim::StandardDevicePath(), c.edit);
        if (c.fault)
            node->InjectFault(*c.fault);
        OpenLink(false, {node});
        CNetworkDiscoveryDlg& dlg = Discover();
        EXPECT_EQ(dlg.EndResult(), IDCANCEL);
        EXPECT_TRUE(dlg.isEnabled());
        EXPECT_EQ(modal->MessageIds(), c.messages);
        EXPECT_EQ(static_cast<int>(modal->commErrors.size()), c.commErrors);
        if (c.commErrors) {
            EXPECT_EQ(modal->commErrors[0].message, 207u);
            EXPECT_EQ(modal->commErrors[0].node, 1);
        }
        discovery.reset();
        g_CommDispatcher.Close();
        modal->ClearLog();
        modal->commErrors.clear();
    }
}

// A descriptor that cannot be read leaves a network of another type.
TEST_F(SerialNetworkTest, AFailedDescriptorReadStillListsTheNetwork) {
    auto node = OneNetworkGateway();
    node->InjectFault({Op::WPLReadPeriphNetworkDescriptor, {}, wire::kStatusDeviceError, 4, 1});
    OpenLink(false, {node});
    CNetworkDiscoveryDlg& dlg = Discover();
    EXPECT_EQ(dlg.EndResult(), IDOK);
    ASSERT_EQ(dlg.Records().size(), 1u);
    EXPECT_EQ(dlg.Records()[0].descriptor, 0u);
    EXPECT_TRUE(modal->commErrors.empty());
}

// Six networks do not fit the table of five: the first five are offered.
TEST_F(SerialNetworkTest, ASixthNetworkIsLeftOutAndSaidSo) {
    auto node = LoadNode(sim::StandardDevicePath(), [](nlohmann::json& j) {
        nlohmann::json devices = nlohmann::json::array({DeviceAt(j, 0)});
        j["node"]["interfacePort"] = 0;
        j["node"]["adapterPort"] = 0;
        for (int port = 1; port <= 6; ++port)
            devices.push_back(
                NetworkAdapter(port, Network("Net " + std::to_string(port), 1, 1, 63, port)));
        j["devices"] = devices;
    });
    OpenLink(false, {node});
    CNetworkDiscoveryDlg& dlg = Discover();
    ASSERT_TRUE(dlg.IsChoosing());
    EXPECT_EQ(dlg.Records().size(), 5u);
    EXPECT_EQ(dlg.m_list1163->count(), 5);
    EXPECT_EQ(dlg.Records().back().port, 5);
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{41411}));
}

TEST_F(SerialNetworkTest, CancelWhileSearchingDropsThePendingRequest) {
    OpenLink(false, {OneNetworkGateway()});
    log->Hold(true);
    discovery = std::make_unique<CNetworkDiscoveryDlg>(0);
    discovery->InitDialog();
    ASSERT_TRUE(log->WaitFor(1));
    EXPECT_FALSE(discovery->isEnabled());
    discovery->OnCancel();
    EXPECT_EQ(discovery->EndResult(), IDCANCEL);
    log->Hold(false);
    while (log->ReleaseOne()) {
    }
}

// A typed node is read whole and put to the nearer limit; never wrapped.
TEST(TypedNode, OutsideTheLimitsTakesTheNearerLimit) {
    struct Case {
        const char* text;
        std::uint32_t min, max;
        bool empty, clamped;
        int node;
    };
    const Case cases[] = {
        {"", 1, 99, true, false, 0},         {"5", 1, 99, false, false, 5},
        {"0", 1, 99, false, true, 1},        {"120", 1, 99, false, true, 99},
        {"300", 1, 99, false, true, 99},     {"99999999999999999999", 1, 99, false, true, 99},
        {"300", 0, 70000, false, true, 255}, {"07", 1, 99, false, false, 7},
    };
    for (const Case& c : cases) {
        const auto t = discovery::ReadTypedNode(c.text, c.min, c.max);
        EXPECT_EQ(t.empty, c.empty) << c.text;
        EXPECT_EQ(t.clamped, c.clamped) << c.text;
        EXPECT_EQ(t.node, c.node) << c.text;
    }
}

TEST_F(SerialNetworkTest, NodeSelectionPollsWithinTheNetworksLimits) {
    auto gateway = TwoNetworkGateway();
    OpenLink(false, {gateway});
    const NetworkRecord dh{7, 1, 31, 1, 4, "DH-485 Net", 0};
    int hidden = 0;
    CNetNodeSelectDlg dlg(dh, 1, &hidden);
    dlg.InitDialog();
    EXPECT_EQ(dlg.m_network1271->text().toStdString(), "DH-485 Net  Port: 4");
    EXPECT_EQ(dlg.m_range1210->title().toStdString(), "Node Range (1-31)");
    EXPECT_TRUE(dlg.m_hidden1236->isChecked());
    QLabel* single = dlg.Status(PollField::Single);
    ASSERT_TRUE(platform::PumpUntil([&] { return single->text() == "Online"; }, 5000));
    const Carried poll = log->Seen().back();
    EXPECT_EQ(poll.op, Op::WPLRequestRemoteID);
    EXPECT_EQ(poll.target.station, 1);
    EXPECT_EQ(poll.target.port, 4);
    EXPECT_EQ(poll.target.commAddress[0], 1);

    // 300 is no node of this network: the highest is taken, and said so.
    dlg.Entry(PollField::Single)->setText("300");
    EXPECT_EQ(dlg.Entry(PollField::Single)->text().toStdString(), "31");
    EXPECT_EQ(dlg.Entry(PollField::Single)->selectedText().toStdString(), "31");
    EXPECT_FALSE(dlg.m_note->text().isEmpty());
    EXPECT_EQ(single->text().toStdString(), "Offline");
    EXPECT_EQ(dlg.SingleNode(), 31);
    ASSERT_TRUE(platform::PumpUntil([&] { return single->text() == "Online"; }, 5000));

    // A failed poll leaves the node online until its entry changes.
    gateway->InjectFault({Op::WPLRequestRemoteID, {}, wire::kStatusDeviceError, 4, 1});
    const std::size_t before = log->Count();
    dlg.Poll().Tick();
    ASSERT_TRUE(log->WaitFor(before + 1));
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    EXPECT_EQ(single->text().toStdString(), "Online");

    dlg.Entry(PollField::Single)->clear();
    EXPECT_FALSE(dlg.m_connect->isEnabled());
    SaveShot(dlg, "net-node-select", "discovery");
}

TEST_F(SerialNetworkTest, ARangeEnteredBackwardsComesBackInOrder) {
    OpenLink(false, {TwoNetworkGateway()});
    const NetworkRecord dh{7, 1, 31, 1, 4, "DH-485 Net", 0};
    int hidden = 0;
    CNetNodeSelectDlg dlg(dh, 1, &hidden);
    dlg.InitDialog();
    dlg.m_multiple1204->setChecked(true);
    dlg.OnMultiple();
    EXPECT_FALSE(dlg.Entry(PollField::Single)->isEnabled());
    dlg.Entry(PollField::RangeStart)->setText("20");
    dlg.Entry(PollField::RangeEnd)->setText("5");
    dlg.m_hidden1236->setChecked(false);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_bRange, 1);
    EXPECT_EQ(dlg.RangeFirst(), 5);
    EXPECT_EQ(dlg.RangeLast(), 20);
    EXPECT_EQ(hidden, 1);
}

// The whole road on the serial port: the gateway is identified, its two
// networks found, the node-number network chosen, and stations 2 and 3
// explored into the tree through the gateway.
TEST_F(SerialNetworkTest, TwoStationsBehindTheGatewayAreExplored) {
    MakeFrame();
    OpenLink(false, {TwoNetworkGateway()});
    frame->m_bCommOpened = 1;
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& c = dynamic_cast<CConnectDlg&>(d);
        c.InitDialog();
        EXPECT_TRUE(platform::PumpUntil([] { return g_nIfCode != 0; }, 5000));
        return IDOK;
    });
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CNetworkDiscoveryDlg&>(d);
        dlg.InitDialog();
        EXPECT_TRUE(platform::PumpUntil([&] { return dlg.IsChoosing(); }, 10000));
        dlg.m_list1163->setCurrentRow(0);
        dlg.OnSelect();
        return dlg.EndResult();
    });
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CNetNodeSelectDlg&>(d);
        dlg.InitDialog();
        dlg.m_multiple1204->setChecked(true);
        dlg.OnMultiple();
        dlg.Entry(PollField::RangeStart)->setText("2");
        dlg.Entry(PollField::RangeEnd)->setText("3");
        dlg.OnOK();
        return dlg.result();
    });
    doc->OnCommand(frame::ID_CONNECT_SERIAL_NETWORK);
    EXPECT_EQ(modal->dialogsRun, (std::vector<int>{CExploreDlg::IDD, CExploreDlg::IDD}));
    for (std::uint8_t n : {2, 3}) {
        CNodeItem* item = Tree()->FindNodeItem(n);
        ASSERT_TRUE(item) << "node " << int(n);
        EXPECT_EQ(item->m_nConnectionKind, kConnSerialNetwork);
    }
    EXPECT_EQ(doc->m_NetworkRoute.m_nStation, 1);
    EXPECT_EQ(doc->m_NetworkRoute.m_Route.Word(), 4u);
    EXPECT_EQ(doc->m_GatewayAddress.Word(), 7u);
    EXPECT_EQ(doc->m_nNetworkPort, 4);
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0).toStdString(), "Devices - DH-485 Net  Port: 4");
    EXPECT_TRUE(modal->Messages().empty());
}

// The gateway's own node is reached over the serial link (kind 18), any
// other node through the gateway (kind 16).
TEST_F(SerialNetworkTest, TheGatewaysOwnNodeIsExploredOverTheSerialLink) {
    MakeFrame();
    OpenLink(false, {TwoNetworkGateway()});
    frame->m_bCommOpened = 1;
    struct Explored {
        std::uint8_t kind;
        std::uint32_t address;
        int mode;
        std::uint8_t node;
    };
    std::vector<Explored> explored;
    doc->m_exploreNode = [&](CArvntDoc&, std::uint8_t kind, const AddressRecord& a, int mode,
                             std::uint8_t node) {
        explored.push_back({kind, a.Word(), mode, node});
        return true;
    };
    for (const char* typed : {"7", "9"}) {
        modal->AnswerDialog([](platform::ModalDialog& d) {
            dynamic_cast<CConnectDlg&>(d).InitDialog();
            EXPECT_TRUE(platform::PumpUntil([] { return g_nIfCode != 0; }, 5000));
            return IDOK;
        });
        modal->AnswerDialog([](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CNetworkDiscoveryDlg&>(d);
            dlg.InitDialog();
            EXPECT_TRUE(platform::PumpUntil([&] { return dlg.IsChoosing(); }, 10000));
            dlg.OnSelect();
            return dlg.EndResult();
        });
        modal->AnswerDialog([typed](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CNetNodeSelectDlg&>(d);
            dlg.InitDialog();
            dlg.Entry(PollField::Single)->setText(typed);
            dlg.OnOK();
            return dlg.result();
        });
        doc->OnConnectSerialToNetwork();
    }
    ASSERT_EQ(explored.size(), 2u);
    EXPECT_EQ(explored[0].kind, kConnGateway);
    EXPECT_EQ(explored[0].address, 1u);  // the gateway's station on the serial link
    EXPECT_EQ(explored[0].mode, kExploreConnect);
    EXPECT_EQ(explored[1].kind, kConnSerialNetwork);
    EXPECT_EQ(explored[1].address, 9u);
    EXPECT_EQ(explored[1].node, 9);
}

TEST_F(SerialNetworkTest, AnotherInterfaceThanAGatewayIsRefused) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath(),
                              [](nlohmann::json& j) { j["node"]["interfaceCode"] = 135; })});
    frame->m_bCommOpened = 1;
    modal->AnswerDialog([](platform::ModalDialog& d) {
        dynamic_cast<CConnectDlg&>(d).InitDialog();
        EXPECT_TRUE(platform::PumpUntil([] { return g_nIfCode != 0; }, 5000));
        return IDOK;
    });
    doc->OnConnectSerialToNetwork();
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{326}));
    EXPECT_EQ(modal->Log().size(), 2u);  // the Connect dialog and the message, nothing more
}

// The same over the serial library on a pseudo-terminal, with the gateway
// at the far end of the line.
TEST_F(SerialNetworkTest, TwoStationsAreExploredThroughTheGatewayOnAPty) {
    MakeFrame();
    auto gateway = TwoNetworkGateway();
    sim::df1::Server line;
    line.AddStation(gateway->Identity().station, gateway);
    std::string why;
    ASSERT_TRUE(line.Start(&why)) << why;
    platform::WriteProfileString("Serial Ports", "COM7", line.SlavePath());
    vexlink::SetCRCMode(0);
    vexlink::SetTimeout(3000);
    g_CommDispatcher.m_nConnectionKind = 0;
    ASSERT_EQ(g_CommDispatcher.Init("COM7:", 38400), 1) << vexlink::LastOpenError();
    frame->m_bCommOpened = 1;
    modal->AnswerDialog([](platform::ModalDialog& d) {
        dynamic_cast<CConnectDlg&>(d).InitDialog();
        EXPECT_TRUE(platform::PumpUntil([] { return g_nIfCode != 0; }, 10000));
        return IDOK;
    });
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CNetworkDiscoveryDlg&>(d);
        dlg.InitDialog();
        EXPECT_TRUE(platform::PumpUntil([&] { return dlg.IsChoosing(); }, 20000));
        dlg.OnSelect();
        return dlg.EndResult();
    });
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CNetNodeSelectDlg&>(d);
        dlg.InitDialog();
        EXPECT_TRUE(platform::PumpUntil(
            [&] { return dlg.Status(PollField::Single)->text() == "Online"; }, 10000));
        dlg.m_multiple1204->setChecked(true);
        dlg.OnMultiple();
        dlg.Entry(PollField::RangeStart)->setText("2");
        dlg.Entry(PollField::RangeEnd)->setText("3");
        dlg.OnOK();
        return dlg.result();
    });
    doc->OnConnectSerialToNetwork();
    for (std::uint8_t n : {2, 3}) {
        CNodeItem* item = Tree()->FindNodeItem(n);
        ASSERT_TRUE(item) << "node " << int(n);
        EXPECT_EQ(item->m_nConnectionKind, kConnSerialNetwork);
    }
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_TRUE(modal->commErrors.empty());
    g_CommDispatcher.Close();
    line.Stop();
}

// A network of the Ethernet type behind the gateway: its nodes are chosen in
// the node list, whose check asks each node through the gateway and marks
// the answer on the row of the node it asked (the table index travels with
// the request), whatever the rows' order by then.
TEST_F(SerialNetworkTest, AnEthernetNetworkBehindTheGatewayUsesTheNodeList) {
    MakeFrame();
    auto gateway = LoadNode(sim::StandardDevicePath(), [](nlohmann::json& j) {
        DeviceAt(j, 5)["peripheralNetwork"]["descriptor"] = 2;
    });
    OpenLink(false, {gateway});
    frame->m_bCommOpened = 1;
    modal->AnswerDialog([](platform::ModalDialog& d) {
        dynamic_cast<CConnectDlg&>(d).InitDialog();
        EXPECT_TRUE(platform::PumpUntil([] { return g_nIfCode != 0; }, 5000));
        return IDOK;
    });
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CNetworkDiscoveryDlg&>(d);
        dlg.InitDialog();
        EXPECT_TRUE(platform::PumpUntil([&] { return dlg.EndResult() >= 0; }, 10000));
        return dlg.EndResult();
    });
    const std::uint32_t other = 0x0A000002;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CENetNodeSelectDlg&>(d);
        dlg.InitDialog();
        EXPECT_FALSE(dlg.Check().IsEthernet());
        EXPECT_EQ(dlg.Check().TimerPeriod(), discovery::kSerialFirstCheckMs);
        for (std::uint32_t ip : {0x7F000001u, other}) {
            modal->AnswerDialog([ip](platform::ModalDialog& a) {
                auto& add = dynamic_cast<CAddNodeDlg&>(a);
                add.InitDialog();
                add.m_address1302->SetAddress(ip);
                add.OnOK();
                return IDOK;
            });
            dlg.OnAddNode();
        }
        // The first node asked (node 1, the top row) does not answer.
        gateway->InjectFault({Op::WPLRequestRemoteID, {}, wire::kStatusDeviceError, 4, 1});
        dlg.Check().Tick();
        // The rows change order before the answers come back (they are
        // delivered by the event loop only).
        dlg.List()->OnColumnClick(0);
        EXPECT_TRUE(platform::PumpUntil(
            [&] { return dlg.StatusOf(1) != "..." && dlg.StatusOf(2) != "..."; }, 5000));
        EXPECT_EQ(dlg.StatusOf(1), "-----------");
        EXPECT_EQ(dlg.StatusOf(2), "Online");
        EXPECT_EQ(dlg.List()->GetItemText(0, 0), "2");
        EXPECT_EQ(dlg.List()->GetItemText(0, 2), "Online");
        const Carried probe = log->Seen().back();
        EXPECT_EQ(probe.op, Op::WPLRequestRemoteID);
        EXPECT_EQ(probe.target.port, 5);
        dlg.List()->SetItemSelected(0, true);
        dlg.List()->SetItemSelected(1, true);
        modal->AnswerMessage(IDNO);
        dlg.OnConnect();
        return IDOK;
    });
    std::vector<std::pair<std::uint8_t, std::uint32_t>> explored;
    doc->m_exploreNode = [&](CArvntDoc&, std::uint8_t kind, const AddressRecord& a, int,
                             std::uint8_t) {
        explored.emplace_back(kind, a.Word());
        return true;
    };
    doc->OnConnectSerialToNetwork();
    // In list order: node 2 first; node 1 holds the gateway's own address.
    ASSERT_EQ(explored.size(), 2u);
    EXPECT_EQ(explored[0], std::make_pair(std::uint8_t{kConnSerialNetwork}, other));
    EXPECT_EQ(explored[1], std::make_pair(std::uint8_t{kConnGateway}, 1u));
}
