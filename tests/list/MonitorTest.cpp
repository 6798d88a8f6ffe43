// Monitoring against the simulated drive: the sweep over the visible rows,
// the identity check, the failure paths and stopping and resuming.
#include "list/ListFixture.h"

#include "comm/CommErrorDlg.h"
#include "frame/StatusBarEx.h"
#include "parmdlg/ParmEditSheet.h"
#include "support/Receiver.h"

namespace kt::test {
namespace {

using wire::Op;

class Monitor : public ListTest {
  protected:
    // The number of the product parameter a row shows (reversed order).
    int NumberAtRow(int row) { return product->GetParmByDisplayIndex(row)->m_nNumber; }

    // A failure record for the main window as a library posts it.
    void PostFailure(std::uint16_t tag, std::uint32_t user) {
        std::uint8_t* r = wire::AllocRecord(wire::kFailureRecordSize, user);
        platform::SendMessage(MainWnd(), WM_COMM_FAILURE, tag, wire::ToLParam(r));
    }

    // The serial link instead of Ethernet, to the same simulated drive.
    void UseSerialLink() {
        auto n = node;
        auto l = log;
        vexlink::SetTransportFactory(
            [n, l](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return std::make_unique<RecordingTransport>(l, std::vector{n});
            });
        platform::WriteProfileInt("Settings", "Comm Type", 0);
    }

    // The product's group "Metering" of six elements (parameters 1 to 6),
    // listed and monitored.
    CParmGroup* ListGroup() {
        EXPECT_EQ(Tree()->InsertTreeItem(nullptr, MakeFile(kNode, 0, 1, "Monitor"), 1), 1);
        CParmGroup* group = MakeGroup(product, 0, 1, 1, "Metering");
        group->SetElementCount(6);
        for (int e = 0; e < 6; ++e)
            group->SetElementParmNumber(e, static_cast<std::uint16_t>(e + 1));
        EXPECT_EQ(Tree()->InsertTreeItem(nullptr, group, 1), 1);
        Select(group);
        EXPECT_EQ(List()->GetRowCount(), 6);
        return group;
    }

    void EndFrame() {
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        vexlink::SetTransportFactory({});
        ClearSeen();
        modal->ClearLog();
    }
};

// The row choice over a scrolled list: from the top row to one past the last
// fully visible row, then back to the top; the parity flips at top + 1.
TEST_F(Monitor, RowChoiceWrapsInTheVisibleRangeAndFlipsParityOncePerSweep) {
    MakeFrame(200);
    List()->m_bMonitor = 0;
    Select(product);
    ASSERT_EQ(List()->GetRowCount(), 200);
    List()->scrollTo(List()->model()->index(120, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int top = List()->GetTopIndex();
    const int page = List()->GetCountPerPage();
    ASSERT_GT(top, 100);
    ASSERT_GT(page, 3);

    List()->m_bMonitor = 1;
    std::vector<int> rows;
    std::vector<std::uint32_t> parity;
    for (int i = 0; i < 2 * (page + 1) + 1; ++i) {
        int row = -1;
        ASSERT_TRUE(List()->NextMonitorRow(row));
        rows.push_back(row);
        parity.push_back(List()->GetSweepParity());
    }
    std::vector<int> expected;
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int r = top; r <= top + page; ++r)
            expected.push_back(r);
    expected.push_back(top);
    EXPECT_EQ(rows, expected);
    // One flip per sweep, on the row after the top.
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(parity[i] != parity[i - 1], rows[i] == top + 1) << "at " << i;

    // A row below the visible range (the list was scrolled up) starts at the top.
    List()->scrollTo(List()->model()->index(0, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    int row = -1;
    ASSERT_TRUE(List()->NextMonitorRow(row));
    EXPECT_EQ(row, 0);

    // Without communication, or with monitoring off, no row is chosen.
    List()->m_bMonitor = 0;
    EXPECT_FALSE(List()->NextMonitorRow(row));
}

TEST_F(Monitor, OneRowFlipsTheParityOnEveryChoice) {
    MakeFrame(1);
    List()->m_bMonitor = 0;
    Select(product);
    List()->m_bMonitor = 1;
    std::uint32_t last = List()->GetSweepParity();
    for (int i = 0; i < 4; ++i) {
        int row = -1;
        ASSERT_TRUE(List()->NextMonitorRow(row));
        EXPECT_EQ(row, 0);
        EXPECT_NE(List()->GetSweepParity(), last);
        last = List()->GetSweepParity();
    }
}

// The chain reads the visible rows through the display order, and the
// identity check goes out once per sweep, right after the top row's answer.
TEST_F(Monitor, ChainReadsVisibleRowsInDisplayOrderWithOneIdentityCheckPerSweep) {
    MakeFrame(200);
    List()->m_bMonitor = 0;
    Select(product);
    List()->scrollTo(List()->model()->index(40, 0), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int top = List()->GetTopIndex();
    const int page = List()->GetCountPerPage();
    ClearSeen();

    List()->RequestNextValue();
    const std::size_t sweepRows = static_cast<std::size_t>(page + 1);
    ASSERT_TRUE(WaitForFullReads(2 * sweepRows + 1));
    Quiesce();
    const auto seen = Seen();

    std::vector<int> expected;
    for (int sweep = 0; sweep < 2; ++sweep)
        for (int r = top; r <= top + page; ++r)
            expected.push_back(NumberAtRow(r));
    expected.push_back(NumberAtRow(top));
    std::vector<int> reads = FullReads(seen);
    reads.resize(expected.size());
    EXPECT_EQ(reads, expected);

    // Family reads: each one follows the top row's read.
    int families = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i].op != Op::NetReadProductFamilyCode)
            continue;
        ++families;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(seen[i - 1].op, Op::NetReadParmFull);
        EXPECT_EQ(static_cast<int>(seen[i - 1].args.a), NumberAtRow(top));
    }
    EXPECT_GE(families, 2);
    EXPECT_LE(families, 3);

    // The values were stored and show in the Value column.
    const CParmRecord* r = product->GetParmByDisplayIndex(top);
    EXPECT_TRUE(r->m_bLoaded);
    EXPECT_EQ(List()->GetCellText(top, 2), r->m_strName);
    SavePng("list-monitoring.png");
    EXPECT_TRUE(AllRecordsBack());
}

// A value changed on the drive shows within one sweep.
TEST_F(Monitor, ValueChangedOnTheDriveShowsWithinOneSweep) {
    // Parameter 8 ("Drive Temp") alone in rows 0 and 1 with parameter 9.
    MakeFrame(0, {7, 8});
    Select(product);
    ASSERT_TRUE(WaitForFullReads(2));
    ASSERT_TRUE(node->SetParameterValue(0, 8, 417));
    const std::size_t from = FullReads(Seen()).size();
    ASSERT_TRUE(WaitForFullReads(from + 3));
    Quiesce();
    const CParmRecord* r = product->GetParm(7);
    EXPECT_EQ(r->m_nValue, 417);
    EXPECT_EQ(List()->GetCellText(0, 3), r->FormatValue(417));
}

// A drive swapped for another model is noticed at the next pass over the
// top row: the product by its family code, a peripheral by its
// configuration code.
TEST_F(Monitor, IdentityChangeOnTheDriveClearsTheListAndRemovesTheNode) {
    const std::uint8_t family = node->FindDevice(0)->family;
    const std::uint8_t config = node->FindDevice(1)->config;
    for (const bool peripheral : {false, true}) {
        SCOPED_TRACE(peripheral ? "peripheral" : "product");
        MakeFrame(30);
        Select(peripheral ? static_cast<CTreeItem*>(periph) : product);
        ASSERT_TRUE(WaitForRequests(3));
        if (peripheral)
            node->FindDevice(1)->config = static_cast<std::uint8_t>(periph->m_nConfig + 1);
        else
            node->FindDevice(0)->family = static_cast<std::uint8_t>(product->m_nFamily + 1);
        ASSERT_TRUE(platform::PumpUntil([&] { return !modal->Messages().empty(); }, 10000));
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text,
                  "Not the same product previously monitoring!\r\nPlease reconnect!");
        EXPECT_EQ(List()->GetRowCount(), 0);
        EXPECT_EQ(Tree()->GetNodeItem(kNode), nullptr);
        Quiesce();
        EXPECT_TRUE(AllRecordsBack());
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        modal->ClearLog();
        // The same drive again for the next case.
        node->FindDevice(0)->family = family;
        node->FindDevice(1)->config = config;
    }
}

// The editor open on a product parameter while monitoring goes on, for the
// product and for the peripheral: the swapped drive removes the node, the
// device and its records go, and the editor closes with them. Its refresh
// sends nothing more and reads nothing of the device.
TEST_F(Monitor, EditorClosesWhenMonitoringRemovesItsDevice) {
    const std::uint8_t family = node->FindDevice(0)->family;
    for (const bool peripheral : {false, true}) {
        SCOPED_TRACE(peripheral ? "peripheral" : "product");
        MakeFrame(30);
        CDevice* device = peripheral ? static_cast<CDevice*>(periph) : product;
        Select(product);
        ASSERT_TRUE(WaitForFullReads(2));
        CParmRecord* record = device->GetParm(0);
        record->m_bLoaded = 1;
        bool removed = false;
        bool stillShown = true;
        std::size_t readsAfter = 0;
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
            EXPECT_NE(sheet, nullptr);
            if (!sheet)
                return IDCANCEL;
            sheet->show();
            CParmEditPage* page = sheet->GetEditPage();
            EXPECT_NE(page, nullptr);
            EXPECT_TRUE(page && page->IsTimerRunning());
            node->FindDevice(0)->family = static_cast<std::uint8_t>(product->m_nFamily + 1);
            removed =
                platform::PumpUntil([&] { return Tree()->GetNodeItem(kNode) == nullptr; }, 10000);
            Idle();
            const std::size_t before = CountOp(Op::NetReadParmFull);
            // The page's next refresh.
            if (page)
                page->WindowProc(WM_TIMER, kEditRefreshTimer, 0);
            Idle();
            readsAfter = CountOp(Op::NetReadParmFull) - before;
            stillShown = sheet->isVisible();
            return stillShown ? IDOK : sheet->result();
        });
        ParmEditorArgs args;
        args.parent = List();
        args.parm = record;
        args.listView = List();
        args.node = kNode;
        args.device = device;
        EXPECT_EQ(OpenParmEditor(args), QDialog::Rejected);
        EXPECT_TRUE(removed);
        EXPECT_FALSE(stillShown);
        EXPECT_EQ(readsAfter, 0u);
        EXPECT_EQ(GetOpenParmEditor(), nullptr);
        Quiesce();
        EXPECT_TRUE(AllRecordsBack());
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        modal->ClearLog();
        node->FindDevice(0)->family = family;
    }
}

// What the list shows leaves the tree while monitoring runs: the list is
// cleared and monitoring reads nothing of it any more.
TEST_F(Monitor, ShownDeviceLeavingTheTreeClearsTheList) {
    MakeFrame(30);
    Select(periph);
    ASSERT_TRUE(WaitForRequests(3));
    ASSERT_GT(List()->GetRowCount(), 0);
    Tree()->RemovePeripheral(kNode, 1);
    EXPECT_EQ(List()->GetRowCount(), 0);
    EXPECT_EQ(Tree()->FindPeripheralDevice(kNode, 1), nullptr);
    // Answers still on their way find nothing to store into, and send nothing.
    Idle();
    const std::size_t before = SeenCount();
    Idle();
    EXPECT_EQ(SeenCount(), before);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// A failed value read: the Communication Error dialog, then the question.
// Yes restarts at the top row; No sends nothing more.
TEST_F(Monitor, FailedReadAsksToContinue) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        MakeFrame(20);
        Select(product);
        ASSERT_TRUE(WaitForFullReads(5));
        std::vector<std::string> dialogs;
        std::size_t atFailure = 0;
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CCommErrorDlg&>(d);
            dlg.InitDialog();
            dialogs.push_back(dlg.m_message1162->text().toStdString());
            atFailure = SeenCount();  // nothing else of the list is pending now
            return IDOK;
        });
        modal->AnswerMessage(yes ? IDYES : IDNO);
        sim::Node::Fault fault;
        fault.op = Op::NetReadParmFull;
        fault.status = 0x10;
        node->InjectFault(fault);
        ASSERT_TRUE(platform::PumpUntil([&] { return !dialogs.empty(); }, 10000));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0], "An error occurred reading information from a device.");
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Do you wish to continue monitoring?");
        EXPECT_EQ(messages[0].flags & MB_TYPEMASK, MB_YESNO);
        if (yes) {
            ASSERT_TRUE(WaitForRequests(atFailure + 1));
            const auto seen = Seen();
            EXPECT_EQ(seen[atFailure].op, Op::NetReadParmFull);
            EXPECT_EQ(static_cast<int>(seen[atFailure].args.a), NumberAtRow(List()->GetTopIndex()));
            EXPECT_EQ(List()->m_bMonitor, 1u);
        } else {
            platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
            EXPECT_EQ(SeenCount(), atFailure);
            EXPECT_EQ(List()->m_bMonitor, 0u);
        }
        Quiesce();
        EXPECT_TRUE(AllRecordsBack());
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        ClearSeen();
        modal->ClearLog();
    }
}

// Enumeration texts: the text of a value is read once and then shown.
TEST_F(Monitor, EnumerationTextIsReadOnceAndShown) {
    // Parameter 21 ("Motor Type", an enumeration) and parameter 1.
    MakeFrame(0, {20, 0});
    Select(product);
    ASSERT_TRUE(WaitForFullReads(8));
    Quiesce();
    EXPECT_EQ(CountOp(Op::NetReadParmEnum), 1u);
    const CParmRecord* r = product->GetParm(20);
    ASSERT_TRUE(r->IsEnum());
    const sim::Parameter& p = node->FindDevice(0)->parameters[20];
    ASSERT_LT(p.value, p.texts.size());
    // The device sends its texts blank-padded.
    EXPECT_EQ(r->GetEnumText(p.value).rfind(p.texts[p.value], 0), 0u);
    EXPECT_NE(List()->GetCellText(0, 3).find(p.texts[p.value]), std::string::npos);
}

// Another chain runs on the main window while monitoring is stopped; the
// list's requests are gone, the other chain's answers arrive, and resuming
// asks for the row last asked again, through the display order.
TEST_F(Monitor, StopAndResumeAroundAnotherChain) {
    MakeFrame(50);
    // The held request ends by the time-out; its failure meets the cancel.
    CCommDispatcher::EthernetLibrary()->SetTimeout(300);
    Select(product);
    ASSERT_TRUE(WaitForFullReads(6));
    Hold(true);
    ASSERT_TRUE(WaitForFullReads(FullReads(Seen()).size() + 1));
    const int row = List()->GetMonitorRow();
    List()->StopMonitor();
    Hold(false);
    EXPECT_EQ(List()->m_bMonitor, 0u);

    // A chain of the main window's own (a tag the list does not know)
    // reaches the list only as records to give back.
    ClearSeen();
    Receiver other;
    product->RequestParmFull(other.GetSafeHwnd(), 5, 200, 5);
    ASSERT_TRUE(other.WaitFor(1));
    EXPECT_EQ(FullReads(Seen()), std::vector<int>{5});

    ClearSeen();
    List()->ResumeMonitor();
    ASSERT_TRUE(WaitForFullReads(1));
    Quiesce();
    EXPECT_EQ(FullReads(Seen())[0], NumberAtRow(row));
    EXPECT_TRUE(AllRecordsBack());
}

// Failures that arrive after monitoring was switched off are given back
// without a prompt; failed element reads (33, 35, 64) and texts move on to
// the next row.
TEST_F(Monitor, LateFailuresAreSilentAndFailedElementsMoveOn) {
    MakeFrame(20);
    ASSERT_EQ(Tree()->InsertTreeItem(nullptr, MakeFile(kNode, 0, 1, "Monitor"), 1), 1);
    CParmGroup* group = MakeGroup(product, 0, 1, 1, "Metering");
    group->SetElementCount(6);
    for (int e = 0; e < 6; ++e)
        group->SetElementParmNumber(e, static_cast<std::uint16_t>(e + 1));
    ASSERT_EQ(Tree()->InsertTreeItem(nullptr, group, 1), 1);

    // Monitoring switched off (the Monitor command cancels nothing).
    List()->m_bMonitor = 0;
    Select(product);
    modal->ClearLog();  // the node's verification
    for (std::uint16_t tag : {24, 30, 26, 32})
        PostFailure(tag, 1);
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_EQ(SeenCount(), 0u);
    EXPECT_TRUE(AllRecordsBack());

    Select(group);
    ASSERT_EQ(List()->GetRowCount(), 6);
    // Monitoring never started here: the link talks to the drive as a
    // start would have made it.
    g_CommDispatcher.Connect(MainWnd(), 0, 0x7F000001, 0);
    for (std::uint16_t tag : {33, 35, 64}) {
        SCOPED_TRACE(tag);
        Quiesce();
        List()->m_bMonitor = 1;  // on, with nothing of the list pending
        const int row = List()->GetMonitorRow();
        const int next = row + 1 < List()->GetRowCount() ? row + 1 : 0;
        const std::size_t before = SeenCount();
        PostFailure(tag, static_cast<std::uint32_t>(std::max(row, 0)));
        ASSERT_TRUE(WaitForRequests(before + 1));
        const SeenRequest s = Seen()[before];
        EXPECT_EQ(s.op, Op::NetReadParmFull);
        EXPECT_EQ(static_cast<int>(s.args.a), next + 1);  // element e is parameter e + 1
    }
    Quiesce();
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_TRUE(AllRecordsBack());
}

// The cancel spares the tags it is given, in the queue and in flight.
TEST_F(Monitor, CancelSparesTheGivenTags) {
    MakeFrame(5);
    // The held request ends by the time-out.
    CCommDispatcher::EthernetLibrary()->SetTimeout(300);
    Receiver rx;
    Hold(true);
    product->RequestParmFull(rx.GetSafeHwnd(), 1, 24, 1);  // in flight
    product->RequestParmFull(rx.GetSafeHwnd(), 2, 103, 2);
    product->RequestParmFull(rx.GetSafeHwnd(), 3, 30, 3);
    ASSERT_TRUE(WaitForRequests(1));
    g_CommDispatcher.CancelMessages(rx.GetSafeHwnd(), {103});
    Hold(false);
    ASSERT_TRUE(rx.WaitFor(1));
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    ASSERT_EQ(rx.received.size(), 1u);
    EXPECT_EQ(rx.received[0].tag, 103u);
    // After a full cancel, a new request of the same tag is answered.
    g_CommDispatcher.CancelMessages(rx.GetSafeHwnd());
    product->RequestParmFull(rx.GetSafeHwnd(), 4, 24, 4);
    ASSERT_TRUE(rx.WaitFor(2));
    EXPECT_EQ(rx.received[1].tag, 24u);
}

}  // namespace
}  // namespace kt::test

namespace kt::test {
namespace {

// The drive stops answering while a group is monitored, on either link and
// however the link fails: the Communication Error dialog and the continue
// question come at once, the rows and the message pane say that nothing is
// read any more, and nothing is sent until the answer. Yes reads again.
TEST_F(Monitor, LostLinkStopsAGroupsSweepWithTheQuestion) {
    struct Loss {
        const char* name;
        bool serial;
        wire::Fault fault;
        bool yes;
    };
    for (const Loss& loss :
         {Loss{"Ethernet time-out", false, wire::Fault::Timeout, true},
          Loss{"Ethernet connection lost", false, wire::Fault::ReceiveFailed, false},
          Loss{"Ethernet send failure", false, wire::Fault::SendFailed, false},
          Loss{"serial time-out", true, wire::Fault::Timeout, true},
          Loss{"serial send failure", true, wire::Fault::SendFailed, false},
          Loss{"serial no node", true, wire::Fault::NoNode, false}}) {
        SCOPED_TRACE(loss.name);
        if (loss.serial)
            UseSerialLink();
        MakeFrame(20);
        if (loss.serial) {
            nodeItem->m_nConnectionKind = kConnSerial;
            nodeItem->m_Address.m_nStation = kNode;
        }
        ListGroup();
        ASSERT_TRUE(WaitForFullReads(8));
        EXPECT_FALSE(List()->IsRowStale(0));
        modal->ClearLog();  // the node's verification
        const std::string linkOpen = frame->GetStatusBar()->GetPaneText(0);

        std::vector<std::string> dialogs;
        std::size_t atFailure = 0;
        bool staleAtDialog = false;
        std::string paneAtDialog;
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CCommErrorDlg&>(d);
            dlg.InitDialog();
            dialogs.push_back(dlg.m_message1162->text().toStdString());
            staleAtDialog = List()->IsRowStale(0) && List()->IsRowStale(5);
            paneAtDialog = frame->GetStatusBar()->GetPaneText(0);
            atFailure = SeenCount();
            // The drive is back by the time Yes is answered.
            if (loss.yes)
                Hold(false);
            return IDOK;
        });
        modal->AnswerMessage(loss.yes ? IDYES : IDNO);
        // The drive goes: every request from now on ends in the link's failure.
        Hold(true);
        wire::Outcome failed;
        failed.fault = loss.fault;
        ASSERT_TRUE(platform::PumpUntil(
            [&] {
                while (dialogs.empty() && log->ReleaseOne(failed)) {
                }
                return !dialogs.empty() && modal->Messages().size() == 1;
            },
            10000));
        EXPECT_EQ(dialogs,
                  std::vector<std::string>{"An error occurred reading information from a device."});
        EXPECT_EQ(modal->Messages()[0].text, "Do you wish to continue monitoring?");
        EXPECT_TRUE(staleAtDialog);
        EXPECT_EQ(paneAtDialog, "The device does not answer: its values are not being read.");
        Hold(false);
        if (loss.yes) {
            // The drive is back: the sweep starts again at the top row and
            // the rows come back to life.
            ASSERT_TRUE(WaitForRequests(atFailure + 1));
            EXPECT_EQ(List()->m_bMonitor, 1u);
            ASSERT_TRUE(platform::PumpUntil([&] { return !List()->IsRowStale(0); }, 10000));
            EXPECT_EQ(frame->GetStatusBar()->GetPaneText(0), linkOpen);
        } else {
            platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
            EXPECT_EQ(SeenCount(), atFailure);
            EXPECT_EQ(List()->m_bMonitor, 0u);
            EXPECT_TRUE(List()->IsRowStale(3));
        }
        Quiesce();
        EXPECT_EQ(modal->Messages().size(), 1u);
        EXPECT_TRUE(AllRecordsBack());
        EndFrame();
    }
}

// A drive that refuses one element has that row passed over silently and
// shown grey; the other rows stay live. A drive that refuses every element
// is not asked again sooner than the pause, with no question.
TEST_F(Monitor, RefusedElementsArePassedOverAndAFailedSweepWaits) {
    MakeFrame(20);
    sim::Node::Fault one;
    one.op = Op::NetReadParmFull;
    one.status = 0x10;
    one.count = 1;
    ListGroup();
    modal->ClearLog();  // the node's verification
    ASSERT_TRUE(WaitForFullReads(8));
    Quiesce();
    // The next read (the top row) is refused.
    node->InjectFault(one);
    List()->RequestNextValue();
    ASSERT_TRUE(WaitForFullReads(FullReads(Seen()).size() + 3));
    EXPECT_TRUE(List()->IsRowStale(0));
    EXPECT_FALSE(List()->IsRowStale(1));
    EXPECT_EQ(List()->m_bMonitor, 1u);
    EXPECT_TRUE(modal->Messages().empty());

    Quiesce();
    sim::Node::Fault all = one;
    all.count = -1;
    node->InjectFault(all);
    ClearSeen();
    List()->RequestNextValue();
    // One sweep over the six rows, then the pause before the next.
    ASSERT_TRUE(platform::PumpUntil([&] { return List()->IsSweepPaced(); }, 10000));
    EXPECT_EQ(FullReads(Seen()).size(), 6u);
    for (int row = 0; row < 6; ++row)
        EXPECT_TRUE(List()->IsRowStale(row)) << row;
    EXPECT_TRUE(modal->Log().empty());
    // The paced sweep comes, from the top row.
    ASSERT_TRUE(platform::PumpUntil([&] { return FullReads(Seen()).size() > 6; }, 10000));
    EXPECT_EQ(FullReads(Seen())[6], 1);
    // Stopping drops the waiting sweep.
    ASSERT_TRUE(platform::PumpUntil([&] { return List()->IsSweepPaced(); }, 10000));
    List()->StopMonitor();
    EXPECT_FALSE(List()->IsSweepPaced());
    node->ClearFaults();
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// A drive swapped while nothing was pending: the top row's answer comes from
// the new drive, and it is never stored or shown; the identity check removes
// the node with the old drive's value in its record.
TEST_F(Monitor, NoValueOfASwappedDriveIsShown) {
    MakeFrame(0, {20, 0});  // parameter 21 at the top, then parameter 1
    Select(product);
    ASSERT_TRUE(WaitForFullReads(4));
    Quiesce();
    modal->ClearLog();
    const std::int64_t before = product->GetParm(20)->m_nValue;
    // Another model with another value in the same parameter.
    node->FindDevice(0)->family = static_cast<std::uint8_t>(product->m_nFamily + 1);
    const auto newValue = static_cast<std::uint32_t>(before + 1);
    ASSERT_TRUE(node->SetParameterValue(0, 21, newValue));
    std::vector<std::int64_t> atRemoval;
    CDeviceTree::Watch watch = doc->Tree().WatchRemovals([&](CTreeItem& item) {
        if (&item == product)
            atRemoval.push_back(product->GetParm(20)->m_nValue);
    });
    List()->RequestNextValue();
    ASSERT_TRUE(platform::PumpUntil([&] { return !atRemoval.empty(); }, 10000));
    EXPECT_EQ(atRemoval[0], before);
    EXPECT_EQ(modal->Messages().size(), 1u);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
