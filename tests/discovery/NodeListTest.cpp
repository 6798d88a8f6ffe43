// The Ethernet node list: its rows, the network file behind it, the check of
// which nodes answer (by table index, never by row position, and never
// waiting on the window's thread), and connecting to the chosen nodes.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <condition_variable>
#include <mutex>
#include <set>

#include "discovery/ENetNodeSelectDlg.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "sim/enip/Server.h"

using namespace kt;
using namespace kt::test;
using kt::discovery::ENetNodeTable;

namespace {

constexpr std::uint32_t Ip(int a, int b, int c, int d) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

// A ping that waits until the test lets it go, answering for some addresses.
class HeldPing {
  public:
    explicit HeldPing(std::set<std::uint32_t> answering) : m_answering(std::move(answering)) {}
    CQuenlo::PingFunction Function() {
        return [this](std::uint32_t ip) {
            std::unique_lock lock(m_mutex);
            ++m_waiting;
            m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
            --m_waiting;
            return m_answering.count(ip) ? 1 : 0;
        };
    }
    int Waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void Release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_cv.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<std::uint32_t> m_answering;
    bool m_released = false;
    int m_waiting = 0;
};

class NodeListTest : public ExploreTest {
  protected:
    ~NodeListTest() override {
        if (held)
            held->Release();
        list.reset();
        CQuenlo::SetPingFunction({});
    }

    // The next Add Node dialog takes the lowest free node with this address.
    void AnswerAddNode(std::uint32_t ip) {
        modal->AnswerDialog([ip](platform::ModalDialog& d) {
            auto& a = dynamic_cast<CAddNodeDlg&>(d);
            a.InitDialog();
            a.m_address1302->SetAddress(ip);
            a.OnOK();
            return IDOK;
        });
    }
    void AddNode(CENetNodeSelectDlg& dlg, std::uint32_t ip) {
        AnswerAddNode(ip);
        dlg.OnAddNode();
    }
    CENetNodeSelectDlg& MakeList() {
        list = std::make_unique<CENetNodeSelectDlg>(&count, &chosen, &hidden, 0, 0);
        list->InitDialog();
        return *list;
    }
    std::string StatusInRow(CENetNodeSelectDlg& dlg, std::uint8_t node) {
        const int row = dlg.List()->FindItemData(node - 1u);
        EXPECT_GE(row, 0) << "node " << int(node);
        EXPECT_EQ(dlg.List()->GetItemText(row, 0), std::to_string(node));
        return dlg.List()->GetItemText(row, 2);
    }
    std::vector<std::string> Column(CENetNodeSelectDlg& dlg, int column) {
        std::vector<std::string> out;
        for (int r = 0; r < dlg.List()->GetItemCount(); ++r)
            out.push_back(dlg.List()->GetItemText(r, column));
        return out;
    }

    std::uint8_t count = 0;
    ENetNodeTable chosen{};
    int hidden = 0;
    std::unique_ptr<HeldPing> held;
    std::unique_ptr<CENetNodeSelectDlg> list;
};

}  // namespace

// Checks on their way while nodes are removed, added and the list is sorted
// the other way: each answer lands on its own node's row, an answer for an
// entry that now holds another address is dropped, and the window's thread
// never waits for a check.
TEST_F(NodeListTest, CheckResultsFollowTheTableEntryThroughEditsAndSorts) {
    MakeFrame();
    OpenLink(true, {});
    held = std::make_unique<HeldPing>(std::set<std::uint32_t>{Ip(10, 0, 0, 1), Ip(10, 0, 0, 3)});
    CQuenlo::SetPingFunction(held->Function());
    CENetNodeSelectDlg& dlg = MakeList();
    AddNode(dlg, Ip(10, 0, 0, 1));
    AddNode(dlg, Ip(10, 0, 0, 2));
    AddNode(dlg, Ip(10, 0, 0, 3));
    ASSERT_EQ(Column(dlg, 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column(dlg, 2), (std::vector<std::string>{"...", "...", "..."}));

    dlg.Check().SetChecking(true);
    dlg.Check().Tick();
    // The tick has returned while three checks still wait for their nodes.
    EXPECT_EQ(dlg.Check().PingsInFlight(), 3);
    ASSERT_TRUE(platform::PumpUntil([&] { return held->Waiting() == 3; }, 5000));
    bool delivered = false;
    platform::PostMessage(dlg.Check().GetSafeHwnd(), WM_USER + 1, 0, 0, {},
                          [&] { return (delivered = true); });
    EXPECT_TRUE(platform::PumpUntil([&] { return delivered; }, 2000));

    // Node 1 goes and comes back with another address; the list is sorted
    // by node, then the other way round.
    dlg.List()->SetItemSelected(0, true);
    dlg.OnRemoveNode();
    AddNode(dlg, Ip(10, 0, 0, 9));
    dlg.List()->OnColumnClick(0);
    ASSERT_EQ(Column(dlg, 0), (std::vector<std::string>{"3", "2", "1"}));

    held->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return dlg.Check().PingsInFlight() == 0; }, 5000));
    platform::PumpMessages();
    EXPECT_EQ(StatusInRow(dlg, 3), "Online");
    EXPECT_EQ(StatusInRow(dlg, 2), "-----------");
    EXPECT_EQ(StatusInRow(dlg, 1), "...");  // the answer was for the old address
}

// Every tick checks the visible page once: a node still being checked is
// not asked again, and at most so many checks run at once.
TEST_F(NodeListTest, ANodeIsCheckedOnceAtATimeAndTheTimerSlowsAfterTheFirstTick) {
    MakeFrame();
    OpenLink(true, {});
    held = std::make_unique<HeldPing>(std::set<std::uint32_t>{});
    CQuenlo::SetPingFunction(held->Function());
    CENetNodeSelectDlg& dlg = MakeList();
    EXPECT_EQ(dlg.Check().TimerPeriod(), discovery::kEthernetFirstCheckMs);
    AddNode(dlg, Ip(10, 0, 0, 1));
    dlg.Check().SetChecking(true);
    dlg.Check().Tick();
    EXPECT_EQ(dlg.Check().TimerPeriod(), discovery::kLaterCheckMs);
    const bool toggle = dlg.Check().ColourToggle();
    dlg.Check().Tick();
    EXPECT_NE(dlg.Check().ColourToggle(), toggle);
    EXPECT_EQ(dlg.Check().PingsInFlight(), 1);
    held->Release();
    ASSERT_TRUE(platform::PumpUntil([&] { return dlg.Check().PingsInFlight() == 0; }, 5000));
    platform::PumpMessages();
    EXPECT_EQ(StatusInRow(dlg, 1), "-----------");
}

// Clicking a row stops the checks until the next command; a disabled window
// checks nothing.
TEST_F(NodeListTest, ClickingARowStopsTheChecks) {
    MakeFrame();
    OpenLink(true, {});
    CQuenlo::SetPingFunction([](std::uint32_t) { return 1; });
    CENetNodeSelectDlg& dlg = MakeList();
    AddNode(dlg, Ip(10, 0, 0, 1));
    dlg.List()->SetItemSelected(0, true);
    EXPECT_FALSE(dlg.Check().IsChecking());
    EXPECT_TRUE(dlg.m_connect->isEnabled());
    EXPECT_TRUE(dlg.m_editNode->isEnabled());
    dlg.Check().Tick();
    EXPECT_EQ(dlg.Check().PingsInFlight(), 0);
    dlg.Check().SetChecking(true);
    dlg.setEnabled(false);
    dlg.Check().Tick();
    EXPECT_EQ(dlg.Check().PingsInFlight(), 0);
}

TEST_F(NodeListTest, EditAndRemoveKeepTableAndRowsTogether) {
    MakeFrame();
    OpenLink(true, {});
    CQuenlo::SetPingFunction([](std::uint32_t) { return 0; });
    CENetNodeSelectDlg& dlg = MakeList();
    for (int i = 1; i <= 3; ++i)
        AddNode(dlg, Ip(10, 0, 0, i));
    EXPECT_TRUE(dlg.m_saveNetwork->isEnabled());
    EXPECT_TRUE(dlg.File().IsChanged());

    // A new address for node 2.
    dlg.List()->SetItemSelected(1, true);
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& a = dynamic_cast<CAddNodeDlg&>(d);
        EXPECT_EQ(a.m_nAddMode, 0);
        EXPECT_EQ(a.m_nNode, 2);
        a.m_address1302->SetAddress(Ip(192, 168, 1, 20));
        a.OnOK();
        return IDOK;
    });
    dlg.OnEditNode();
    EXPECT_EQ(dlg.File().Network().table[1].address, Ip(192, 168, 1, 20));
    EXPECT_EQ(dlg.List()->GetItemText(1, 1), "192.168.1.20");

    // Nodes 1 and 3 go; node 2 stays with its row.
    dlg.List()->clearSelection();
    dlg.List()->SetItemSelected(0, true);
    dlg.List()->SetItemSelected(2, true);
    dlg.OnRemoveNode();
    EXPECT_EQ(Column(dlg, 0), (std::vector<std::string>{"2"}));
    EXPECT_EQ(dlg.File().Network().table[0].node, 0);
    EXPECT_EQ(dlg.File().Network().table[2].node, 0);
    EXPECT_EQ(dlg.File().Network().rows, (std::vector<int>{1}));
    dlg.List()->clearSelection();
    dlg.List()->SetItemSelected(0, true);
    dlg.OnRemoveNode();
    EXPECT_FALSE(dlg.m_editNode->isEnabled());
    EXPECT_FALSE(dlg.m_removeNode->isEnabled());
}

// The whole road over loopback: three nodes, two of them running simulated
// drives (the second slow: it answers no identity datagram, so the check
// finds it by connecting) and one absent, checked with the Ethernet
// library's own Ping; the
// list is saved, opened again by the next run, and two nodes are connected
// to and explored into the tree.
TEST_F(NodeListTest, ThreeNodesOnLoopbackAreSavedCheckedAndTwoAreExplored) {
    MakeFrame();
    // Addresses of this process alone, so that parallel runs do not meet.
    const int net = 100 + static_cast<int>(getpid() % 150);
    const std::uint32_t a1 = Ip(127, net, 14, 2), a2 = Ip(127, net, 14, 3),
                        absent = Ip(127, net, 14, 4);
    std::vector<std::unique_ptr<sim::enip::ServerThread>> servers;
    std::uint16_t port = 0;
    for (std::uint32_t ip : {a1, a2}) {
        auto node = LoadNode(sim::StandardDevicePath(), [ip](nlohmann::json& j) {
            j["node"]["ipv4"] = discovery::FormatNodeAddress(ip);
        });
        sim::enip::ServerOptions options;
        options.address = discovery::FormatNodeAddress(ip);
        options.port = port;
        servers.push_back(sim::enip::ServerThread::ForNode(node, options));
        std::string why;
        ASSERT_TRUE(servers.back()->Start(&why)) << why;
        port = servers.back()->Get().Port();
    }
    servers[1]->Get().SetUdpSilent(true);
    const std::string netFolder = folders.Path("networks") + "/";
    QDir().mkpath(QString::fromStdString(netFolder));
    platform::WriteCommonKeyValue("Network Path", netFolder);
    platform::WriteProfileInt("Settings", "EnetPort", port);
    platform::WriteProfileInt("Settings", "EnetPingMsec", 200);
    platform::WriteProfileInt("Settings", "EnetPingConnectMsec", 500);
    g_CommDispatcher.m_nConnectionKind = 1;
    ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
    frame->m_bCommOpened = 1;

    // First run: the list is made and saved, then closed.
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CENetNodeSelectDlg&>(d);
        dlg.InitDialog();
        for (std::uint32_t ip : {a1, a2, absent})
            AddNode(dlg, ip);
        dlg.m_name->setText("Plant A");
        dlg.OnNameEdited("Plant A");
        dlg.OnSaveNetwork();
        EXPECT_FALSE(dlg.File().IsChanged());
        EXPECT_FALSE(dlg.m_saveNetwork->isEnabled());
        EXPECT_TRUE(modal->Messages().empty());
        return IDCANCEL;
    });
    doc->ConnectEthernet();
    const std::string saved = netFolder + "Plant A.txt";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
    EXPECT_EQ(ReadText(saved), "[Network]\t40205\r\nPlant A\r\n1\t" + std::to_string(a1) +
                                   "l\r\n2\t" + std::to_string(a2) + "l\r\n3\t" +
                                   std::to_string(absent) + "l\r\n");

    // Second run: the saved network opens, the checks tell which nodes
    // answer, and nodes 1 and 2 are chosen.
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CENetNodeSelectDlg&>(d);
        dlg.InitDialog();
        EXPECT_EQ(dlg.File().Name(), "Plant A");
        EXPECT_EQ(Column(dlg, 1), (std::vector<std::string>{discovery::FormatNodeAddress(a1),
                                                            discovery::FormatNodeAddress(a2),
                                                            discovery::FormatNodeAddress(absent)}));
        dlg.Check().Tick();
        EXPECT_TRUE(platform::PumpUntil(
            [&] {
                return StatusInRow(dlg, 1) != "..." && StatusInRow(dlg, 2) != "..." &&
                       StatusInRow(dlg, 3) != "...";
            },
            10000));
        EXPECT_EQ(StatusInRow(dlg, 1), "Online");
        EXPECT_EQ(StatusInRow(dlg, 2), "Online");
        EXPECT_EQ(StatusInRow(dlg, 3), "-----------");
        dlg.List()->SetItemSelected(0, true);
        dlg.List()->SetItemSelected(1, true);
        SaveShot(dlg, "enet-node-select", "discovery");
        dlg.m_showHidden->setChecked(false);
        dlg.OnConnect();
        return IDOK;
    });
    doc->ConnectEthernet();
    EXPECT_EQ(modal->dialogsRun, (std::vector<int>{CExploreDlg::IDD, CExploreDlg::IDD}));
    for (std::uint8_t n : {1, 2}) {
        CNodeItem* item = Tree()->FindNodeItem(n);
        ASSERT_TRUE(item) << "node " << int(n);
        EXPECT_EQ(item->m_nConnectionKind, kConnEthernet);
        EXPECT_EQ(item->GetCommAddressRecord().Word(), n == 1 ? a1 : a2);
    }
    EXPECT_FALSE(Tree()->FindNodeItem(3));
    EXPECT_EQ(Tree()->topLevelItem(0)->text(0).toStdString(), "Devices - EtherNet/IP Direct");
    for (auto& s : servers)
        s->Stop();
}

// One node chosen is built completely; a cancelled exploration of it says
// so and leaves no node.
TEST_F(NodeListTest, OneChosenNodeIsBuiltCompletely) {
    MakeFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    OpenLink(true, {node});
    frame->m_bCommOpened = 1;
    // The list is not kept.
    modal->AnswerMessage(IDNO);
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CENetNodeSelectDlg&>(d);
        dlg.InitDialog();
        AddNode(dlg, node->Identity().ipv4);
        dlg.List()->SetItemSelected(0, true);
        dlg.OnConnect();
        return IDOK;
    });
    doc->ConnectEthernet();
    ASSERT_TRUE(Tree()->FindNodeItem(1));
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 1u);
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{379}));
}

TEST_F(NodeListTest, EthernetCommandIsEnabledOnEthernetOnly) {
    MakeFrame();
    for (int kind : {0, 1}) {
        g_CommDispatcher.m_nConnectionKind = static_cast<std::uint8_t>(kind);
        for (UINT id : {frame::ID_CONNECT_ETHERNET, frame::ID_CONNECT_SERIAL_NETWORK}) {
            CCmdUI ui(id);
            doc->OnUpdateCommand(id, ui);
            EXPECT_EQ(ui.m_bEnabled, (id == frame::ID_CONNECT_ETHERNET) == (kind == 1))
                << id << " on " << kind;
        }
    }
    g_CommDispatcher.m_nConnectionKind = 0;
}

// A changed list asks before a new network replaces it; the name takes no
// more than a network file can give back; a scroll stops the checks until
// it ends, then checks the first row shown.
TEST_F(NodeListTest, NewNetworkAsksFirstAndScrollingPausesTheChecks) {
    MakeFrame();
    OpenLink(true, {});
    CQuenlo::SetPingFunction([](std::uint32_t) { return 1; });
    CENetNodeSelectDlg& dlg = MakeList();
    EXPECT_EQ(dlg.m_name->text().toStdString(), "New Network");
    EXPECT_EQ(dlg.m_name->maxLength(), 99);
    AddNode(dlg, Ip(10, 0, 0, 1));

    dlg.OnListScroll(discovery::CSortListCtrl::kScrollStep);
    EXPECT_FALSE(dlg.Check().IsChecking());
    dlg.OnListScroll(discovery::CSortListCtrl::kScrollEnd);
    EXPECT_TRUE(dlg.Check().IsChecking());
    EXPECT_EQ(dlg.Check().PingsInFlight(), 1);
    ASSERT_TRUE(platform::PumpUntil([&] { return StatusInRow(dlg, 1) == "Online"; }, 5000));

    modal->AnswerMessage(IDNO);
    dlg.OnNewNetwork();
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{379}));
    EXPECT_EQ(dlg.List()->GetItemCount(), 0);
    EXPECT_EQ(dlg.File().Network().table[0].node, 0);
    EXPECT_FALSE(dlg.File().IsChanged());
    EXPECT_FALSE(dlg.m_saveNetwork->isEnabled());
}

// The last network file cannot be read: the list says so, opens empty and
// checks nothing until a network is made or opened.
TEST_F(NodeListTest, AnUnreadableLastFileOpensWithoutChecks) {
    MakeFrame();
    OpenLink(true, {});
    const std::string path = folders.Path("broken.txt");
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no header here\r\n");
    }
    platform::WriteCommonKeyValue("Network Path", path);
    CENetNodeSelectDlg& dlg = MakeList();
    EXPECT_EQ(modal->MessageIds(), (std::vector<std::uint32_t>{166}));
    EXPECT_FALSE(dlg.Check().HasStarted());
    EXPECT_EQ(dlg.List()->GetItemCount(), 0);
    dlg.OnNewNetwork();
    EXPECT_TRUE(dlg.Check().HasStarted());
}
