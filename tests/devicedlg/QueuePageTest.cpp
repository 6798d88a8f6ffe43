// The fault and alarm queue pages against the simulated drive on both
// links: the entries with their stamps, a trip, clearing the fault and the
// queue, the reset behind its warning, and a poll that never stacks reads.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "devicedlg/DevicePages.h"
#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/QueuePage.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "platform/Strings.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using kt::devicedlg::CFWQueueChain;
using kt::devicedlg::PageKind;

namespace {

// Creates the output directory on demand, so whichever test runs first can save. The outcome of
// saving does not affect the test.
void SavePicture(QWidget& w, const std::string& name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w.grab().save(QString::fromStdString(std::string(KT_TEST_OUTPUT_DIR) + "/" + name + ".png"));
}

// Lets the page's timers and the link's answers be processed while waiting. A false result means
// the condition did not come true within 10000.
bool Pump(const std::function<bool()>& done) {
    return platform::PumpUntil(done, 10000);
}

// topLevelItem returns null for a row that does not exist. The marker text keeps a comparison
// false in that case, so Cell can be used in a wait while rows come and go.
std::string Cell(QTreeWidget* list, int row, int column) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    return item ? item->text(column).toStdString() : std::string("<no row>");
}

}  // namespace

TEST(QueueStamps, ClockAndElapsedStampsAreShownAsTheDriveKeepsThem) {
    const std::uint8_t bytes[8] = {0, 0, 56, 34, 12, 7, 5, 31};
    std::uint64_t stamp = 0;
    // Byte 0 ends up lowest, so the bytes from index 2 read as 56 seconds, 34 minutes, 12 hours,
    // then 7, 5 and 31. The text puts the 5 before the 7, and 31 appears as 2003, which counts the
    // years from 1972.
    for (int i = 7; i >= 0; --i)
        stamp = (stamp << 8) | bytes[i];
    EXPECT_EQ(devicedlg::FormatClockStamp(stamp), "12:34:56  05/07/2003");
    // The elapsed stamp is in milliseconds: 3723000 is 3600000 + 120000 + 3000, or 1:02:03.
    // Minutes and seconds are padded to two digits, the hour is not.
    EXPECT_EQ(devicedlg::FormatElapsedStamp(3723000), "1:02:03");
    EXPECT_EQ(devicedlg::FormatElapsedStamp(0), "0:00:00");
}

class QueuePageTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }
    std::uint8_t Node() const { return Ethernet() ? 0 : 1; }

    // Stops after the exploration and opens no sheet, so a test can trip the drive or inject a
    // fault before the page makes its first read.
    void SetUp() override {
        MakeFrame();
        OpenLink(Ethernet(), {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
    }
    // The caller owns the sheet and must keep it alive while it uses a page from Show. As a local
    // of the test it is destroyed before the fixture and its document.
    std::unique_ptr<CDevicePropertySheet> Open() {
        doc->m_selection.node = Node();
        doc->m_selection.port = 0;
        doc->m_selection.kind = kTreeProduct;
        auto sheet =
            std::make_unique<CDevicePropertySheet>(devicedlg::kIdsCaptionDeviceSheet, Node(),
                                                   kTreeProduct, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        return sheet;
    }
    // Shows the page of that kind and waits for its rows to be read.
    CDeviceFWQueuePage* Show(CDevicePropertySheet& sheet, PageKind kind) {
        auto* page = dynamic_cast<CDeviceFWQueuePage*>(sheet.FindPage(kind));
        if (!page)
            return nullptr;
        sheet.show();
        sheet.Tabs()->setCurrentWidget(page);
        // ASSERT needs a function that returns void, so a timeout is recorded here and the page is
        // still returned. Counted concerns the number of entries; their contents may still be on
        // the way, which is what WaitRead is for.
        EXPECT_TRUE(Pump([&] { return page->Chain().Counted(); }));
        return page;
    }
    bool WaitRead(CDeviceFWQueuePage& page, int entries) {
        // Counts from the present total, so earlier reads do not satisfy the wait: with 5 reads
        // done and 3 wanted, it ends at 8.
        const int from = page.Chain().EntryReads();
        return Pump([&] { return page.Chain().EntryReads() >= from + entries; });
    }
};

TEST_P(QueuePageTest, FaultsAndAlarmsShowTheirEntriesWithStampsAndState) {
    auto sheet = Open();
    CDeviceFWQueuePage* faults = Show(*sheet, PageKind::Faults);
    ASSERT_TRUE(faults);
    EXPECT_TRUE(faults->Polling());
    EXPECT_EQ(faults->PollInterval(), kQueuePollMs);
    const int count = faults->List()->topLevelItemCount();
    ASSERT_GE(count, 2);
    ASSERT_TRUE(WaitRead(*faults, count));
    // The first column is the node and the entry number, which starts at 1: "0:1" on Ethernet and
    // "1:1" on the serial link.
    EXPECT_EQ(Cell(faults->List(), 0, 0), platform::Format("%u:1", Node()));
    EXPECT_EQ(Cell(faults->List(), 0, 1), "21");
    EXPECT_EQ(Cell(faults->List(), 0, 2), "Overcurrent");
    EXPECT_EQ(Cell(faults->List(), 0, 3), "12:34:56  05/07/2003");
    EXPECT_EQ(faults->List()->headerItem()->text(3).toStdString(),
              platform::LoadString(IDS_QUEUE_RTC_STAMP));
    EXPECT_EQ(faults->StatusValue()->text().toStdString(), "Not Faulted");
    EXPECT_FALSE(faults->TripValue()->isVisible());
    SavePicture(*sheet, std::string("queue-faults-") + (Ethernet() ? "enet" : "serial"));

    CDeviceFWQueuePage* alarms = Show(*sheet, PageKind::Alarms);
    ASSERT_TRUE(alarms);
    ASSERT_TRUE(WaitRead(*alarms, 1));
    EXPECT_EQ(Cell(alarms->List(), 0, 1), "32");
    EXPECT_EQ(Cell(alarms->List(), 0, 2), "Power Loss");
    EXPECT_EQ(alarms->ClearButton()->text().toStdString(), "Clear Alar&m");
    EXPECT_FALSE(alarms->ResetButton()->isVisible());
    // The expected text comes from the simulated drive's own state, so the test holds whether or
    // not the device file starts with an alarm. It is waited for, since an entry read does not
    // mean the status has arrived.
    const std::string alarm = nodes[0]->State().alarm ? "Alarm" : "No Alarm";
    EXPECT_TRUE(Pump([&] { return alarms->StatusValue()->text().toStdString() == alarm; }))
        << alarms->StatusValue()->text().toStdString();
    SavePicture(*sheet, std::string("queue-alarms-") + (Ethernet() ? "enet" : "serial"));
}

TEST_P(QueuePageTest, ATripIsShownAndClearedAndTheDriveResetBehindItsWarning) {
    // The drive is set running first so that the trip has something to stop; State().running is
    // checked to be false further down.
    nodes[0]->SetRunning(true);
    nodes[0]->Trip(12, "HW OverCurrent");
    auto sheet = Open();
    CDeviceFWQueuePage* page = Show(*sheet, PageKind::Faults);
    ASSERT_TRUE(page);
    ASSERT_TRUE(WaitRead(*page, 1));
    EXPECT_EQ(Cell(page->List(), 0, 1), "12");
    EXPECT_EQ(Cell(page->List(), 0, 2), "HW OverCurrent");
    // The stamp of a fresh trip is not a fixed value, so its length is compared with that of a
    // known stamp instead of its text.
    EXPECT_EQ(Cell(page->List(), 0, 3).size(), std::string("12:34:56  05/07/2003").size());
    ASSERT_TRUE(Pump([&] { return page->StatusValue()->text() == "Faulted"; }));
    EXPECT_FALSE(nodes[0]->State().running);
    SavePicture(*sheet, std::string("queue-tripped-") + (Ethernet() ? "enet" : "serial"));

    // Clear Fault clears the active fault; the entry stays in the queue.
    const int count = page->List()->topLevelItemCount();
    page->OnClear();
    ASSERT_TRUE(Pump([&] { return page->StatusValue()->text() == "Not Faulted"; }));
    EXPECT_FALSE(nodes[0]->State().faulted);
    EXPECT_EQ(page->List()->topLevelItemCount(), count);

    // The reset asks first; No sends nothing.
    nodes[0]->Trip(13, "Ground Fault");
    // The answer is set before OnReset, because the question is asked and answered inside that
    // call.
    modal->AnswerMessage(IDNO);
    page->OnReset();
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].id, IDS_QUEUE_RESET_WARNING);
    // With Yes and No as the buttons, MB_DEFBUTTON2 makes No the default, so pressing Enter by
    // habit does not reset the drive.
    EXPECT_EQ(modal->Messages()[0].flags, unsigned(MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION));
    // After No the second trip is still there and the page shows it. This also makes the later
    // change to "Not Faulted" the work of the confirmed reset.
    ASSERT_TRUE(Pump([&] { return page->StatusValue()->text() == "Faulted"; }));
    modal->AnswerMessage(IDYES);
    page->OnReset();
    ASSERT_TRUE(Pump([&] { return page->StatusValue()->text() == "Not Faulted"; }));
    EXPECT_FALSE(nodes[0]->State().faulted);

    // Clear Queue asks, then empties the queue.
    modal->AnswerMessage(IDYES);
    page->OnClearQueue();
    // One row in the list is not enough as a sign, since a queue with one fault looks the same.
    // The chain has to be counted and without rows, which leaves the row as the placeholder.
    ASSERT_TRUE(Pump([&] {
        return page->Chain().Counted() && page->Chain().Rows().empty() &&
               page->List()->topLevelItemCount() == 1;
    }));
    EXPECT_EQ(Cell(page->List(), 0, 1), platform::LoadString(IDS_QUEUE_NONE_PRESENT));
    EXPECT_FALSE(page->Polling());
    SavePicture(*sheet, std::string("queue-empty-") + (Ethernet() ? "enet" : "serial"));
}

TEST_P(QueuePageTest, ATripWhileThePageIsOpenAppearsInFront) {
    auto sheet = Open();
    CDeviceFWQueuePage* page = Show(*sheet, PageKind::Faults);
    ASSERT_TRUE(page);
    const int count = page->List()->topLevelItemCount();
    // The page has to show the untripped state first, so that "Faulted" below can only come from
    // the trip made while it is open.
    ASSERT_TRUE(Pump([&] { return page->StatusValue()->text() == "Not Faulted"; }));
    nodes[0]->SetRunning(true);
    nodes[0]->Trip(12, "HW OverCurrent");
    ASSERT_TRUE(Pump([&] {
        return page->List()->topLevelItemCount() == count + 1 && Cell(page->List(), 0, 1) == "12";
    }));
    // Checked without a further wait: by the time the new row is shown, the page has to have the
    // new status as well.
    EXPECT_EQ(page->StatusValue()->text().toStdString(), "Faulted");
    EXPECT_EQ(Cell(page->List(), 0, 2), "HW OverCurrent");
}

TEST_P(QueuePageTest, APollTickIsSkippedWhileItsLastReadIsInFlight) {
    auto sheet = Open();
    CDeviceFWQueuePage* page = Show(*sheet, PageKind::Faults);
    ASSERT_TRUE(page);
    ASSERT_TRUE(Pump([&] { return !page->Chain().Busy(); }));
    page->OnPageActivate(false);  // the page's own timer stops
    EXPECT_FALSE(page->Polling());
    // Stopping the timer does not take back a read already sent, so the chain is left to become
    // idle before the test ticks it by hand.
    Pump([&] { return !page->Chain().Busy(); });
    ASSERT_TRUE(page->Chain().Tick(0, 10));
    EXPECT_TRUE(page->Chain().Busy());
    // No events are processed between the two ticks, so the first read is still in flight and the
    // second tick has to return false without sending.
    EXPECT_FALSE(page->Chain().Tick(0, 10));
    ASSERT_TRUE(Pump([&] { return !page->Chain().Busy(); }));
    EXPECT_TRUE(page->Chain().Tick(0, 10));
    ASSERT_TRUE(Pump([&] { return !page->Chain().Busy(); }));
}

TEST_P(QueuePageTest, AQueueThatCannotBeCountedIsNotSupported) {
    // Injected before the sheet is opened, so the page's very first count meets the failure.
    nodes[0]->InjectFault(
        {wire::Op::NetReadNumFaultQueueEntries, {}, wire::kStatusStateConflict, 0, -1});
    auto sheet = Open();
    CDeviceFWQueuePage* page = Show(*sheet, PageKind::Faults);
    ASSERT_TRUE(page);
    // Show has already waited for Counted, so a refused count also settles the chain. Supported
    // tells the two outcomes apart.
    EXPECT_FALSE(page->Chain().Supported());
    EXPECT_EQ(page->StatusValue()->text().toStdString(), "Not supported in this device.");
    EXPECT_EQ(Cell(page->List(), 0, 1), "No queues present");
    EXPECT_FALSE(page->ClearButton()->isEnabled());
    EXPECT_FALSE(page->ClearQueueButton()->isEnabled());
    EXPECT_FALSE(page->HelpButton()->isEnabled());
    EXPECT_FALSE(page->Polling());
}

// testing::Bool runs each TEST_P with false and then true, and the function turns the value into
// the readable end of the test name.
INSTANTIATE_TEST_SUITE_P(Links, QueuePageTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Ethernet") : std::string("Serial");
                         });
