// Rows and cell texts for each selection kind, the status mark, shortening
// and the column widths.
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include "frame/FrameIds.h"
#include "list/ListFixture.h"
#include "parmdlg/ParmEditOpen.h"

namespace kt::test {
namespace {

class Rows : public ListTest {
  protected:
    // A loaded record with a name, units, a value and the writable bit.
    static void Fill(CParmRecord* r, const std::string& name, bool writable) {
        r->m_strName = name;
        r->m_strUnits = "Hz";
        r->m_nFlags = 1 | (writable ? parmflag::kWritable : 0);
        r->m_nValue = 7;
        r->m_bLoaded = 1;
    }
};

TEST_F(Rows, CellTextsForEachSelectionKind) {
    MakeFrame(10);
    List()->m_bMonitor = 0;                        // texts without the chain changing them
    Fill(product->GetParm(9), "Last Parm", true);  // display row 0 (reversed)
    Fill(periph->GetParm(0), "Contrast", false);   // display row 0
    CPeripheralDevice* converter = MakePeripheral(kNode, 100, "Serial converter");
    converter->GetParmArray().CreateRecords(2, kRecordLocalConverter);
    converter->InitDisplayOrder(2);
    Fill(converter->GetParm(1), "Baud", true);
    ASSERT_EQ(Tree()->InsertTreeItem(nullptr, converter, 0), 1);
    ASSERT_EQ(Tree()->InsertTreeItem(nullptr, MakeFile(kNode, 0, 1, "Monitor"), 1), 1);
    CParmGroup* group = MakeGroup(product, 0, 1, 1, "Metering");
    group->SetElementCount(2);
    group->SetElementParmNumber(1, 10);  // element 0 has no number yet
    ASSERT_EQ(Tree()->InsertTreeItem(nullptr, group, 1), 1);

    struct Case {
        CTreeItem* item;
        int rows;
        int row;
        std::vector<std::string> texts;
    } cases[] = {
        {product, 10, 0, {" ", "1: 0.10", "Last Parm", product->GetParm(9)->FormatValue(7), "Hz"}},
        {periph, 5, 0, {" ", "1: 1.1", "Contrast", periph->GetParm(0)->FormatValue(7), "Hz"}},
        {converter, 2, 1, {" ", "1: x.2", "Baud", converter->GetParm(1)->FormatValue(7), "Hz"}},
        {group, 2, 0, {" ", "1:0", std::string(16, '-'), "", ""}},
        {group, 2, 1, {" ", "1: 0.10", "Last Parm", product->GetParm(9)->FormatValue(7), "Hz"}},
        {nodeItem, 0, 0, {}},
        {doc->m_pDevicesRoot, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->GetKind());
        Select(c.item);
        ASSERT_EQ(List()->GetRowCount(), c.rows);
        for (std::size_t col = 0; col < c.texts.size(); ++col)
            EXPECT_EQ(List()->GetCellText(c.row, static_cast<int>(col)), c.texts[col]) << col;
    }
    SavePng("list-rows.png");
}

TEST_F(Rows, StatusColumnFollowsTheSweepParity) {
    MakeFrame(0, {0, 1});
    List()->m_bMonitor = 0;
    Fill(product->GetParm(0), "Writable", true);
    Fill(product->GetParm(1), "Read only", false);
    Select(product);
    List()->m_bMonitor = 1;
    std::vector<std::string> marks;
    for (int i = 0; i < 4; ++i) {
        int row = -1;
        ASSERT_TRUE(List()->NextMonitorRow(row));
        marks.push_back(List()->GetCellText(0, 0) + List()->GetCellText(1, 0));
    }
    // Rows 0, 1, 0, 1: the parity flips at row 1.
    EXPECT_EQ(marks, (std::vector<std::string>{"  ", "*R", "*R", "  "}));
}

TEST_F(Rows, ShorteningKeepsOneCharacterAndEndsInDots) {
    MakeFrame(1);
    const QFontMetrics fm(List()->font());
    const std::string text = "Accel Time 1 Long Name";
    const int full = fm.horizontalAdvance(QString::fromStdString(text));
    struct Case {
        int width;
        int margin;
        bool shortened;
    } cases[] = {
        {full + 12, 12, false}, {full + 11, 12, true}, {full / 2, 12, true}, {1, 12, true}};
    for (const Case& c : cases) {
        const std::string s = CDrvListView::ShortenText(fm, text, c.width, c.margin);
        if (!c.shortened) {
            EXPECT_EQ(s, text);
            continue;
        }
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(s.substr(s.size() - 3), "...");
        EXPECT_EQ(text.compare(0, s.size() - 3, s, 0, s.size() - 3), 0);
        if (s.size() > 4) {
            EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(s)) + c.margin, c.width);
        }
    }
    EXPECT_EQ(CDrvListView::ShortenText(fm, "", 0, 12), "");
}

// A cell shortened to its column shows its whole text in a tooltip; a cell
// shown whole has none.
TEST_F(Rows, ShortenedCellsShowInATooltip) {
    MakeFrame(10);
    List()->m_bMonitor = 0;
    Select(product);
    ASSERT_GT(List()->GetRowCount(), 0);
    auto tipAt = [this](int column) {
        QToolTip::hideText();
        platform::PumpUntil([] { return !QToolTip::isVisible(); }, 5000);
        const QPoint at = List()->visualRect(List()->model()->index(0, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(List()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    const std::string name = List()->GetCellText(0, 2);
    ASSERT_GT(name.size(), 3u);
    List()->header()->resizeSection(2, 300);
    EXPECT_EQ(tipAt(2), "");
    List()->header()->resizeSection(2, 30);
    EXPECT_EQ(tipAt(2), name);
    QToolTip::hideText();
}

TEST_F(Rows, ColumnWidthsLiveInTheProfile) {
    platform::WriteProfileString("ColumnWidth", "Width1", "21,76,126,121,61");
    MakeFrame(3);
    EXPECT_EQ(List()->NormalWidths(), (std::array<int, 5>{21, 76, 126, 121, 61}));
    EXPECT_EQ(List()->CompareWidths(), (std::array<int, 5>{30, 110, 100, 100, 60}));
    Select(product);
    EXPECT_EQ(List()->columnWidth(2), 126);
    List()->setColumnWidth(2, 200);
    List()->StoreColumnWidths();
    EXPECT_EQ(List()->NormalWidths()[2], 200);
    List()->AdjustColumns();
    EXPECT_EQ(List()->NormalWidths(), (std::array<int, 5>{20, 75, 125, 120, 60}));
    EXPECT_EQ(List()->columnWidth(2), 125);
    List()->OnDestroy();
    EXPECT_EQ(platform::GetProfileString("ColumnWidth", "Width1", ""), "20,75,125,120,60");
    EXPECT_EQ(platform::GetProfileString("ColumnWidth", "Width2", ""), "30,110,100,100,60");
}

}  // namespace
}  // namespace kt::test

namespace kt::test {
namespace {

// The Monitor command: enabled with rows, checked while monitoring; turning
// it off cancels nothing, turning it on starts the chain again.
using ListCommands = ListTest;
using frame::ID_MONITOR;

TEST_F(ListCommands, MonitorCommandTogglesTheChainWithItsCheckMark) {
    MakeFrame(10);
    CCmdUI empty(ID_MONITOR);
    frame->OnUpdateCommand(ID_MONITOR, empty);
    EXPECT_FALSE(empty.m_bEnabled);

    Select(product);
    ASSERT_TRUE(WaitForFullReads(3));
    CCmdUI on(ID_MONITOR);
    frame->OnUpdateCommand(ID_MONITOR, on);
    EXPECT_TRUE(on.m_bEnabled);
    EXPECT_EQ(on.m_nCheck, 1);

    frame->OnCommand(ID_MONITOR);
    CCmdUI off(ID_MONITOR);
    frame->OnUpdateCommand(ID_MONITOR, off);
    EXPECT_EQ(off.m_nCheck, 0);
    ASSERT_TRUE(Idle());
    const std::size_t stopped = SeenCount();
    platform::PumpMessages();
    EXPECT_EQ(SeenCount(), stopped);

    frame->OnCommand(ID_MONITOR);
    ASSERT_TRUE(WaitForRequests(stopped + 1));
    // The first read since the restart (the chain may have gone on by now).
    const std::vector<SeenRequest> seen = Seen();
    const std::vector<int> resumed = FullReads({seen.begin() + stopped, seen.end()});
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.front(), product->GetParmByDisplayIndex(List()->GetTopIndex())->m_nNumber);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// A double click on a loaded row opens the editor with the row's record;
// monitoring of a device or group goes on while the editor is open.
TEST_F(ListCommands, DoubleClickOpensTheEditorOnTheRowsRecord) {
    MakeFrame(10);
    List()->m_bMonitor = 0;
    Select(product);
    CParmRecord* r = product->GetParmByDisplayIndex(2);
    r->m_bLoaded = 1;
    product->m_nLockState = kLockLocked;
    List()->m_bMonitor = 1;
    std::vector<ParmEditorArgs> opened;
    std::vector<std::uint32_t> monitoringWhileOpen;
    CDrvListView::SetParmEditorOpener([&](const ParmEditorArgs& a) {
        opened.push_back(a);
        monitoringWhileOpen.push_back(List()->m_bMonitor);
        return IDOK;
    });
    List()->selectionModel()->select(
        List()->model()->index(2, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Enter on the row opens it as the double click does.
    QTest::keyClick(List(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    // A row not loaded yet opens nothing.
    List()->selectionModel()->select(
        List()->model()->index(3, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    List()->OnDblClk();
    CDrvListView::SetParmEditorOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].parm, r);
    EXPECT_EQ(opened[0].device, product);
    EXPECT_EQ(opened[0].node, kNode);
    EXPECT_EQ(opened[0].listView, List());
    EXPECT_EQ(opened[0].lockState, static_cast<std::uint32_t>(kLockLocked));
    EXPECT_FALSE(opened[0].resumeDeferral);
    EXPECT_EQ(monitoringWhileOpen, std::vector<std::uint32_t>{1});
    EXPECT_EQ(List()->m_bMonitor, 1u);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test

namespace kt::test {
namespace {

using Verify = ListTest;

// The node is verified through the exploration dialog when the list shows
// another node; a verification that does not end normally builds no rows.
TEST_F(Verify, FailedVerificationBuildsNoRows) {
    struct Case {
        bool peripheral;
        const char* message;
    } cases[] = {{false, "Verify Failed - Device may be Offline. Please Reconnect."},
                 {true, "Peripheral Verify Failed - Device may be Offline. Please Reconnect."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MakeFrame(5, {}, false);
        List()->m_bMonitor = 0;
        int mode = 0;
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            mode = dynamic_cast<CExploreDlg&>(d).m_nMode;
            return IDCANCEL;
        });
        CTreeItem* item = c.peripheral ? static_cast<CTreeItem*>(periph) : product;
        Select(item);
        ASSERT_EQ(List()->GetRowCount(), 0);
        EXPECT_EQ(mode, c.peripheral ? kExploreVerifyPeripheral : kExploreVerifyProduct);
        const auto messages = modal->Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        modal->ClearLog();
    }
}

TEST_F(Verify, OnlyAnotherNodeIsVerifiedAndItsModeFollowsTheDevice) {
    MakeFrame(5);
    List()->m_bMonitor = 0;
    Select(product);  // verified by the fixture's answer
    ASSERT_EQ(List()->GetRowCount(), 5);
    modal->ClearLog();
    Select(periph);
    Select(product);
    EXPECT_TRUE(modal->Log().empty());
}

// An unexplored node is built first; a build that ends with cancel removes
// the node, with the text telling whether the dialog recorded a failure.
TEST_F(Verify, UnexploredNodeIsBuiltOrRemoved) {
    struct Case {
        int result;
        bool failed;
        const char* message;
    } cases[] = {{IDCANCEL, true, "Node build failed. Please reconnect."},
                 {IDCANCEL, false, "User cancelled connect. Please reconnect."},
                 {kExploreCancelled, true, "User cancelled connect. Please reconnect."},
                 {IDOK, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        MakeFrame(5, {}, false);
        nodeItem->m_bExplored = 0;
        int mode = 0;
        modal->AnswerDialog([&](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CExploreDlg&>(d);
            mode = dlg.m_nMode;
            dlg.m_bFailed = c.failed ? 1 : 0;
            return c.result;
        });
        Select(nodeItem);
        EXPECT_EQ(mode, kExploreFinishNode);
        EXPECT_EQ(List()->GetRowCount(), 0);
        const auto messages = modal->Messages();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, c.message);
            EXPECT_EQ(Tree()->GetNodeItem(kNode), nullptr);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_NE(Tree()->GetNodeItem(kNode), nullptr);
        }
        delete frame;
        frame = nullptr;
        doc.reset();
        g_CommDispatcher.Close();
        modal->ClearLog();
    }
}

// Go To selects the parameter's row in the list's order and opens the editor
// on it; a record not read yet is read first, and a hidden parameter of a
// node that may not show it is refused.
TEST_F(ListCommands, GoToSelectsTheRowAndEditsTheParameter) {
    MakeFrame(10);
    List()->m_bMonitor = 0;
    Select(product);
    std::vector<CParmRecord*> opened;
    CDrvListView::SetParmEditorOpener([&](const ParmEditorArgs& a) {
        opened.push_back(a.parm);
        return IDOK;
    });
    CParmRecord* loaded = product->GetParm(3);
    loaded->m_bLoaded = 1;
    List()->GoToItem(3);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], loaded);
    EXPECT_EQ(List()->GetFirstSelectedRow(), product->FindDisplayIndex(4));

    ClearSeen();
    List()->GoToItem(5);  // parameter 6, not read yet
    ASSERT_TRUE(platform::PumpUntil([&] { return opened.size() == 2; }, 5000));
    EXPECT_EQ(FullReads(Seen()), std::vector<int>{6});
    EXPECT_EQ(opened[1], product->GetParm(5));
    EXPECT_TRUE(product->GetParm(5)->m_bLoaded);
    EXPECT_EQ(List()->GetFirstSelectedRow(), product->FindDisplayIndex(6));

    nodeItem->m_bShowHidden = 0;
    CParmRecord* hidden = product->GetParm(2);
    hidden->m_bLoaded = 1;
    hidden->m_nFlags |= 0x10;
    List()->GoToItem(2);
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_FALSE(modal->Messages().empty());
    EXPECT_EQ(modal->Messages().back().text, "This is a Hidden Parameter.");
    CDrvListView::SetParmEditorOpener({});
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
