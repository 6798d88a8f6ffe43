// The device tree (ownership, labels, order, lookups, deleting, custom view
// names, closing) and the document (selection record, lookups, view ids).
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QToolTip>

#include "frame/FrameFixture.h"
#include "frame/ModelFixtures.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

using namespace kt;
using test::MakeFile;
using test::MakeGroup;
using test::MakeNode;
using test::MakePeripheral;
using test::MakeProduct;
using test::TestView;

namespace {

// Exercises the device tree through a real frame window, and through it the document that owns the
// tree's items. Each test builds its items, drives the tree by direct calls, selection changes or
// synthetic Qt events, then compares labels, lookups and the document's selection record. Dialogs
// never wait for a user: answers are queued on modal before the call that asks, and its message
// log is read afterwards. Raw item pointers held here are borrowed, so after a removal only
// lookups, null-tracking handles or deletion flags may be consulted.
class Tree : public test::FrameTest {
  protected:
    Tree() { MakeFrame(); }
    CDrvTreeView* T() { return frame->GetTreeView(); }
    // The widget item is dereferenced unchecked, so the object must already be in the tree.
    QString LabelOf(const CTreeItem* o) { return CDrvTreeView::ItemOf(o)->text(0); }
    // Reads the order from the widget's children, so it shows what the user sees. The cast holds
    // only while nothing but nodes sits directly under the devices root.
    std::vector<int> NodeOrder() {
        std::vector<int> order;
        QTreeWidgetItem* devices = CDrvTreeView::ItemOf(doc->m_pDevicesRoot);
        for (int i = 0; i < devices->childCount(); ++i)
            order.push_back(
                static_cast<CNodeItem*>(CDrvTreeView::ObjectOf(devices->child(i)))->m_nNodeNumber);
        return order;
    }
    // Node 5 with its product (file 1 with group 2), a peripheral on port 2
    // (file 3 with group 1) and the local serial converter on port 100.
    void BuildNode5() {
        // Parents go in before their children, because an insertion whose parent is not there is
        // refused. A failed ASSERT leaves only this helper, not the calling test. The name is
        // padded with blanks to 16 characters.
        node5 = MakeNode(5, "Line 2 pump     ");
        ASSERT_EQ(T()->InsertTreeItem(doc->m_pDevicesRoot, node5, 0), 1);
        product = MakeProduct(5, "Drive 5 kW");
        // With a null parent the tree finds the place itself from the numbers in the item, here
        // node 5.
        ASSERT_EQ(T()->InsertTreeItem(nullptr, product, 0), 1);
        periph = MakePeripheral(5, 2, "Ethernet card");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, periph, 0), 1);
        converter = MakePeripheral(5, 100, "Serial converter");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, converter, 0), 1);
        productFile = MakeFile(5, 0, 1, "Monitor");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, productFile, 1), 1);
        // The numbers are port 0, file 1, group 2. The device passed first is the one the group
        // belongs to.
        productGroup = MakeGroup(product, 0, 1, 2, "Metering");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, productGroup, 1), 1);
        periphFile = MakeFile(5, 2, 3, "Comm");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, periphFile, 0), 1);
        periphGroup = MakeGroup(periph, 2, 3, 1, "Addresses");
        ASSERT_EQ(T()->InsertTreeItem(nullptr, periphGroup, 0), 1);
    }
    void Select(const CTreeItem* o) { T()->setCurrentItem(CDrvTreeView::ItemOf(o)); }

    // Null until BuildNode5 has run. The tree's model owns these objects, so a pointer dangles
    // once its item or an ancestor is removed.
    CNodeItem* node5 = nullptr;
    CProductDevice* product = nullptr;
    CPeripheralDevice* periph = nullptr;
    CPeripheralDevice* converter = nullptr;
    CParmFile* productFile = nullptr;
    CParmGroup* productGroup = nullptr;
    CParmFile* periphFile = nullptr;
    CParmGroup* periphGroup = nullptr;
};

}  // namespace

TEST_F(Tree, RootsAndLabels) {
    ASSERT_EQ(T()->topLevelItemCount(), 3);
    EXPECT_EQ(T()->topLevelItem(0)->text(0), "Devices");
    EXPECT_EQ(T()->topLevelItem(1)->text(0), "Custom Views");
    EXPECT_EQ(T()->topLevelItem(2)->text(0), "Compare Results");
    // The fixed roots use up low ids as well, which is why custom views are numbered from 3.
    EXPECT_EQ(doc->m_pCustomViewsRoot->GetSubIndex(), 1);
    BuildNode5();
    // The label keeps the padding blanks of the stored name, so comparisons must include them.
    EXPECT_EQ(LabelOf(node5), "Node 5: - Line 2 pump     ");
    EXPECT_EQ(LabelOf(product), "0  - Drive 5 kW");
    EXPECT_EQ(LabelOf(periph), "2  - Ethernet card");
    EXPECT_EQ(periph->GetSubIndex(), 2);
    // Port 100 is shown as X instead of its number. Other ports show the number itself, as 0 and 2
    // do above.
    EXPECT_EQ(LabelOf(converter), "X  - Serial converter");
    EXPECT_EQ(LabelOf(productFile), "Monitor");
    EXPECT_EQ(LabelOf(periphGroup), "Addresses");
    CNodeItem* unnamed = MakeNode(8);
    T()->InsertTreeItem(doc->m_pDevicesRoot, unnamed, 0);
    // A node without a name gets the word Default in its label, while its editor offers a
    // different text, "Default Name".
    EXPECT_EQ(LabelOf(unnamed), "Node 8: - Default");
    T()->expandAll();
    frame->resize(500, 400);
    frame->show();
    Select(periphGroup);
    test::SaveShot(*frame, "device-tree", "frame");

    // Relabelling.
    T()->RelabelItem(5, 0, 1, "Renamed node and more");
    // The new name is cut to 16 characters: "Renamed node and more" loses " more".
    EXPECT_EQ(LabelOf(node5), "Node 5: - Renamed node and");
    T()->RelabelItem(5, 2, 2, "New card");
    EXPECT_EQ(LabelOf(periph), "2  - New card");
    T()->RelabelItem(5, 0, 4, "");
    // Codes 4 and 5 ignore the empty text and append a boot mark to the label already there. Code
    // 4 is used for the product on port 0, code 5 for a device on another port.
    EXPECT_EQ(LabelOf(product), "0  - Drive 5 kW (Boot)");
    T()->RelabelItem(5, 100, 5, "");
    EXPECT_EQ(LabelOf(converter), "X  - Serial converter (Boot)");
    T()->RelabelItem(0, 0, 3, "EtherNet/IP Direct");
    // Code 3 addresses the devices root, so node and port are 0. The text is appended after a
    // dash, and an empty text takes the suffix away again.
    EXPECT_EQ(T()->topLevelItem(0)->text(0), "Devices - EtherNet/IP Direct");
    T()->RelabelItem(0, 0, 3, "");
    EXPECT_EQ(T()->topLevelItem(0)->text(0), "Devices");
    T()->RelabelItem(77, 0, 1, "nobody");  // no such node: nothing
}

TEST_F(Tree, NodesAreKeptInNumberOrder) {
    // Covers both ends of the byte range and a duplicate. The list grows as 12, then 3 12, then 3
    // 7 12; the second 3 is not rejected but stands beside the first, and 0 and 255 go to the
    // ends.
    for (int n : {12, 3, 7, 3, 0, 255})
        T()->InsertTreeItem(doc->m_pDevicesRoot, MakeNode(static_cast<std::uint8_t>(n)), 0);
    EXPECT_EQ(NodeOrder(), (std::vector<int>{0, 3, 3, 7, 12, 255}));
    // Nothing here expands the root, so inserting nodes must have done it.
    EXPECT_TRUE(CDrvTreeView::ItemOf(doc->m_pDevicesRoot)->isExpanded());
}

TEST_F(Tree, InsertionNeedsItsParent) {
    // Node 40 does not exist, so there is no parent to find. A refused insertion returns 0 and
    // leaves the item with the caller, which therefore has to delete it.
    CProductDevice* orphan = MakeProduct(40, "No node");
    EXPECT_EQ(T()->InsertTreeItem(nullptr, orphan, 0), 0);
    EXPECT_EQ(orphan->GetTreeHandle(), nullptr);
    delete orphan;
    CParmFile* file = MakeFile(40, 1, 1, "No device");
    EXPECT_EQ(T()->InsertTreeItem(nullptr, file, 0), 0);
    delete file;
}

TEST_F(Tree, Lookups) {
    BuildNode5();
    EXPECT_EQ(T()->FindNodeItem(5), node5);
    EXPECT_EQ(T()->FindNodeItem(6), nullptr);
    EXPECT_EQ(T()->FindProductDevice(5), product);
    EXPECT_EQ(T()->FindPeripheralDevice(5, 2), periph);
    EXPECT_EQ(T()->FindPeripheralDevice(5, 100), converter);
    EXPECT_EQ(T()->FindPeripheralDevice(5, 4), nullptr);
    // The argument order changes between calls: MakeFile takes node, port, file, while this lookup
    // takes node, file, port. File 3 on port 2 is thus found with 5, 3, 2.
    EXPECT_EQ(T()->FindParmFile(5, 1, 0), productFile);
    EXPECT_EQ(T()->FindParmFile(5, 3, 2), periphFile);
    // File 3 exists, but on port 2 only. A match on the file number alone is not enough.
    EXPECT_EQ(T()->FindParmFile(5, 3, 0), nullptr);
    // This variant takes the port before the file, the reverse of FindParmFile.
    EXPECT_EQ(T()->FindPeripheralParmFile(5, 2, 3), periphFile);
    // The order is node, file, group, port, so group 2 of file 1 on port 0 is asked for as 5, 1,
    // 2, 0.
    EXPECT_EQ(T()->FindParmGroup(5, 1, 2, 0), productGroup);
    EXPECT_EQ(T()->FindParmGroup(5, 3, 1, 2), periphGroup);
    EXPECT_EQ(T()->FindParmGroup(5, 3, 2, 2), nullptr);
    EXPECT_EQ(doc->GetProductDevice(5), product);
    EXPECT_EQ(doc->GetPeripheralDevice(5, 2), periph);
    EXPECT_EQ(doc->GetParmFile(5, 1, 0), productFile);
    EXPECT_EQ(doc->GetParmGroup(5, 3, 1, 2), periphGroup);

    // A node whose first child is a peripheral: a lookup for another port
    // does not take it.
    CNodeItem* bare = MakeNode(9);
    T()->InsertTreeItem(doc->m_pDevicesRoot, bare, 0);
    T()->InsertTreeItem(nullptr, MakePeripheral(9, 1, "First"), 0);
    EXPECT_EQ(T()->FindPeripheralDevice(9, 3), nullptr);
    EXPECT_NE(T()->FindPeripheralDevice(9, 1), nullptr);
    EXPECT_EQ(T()->FindProductDevice(9), nullptr);

    // By communication address.
    node5->SetNetAddress(AddressRecord(0x0A000105, 4, 0));
    // The dispatcher is a global that outlives the test, so the kind is put back to 0 once the
    // address lookups are done.
    g_CommDispatcher.m_nConnectionKind = 1;
    // The result is the node number, not a pointer, and -1 means no match. The second value must
    // match too: the same address with 1 instead of 4 finds nothing.
    EXPECT_EQ(T()->FindNodeByAddress(0x0A000105, 4), 5);
    EXPECT_EQ(T()->FindNodeByAddress(0x0A000105, 1), -1);
    g_CommDispatcher.m_nConnectionKind = 0;

    Select(periphGroup);
    std::string label;
    // The selection is a group three levels down. The call climbs to the node that holds it and
    // also hands back that node's full label.
    EXPECT_EQ(T()->GetSelectedNode(&label), node5);
    EXPECT_EQ(label, "Node 5: - Line 2 pump     ");
}

TEST_F(Tree, RemovingDeletesChildrenWithTheirEntries) {
    BuildNode5();
    // The view sets this flag when it is destroyed, which lets the test learn of the deletion
    // without touching a pointer that may be dead.
    bool viewDeleted = false;
    auto* view = new TestView(kTreeCustomView, "Pumps", &viewDeleted);
    view->SetSubIndex(doc->TakeNextViewId());
    ASSERT_EQ(T()->InsertTreeItem(doc->m_pCustomViewsRoot, view, 0), 1);
    // From here on periph, periphFile and periphGroup point to deleted objects, so the checks
    // below go by number.
    T()->RemovePeripheral(5, 2);
    EXPECT_EQ(T()->FindPeripheralDevice(5, 2), nullptr);
    EXPECT_EQ(T()->FindParmFile(5, 3, 2), nullptr);
    EXPECT_EQ(T()->FindProductDevice(5), product);
    T()->RemoveNode(5);
    EXPECT_EQ(T()->FindNodeItem(5), nullptr);
    EXPECT_EQ(CDrvTreeView::ItemOf(doc->m_pDevicesRoot)->childCount(), 0);
    // Removing a node does not reach the custom views, which hang under another root. The view's
    // id is 3 because that is the first one the document gives out.
    EXPECT_FALSE(viewDeleted);
    EXPECT_EQ(T()->FindCustomView(3), view);
}

// The document's model tree owns the items: the view shows what is added to
// or removed from the model directly, the document's lookups answer from the
// model, and the items outlive the view.
TEST_F(Tree, TheViewFollowsTheModelThatOwnsTheItems) {
    BuildNode5();
    CDeviceTree& model = doc->Tree();
    EXPECT_EQ(model.FindPeripheral(5, 2), periph);
    EXPECT_EQ(doc->GetParmGroup(5, 3, 1, 2), periphGroup);

    // The item goes straight into the model, which takes ownership. The view has to create its
    // entry in response, since nobody calls it.
    auto* added = model.Add(node5, std::unique_ptr<CTreeItem>(MakePeripheral(5, 4, "Keypad")));
    ASSERT_NE(CDrvTreeView::ItemOf(added), nullptr);
    EXPECT_EQ(LabelOf(added), "4  - Keypad");
    EXPECT_EQ(T()->FindPeripheralDevice(5, 4), added);
    // A tracking reference reads as null once its target is deleted, whereas the plain periphFile
    // pointer would dangle.
    ItemRef<CParmFile> fileRef(periphFile);
    // Puts the selection inside the branch about to go, so the removal also has to cope with
    // losing the current item.
    Select(periphGroup);
    model.Remove(periph);
    EXPECT_EQ(fileRef.Get(), nullptr);
    EXPECT_EQ(T()->FindPeripheralDevice(5, 2), nullptr);
    ASSERT_NE(CDrvTreeView::ItemOf(node5), nullptr);
    // Product, converter and the new peripheral are left.
    EXPECT_EQ(CDrvTreeView::ItemOf(node5)->childCount(), 3);

    // An item that is in the tree already is not taken again.
    EXPECT_EQ(T()->InsertTreeItem(nullptr, product, 0), 0);
    // The refused insertion must not leave a second entry for the product behind.
    EXPECT_EQ(CDrvTreeView::ItemOf(node5)->childCount(), 3);

    DeviceHandle productRef(product);
    // Destroys the tree widget while the document lives on. The pointer is cleared so that nothing
    // uses the dead frame.
    delete frame;
    frame = nullptr;
    ASSERT_EQ(productRef.Get(), product);
    // The item survives its widget entry, so the handle to that entry must be reset; a stale one
    // would point into the destroyed tree.
    EXPECT_EQ(product->GetTreeHandle(), nullptr);
    EXPECT_EQ(doc->GetProductDevice(5), product);
    // The document goes last and takes its items along. Only the handle is checked afterwards,
    // because product itself now dangles.
    doc.reset();
    EXPECT_EQ(productRef.Get(), nullptr);
}

TEST_F(Tree, DeletingANodeAsksFirst) {
    BuildNode5();
    // Makes the list show the node that is about to be deleted, so that the reset to 255 at the
    // end can be seen.
    frame->GetListView()->m_selection.node = 5;
    Select(periph);
    T()->DeleteSelected();  // a peripheral: nothing
    EXPECT_TRUE(modal->Messages().empty());
    Select(node5);
    // No answer is queued, so the box takes its default button. MB_DEFBUTTON2 makes that No, and
    // the node stays.
    T()->DeleteSelected();  // No is the default
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Disconnect this Node?");
    EXPECT_EQ(modal->Messages()[0].flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(T()->FindNodeItem(5), node5);
    // Queued before the call because the question is asked and answered inside DeleteSelected.
    modal->AnswerMessage(IDYES);
    T()->DeleteSelected();
    EXPECT_EQ(T()->FindNodeItem(5), nullptr);
    EXPECT_EQ(frame->GetListView()->m_selection.node, 255);
}

TEST_F(Tree, CustomViewNames) {
    T()->m_makeCustomView = [](CArvntDoc*) { return new TestView(kTreeCustomView, ""); };
    CViewItem* a = T()->NewCustomView("New Custom View");
    CViewItem* b = T()->NewCustomView("New Custom View");
    CViewItem* c = T()->NewCustomView("New Custom View");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->GetViewName(), "New Custom View");
    // The first view takes the plain name. The next ones count from 2, trying until a free name is
    // found.
    EXPECT_EQ(b->GetViewName(), "New Custom View (2)");
    EXPECT_EQ(c->GetViewName(), "New Custom View (3)");
    EXPECT_EQ(a->GetSubIndex(), 3);
    EXPECT_EQ(c->GetSubIndex(), 5);
    // Letter case is ignored, so names that differ only in case count as the same.
    EXPECT_TRUE(T()->CustomViewNameExists("new custom view (2)"));
    EXPECT_EQ(doc->GetCustomView(4), b);

    QTreeWidgetItem* item = CDrvTreeView::ItemOf(b);
    struct Case {
        const char* text;
        const char* message;  // empty: accepted
    };
    // The accepted name must stay last: every rejected case checks that the view is still called
    // "New Custom View (2)". "NEW CUSTOM VIEW" collides with the first view despite its capitals,
    // and "  Pumps  " is accepted with its outer blanks removed.
    const Case cases[] = {
        {"   ", "You must type a filename !"},
        {"Pump?",
         "A filename cannot contain any of the following characters:\n\\ / : * ? \" < > |"},
        {"a/b", "A filename cannot contain any of the following characters:\n\\ / : * ? \" < > |"},
        {"NEW CUSTOM VIEW",
         "Cannot rename NEW CUSTOM VIEW : A file with name you specified already exists. Specify "
         "a different filename."},
        {"  Pumps  ", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        // Empties the log so that message 0 belongs to this case.
        modal->ClearLog();
        T()->OnEndLabelEdit(item, k.text, false);
        if (*k.message) {
            ASSERT_EQ(modal->Messages().size(), 1u);
            EXPECT_EQ(modal->Messages()[0].text, k.message);
            // The mask keeps the icon bits only, so the buttons of the box do not matter here.
            EXPECT_EQ(modal->Messages()[0].flags & MB_ICONMASK, MB_ICONSTOP);
            EXPECT_EQ(b->GetViewName(), "New Custom View (2)");
        } else {
            EXPECT_TRUE(modal->Messages().empty());
        }
    }
    EXPECT_EQ(b->GetViewName(), "Pumps");
    EXPECT_EQ(item->text(0), "Pumps");
    // A rename marks a view as modified only if it has entries. This one has none; the next view
    // is given two and does become modified.
    EXPECT_FALSE(b->IsModified());  // no entries
    static_cast<TestView*>(c)->entries = 2;
    T()->OnEndLabelEdit(CDrvTreeView::ItemOf(c), "Fans", false);
    EXPECT_TRUE(c->IsModified());
    // Renaming to its own name in other letters is allowed.
    T()->OnEndLabelEdit(CDrvTreeView::ItemOf(c), "FANS", false);
    EXPECT_EQ(c->GetViewName(), "FANS");
    // A cancelled edit changes nothing.
    T()->OnEndLabelEdit(CDrvTreeView::ItemOf(c), "Other", true);
    EXPECT_EQ(c->GetViewName(), "FANS");
}

TEST_F(Tree, LabelEditingStartsOnlyWhereAllowed) {
    BuildNode5();
    QString text;
    // The result is inverted from what the name suggests: true refuses the edit, false lets it
    // start. The text passed in receives what the editor is to show, here the user name without
    // the "Node 5: - " prefix.
    EXPECT_FALSE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(node5), text));
    EXPECT_EQ(text, "Line 2 pump     ");
    CNodeItem* unnamed = MakeNode(6);
    T()->InsertTreeItem(doc->m_pDevicesRoot, unnamed, 0);
    EXPECT_FALSE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(unnamed), text));
    EXPECT_EQ(text, "Default Name");
    // A node that is not marked as explored cannot be renamed, although the same node could a
    // moment ago.
    unnamed->m_bExplored = 0;
    EXPECT_TRUE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(unnamed), text));
    EXPECT_TRUE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(product), text));
    EXPECT_TRUE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(productGroup), text));
    EXPECT_TRUE(T()->OnBeginLabelEdit(T()->topLevelItem(0), text));
    // A cancelled node edit gives the node its label back.
    T()->OnEndLabelEdit(CDrvTreeView::ItemOf(node5), "", true);
    EXPECT_EQ(LabelOf(node5), "Node 5: - Line 2 pump     ");

    auto* view = new TestView(kTreeCustomView, "Pumps");
    T()->InsertTreeItem(doc->m_pCustomViewsRoot, view, 0);
    // The gate makes the first request for a view fail: at 0 it is refused and the gate becomes 1,
    // and the second request then passes.
    T()->m_bLabelEditGate = 0;
    EXPECT_TRUE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(view), text));
    EXPECT_EQ(T()->m_bLabelEditGate, 1u);
    EXPECT_FALSE(T()->OnBeginLabelEdit(CDrvTreeView::ItemOf(view), text));
}

// Selecting a node, by click or by keyboard, opens no editor and leaves its
// label whole; F2 opens the editor with the user name alone, and leaving it
// gives the label back.
TEST_F(Tree, SelectingANodeKeepsItsLabel) {
    // The window must be visible for focus, item rectangles and the editor to behave as they do
    // for a user.
    frame->show();
    BuildNode5();
    CNodeItem* node7 = MakeNode(7, "Line 3 fan      ");
    ASSERT_EQ(T()->InsertTreeItem(doc->m_pDevicesRoot, node7, 0), 1);
    T()->expandAll();
    T()->setFocus();
    QApplication::processEvents();
    const QString label5 = "Node 5: - Line 2 pump     ";
    const QString label7 = LabelOf(node7);
    ASSERT_EQ(LabelOf(node5), label5);

    // Sends press and release to the viewport, which is where an item view takes its mouse events.
    // Positions are therefore in viewport coordinates. On release no button is held any more,
    // hence NoButton.
    auto click = [this](const CTreeItem* o) {
        const QPointF at = T()->visualItemRect(CDrvTreeView::ItemOf(o)).center();
        const QPointF global = T()->viewport()->mapToGlobal(at);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
            QApplication::sendEvent(T()->viewport(), &e);
        }
        // Longer than a double click: a delayed edit would have opened.
        platform::PumpUntil([] { return false; }, QApplication::doubleClickInterval() + 100);
    };
    auto key = [](QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
        QApplication::sendEvent(w, &release);
    };
    click(node5);
    EXPECT_EQ(T()->currentItem(), CDrvTreeView::ItemOf(node5));
    EXPECT_EQ(LabelOf(node5), label5);
    Select(product);
    // The product is the first row under the node, so one step up lands on the node.
    key(T(), Qt::Key_Up);  // back to the node by keyboard
    EXPECT_EQ(T()->currentItem(), CDrvTreeView::ItemOf(node5));
    EXPECT_EQ(LabelOf(node5), label5);
    click(node7);
    EXPECT_EQ(LabelOf(node5), label5);
    EXPECT_EQ(LabelOf(node7), label7);
    EXPECT_FALSE(T()->IsEditingLabel());

    key(T(), Qt::Key_F2);
    ASSERT_TRUE(T()->IsEditingLabel());
    // While the editor is open the item itself holds the bare name. Leaving the editor must
    // therefore put the prefix back, even on a cancel.
    EXPECT_EQ(LabelOf(node7), "Line 3 fan      ");
    // Escape goes to the widget with the focus, which is now the editor and not the tree.
    key(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(T()->IsEditingLabel());
    EXPECT_EQ(LabelOf(node7), label7);
}

TEST_F(Tree, CloseAllKeepsAViewThatWasNotSaved) {
    BuildNode5();
    bool unchangedGone = false, savedGone = false, unsavedGone = false, failedGone = false,
         declinedGone = false, compareGone = false;
    // Views are added in the order in which the questions are expected, since the queued answers
    // below are used up in that order.
    auto add = [&](const char* name, bool* gone, bool modified) {
        auto* v = new TestView(kTreeCustomView, name, gone);
        v->SetModified(modified);
        v->SetSubIndex(doc->TakeNextViewId());
        T()->InsertTreeItem(doc->m_pCustomViewsRoot, v, 0);
        return v;
    };
    add("Unchanged", &unchangedGone, false);
    TestView* saved = add("Saved", &savedGone, true);
    add("Unsaved", &unsavedGone, true);
    TestView* failed = add("Failed", &failedGone, true);
    // A write result other than zero makes saving fail, which brings up one more message.
    failed->writeResult = 40154;
    add("Declined", &declinedGone, true);
    auto* compare = new TestView(kTreeCompareView, "Compare 1", &compareGone);
    T()->InsertTreeItem(doc->m_pCompareRoot, compare, 0);

    // Only modified views ask. Each Yes also needs a file answer, while No needs none, so one
    // answer too many or too few would shift all the later ones.
    modal->AnswerMessage(IDYES);  // Saved: save, to a file
    modal->AnswerFile(folders.Path("saved.ktv"));
    modal->AnswerMessage(IDYES);  // Unsaved: save, then cancel the file dialog
    modal->AnswerFile("");
    modal->AnswerMessage(IDYES);  // Failed: save, the write fails
    modal->AnswerFile(folders.Path("failed.ktv"));
    modal->AnswerMessage(IDOK);  // its error message
    modal->AnswerMessage(IDNO);  // Declined
    // False reports that something was kept. The nodes, the compare view and the other views are
    // closed all the same.
    EXPECT_FALSE(T()->CloseAll());

    EXPECT_TRUE(unchangedGone);
    EXPECT_TRUE(savedGone);
    EXPECT_FALSE(unsavedGone);
    EXPECT_FALSE(failedGone);
    EXPECT_TRUE(declinedGone);
    EXPECT_TRUE(compareGone);
    EXPECT_EQ(T()->FindNodeItem(5), nullptr);
    // The two left are the view whose file dialog was cancelled and the one whose write failed.
    EXPECT_EQ(CDrvTreeView::ItemOf(doc->m_pCustomViewsRoot)->childCount(), 2);
    const auto messages = modal->Messages();
    // Four questions, for Saved, Unsaved, Failed and Declined, plus the error of the failed write.
    // File dialogs are not counted here.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].text, "Do you want to save the changes you made to the Saved?");
    EXPECT_EQ(messages[0].flags, MB_YESNO | MB_ICONQUESTION);
    (void)saved;

    // Once saved, nothing is left to ask about.
    modal->ClearLog();
    // One No for each of the two views still open. Declining discards the changes, so this time
    // everything closes.
    modal->AnswerMessage(IDNO);
    modal->AnswerMessage(IDNO);
    EXPECT_TRUE(T()->CloseAll());
    EXPECT_TRUE(unsavedGone && failedGone);
}

TEST_F(Tree, DeletingViews) {
    bool gone = false;
    auto* view = new TestView(kTreeCustomView, "Pumps", &gone);
    view->SetModified(true);
    T()->InsertTreeItem(doc->m_pCustomViewsRoot, view, 0);
    std::vector<CViewItem*> saves;
    // Records each request to save and reports failure, so the view must survive even though the
    // user agreed to save.
    T()->m_saveCustomView = [&](CViewItem* v) {
        saves.push_back(v);
        return false;
    };
    Select(view);
    // A modified view asks twice: whether to remove it, then whether to save it. Cancel at the
    // second question stops the whole deletion.
    modal->AnswerMessage(IDYES);     // remove it
    modal->AnswerMessage(IDCANCEL);  // save changes? Cancel
    T()->DeleteSelected();
    EXPECT_FALSE(gone);
    modal->AnswerMessage(IDYES);
    modal->AnswerMessage(IDYES);  // save, which fails
    // The view is still selected after the aborted attempt, so it need not be selected again.
    T()->DeleteSelected();
    EXPECT_FALSE(gone);
    // One call after two attempts: the cancelled one never got as far as saving.
    EXPECT_EQ(saves.size(), 1u);
    modal->AnswerMessage(IDYES);
    modal->AnswerMessage(IDNO);
    T()->DeleteSelected();
    EXPECT_TRUE(gone);
    EXPECT_EQ(modal->Messages()[0].text,
              "Are you sure you want to remove the Pumps\nfrom the Custom Views?");
    // The selection moves to the parent root and does not stay on the deleted entry.
    EXPECT_EQ(T()->currentItem(), CDrvTreeView::ItemOf(doc->m_pCustomViewsRoot));

    bool compareGone = false;
    auto* compare = new TestView(kTreeCompareView, "Compare 1", &compareGone);
    T()->InsertTreeItem(doc->m_pCompareRoot, compare, 0);
    Select(compare);
    modal->ClearLog();
    T()->DeleteSelected();
    // Without a queued answer the box falls back to its default, which keeps the view.
    EXPECT_FALSE(compareGone);
    EXPECT_EQ(modal->Messages()[0].text, "Delete this Compare Results View?");
    modal->AnswerMessage(IDYES);
    T()->DeleteSelected();
    EXPECT_TRUE(compareGone);
}

TEST_F(Tree, SelectionRecordFollowsTheSelection) {
    BuildNode5();
    auto* view = new TestView(kTreeCustomView, "Pumps");
    view->SetSubIndex(doc->TakeNextViewId());
    T()->InsertTreeItem(doc->m_pCustomViewsRoot, view, 0);
    // Flattens the record to node, port, kind, view id, file, group, so one comparison also
    // catches fields that should have stayed unchanged.
    auto sel = [this] {
        const TreeSelection& s = doc->m_selection;
        return std::vector<int>{s.node, s.port, s.kind, s.viewId, s.file, s.group};
    };
    Select(periphGroup);
    // Group 1 of file 3 on port 2: all the numbers come from the group and its parents, and the
    // view id is 0.
    EXPECT_EQ(sel(), (std::vector<int>{5, 2, 5, 0, 3, 1}));
    EXPECT_EQ(doc->GetSelectionType(), 2);
    EXPECT_EQ(doc->GetSelectedDevice(), periph);
    // A node keeps port, file and group.
    Select(node5);
    // Only the kind changes, from 5 to 1. Port 2, file 3 and group 1 are left over from the group,
    // so they do not describe the node.
    EXPECT_EQ(sel(), (std::vector<int>{5, 2, 1, 0, 3, 1}));
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    Select(productFile);
    EXPECT_EQ(sel(), (std::vector<int>{5, 0, 4, 0, 1, 0}));
    EXPECT_EQ(doc->GetSelectionType(), 3);
    EXPECT_EQ(doc->GetSelectedDevice(), product);
    Select(periph);
    // For a peripheral the view id field carries its sub-index, which equals the port; that
    // explains the second 2.
    EXPECT_EQ(sel(), (std::vector<int>{5, 2, 2, 2, 0, 0}));
    Select(productGroup);
    EXPECT_EQ(doc->GetSelectionType(), 3);
    // A custom view keeps the port and clears file and group.
    Select(view);
    // The port is 0 because the product group was selected before, not because the view sets it.
    // The id is 3, the first one given out.
    EXPECT_EQ(sel(), (std::vector<int>{0, 0, 7, 3, 0, 0}));
    EXPECT_EQ(doc->GetSelectedCustomView(), view);
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);
    // Leaves port 2 in the record, so that the next step can show that a root keeps the port as
    // well.
    Select(periphFile);
    // The compare root is selected only if the third top-level entry exists.
    Select(T()->topLevelItem(2) ? static_cast<CTreeItem*>(doc->m_pCompareRoot) : nullptr);
    EXPECT_EQ(sel(), (std::vector<int>{0, 2, 0, 2, 0, 0}));
    EXPECT_EQ(doc->GetSelectedDevice(), nullptr);

    // While the document is busy the record and the list stay.
    Select(productGroup);
    const auto before = sel();
    // The tree's own selection still moves while this is set, but the record must not follow it.
    doc->m_bBusy = 1;
    Select(periph);
    EXPECT_EQ(sel(), before);
    doc->m_bBusy = 0;
}

TEST_F(Tree, ViewIdsCountEveryView) {
    EXPECT_EQ(doc->TakeNextViewId(), 3);
    EXPECT_EQ(doc->TakeNextViewId(), 4);
    EXPECT_EQ(doc->TakeNextViewId(), 5);
    EXPECT_EQ(doc->TakeNextViewId(), 6);
    // Jumps to the upper end of the range: 255 is still given out, then the counter wraps to 0, so
    // ids are not unique without limit.
    doc->m_nNextViewId = 255;
    EXPECT_EQ(doc->TakeNextViewId(), 255);
    EXPECT_EQ(doc->TakeNextViewId(), 0);
}

TEST_F(Tree, WindowPlacement) {
    // Without a stored placement the window opens at 200, 100, 600 by 500.
    EXPECT_EQ(frame->geometry(), QRect(200, 100, 600, 500));
    int p[8];
    // Eight numbers are needed. The last four are left, top, right and bottom, so index 6 is the
    // right edge, 610, and not a width.
    EXPECT_TRUE(CDrvTreeView::ParsePlacement("-1,-1,-1,-1,10,20,610,420", p));
    EXPECT_EQ(p[6], 610);
    // In turn: empty, too few, one short, a right edge of 5 left of the left edge 10, one number
    // too many, and no numbers at all.
    for (const char* bad : {"", "1,2,3", "-1,-1,-1,-1,10,20,610", "-1,-1,-1,-1,10,20,5,420",
                            "-1,-1,-1,-1,10,20,610,420,9", "a,b,c,d,e,f,g,h"}) {
        EXPECT_FALSE(CDrvTreeView::ParsePlacement(bad, p)) << bad;
    }
    // A damaged entry falls back to the default.
    delete frame;
    frame = nullptr;
    // Written before the new frame is made, because the placement is read while the window is
    // being created. Six numbers are too few, so the whole entry is ignored.
    platform::WriteProfileString("WindowPos", "position", "-1,-1,-1,-1,50,60");
    MakeFrame();
    EXPECT_EQ(frame->geometry(), QRect(200, 100, 600, 500));
    // Destroying the window stores its placement.
    frame->setGeometry(40, 30, 640, 480);
    frame->DestroyWindow();
    // Edges are stored, not sizes: 40 + 640 gives 680 and 30 + 480 gives 510.
    EXPECT_EQ(platform::GetProfileString("WindowPos", "position"), "-1,-1,-1,-1,40,30,680,510");
}

TEST_F(Tree, RenamingInTheEditorReopensItAfterAnError) {
    frame->show();
    T()->InsertTreeItem(doc->m_pCustomViewsRoot, new TestView(kTreeCustomView, "Pumps"), 0);
    auto* fans = new TestView(kTreeCustomView, "Fans");
    T()->InsertTreeItem(doc->m_pCustomViewsRoot, fans, 0);
    QTreeWidgetItem* item = CDrvTreeView::ItemOf(fans);
    T()->setCurrentItem(item);
    // Looks for the visible editor, because a closed one can remain a child of the tree until the
    // event loop deletes it.
    auto typeAndEnter = [this](const QString& text) {
        QLineEdit* editor = nullptr;
        for (QLineEdit* e : T()->findChildren<QLineEdit*>())
            if (e->isVisible())
                editor = e;
        EXPECT_NE(editor, nullptr);
        if (!editor)
            return;
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
    };
    T()->editItem(item, 0);
    ASSERT_TRUE(T()->IsEditingLabel());
    ASSERT_FALSE(T()->findChildren<QLineEdit*>().isEmpty());
    EXPECT_EQ(T()->findChildren<QLineEdit*>().last()->text(), "Fans");
    // Differs from the other view's name in case only, so it is refused.
    typeAndEnter("pumps");
    // The message need not be up when the key event returns, so the event loop runs until it
    // appears, for at most five seconds.
    ASSERT_TRUE(platform::PumpUntil([&] { return !modal->Messages().empty(); }, 5000));
    EXPECT_EQ(modal->Messages()[0].id, 0u);
    // Only the first 19 characters are compared, exactly the length of "Cannot rename pumps".
    EXPECT_EQ(modal->Messages()[0].text.substr(0, 19), "Cannot rename pumps");
    EXPECT_EQ(fans->GetViewName(), "Fans");
    // After the error the editor opens again by itself; the test does not ask for it.
    ASSERT_TRUE(platform::PumpUntil([&] { return T()->IsEditingLabel(); }, 5000));
    typeAndEnter("Blowers");
    ASSERT_TRUE(platform::PumpUntil([&] { return fans->GetViewName() == "Blowers"; }, 5000));
    EXPECT_EQ(item->text(0), "Blowers");
    // Still only the earlier error, so the accepted name raised no message.
    EXPECT_EQ(modal->Messages().size(), 1u);
}

// A saved placement is made to fit the screen's available area.
TEST_F(Tree, RestoredPlacementFitsTheScreen) {
    const QRect screen(0, 0, 1600, 1000);
    // The size is cut to the screen first, then the position is moved until the window fits. For
    // the third case 1600 - 640 gives 960 and 1000 - 480 gives 520. In the last one the width
    // drops from 1800 to 1600, which forces the left edge to 0, while top and height stay.
    struct Case {
        QRect wanted, fitted;
    } cases[] = {
        {{40, 30, 640, 480}, {40, 30, 640, 480}},       // inside: kept
        {{0, 0, 2000, 1400}, {0, 0, 1600, 1000}},       // too large: the whole area
        {{1200, 800, 640, 480}, {960, 520, 640, 480}},  // hanging off: moved in
        {{-300, -50, 640, 480}, {0, 0, 640, 480}},     {{500, 300, 1800, 300}, {0, 300, 1600, 300}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDrvTreeView::ClampPlacement(c.wanted, screen), c.fitted) << c.wanted.x();
    // The window itself, from a placement saved at twice the scale.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    delete frame;
    frame = nullptr;
    // The edges are chosen so that the size is exactly twice the available area in both
    // directions: 100 + 2 * width minus 100.
    platform::WriteProfileString(
        "WindowPos", "position",
        platform::Format("-1,-1,-1,-1,100,100,%d,%d", 100 + 2 * available.width(),
                         100 + 2 * available.height()));
    MakeFrame();
    EXPECT_TRUE(available.contains(frame->geometry())) << frame->geometry().width();
}

// The splitter follows the window, keeps the share the user gave the tree,
// and the share is there again in the next run.
TEST_F(Tree, SplitterFollowsTheWindowAndIsKept) {
    frame->resize(600, 500);
    frame->show();
    // The splitter gets its real width only when the pending layout events have run, so sizes are
    // read after this.
    QApplication::processEvents();
    QSplitter* split = frame->GetSplitter();
    const int first = split->sizes()[0];
    EXPECT_EQ(first, CMainFrame::TreePaneWidth(split->width()));
    frame->resize(1200, 500);
    QApplication::processEvents();
    // The tree's share is kept, not its pixel width: at about twice the width the pane is about
    // twice as wide. Four pixels are allowed for rounding and the handle.
    EXPECT_NEAR(split->sizes()[0], first * split->width() / 600.0, 4);
    // The user gives the tree half the window.
    split->setSizes({split->width() / 2, split->width() / 2});
    // QSplitter sends no splitterMoved signal for setSizes, so the handler is called by hand, as
    // if the user had dragged the handle.
    frame->OnSplitterMoved();
    frame->resize(800, 500);
    QApplication::processEvents();
    EXPECT_NEAR(split->sizes()[0], split->width() / 2, 4);
    // The share has to be stored by the time this frame is gone, because the next one can only get
    // it from there.
    frame->DestroyWindow();
    delete frame;
    frame = nullptr;
    MakeFrame();
    // A width other than the earlier 800 tells a restored share from a restored pixel width: half
    // is now about 500, not 400.
    frame->resize(1000, 500);
    frame->show();
    QApplication::processEvents();
    EXPECT_NEAR(frame->GetSplitter()->sizes()[0], frame->GetSplitter()->width() / 2, 4);
}

// A label the tree pane cuts off shows in full in a tooltip; a whole one
// shows none.
TEST_F(Tree, CutLabelsShowInATooltip) {
    BuildNode5();
    frame->resize(600, 500);
    frame->show();
    T()->expandAll();
    // Makes the tree pane too narrow for the node's label but wide enough for "Devices".
    frame->GetSplitter()->setSizes({120, 480});
    QApplication::processEvents();
    // Returns the tooltip shown for an item, or an empty string. The old tooltip must be gone
    // first, and as hideText works with a delay, the event loop runs until it is; otherwise a
    // leftover would count as a hit.
    auto tipAt = [this](const CTreeItem* o) {
        QToolTip::hideText();
        platform::PumpUntil([] { return !QToolTip::isVisible(); }, 5000);
        const QRect r = T()->visualItemRect(CDrvTreeView::ItemOf(o));
        // A scrolled row can begin left of the viewport, so x is held at 0 or more before stepping
        // 4 pixels in.
        const QPoint at(std::max(r.left(), 0) + 4, r.center().y());
        QHelpEvent help(QEvent::ToolTip, at, T()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(T()->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(node5), LabelOf(node5));
    EXPECT_EQ(tipAt(doc->m_pDevicesRoot), QString());  // "Devices" fits
    frame->GetSplitter()->setSizes({500, 100});
    QApplication::processEvents();
    // The same label now fits the wider pane, so the tooltip depends on the space and not on the
    // item.
    EXPECT_EQ(tipAt(node5), QString());
    QToolTip::hideText();
}
