// The communication settings dialog, the Connect dialog and the window of
// the exploration dialog.
#include "discovery/CommSettingsDlg.h"
#include "discovery/ConnectDlg.h"
#include "discovery/ExploreFixture.h"
#include "discovery/ExploreView.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;

namespace {

class SettingsTest : public testing::Test {
  protected:
    // The profile the dialog starts from (one profile serves every test of
    // a program, so each test starts from these values).
    SettingsTest() {
        platform::WriteProfileString("Settings", "Baud Rate", "9600");
        platform::WriteProfileInt("Settings", "Comm Port", 0);
        platform::WriteProfileInt("Settings", "Use CRC", 1);
        platform::WriteProfileInt("Settings", "TimeoutMsec", 4000);
        platform::WriteProfileInt("Settings", "CommTimeoutSec", 5);
        platform::WriteProfileInt("Settings", "Comm Type", 0);
        platform::WriteProfileInt("Settings", "Hidden", 0);
    }
    FreshFolders folders;
    ScopedModal modal;
};

std::string Selected(QComboBox* box) {
    return box->currentText().toStdString();
}

}  // namespace

// ---- Configure Communication ----

struct StoredCase {
    const char* name;
    const char* baud;
    int port;
    int timeoutMs;
    int controlSeconds;
    std::string baudShown;
    std::string portShown;
    std::string timeoutShown;
    std::string controlShown;
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredSettingsTest : public SettingsTest, public testing::WithParamInterface<StoredCase> {};

// Stored values select their entries; values outside the lists select the
// nearest entry, and OK returns what is selected.
TEST_P(StoredSettingsTest, SelectsTheEntryOfTheStoredValue) {
    const StoredCase& c = GetParam();
    platform::WriteProfileString("Settings", "Baud Rate", c.baud);
    platform::WriteProfileInt("Settings", "Comm Port", c.port);
    platform::WriteProfileInt("Settings", "TimeoutMsec", c.timeoutMs);
    platform::WriteProfileInt("Settings", "CommTimeoutSec", c.controlSeconds);
    CCommSettingsDlg dlg;
    dlg.InitDialog();
    EXPECT_EQ(Selected(dlg.m_baud1033), c.baudShown);
    EXPECT_EQ(Selected(dlg.m_port1021), c.portShown);
    EXPECT_EQ(Selected(dlg.m_commTimeout1034), c.timeoutShown);
    EXPECT_EQ(Selected(dlg.m_controlTimeout1035), c.controlShown);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_nPort, static_cast<std::uint32_t>(dlg.m_port1021->currentIndex()));
    EXPECT_EQ(dlg.m_nTimeout,
              static_cast<std::uint32_t>((dlg.m_commTimeout1034->currentIndex() + 4) * 1000));
    EXPECT_EQ(dlg.m_nControlTimeout, dlg.m_controlTimeout1035->currentIndex());
}

INSTANTIATE_TEST_SUITE_P(
    Stored, StoredSettingsTest,
    testing::Values(
        StoredCase{"InTheLists", "19200", 2, 7000, 3, "19200", "COM 3", " 7 ", " 3 "},
        StoredCase{"UnknownBaud", "57600", 0, 4000, 5, "9600", "COM 1", " 4 ", " 5 "},
        StoredCase{"LongestTimeout", "9600", 0, 20000, 20, "9600", "COM 1", "20 ", "20 "},
        StoredCase{"PortAboveTheList", "9600", 12, 4000, 5, "9600", "COM 8", " 4 ", " 5 "},
        StoredCase{"NegativePort", "9600", -3, 4000, 5, "9600", "COM 1", " 4 ", " 5 "},
        StoredCase{"TimeoutAboveTheList", "9600", 0, 60000, 40, "9600", "COM 1", "20 ", "20 "},
        StoredCase{"ControlBelowTheList", "9600", 0, 4000, 0, "9600", "COM 1", " 4 ", " 1 "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ShortTimeoutIsRaisedAndWrittenBack) {
    platform::WriteProfileInt("Settings", "TimeoutMsec", 3000);
    CCommSettingsDlg dlg;
    dlg.InitDialog();
    EXPECT_EQ(Selected(dlg.m_commTimeout1034), " 4 ");
    EXPECT_EQ(platform::GetProfileInt("Settings", "TimeoutMsec", 0), 4000);
}

// OK with a list that has no selection gives the list's first entry.
TEST_F(SettingsTest, EmptySelectionGivesTheFirstEntry) {
    CCommSettingsDlg dlg;
    dlg.InitDialog();
    dlg.m_port1021->setCurrentIndex(-1);
    dlg.m_commTimeout1034->setCurrentIndex(-1);
    dlg.m_controlTimeout1035->setCurrentIndex(-1);
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nPort, 0u);
    EXPECT_EQ(dlg.m_nTimeout, 4000u);
    EXPECT_EQ(dlg.m_nControlTimeout, 0);
}

TEST_F(SettingsTest, ChecksumButtonsKeepSerialSet) {
    CCommSettingsDlg dlg;
    dlg.InitDialog();
    ASSERT_TRUE(dlg.m_serial1325->isChecked());
    ASSERT_TRUE(dlg.m_crc1014->isChecked());
    dlg.m_bcc1013->click();
    EXPECT_TRUE(dlg.m_serial1325->isChecked());
    EXPECT_FALSE(dlg.m_ethernet1326->isChecked());
    EXPECT_FALSE(dlg.m_crc1014->isChecked());
    EXPECT_TRUE(dlg.m_bcc1013->isChecked());
    EXPECT_EQ(dlg.m_nCrcMode, 0u);
    dlg.m_ethernet1326->click();
    EXPECT_FALSE(dlg.m_serial1325->isChecked());
    EXPECT_FALSE(dlg.m_port1021->isEnabled());
    EXPECT_FALSE(dlg.m_bcc1013->isEnabled());
    EXPECT_TRUE(dlg.m_bcc1013->isChecked()) << "the checksum stays as chosen";
    EXPECT_TRUE(dlg.m_controlTimeout1035->isEnabled());
}

// Leaving Ethernet for serial asks first; No keeps the dialog open.
TEST_F(SettingsTest, ChangingTheCommunicationMethodAsksFirst) {
    platform::WriteProfileInt("Settings", "Comm Type", 1);
    CCommSettingsDlg dlg;
    dlg.InitDialog();
    EXPECT_TRUE(dlg.m_ethernet1326->isChecked());
    EXPECT_FALSE(dlg.m_baud1033->isEnabled());
    dlg.m_serial1325->click();
    modal->AnswerMessage(IDNO);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), 0) << "still open";
    EXPECT_TRUE(dlg.m_serial1325->isChecked());
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].caption, "Communication Interface Changed");
    EXPECT_EQ(modal->Messages()[0].flags, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(dlg.m_nCommType, 1u);
    modal->AnswerMessage(IDYES);
    dlg.OnOK();
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.m_nCommType, 0u);
}

TEST_F(SettingsTest, DefaultsAndTheChoiceTheFrameGets) {
    platform::WriteProfileInt("Settings", "Hidden", 1);
    platform::WriteProfileString("Settings", "Baud Rate", "38400");
    platform::WriteProfileInt("Settings", "Use CRC", 0);
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CCommSettingsDlg&>(d);
        dlg.InitDialog();
        EXPECT_FALSE(dlg.m_hidden1297->isChecked());
        dlg.OnDefaults();
        dlg.OnOK();
        return dlg.result();
    });
    CommSettingsChoice choice;
    choice.baudText = "none";
    ASSERT_TRUE(kt::discovery::RunCommSettingsDialog(choice));
    EXPECT_EQ(choice.baudText, "9600");
    EXPECT_EQ(choice.port, 0);
    EXPECT_EQ(choice.useCrc, 1);
    EXPECT_EQ(choice.timeoutMs, 4000);
    EXPECT_EQ(choice.commTimeoutIndex, 4);
    EXPECT_EQ(choice.hidden, 0);
    EXPECT_EQ(choice.commType, 0);
}

// ---- Connect ----

class ConnectDlgTest : public ExploreTest {};

TEST_F(ConnectDlgTest, RecordsTheLocalInterfaceCode) {
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    CConnectDlg dlg;
    dlg.InitDialog();
    ASSERT_TRUE(platform::PumpUntil([&] { return dlg.result() != 0; }, 5000));
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(g_nIfCode, 143u);
    EXPECT_EQ(g_nIfClass, 139u);
    EXPECT_EQ(Ops(), (std::vector<wire::Op>{wire::Op::Who}));
}

TEST_F(ConnectDlgTest, UnansweredWhoShowsTheTimeoutUntilCancelled) {
    auto node = LoadNode(sim::StandardDevicePath());
    node->InjectFault({wire::Op::Who, std::nullopt, wire::kStatusDeviceError, 10, 1});
    OpenLink(false, {node});
    CConnectDlg dlg;
    dlg.InitDialog();
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return dlg.m_status1164->text() == "Timeout trying to connect."; }, 5000));
    EXPECT_EQ(dlg.result(), 0);
    dlg.OnCancel();
    EXPECT_EQ(dlg.result(), IDCANCEL);
    EXPECT_EQ(g_nIfCode, 0u);
}

// ---- The exploration's window ----

TEST_F(ExploreTest, ViewShowsTheChainAndCancelEndsIt) {
    MakeFrame();
    OpenLink(false, {LoadNode(sim::StandardDevicePath())});
    CExploreDlg chain(kConnSerial, nullptr, 0);
    chain.m_CommAddress = AddressRecord(255, 1, 0);
    chain.m_nMode = kExploreConnect;
    chain.m_nNodeNumber = 255;
    chain.m_pDocument = doc.get();
    CExploreView view(chain);
    chain.SetView(&view);
    view.InitDialog();
    EXPECT_EQ(view.windowTitle().toStdString(), "Exploring Devices ...");
    EXPECT_EQ(view.m_progress1000->text().toStdString(), "Verifying Connection ...");
    chain.OnInitDialog();
    EXPECT_EQ(view.windowTitle().toStdString(), "Device Read - Node #255");
    EXPECT_EQ(view.m_progress1000->text().toStdString(), "Connecting to Node 255");
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return chain.GetProgressText() == "Reading Product Config Text"; }, 5000));
    EXPECT_EQ(view.windowTitle().toStdString(), "Device Read - Node #1");
    SaveShot(view, "explore-dialog", "discovery");
    view.m_cancel1019->click();
    EXPECT_TRUE(chain.HasEnded());
    EXPECT_EQ(chain.Result(), kExploreCancelled);
    EXPECT_EQ(view.result(), kExploreCancelled);
    EXPECT_EQ(Tree()->FindNodeItem(1)->m_bExplored, 0u);
    chain.SetView(nullptr);
}
