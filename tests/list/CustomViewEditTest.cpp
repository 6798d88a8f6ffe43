// Building and editing custom views over two drives on the Ethernet link:
// rows dragged from a drive's list into a view are monitored each at its own
// drive, an entry the drive does not confirm is named once in the warning
// window, a view of an older file reads its entries' identities first, and
// an entry edited in place is written to its own drive.
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <memory>

#include "customview/CustomView.h"
#include "frame/WarnDlg.h"
#include "list/ListFixture.h"
#include "parmdlg/ParmEditOpen.h"
#include "parmdlg/ParmEditSheet.h"

namespace kt::test {
namespace {

constexpr std::uint8_t kOtherNode = 5;
constexpr std::uint32_t kOtherAddress = 0x7F000116;  // 127.0.1.22
constexpr std::uint32_t kFirstAddress = 0x7F000001;  // the fixture's drive
constexpr std::uint16_t kScurve = 75;                // u8, 0 to 100, writable

class ViewEditing : public ListTest {
  protected:
    ViewEditing() {
        // A second drive of the same kind at its own address.
        QFile file(QString::fromStdString(sim::StandardDevicePath()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        std::string json = file.readAll().toStdString();
        const std::string from = "\"127.0.0.1\"";
        json.replace(json.find(from), from.size(), "\"127.0.1.22\"");
        std::string error;
        other = sim::Node::LoadJson(json, &error);
        EXPECT_TRUE(other) << error;
        auto nodes = std::vector<std::shared_ptr<sim::Node>>{node, other};
        auto l = log;
        CQuenlo::SetTransportFactory([nodes, l]() -> std::unique_ptr<wire::Transport> {
            return std::make_unique<RecordingTransport>(l, nodes);
        });
    }
    ~ViewEditing() override { CParmEditSheet::SetMainFrame(nullptr); }

    // The main window with both drives in the tree (node 1 and node 5).
    void MakeTwoNodes() {
        // Each first showing of a node's list answers its own verification.
        MakeFrame(20, {}, false);
        CParmEditSheet::SetMainFrame(frame);
        otherNode = MakeNode(kOtherNode, "Line 3 Pump     ");
        otherNode->m_nConnectionKind = kConnEthernet;
        otherNode->SetNetAddress(AddressRecord(kOtherAddress, 4, 0));
        ASSERT_EQ(Tree()->InsertTreeItem(doc->m_pDevicesRoot, otherNode, 0), 1);
        sim::Device* drive = other->FindDevice(0);
        otherProduct = MakeProduct(kOtherNode, "Drive");
        otherProduct->m_pNode = otherNode;
        otherProduct->m_nFamily = drive->family;
        otherProduct->m_nConfig = drive->config;
        otherProduct->GetParmArray().CreateRecords(static_cast<int>(drive->parameters.size()),
                                                   kRecordProduct);
        for (std::uint32_t i = 0; i < 20; ++i)
            otherProduct->AddDisplayOrderEntry(19 - i);
        ASSERT_EQ(Tree()->InsertTreeItem(nullptr, otherProduct, 0), 1);
    }

    // Shows a drive's list (its first showing verifies the node) and reads
    // its first rows.
    void Show(CProductDevice* p) {
        modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
        Select(p);
        QCoreApplication::processEvents();
        List()->RequestNextValue();
        ASSERT_TRUE(WaitForFullReads(3));
        Quiesce();
        ClearSeen();
    }
    void SelectRows(std::initializer_list<int> rows) {
        List()->clearSelection();
        for (int row : rows)
            List()->selectionModel()->select(
                List()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Drags the selected rows over the tree and lets them go at the item:
    // true when the tree would take them there.
    bool DropOn(CTreeItem* target) {
        std::unique_ptr<QMimeData> data(List()->MakeDragData());
        const QPoint at = Tree()->visualItemRect(CDrvTreeView::ItemOf(target)).center();
        // Drag events go to the widget that took the drag's entry.
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree()->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree()->viewport(), &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Tree()->viewport(), &drop);
        return drop.isAccepted();
    }
    // Shows the view and starts one monitoring chain over it.
    void Monitor(CCustomView* view) {
        Select(view);
        QCoreApplication::processEvents();
        Quiesce();
        ClearSeen();
        List()->RequestNextValue();
    }
    CCustomView* NewView() { return static_cast<CCustomView*>(Tree()->NewCustomView("Pumps")); }
    bool AllLoaded(CCustomView* view) {
        for (std::size_t i = 0; i < view->EntryCount(); ++i)
            if (!view->GetItemParm(i)->m_bLoaded)
                return false;
        return true;
    }
    std::unique_ptr<CCustomViewItem> Entry(std::uint16_t number, std::uint8_t nodeNumber,
                                           CProductDevice* p) {
        CParmRecord record;
        record.m_nNumber = number;
        return CCustomViewItem::ForDevice(record, nodeNumber, 0, p->m_nFamily, 1, p->m_nConfig, 0,
                                          p->Address());
    }

    std::shared_ptr<sim::Node> other;
    CNodeItem* otherNode = nullptr;
    CProductDevice* otherProduct = nullptr;
};

// Rows of node 1, node 5 and node 1 again dragged into a view: each entry is
// read from its own drive, the connection moving only where the node
// changes (1, 1, 5, 1: three moves a sweep).
TEST_F(ViewEditing, DraggedRowsOfTwoDrivesAreMonitoredEachAtItsDrive) {
    MakeTwoNodes();
    CCustomView* view = NewView();
    ASSERT_TRUE(view);
    Show(product);
    const std::uint16_t first = product->GetParmByDisplayIndex(0)->m_nNumber;
    const std::uint16_t second = product->GetParmByDisplayIndex(1)->m_nNumber;
    const std::uint16_t third = product->GetParmByDisplayIndex(2)->m_nNumber;
    SelectRows({0, 1});
    // Only a custom view takes rows.
    EXPECT_FALSE(DropOn(nodeItem));
    EXPECT_EQ(view->EntryCount(), 0u);
    ASSERT_TRUE(DropOn(view));
    ASSERT_EQ(view->EntryCount(), 2u);
    EXPECT_TRUE(view->IsModified());

    // The other drive's value differs, so a read from the wrong drive shows.
    ASSERT_TRUE(other->SetParameterValue(0, first, 4));
    ASSERT_TRUE(node->SetParameterValue(0, first, 9));
    Show(otherProduct);
    SelectRows({0});
    ASSERT_TRUE(DropOn(view));
    Show(product);
    SelectRows({2});
    ASSERT_TRUE(DropOn(view));
    ASSERT_EQ(view->EntryCount(), 4u);
    std::vector<int> nodes, numbers;
    for (std::size_t i = 0; i < 4; ++i) {
        nodes.push_back(view->GetItem(i)->m_nNode);
        numbers.push_back(view->GetItem(i)->m_Parm.m_nNumber);
    }
    EXPECT_EQ(nodes, (std::vector<int>{1, 1, 5, 1}));
    EXPECT_EQ(numbers, (std::vector<int>{first, second, first, third}));

    Select(view);
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->GetRowCount(), 4);
    List()->RequestNextValue();
    ASSERT_TRUE(platform::PumpUntil([&] { return AllLoaded(view); }, 10000));
    ClearSeen();
    ASSERT_TRUE(WaitForFullReads(8));
    Quiesce();
    std::vector<std::uint32_t> at;
    for (const auto& s : Seen())
        if (s.op == wire::Op::NetReadParmFull)
            at.push_back(s.target.ipv4);
    at.resize(8);
    // Two sweeps of the entries in view order, wherever the first one began.
    const std::uint32_t a = kFirstAddress, b = kOtherAddress;
    const std::uint32_t sweep[4] = {a, a, b, a};
    bool inOrder = false;
    for (int from = 0; from < 4 && !inOrder; ++from) {
        inOrder = true;
        for (std::size_t i = 0; i < at.size(); ++i)
            inOrder = inOrder && at[i] == sweep[(i + from) % 4];
    }
    EXPECT_TRUE(inOrder) << ::testing::PrintToString(at);
    EXPECT_EQ(view->GetItemParm(0)->m_nValue, 9u);
    EXPECT_EQ(view->GetItemParm(2)->m_nValue, 4u);
    EXPECT_EQ(List()->GetCellText(2, 1), "5: 0." + std::to_string(first));
    SavePng("custom-view-dragged.png");
    EXPECT_TRUE(AllRecordsBack());
}

// Rows of one view dropped on another are copies of its entries, and keep
// the source's data version; rows of anything but a device, a group or a
// view cannot go into a view.
TEST_F(ViewEditing, ViewRowsCopyIntoAnotherViewAndNodeRowsAreRefused) {
    MakeTwoNodes();
    CCustomView* source = NewView();
    source->AddItem(Entry(8, kNode, product), true);
    source->AddItem(Entry(5, kOtherNode, otherProduct), false);
    CCustomView* target = NewView();
    Select(source);
    QCoreApplication::processEvents();
    Quiesce();
    SelectRows({1, 0});
    ASSERT_TRUE(DropOn(target));
    ASSERT_EQ(target->EntryCount(), 2u);
    EXPECT_TRUE(target->GetItem(0)->SameEntry(*source->GetItem(1)));
    EXPECT_TRUE(target->GetItem(1)->SameEntry(*source->GetItem(0)));
    EXPECT_FALSE(target->IsCurrentVersion());
    EXPECT_EQ(source->EntryCount(), 2u);

    modal->ClearLog();
    Select(nodeItem);
    QCoreApplication::processEvents();
    List()->DropRowsOnView(target);
    EXPECT_EQ(target->EntryCount(), 2u);
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Invalid type for custom view");
    EXPECT_TRUE(AllRecordsBack());
}

// Rows moved inside the shown view: those above the drop row go just before
// it, those at or below it follow them, each in its order; a point below the
// last row drops at the end.
TEST_F(ViewEditing, RowsMoveInsideTheShownView) {
    MakeTwoNodes();
    struct Case {
        std::initializer_list<int> selected;
        int dropRow;  // 5: below the last row
        std::vector<int> order;
    } cases[] = {
        {{0, 1}, 3, {3, 1, 2, 4, 5}},
        {{3, 4}, 1, {1, 4, 5, 2, 3}},
        {{0, 3}, 2, {2, 1, 4, 3, 5}},
        {{1}, 5, {1, 3, 4, 5, 2}},
    };
    for (const Case& c : cases) {
        CCustomView* view = NewView();
        for (std::uint16_t n : {1, 2, 3, 4, 5})
            view->AddItem(Entry(n, kNode, product), true);
        Select(view);
        QCoreApplication::processEvents();
        Quiesce();
        view->SetModified(false);
        SelectRows(c.selected);
        const QRect last = List()->visualRect(List()->model()->index(4, 0));
        const QPoint at = c.dropRow < 5
                              ? List()->visualRect(List()->model()->index(c.dropRow, 0)).center()
                              : QPoint(last.center().x(), last.bottom() + 3);
        List()->MoveRowsTo(at);
        std::vector<int> order;
        for (std::size_t i = 0; i < view->EntryCount(); ++i)
            order.push_back(view->GetItem(i)->m_Parm.m_nNumber);
        EXPECT_EQ(order, c.order) << c.dropRow;
        EXPECT_TRUE(view->IsModified()) << c.dropRow;
        EXPECT_EQ(List()->GetRowCount(), 5);
    }
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// An entry whose drive shows another family is not the one it was made from:
// it is marked missing and named once in the warning window, the other
// entries go on. Close stops the collecting until the tree's next selection.
TEST_F(ViewEditing, AnEntryTheDriveDoesNotConfirmIsNamedOnceInTheWarningWindow) {
    MakeTwoNodes();
    CCustomView* view = NewView();
    view->AddItem(Entry(8, kNode, product), true);
    view->AddItem(Entry(5, kOtherNode, otherProduct), true);
    view->GetItem(1)->m_nFamily = static_cast<std::uint8_t>(otherProduct->m_nFamily + 1);
    Monitor(view);
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItemParm(0)->m_bLoaded != 0; }, 10000));
    // A second start checks the entries again and finds the same one.
    Quiesce();
    ClearSeen();
    List()->RequestNextValue();
    ASSERT_TRUE(WaitForFullReads(2));
    Quiesce();
    CWarnDlg* warn = Tree()->WarnDialog();
    ASSERT_TRUE(warn);
    EXPECT_TRUE(warn->isVisible());
    EXPECT_EQ(warn->windowTitle().toStdString(), "KT Utilities Custom View Errors");
    EXPECT_EQ(warn->Warnings(), (std::vector<std::string>{"Error Locating Item # 5 : 0 : 5"}));
    EXPECT_EQ(view->GetItem(1)->m_bFound, 0u);
    EXPECT_EQ(List()->GetCellText(1, 0), "X");
    for (int n : FullReads(Seen()))
        EXPECT_EQ(n, 8);
    SavePng("custom-view-warnings.png");

    warn->CloseButton()->click();
    EXPECT_FALSE(warn->isVisible());
    Tree()->AddViewWarning("Item 5:0.7 - Communication Error - STS 0x10, Node may be offline.");
    EXPECT_FALSE(warn->isVisible());
    EXPECT_EQ(warn->Warnings().size(), 1u);
    // A new selection empties the window and collects again.
    modal->AnswerDialog([](platform::ModalDialog&) { return IDOK; });
    Select(product);
    QCoreApplication::processEvents();
    EXPECT_TRUE(warn->IsCollecting());
    EXPECT_TRUE(warn->Warnings().empty());
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

TEST(WarnDlg, StoredRectangleIsMadeToFitTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    struct Case {
        QRect stored;
        QRect fitted;
    } cases[] = {
        {QRect(100, 100, 400, 250), QRect(100, 100, 400, 250)},
        // 20 pixels wide: widened to the smallest width.
        {QRect(100, 100, 20, 250), QRect(100, 100, CWarnDlg::kMinWidth, 250)},
        // Left and top edges off the screen come back to 0.
        {QRect(-50, -20, 400, 250), QRect(0, 0, 400, 250)},
        // Right and bottom edges beyond the screen are moved in.
        {QRect(900, 700, 400, 250), QRect(624, 518, 400, 250)},
        // Larger than the screen: the screen's size.
        {QRect(0, 0, 3000, 2000), QRect(0, 0, 1024, 768)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CWarnDlg::FitRect(c.stored, screen), c.fitted) << c.stored.x();
}

// The window's place lives in the profile: a stored rectangle too narrow is
// widened when the window is made, and the place is written back when it
// goes.
TEST(WarnDlg, PlaceComesFromAndGoesToTheProfile) {
    platform::WriteProfileInt("WarnDlg", "Left", 40);
    platform::WriteProfileInt("WarnDlg", "Right", 60);
    platform::WriteProfileInt("WarnDlg", "Top", 50);
    platform::WriteProfileInt("WarnDlg", "Bottom", 250);
    {
        CWarnDlg dlg;
        EXPECT_EQ(dlg.geometry().left(), 40);
        EXPECT_EQ(dlg.geometry().width(), CWarnDlg::kMinWidth);
        dlg.setGeometry(QRect(70, 80, 300, 200));
    }
    EXPECT_EQ(platform::GetProfileInt("WarnDlg", "Left", 0), 70);
    EXPECT_EQ(platform::GetProfileInt("WarnDlg", "Top", 0), 80);
    EXPECT_EQ(platform::GetProfileInt("WarnDlg", "Right", 0), 369);
    EXPECT_EQ(platform::GetProfileInt("WarnDlg", "Bottom", 0), 279);
}

// A view of an older file reads its entries' vendor codes, configuration
// codes and options (and the custom code where the options say there is
// one) once before the first value.
TEST_F(ViewEditing, AnOlderViewReadsItsEntriesIdentitiesBeforeTheValues) {
    MakeTwoNodes();
    CCustomView* view = NewView();
    view->AddItem(Entry(8, kNode, product), false);
    view->AddItem(Entry(5, kOtherNode, otherProduct), false);
    for (std::size_t i = 0; i < 2; ++i) {
        view->GetItem(i)->m_nVendor = 9;
        view->GetItem(i)->m_nConfig = 99;
    }
    // The last entry's device type has no vendor code: the configuration
    // codes follow the vendor code of entry 1 at once.
    view->AddItem(Entry(6, kOtherNode, otherProduct), false);
    view->GetItem(2)->m_nDeviceType = 5;
    ASSERT_FALSE(view->IsCurrentVersion());
    Monitor(view);
    ASSERT_TRUE(WaitForFullReads(2));
    Quiesce();
    std::vector<wire::Op> ops;
    for (const auto& s : Seen())
        if (ops.empty() || ops.back() != s.op)
            ops.push_back(s.op);
    const sim::Device* drive = node->FindDevice(0);
    const bool custom = view->GetItem(0)->m_nOptions & kOptionHasCustomCode;
    std::vector<wire::Op> expected = {wire::Op::NetReadProductFamilyCode,
                                      wire::Op::NetReadProductVendorCode,
                                      wire::Op::NetReadProductConfigCode};
    if (custom) {
        // Options and custom code of each entry in turn.
        for (int i = 0; i < 3; ++i) {
            expected.push_back(wire::Op::NetReadProductOptions);
            expected.push_back(wire::Op::NetReadProductCustomCode);
        }
    } else {
        expected.push_back(wire::Op::NetReadProductOptions);
    }
    expected.push_back(wire::Op::NetReadParmFull);
    ops.resize(std::min(ops.size(), expected.size()));
    EXPECT_EQ(ops, expected);
    std::size_t vendors = 0, configs = 0;
    for (const auto& seen : Seen()) {
        if (seen.op == wire::Op::NetReadParmFull)
            break;
        vendors += seen.op == wire::Op::NetReadProductVendorCode ? 1 : 0;
        configs += seen.op == wire::Op::NetReadProductConfigCode ? 1 : 0;
    }
    EXPECT_EQ(vendors, 2u);
    EXPECT_EQ(configs, 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(view->GetItem(i)->m_nVendor, drive->vendor) << i;
        EXPECT_EQ(view->GetItem(i)->m_nConfig, drive->config) << i;
        if (custom) {
            EXPECT_EQ(view->GetItem(i)->m_nCustom, drive->customCode) << i;
        }
    }
    EXPECT_TRUE(AllRecordsBack());
}

// An entry edited in place is written to its own drive, even when the last
// request went to the other one; monitoring stops around the edit and
// resumes after it.
TEST_F(ViewEditing, AnEntryEditedInPlaceIsWrittenToItsOwnDrive) {
    MakeTwoNodes();
    CCustomView* view = NewView();
    view->AddItem(Entry(kScurve, kNode, product), true);
    view->AddItem(Entry(kScurve, kOtherNode, otherProduct), true);
    ASSERT_TRUE(node->SetParameterValue(0, kScurve, 10));
    ASSERT_TRUE(other->SetParameterValue(0, kScurve, 20));
    Monitor(view);
    ASSERT_TRUE(platform::PumpUntil([&] { return AllLoaded(view); }, 10000));
    // The connection is at node 5 when the user edits node 1's entry.
    g_CommDispatcher.Disconnect();
    g_CommDispatcher.Connect(MainWnd(), 0, kOtherAddress, 0);
    SelectRows({0});
    bool wasMonitoring = true;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
        EXPECT_TRUE(sheet);
        if (!sheet)
            return IDCANCEL;
        wasMonitoring = List()->m_bMonitor != 0;
        EXPECT_EQ(sheet->Parameter(), view->GetItemParm(0));
        auto* page = dynamic_cast<CParmValuePage*>(sheet->Page(0));
        EXPECT_TRUE(page);
        if (!page)
            return IDCANCEL;
        page->m_pDisplay->setText("42");
        page->OnDisplayChanged();
        sheet->OnApply();
        EXPECT_TRUE(platform::PumpUntil(
            [&] { return node->ParameterValue(0, kScurve).value_or(0) == 42; }, 5000));
        return IDCANCEL;
    });
    List()->OnDblClk();
    EXPECT_FALSE(wasMonitoring);
    EXPECT_EQ(node->ParameterValue(0, kScurve).value_or(0), 42u);
    EXPECT_EQ(other->ParameterValue(0, kScurve).value_or(0), 20u);
    EXPECT_EQ(List()->m_bMonitor, 1u);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// The editor's Next onto an entry not read yet reads it while monitoring is
// stopped for the edit, and the answer loads it into the editor.
TEST_F(ViewEditing, NextOntoAnEntryNotReadYetLoadsItWhileMonitoringIsOff) {
    MakeTwoNodes();
    CCustomView* view = NewView();
    view->AddItem(Entry(kScurve, kNode, product), true);
    view->AddItem(Entry(8, kOtherNode, otherProduct), true);
    Monitor(view);
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItemParm(0)->m_bLoaded != 0; }, 10000));
    Quiesce();
    List()->m_bMonitor = 1;
    view->GetItemParm(1)->m_bLoaded = 0;
    SelectRows({0});
    CParmRecord* shown = nullptr;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
        if (!sheet)
            return IDCANCEL;
        EXPECT_EQ(List()->m_bMonitor, 0u);
        List()->EditNextParameter(0);
        EXPECT_TRUE(
            platform::PumpUntil([&] { return sheet->Parameter() == view->GetItemParm(1); }, 5000));
        shown = sheet->Parameter();
        return IDCANCEL;
    });
    List()->OnDblClk();
    ASSERT_EQ(shown, view->GetItemParm(1));
    EXPECT_TRUE(shown->m_bLoaded);
    EXPECT_EQ(List()->GetFirstSelectedRow(), 1);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

// An entry whose drive the tree does not know by its address first reads
// the drive's write-protect word at the entry's node; the answer opens the
// editor, locked when the word is set, and monitoring resumes afterwards.
TEST_F(ViewEditing, AnEntryOfAnUnknownAddressReadsItsWriteProtectionFirst) {
    MakeTwoNodes();
    other->FindDevice(0)->writeProtect = 1234;
    CCustomView* view = NewView();
    view->AddItem(Entry(kScurve, kNode, product), true);
    view->AddItem(Entry(kScurve, kOtherNode, otherProduct), true);
    view->GetItem(1)->m_nNetSize = 2;  // no node of the tree has this address
    Monitor(view);
    ASSERT_TRUE(platform::PumpUntil([&] { return AllLoaded(view); }, 10000));
    SelectRows({1});
    ClearSeen();
    std::uint32_t lockState = 0;
    bool opened = false;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
        opened = sheet && sheet->Parameter() == view->GetItemParm(1);
        lockState = sheet ? sheet->LockState() : 0;
        EXPECT_EQ(List()->m_bMonitor, 0u);
        return IDCANCEL;
    });
    List()->OnDblClk();
    ASSERT_TRUE(platform::PumpUntil([&] { return opened; }, 5000));
    EXPECT_EQ(lockState, 1u);
    bool asked = false;
    for (const auto& seen : Seen())
        asked = asked ||
                (seen.op == wire::Op::NetReadWrtProtPassword && seen.target.ipv4 == kOtherAddress);
    EXPECT_TRUE(asked);
    EXPECT_EQ(List()->m_bMonitor, 1u);
    Quiesce();
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
