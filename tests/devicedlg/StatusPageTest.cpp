// The status and feedback page: the texts of the status word, and against
// the simulated drive on both links a page that follows start and stop and
// a failed read that pauses the poll with one message; the older bus's page
// and the page of product-specific status bits.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTabWidget>

#include "devicedlg/DevicePages.h"
#include "devicedlg/StatusPage.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using kt::devicedlg::PageKind;

namespace {

// The name has to differ between the two links, otherwise the second run would overwrite the
// picture of the first; callers add a suffix for that.
void SavePicture(QWidget& w, const std::string& name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w.grab().save(QString::fromStdString(std::string(KT_TEST_OUTPUT_DIR) + "/" + name + ".png"));
}

// Processes events until the condition holds, and gives up with false at 10000. The pages poll on
// timers, so without running events nothing on them would change.
bool Pump(const std::function<bool()>& done) {
    return platform::PumpUntil(done, 10000);
}

}  // namespace

TEST(StatusTexts, BitsLocalControlReferenceSelectAndProductLines) {
    std::vector<std::string> ticked;
    // 0x0385 has bits 0, 2, 7, 8 and 9 set, which gives the five texts expected below.
    for (int i = 0; i < devicedlg::kStatusBoxes; ++i) {
        if (0x0385 & devicedlg::kStatusBoxBits[i])
            ticked.push_back(devicedlg::kStatusBoxTexts[i]);
    }
    EXPECT_EQ(ticked,
              (std::vector<std::string>{"Ready", "Command Fwd", "Faulted", "Alarm", "Flash Mode"}));
    // The second argument is the lowest bit of a three-bit field. 0x0385 shifted right by 4 is
    // 0x38, whose low three bits are 000; 0x5A13 shifted right by 9 is 0x2D, whose low three bits
    // are 101, or port 5.
    EXPECT_EQ(devicedlg::LocalControlText(0x0385, 4), "000 - Terminal Block");
    EXPECT_EQ(devicedlg::LocalControlText(0x5A13, 9), "101 - Port 5");
    // The reference is the top four bits of the word: 0x5 in 0x5A13 gives "0101", and 0xF in
    // 0xF000 gives "1111".
    EXPECT_EQ(devicedlg::ReferenceSelectText(0x5A13), "0101 - Preset 5");
    EXPECT_EQ(devicedlg::LocalControlText(0x0070, 4), "111 - No Local Port");
    EXPECT_EQ(devicedlg::ReferenceSelectText(0xF000), "1111 - Jog");
    // The masked value is moved down to bit 0 and written with as many digits as the mask has
    // bits, leading zeros included. Each digit short of four is replaced by two spaces: a two-bit
    // mask gets four spaces, a one-bit mask six, and a four-bit mask none.
    EXPECT_EQ(devicedlg::StatusRecordLine(0x0030, 0x0020, "text"), "    10 - text");
    EXPECT_EQ(devicedlg::StatusRecordLine(0x0001, 0x0001, "on"), "      1 - on");
    EXPECT_EQ(devicedlg::StatusRecordLine(0xF000, 0x5000, "x"), "0101 - x");
    // The value is moved down by the position of the mask's lowest bit, so 0x0500 under 0x0700
    // becomes 5.
    EXPECT_EQ(devicedlg::StatusRecordValue(0x0700, 0x0500), 5u);
}

class StatusPageTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }
    std::uint8_t Node() const { return Ethernet() ? 0 : 1; }

    void SetUp() override {
        MakeFrame();
        OpenLink(Ethernet(), {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
        doc->m_selection.node = Node();
        doc->m_selection.port = 0;
        doc->m_selection.kind = kTreeProduct;
        sheet =
            std::make_unique<CDevicePropertySheet>(devicedlg::kIdsCaptionDeviceSheet, Node(),
                                                   kTreeProduct, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        page = dynamic_cast<CWPLStatusPage*>(sheet->FindPage(PageKind::WplStatus));
        ASSERT_TRUE(page);
        sheet->show();
        sheet->Tabs()->setCurrentWidget(page);
        // Waits for the first feedback value, so a test starts from a page that has been filled
        // once and whose poll can be followed.
        ASSERT_TRUE(Pump([&] { return page->Chain().HasFeedback(); }));
    }
    // Destroys the polling page while the document and the link it works with still exist. page is
    // not valid afterwards.
    void TearDown() override { sheet.reset(); }
    // Measures from the current count, so it proves new reads and is not satisfied by those made
    // while the page was opening.
    bool WaitReads(int reads) {
        const int from = page->Chain().Reads();
        return Pump([&] { return page->Chain().Reads() >= from + reads; });
    }

    std::unique_ptr<CDevicePropertySheet> sheet;
    CWPLStatusPage* page = nullptr;
};

TEST_P(StatusPageTest, ThePageFollowsStartAndStop) {
    EXPECT_TRUE(page->Polling());
    EXPECT_EQ(page->Box(1)->text().toStdString(), "Active");
    EXPECT_FALSE(page->Box(1)->isChecked());
    // The first six characters are the bits and the dash. The name after them is left out of the
    // comparison.
    EXPECT_EQ(page->LocalControl()->text().toStdString().substr(0, 6), "000 - ");
    nodes[0]->SetRunning(true);
    // The page is not told about the change; it has to find it with its own poll, so the box is
    // waited for and not checked at once.
    ASSERT_TRUE(Pump([&] { return page->Box(1)->isChecked(); }));
    EXPECT_TRUE(page->Box(0)->isChecked());
    SavePicture(*sheet, std::string("status-running-") + (Ethernet() ? "enet" : "serial"));
    nodes[0]->SetRunning(false);
    // After a stop the frequency comes down over several ticks, and the page shows the drive as
    // active until then. The limit of 50 keeps a drive that never slows down from looping forever;
    // the wait below would then fail.
    for (int i = 0; i < 50 && nodes[0]->State().frequency > 0; ++i)
        nodes[0]->Tick(1.0);
    ASSERT_TRUE(Pump([&] { return !page->Box(1)->isChecked(); }));
}

TEST_P(StatusPageTest, AFailedReadPausesThePollWithOneMessage) {
    // The page is already polling at this point, so the failure strikes a running poll and not the
    // first read.
    nodes[0]->InjectFault(
        {wire::Op::NetReadCommonLogicStatus, {}, wire::kStatusStateConflict, 0, -1});
    ASSERT_TRUE(Pump([&] { return page->Chain().Paused(); }));
    // Several ticks later there is still one message.
    for (int i = 0; i < 5; ++i)
        page->OnTimer();
    // Runs events for a while after the forced ticks, so a second message that arrives late would
    // still be counted.
    platform::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(modal->commErrors.size(), 1u);
    EXPECT_EQ(modal->commErrors[0].message, devicedlg::kIdsReadError);
    // A paused chain has nothing in flight, so the ticks above did not send a read.
    EXPECT_FALSE(page->Chain().Busy());
    // Shown again, the page polls again.
    nodes[0]->ClearFaults();
    page->OnSetActive();
    EXPECT_FALSE(page->Chain().Paused());
    // Two reads are asked for because the first could come from showing the page itself; the
    // second shows that the poll is running again.
    ASSERT_TRUE(WaitReads(2));
    EXPECT_EQ(modal->commErrors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, StatusPageTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Ethernet") : std::string("Serial");
                         });

// The page of a product on the older bus, over the serial link.
class OlderBusStatusPageTest : public ExploreTest {
  protected:
    void SetUp() override {
        MakeFrame();
        OpenLink(false, {LoadNode(sim::TamlinkDevicePath())});
        ASSERT_EQ(ExploreSerial(), IDOK);
        // The station number is taken from the simulated drive rather than written here, so
        // selection and sheet follow the device file.
        const std::uint8_t n = nodes[0]->Identity().station;
        doc->m_selection = {n, 0, kTreeProduct, 0, 0, 0};
        sheet = std::make_unique<CDevicePropertySheet>(
            devicedlg::kIdsCaptionDeviceSheet, n, kTreeProduct, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        page = dynamic_cast<CStatusPage*>(sheet->FindPage(PageKind::Status));
        ASSERT_TRUE(page);
        sheet->show();
        sheet->Tabs()->setCurrentWidget(page);
        // Both values are needed: the tests build their expected texts from the chain's status
        // word and also look at the feedback text.
        ASSERT_TRUE(Pump([&] { return page->Chain().HasStatus() && page->Chain().HasFeedback(); }));
    }
    void TearDown() override { sheet.reset(); }

    std::unique_ptr<CDevicePropertySheet> sheet;
    CStatusPage* page = nullptr;
};

TEST_F(OlderBusStatusPageTest, ThePageFollowsStartAndStop) {
    EXPECT_TRUE(page->Polling());
    EXPECT_EQ(page->Box(1)->text().toStdString(), "Running");
    EXPECT_TRUE(page->Box(1)->isEnabled());
    EXPECT_TRUE(page->Box(0)->isChecked());
    EXPECT_FALSE(page->Box(1)->isChecked());
    // The expected text is derived from the word the chain last read, with the local control field
    // starting at bit 9 here, against bit 4 in the other status word.
    EXPECT_EQ(page->LocalControl()->text().toStdString(),
              devicedlg::LocalControlText(page->Chain().Status(), 9));
    EXPECT_EQ(page->ReferenceSelect()->text().toStdString(),
              devicedlg::ReferenceSelectText(page->Chain().Status()));
    EXPECT_FALSE(page->FeedbackValue()->text().isEmpty());
    // The status parameter takes the drive's state on the next tick.
    nodes[0]->SetRunning(true);
    nodes[0]->Tick(0.5);
    ASSERT_TRUE(Pump([&] { return page->Box(1)->isChecked(); }));
    SavePicture(*sheet, "status-older-bus-running");
    nodes[0]->SetRunning(false);
    // Time is moved on by hand until the drive has come to rest, with the same bound of 50 ticks,
    // so that the running bit can drop.
    for (int i = 0; i < 50 && nodes[0]->State().frequency > 0; ++i)
        nodes[0]->Tick(1.0);
    ASSERT_TRUE(Pump([&] { return !page->Box(1)->isChecked(); }));
}

TEST_F(OlderBusStatusPageTest, AFailedReadPausesThePollWithOneMessage) {
    // This page gets its values through parameter reads, so the failure is put on that operation
    // and not on the logic status read used by the other page.
    nodes[0]->InjectFault({wire::Op::NetReadParmFull, {}, wire::kStatusDeviceError, 10, -1});
    ASSERT_TRUE(Pump([&] { return page->Chain().Paused(); }));
    for (int i = 0; i < 5; ++i)
        page->OnTimer();
    platform::PumpUntil([] { return false; }, 300);
    ASSERT_EQ(modal->commErrors.size(), 1u);
    EXPECT_EQ(modal->commErrors[0].message, devicedlg::kIdsReadError);
    // Unlike a value that is merely old, a failed read disables the box, so the user can see that
    // its state is not known. The next good reads enable it again.
    EXPECT_FALSE(page->Box(0)->isEnabled());
    nodes[0]->ClearFaults();
    // Taken before the page is shown again, so the read that this triggers is included in the two
    // that are waited for.
    const int reads = page->Chain().Reads();
    page->OnSetActive();
    ASSERT_TRUE(Pump([&] { return page->Chain().Reads() >= reads + 2; }));
    EXPECT_TRUE(page->Box(0)->isEnabled());
    EXPECT_EQ(modal->commErrors.size(), 1u);
}

// A drive whose control configuration describes its own status bits.
class ProductStatusPageTest : public ExploreTest {
  protected:
    void SetUp() override {
        MakeFrame();
        OpenLink(true, {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(ExploreEthernet(), IDOK);
        CProductDevice* product = doc->GetProductDevice(0);
        ASSERT_TRUE(product);
        // The configuration has to be complete before the sheet is built, because the status
        // records decide whether the product gets this page or the ordinary status page.
        product->CreateControlConfig();
        CControlConfig* config = product->GetControlConfig();
        ASSERT_TRUE(config);
        config->m_bPresent[kTagStatusRecords] = 1;
        config->m_nTextRecordCount = 2;
        // A one-bit mask gives the values 0 and 1, which pick "Stopped" and "Running" from the two
        // texts. The second record has mask 0 and stands for a line that stays empty.
        config->m_TextRecords[0].mask = 0x0002;
        config->m_TextRecords[0].texts = {"Stopped", "Running"};
        config->m_TextRecords[1].mask = 0;
        doc->m_selection = {0, 0, kTreeProduct, 0, 0, 0};
        sheet = std::make_unique<CDevicePropertySheet>(
            devicedlg::kIdsCaptionDeviceSheet, 0, kTreeProduct, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        page = dynamic_cast<CWPLProdSpecStatusPage*>(sheet->FindPage(PageKind::ProductStatus));
        ASSERT_TRUE(page);
        sheet->show();
        sheet->Tabs()->setCurrentWidget(page);
        ASSERT_TRUE(Pump([&] { return page->Chain().HasFeedback(); }));
    }
    void TearDown() override { sheet.reset(); }

    std::unique_ptr<CDevicePropertySheet> sheet;
    CWPLProdSpecStatusPage* page = nullptr;
};

TEST_F(ProductStatusPageTest, TheRecordsLinesFollowTheDrive) {
    EXPECT_TRUE(page->Polling());
    // One binary digit is three short of four, hence six spaces before the 0.
    EXPECT_EQ(page->Line(0)->text().toStdString(), "      0 - Stopped");
    EXPECT_EQ(page->Line(1)->text().toStdString(), "");
    nodes[0]->SetRunning(true);
    ASSERT_TRUE(Pump([&] { return page->Line(0)->text() == "      1 - Running"; }));
    SavePicture(*sheet, "status-product-bits");
}

TEST_F(ProductStatusPageTest, ARefusedControlStatusMovesToTheMultiDriveReadsWithoutAMessage) {
    // A refusal of this one operation is not treated as an error: the chain changes to its other
    // set of reads and goes on polling, which the two further reads and the empty message list
    // confirm.
    nodes[0]->InjectFault({wire::Op::NetReadControlStatus, {}, wire::kStatusDeviceError, 10, 1});
    ASSERT_TRUE(Pump([&] { return page->Chain().MultiDrive(); }));
    const int reads = page->Chain().Reads();
    ASSERT_TRUE(Pump([&] { return page->Chain().Reads() >= reads + 2; }));
    EXPECT_TRUE(modal->commErrors.empty());
    // Any other failure stops the poll with one message, until shown again.
    nodes[0]->InjectFault(
        {wire::Op::NetReadZRLMDFeedbackParmFull, {}, wire::kStatusDeviceError, 10, -1});
    ASSERT_TRUE(Pump([&] { return page->Chain().Paused(); }));
    EXPECT_FALSE(page->Polling());
    // Leaves time for a repeated message to turn up before the count is taken.
    platform::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(modal->commErrors.size(), 1u);
    nodes[0]->ClearFaults();
    // The failure stopped the poll, so it has to be started again by activating the page. The
    // faults are cleared first, or the first new read could fail and stop it once more.
    page->OnPageActivate(true);
    EXPECT_TRUE(page->Polling());
    const int after = page->Chain().Reads();
    ASSERT_TRUE(Pump([&] { return page->Chain().Reads() >= after + 2; }));
    // Still the one message from before: recovering does not report anything.
    EXPECT_EQ(modal->commErrors.size(), 1u);
}
