// The main window: its parts, opening and switching the link from the
// profile, the start-up connect to an address, and the connection pane.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolBar>
#include <set>

#include "discovery/InterfaceCode.h"
#include "frame/FrameFixture.h"
#include "frame/FrameIds.h"
#include "frame/FrameModel.h"
#include "frame/ModelFixtures.h"
#include "frame/StatusBarEx.h"
#include "platform/Profile.h"

using namespace kt;
using namespace kt::frame;
using platform::GetProfileInt;
using platform::GetProfileString;
using platform::WriteProfileInt;
using platform::WriteProfileString;

namespace {

class MainFrame : public test::FrameTest {};

std::vector<UINT> toolbarIds(QToolBar* bar) {
    std::vector<UINT> ids;
    for (QAction* a : bar->actions())
        ids.push_back(a->isSeparator() ? 0u : a->data().toUInt());
    return ids;
}

}  // namespace

TEST_F(MainFrame, ToolbarStatusBarAndSplitter) {
    // A window whose client area is 1000 pixels wide.
    platform::WriteProfileString("WindowPos", "position", "-1,-1,-1,-1,0,0,1000,600");
    MakeFrame();
    // The placement is fitted to the (smaller) test screen; the window is
    // then made that wide by hand.
    frame->resize(1000, 600);
    EXPECT_EQ(toolbarIds(frame->GetToolBar()),
              (std::vector<UINT>{32775, 32776, 32777, 0, 57635, 57634, 57637, 57607, 0, 32803,
                                 32969, 0,     32784, 0, 32964, 32962, 0,     32855, 0, 57670}));
    CStatusBarEx* bar = frame->GetStatusBar();
    ASSERT_EQ(bar->GetCount(), 3);
    EXPECT_EQ(bar->GetItemID(0), 0u);
    EXPECT_EQ(bar->GetItemID(1), 61234u);
    EXPECT_EQ(bar->GetItemID(2), 328u);
    // Help is always there; commands nobody handles yet are not offered.
    EXPECT_TRUE(frame->Action(ID_HELP_TOPICS)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_DEVICE_PROPERTIES)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_CONFIGURE_COMM)->isEnabled());
    frame->m_runCommSettingsDialog = [](CommSettingsChoice&) { return false; };
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_CONFIGURE_COMM)->isEnabled());

    // The tree pane is a quarter of the client area plus 25.
    EXPECT_EQ(CMainFrame::TreePaneWidth(1000), 275);
    frame->show();
    ASSERT_EQ(frame->GetSplitter()->width(), 1000);
    EXPECT_EQ(frame->GetSplitter()->sizes()[0], 275);
    EXPECT_EQ(frame->windowTitle(), "KT Utilities");
    test::SaveShot(*frame, "main-frame", "frame");

    // Print preview leaves the title.
    frame->setWindowTitle("Preview");
    frame->OnSetPreviewMode(true);
    EXPECT_EQ(frame->windowTitle(), "KT Utilities");
}

TEST_F(MainFrame, SerialLinkFromTheProfile) {
    WriteProfileString("Settings", "Baud Rate", "57600");
    WriteProfileInt("Settings", "Comm Port", 2);
    WriteProfileInt("Settings", "Use CRC", 0);
    WriteProfileInt("Settings", "TimeoutMsec", 1000);
    links->serialOpens = true;
    MakeFrame();
    frame->InitCommunication();
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
    ASSERT_EQ(links->serialOpened.size(), 1u);
    EXPECT_EQ(links->serialOpened[0].first, "COM3:");
    EXPECT_EQ(links->serialOpened[0].second, 9600u);  // an unknown rate opens at 9600
    EXPECT_EQ(vexlink::GetCRCMode(), 0);
    EXPECT_EQ(vexlink::GetTimeout(), 4000u);
    EXPECT_EQ(GetProfileInt("Settings", "TimeoutMsec", 0), 4000);
    EXPECT_EQ(frame->m_bCommOpened, 1);

    struct Baud {
        const char* text;
        std::uint32_t baud;
    };
    for (const Baud& b : {Baud{"2400", 2400}, Baud{"4800", 4800}, Baud{"19200", 19200},
                          Baud{"38400", 38400}, Baud{"", 9600}, Baud{"9600 ", 9600}}) {
        frame->CloseCommunication();
        WriteProfileString("Settings", "Baud Rate", b.text);
        frame->InitCommunication();
        EXPECT_EQ(links->serialOpened.back().second, b.baud) << b.text;
    }
}

TEST_F(MainFrame, SerialPortThatDoesNotOpenIsShownAndTriedAgain) {
    MakeFrame();
    frame->InitCommunication();
    EXPECT_EQ(frame->m_bCommOpened, 0);
    EXPECT_FALSE(g_CommDispatcher.IsOpen());
    EXPECT_NE(frame->LinkStatus().find("The serial port COM1: could not be opened"),
              std::string::npos);
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), frame->LinkStatus());
    links->serialOpens = true;
    EXPECT_EQ(frame->IsCommInitialized(), 1);
    EXPECT_EQ(links->serialOpened.size(), 2u);
    EXPECT_EQ(frame->LinkStatus(), "Serial link open on COM1:");
}

// A serial device that goes away while the port is open (a converter pulled
// out) is shown in the message pane until a request has opened it again.
TEST_F(MainFrame, LostSerialDeviceIsShownUntilItIsBack) {
    class LosingTransport : public sim::InProcessTransport {
      public:
        explicit LosingTransport(std::shared_ptr<std::string> lost) : m_lost(std::move(lost)) {}
        std::string LostLink() const override { return *m_lost; }

      private:
        std::shared_ptr<std::string> m_lost;
    };
    auto lost = std::make_shared<std::string>();
    vexlink::SetTransportFactory([lost](const std::string&, std::uint32_t) {
        return std::make_unique<LosingTransport>(lost);
    });
    MakeFrame();
    frame->InitCommunication();
    ASSERT_EQ(frame->m_bCommOpened, 1);
    EXPECT_EQ(frame->LinkStatus(), "Serial link open on COM1:");

    *lost = "Input/output error";
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->LinkStatus(),
              "The serial link on COM1: was lost: Input/output error. It is opened again with "
              "the next request once the device is back.");
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), frame->LinkStatus());

    lost->clear();
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->LinkStatus(), "Serial link open on COM1:");
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), frame->LinkStatus());
}

TEST_F(MainFrame, EthernetLinkFromTheProfile) {
    WriteProfileInt("Settings", "Comm Type", 1);
    MakeFrame();
    frame->InitCommunication();
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    EXPECT_EQ(frame->m_bCommOpened, 1);
    EXPECT_TRUE(g_CommDispatcher.IsOpen());
    EXPECT_TRUE(links->serialOpened.empty());
    frame->CloseCommunication();
    EXPECT_FALSE(g_CommDispatcher.IsOpen());

    links->ethernetOpens = false;
    frame->InitCommunication();
    EXPECT_EQ(frame->m_bCommOpened, 0);
    EXPECT_FALSE(g_CommDispatcher.IsOpen());
    EXPECT_NE(frame->LinkStatus().find("could not be opened"), std::string::npos);
}

TEST_F(MainFrame, ChangedSettingsReopenTheLink) {
    links->serialOpens = true;
    MakeFrame();
    frame->InitCommunication();
    ASSERT_EQ(frame->m_bCommOpened, 1);
    Tree()->InsertTreeItem(doc->m_pDevicesRoot, test::MakeNode(4), 0);
    doc->m_strNetworkName = "Plant network";

    // Cancelled: nothing changes.
    frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
        c.commType = 1;
        return false;
    };
    frame->OnConfigureComm();
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
    EXPECT_NE(Tree()->FindNodeItem(4), nullptr);

    // Serial to Ethernet: stored, the tree emptied, the Ethernet link open.
    frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
        c.commType = 1;
        c.timeoutMs = 6000;
        c.commTimeoutIndex = 9;
        return true;
    };
    frame->OnConfigureComm();
    EXPECT_EQ(GetProfileInt("Settings", "Comm Type", 0), 1);
    EXPECT_EQ(GetProfileInt("Settings", "TimeoutMsec", 0), 6000);
    EXPECT_EQ(GetProfileInt("Settings", "CommTimeoutSec", 0), 10);
    EXPECT_EQ(vexlink::PortHandle(), 0);
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    EXPECT_EQ(frame->m_bCommOpened, 1);
    EXPECT_EQ(Tree()->FindNodeItem(4), nullptr);
    EXPECT_EQ(doc->m_strNetworkName, "");
    EXPECT_EQ(doc->m_selection.kind, 0);

    // Back to serial on another port that does not open: marked closed.
    links->serialOpens = false;
    frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
        c.commType = 0;
        c.port = 1;
        c.baudText = "19200";
        return true;
    };
    frame->OnConfigureComm();
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
    EXPECT_FALSE(CCommDispatcher::EthernetLibrary());
    EXPECT_EQ(frame->m_bCommOpened, 0);
    EXPECT_EQ(links->serialOpened.back(), std::make_pair(std::string("COM2:"), 19200u));
    EXPECT_EQ(GetProfileString("Settings", "Baud Rate"), "19200");
    EXPECT_EQ(GetProfileInt("Settings", "Comm Port", 0), 1);

    // Same type and port, link closed: opened again.
    links->serialOpens = true;
    frame->m_runCommSettingsDialog = [](CommSettingsChoice&) { return true; };
    frame->OnConfigureComm();
    EXPECT_EQ(frame->m_bCommOpened, 1);
    EXPECT_EQ(links->serialOpened.back().first, "COM2:");

    // Another port: the old one is let go first, the nodes are removed.
    Tree()->InsertTreeItem(doc->m_pDevicesRoot, test::MakeNode(9), 0);
    frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
        c.port = 3;
        return true;
    };
    frame->OnConfigureComm();
    EXPECT_EQ(links->serialOpened.back().first, "COM4:");
    EXPECT_EQ(GetProfileInt("Settings", "Comm Port", 0), 3);
    EXPECT_EQ(Tree()->FindNodeItem(9), nullptr);
    EXPECT_EQ(frame->m_bCommOpened, 1);
}

// The serial library starts with its own checksum and time-out; whatever
// link ran before, the stored ones are in force once the serial link opens.
TEST_F(MainFrame, SerialLinkOpensWithTheStoredChecksumAndTimeout) {
    WriteProfileInt("Settings", "Comm Type", 1);
    WriteProfileInt("Settings", "Use CRC", 1);
    WriteProfileInt("Settings", "TimeoutMsec", 7000);
    links->serialOpens = true;
    MakeFrame();
    frame->InitCommunication();
    ASSERT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    for (const int crc : {1, 0}) {
        SCOPED_TRACE(crc);
        WriteProfileInt("Settings", "Use CRC", crc);
        vexlink::SetCRCMode(1 - crc);
        vexlink::SetTimeout(1000);
        // Ethernet to serial with the checksum unchanged in the dialog.
        frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
            c.commType = 0;
            return true;
        };
        frame->OnConfigureComm();
        ASSERT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
        EXPECT_EQ(vexlink::GetCRCMode(), crc);
        EXPECT_EQ(vexlink::GetTimeout(), 7000u);
        // The same port opened again after it was closed.
        vexlink::SetCRCMode(1 - crc);
        frame->CloseCommunication();
        frame->m_runCommSettingsDialog = [](CommSettingsChoice&) { return true; };
        frame->OnConfigureComm();
        EXPECT_EQ(frame->m_bCommOpened, 1);
        EXPECT_EQ(vexlink::GetCRCMode(), crc);
        // Back to Ethernet for the next round.
        frame->m_runCommSettingsDialog = [](CommSettingsChoice& c) {
            c.commType = 1;
            return true;
        };
        frame->OnConfigureComm();
    }
}

TEST_F(MainFrame, ConnectToTheStartAddressSwitchesToEthernet) {
    links->serialOpens = true;
    MakeFrame();
    frame->InitCommunication();
    std::vector<std::tuple<int, std::uint32_t, int, int, int>> explored;
    doc->m_exploreNode = [&](CArvntDoc&, std::uint8_t kind, const AddressRecord& a, int mode,
                             std::uint8_t node) {
        explored.emplace_back(kind, a.Word(), a.Byte4(), mode, node);
        return true;
    };
    frame->ConnectEthernetAddress(0x7F000005);
    EXPECT_EQ(GetProfileInt("Settings", "Comm Type", 0), 1);
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    EXPECT_EQ(frame->m_bCommOpened, 1);
    EXPECT_EQ(vexlink::PortHandle(), 0);
    ASSERT_EQ(explored.size(), 1u);
    EXPECT_EQ(explored[0], std::make_tuple(19, 0x7F000005u, 4, 2, 0));
    EXPECT_EQ(doc->m_strNetworkName, "EtherNet/IP Direct");
    EXPECT_EQ(doc->m_pDevicesRoot ? Tree()->topLevelItem(0)->text(0).toStdString() : "",
              "Devices - EtherNet/IP Direct");
    EXPECT_TRUE(modal->Messages().empty());

    // A cancelled exploration says so and drops node 0.
    Tree()->InsertTreeItem(doc->m_pDevicesRoot, test::MakeNode(0), 0);
    doc->m_exploreNode = [](CArvntDoc&, std::uint8_t, const AddressRecord&, int, std::uint8_t) {
        return false;
    };
    frame->ConnectEthernetAddress(0x7F000005);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "User cancelled connect. Please reconnect.");
    EXPECT_EQ(Tree()->FindNodeItem(0), nullptr);
}

TEST_F(MainFrame, ConnectToTheStartAddressWhenEthernetDoesNotOpen) {
    links->ethernetOpens = false;
    MakeFrame();
    frame->InitCommunication();
    frame->ConnectEthernetAddress(0x7F000005);
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Init communication failed");
    EXPECT_EQ(frame->m_bCommOpened, 0);
    EXPECT_EQ(doc->m_strNetworkName, "");

    // Without an exploration the window says the node is not explored.
    links->ethernetOpens = true;
    modal->ClearLog();
    frame->ConnectEthernetAddress(0x7F000005);
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_NE(frame->LinkStatus().find("127.0.0.5 is not explored"), std::string::npos);
}

TEST_F(MainFrame, ConnectionPaneNamesTheProductsLink) {
    struct Case {
        int linkKind;
        bool ethernet;
        unsigned ifCode;
        const char* text;
    };
    const Case cases[] = {
        {0, false, 139, "Local WPL"},
        {0, false, 150, "Local NRX"},
        {1, false, 143, "Remote WPL"},
        {1, false, 151, "Remote NRX"},
        {2, false, 139, "Tamlink"},
        {3, false, 139, "Tamlink"},
        {6, false, 150, "Tamlink"},
        {4, false, 139, "Remote Tamlink"},
        {5, false, 139, "Remote Tamlink"},
        {7, false, 139, ""},
        {0, false, 108, "WPL"},
        {4, false, 127, "Tamlink"},
        {0, true, 0, "WPL"},
        {1, true, 139, "WPL"},
        {2, true, 139, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMainFrame::ConnectionPaneText(c.linkKind, c.ethernet, c.ifCode), c.text)
            << c.linkKind << " " << c.ethernet << " " << c.ifCode;
    }

    MakeFrame();
    Tree()->InsertTreeItem(doc->m_pDevicesRoot, test::MakeNode(3), 0);
    Tree()->InsertTreeItem(nullptr, test::MakeProduct(3, "Drive 20A", kLinkTamlinkRemote), 0);
    g_nIfCode = 139;
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(2), "");  // nothing selected
    Tree()->SelectNode(3);
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->GetStatusBar()->GetPaneText(2), "Remote Tamlink");
    g_nIfCode = 0;
}

// Every menu gives each of its items a letter of its own.
TEST_F(MainFrame, MenuMnemonicsDoNotClash) {
    MakeFrame();
    std::vector<QMenu*> menus;
    for (QAction* a : frame->menuBar()->actions())
        if (a->menu())
            menus.push_back(a->menu());
    ASSERT_FALSE(menus.empty());
    auto check = [](const QList<QAction*>& actions, const std::string& where) {
        std::set<QChar> letters;
        for (QAction* a : actions) {
            if (a->isSeparator() || a->text().isEmpty())
                continue;
            const int at = a->text().indexOf('&');
            ASSERT_GE(at, 0) << where << ": " << a->text().toStdString();
            EXPECT_TRUE(letters.insert(a->text()[at + 1].toUpper()).second)
                << where << ": " << a->text().toStdString();
        }
    };
    check(frame->menuBar()->actions(), "menu bar");
    for (std::size_t i = 0; i < menus.size(); ++i) {
        check(menus[i]->actions(), menus[i]->title().toStdString());
        for (QAction* a : menus[i]->actions())
            if (a->menu())
                menus.push_back(a->menu());
    }
    EXPECT_EQ(frame->Action(ID_CONFIGURE_COMM)->text(), "C&onfigure Communication...");
}

// Adjust Columns is always offered and gives the list its default widths.
TEST_F(MainFrame, AdjustColumnsIsAlwaysEnabled) {
    MakeFrame();
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_ADJUST_COLUMNS)->isEnabled());
    QHeaderView* header = frame->GetListView()->header();
    header->resizeSection(2, 300);
    frame->Action(ID_ADJUST_COLUMNS)->trigger();
    EXPECT_EQ(header->sectionSize(2), 125);
}
