// The value refresh dialog against the simulated drive: every parameter of
// the product, the elements of a group, a failure that ends the refresh
// naming the value, and the exploration's pass that moves on past it.
#include "customview/CustomView.h"
#include "discovery/ExploreFixture.h"
#include "frame/DrvTreeView.h"
#include "model/ParmFile.h"
#include "model/ProductDevice.h"
#include "parmdlg/RefreshDlg.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;

namespace {

class RefreshDlgTest : public ExploreTest {
  protected:
    void SetUp() override {
        MakeFrame();
        OpenLink(true, {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(ExploreEthernet(), IDOK);
        product = doc->GetProductDevice(0);
        ASSERT_TRUE(product);
        // The dialog is given the node and the kind of tree item; what else it needs to know about
        // the item comes from this selection. Tests for other kinds replace it before they build
        // the dialog.
        doc->m_selection = {0, 0, kTreeProduct, 0, 0, 0};
        // The exploration may have left values loaded. Clearing the flags means that a flag set
        // later proves a read by the dialog, and clearing the log does the same for the counts.
        for (int i = 0; i < product->GetParmCount(); ++i)
            product->GetParm(i)->m_bLoaded = 0;
        log->Clear();
    }
    // Counts requests, not successes: a read that the drive refused is in the log too.
    std::size_t Reads(wire::Op op) const {
        std::size_t n = 0;
        for (const Carried& c : log->Seen())
            n += c.op == op ? 1 : 0;
        return n;
    }
    // Lets skip parameter reads through and fails the next one, so a skip of 5 hits the sixth
    // read, which is parameter 6. The reads after it succeed again.
    void FailParmRead(int skip) {
        sim::Node::Fault f;
        f.op = wire::Op::NetReadParmFull;
        f.status = wire::kStatusDeviceError;
        f.extStatus = 10;
        f.skip = skip;
        nodes[0]->InjectFault(f);
    }

    CProductDevice* product = nullptr;
};

}  // namespace

TEST_F(RefreshDlgTest, EveryParameterOfTheProductIsRead) {
    CParmRefreshDlg dlg(doc.get(), 0, kTreeProduct, 0, nullptr, 0);
    EXPECT_EQ(platform::Modal().RunModal(dlg), IDOK);
    EXPECT_EQ(dlg.GetTitle(), "Updating All Parameter Values");
    // The count is exact, so a parameter read twice fails the test as much as one left out.
    EXPECT_EQ(Reads(wire::Op::NetReadParmFull), static_cast<std::size_t>(product->GetParmCount()));
    for (int i = 0; i < product->GetParmCount(); ++i)
        EXPECT_TRUE(product->GetParm(i)->m_bLoaded) << "parameter " << i + 1;
}

TEST_F(RefreshDlgTest, AGroupReadsItsElementsOnly) {
    CParmGroup* group = doc->GetParmGroup(0, 1, 1, 0);
    ASSERT_TRUE(group);
    // With a single element the test could not tell reading the group from reading just its first
    // parameter.
    ASSERT_GT(group->GetElementCount(), 1);
    // The last two numbers are the ones passed to GetParmGroup above. The dialog's constructor
    // does not receive them, so without this line it could not know which group is meant.
    doc->m_selection = {0, 0, kTreeParmGroup, 0, 1, 1};
    CParmRefreshDlg dlg(doc.get(), 0, kTreeParmGroup, 0, nullptr, 0);
    EXPECT_EQ(platform::Modal().RunModal(dlg), IDOK);
    EXPECT_EQ(dlg.GetTitle(), "Updating Group Parameter Values");
    EXPECT_EQ(Reads(wire::Op::NetReadParmFull), static_cast<std::size_t>(group->GetElementCount()));
    int loaded = 0;
    for (int i = 0; i < product->GetParmCount(); ++i)
        loaded += product->GetParm(i)->m_bLoaded ? 1 : 0;
    // The total matches the group's size and the loop below finds each element loaded, which
    // together leave no room for a parameter from outside the group.
    EXPECT_EQ(loaded, group->GetElementCount());
    for (int e = 0; e < group->GetElementCount(); ++e)
        EXPECT_TRUE(product->GetParmByNumber(group->GetElementParmNumber(e))->m_bLoaded);
}

TEST_F(RefreshDlgTest, AFailureEndsTheRefreshNamingTheParameter) {
    // Five reads succeed and the sixth fails, which gives both the parameter number in the message
    // and the six requests expected at the end.
    FailParmRead(5);
    CParmRefreshDlg dlg(doc.get(), 0, kTreeProduct, 0, nullptr, 0);
    EXPECT_EQ(platform::Modal().RunModal(dlg), IDCANCEL);
    const auto texts = modal->MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0],
              "Error Updating Print Values.\nThe value of parameter 6 could not be read.");
    // Nothing after the failed read was asked for.
    EXPECT_EQ(Reads(wire::Op::NetReadParmFull), 6u);
}

TEST_F(RefreshDlgTest, TheHiddenParameterPassMovesOnAndNamesWhatItCouldNotRead) {
    // Sets up the display order that FindDisplayIndex searches at the end of the test.
    product->InitDisplayOrder(0);
    FailParmRead(2);
    // The fourth argument is 1 here and 0 in the other tests. It selects the pass that collects
    // failures and still ends with IDOK, where the plain refresh stops with IDCANCEL.
    CParmRefreshDlg dlg(doc.get(), 0, kTreeProduct, 1, nullptr, 0);
    EXPECT_EQ(platform::Modal().RunModal(dlg), IDOK);
    EXPECT_EQ(dlg.Chain().Unread(), std::vector<int>{3});
    // The total equals the number of parameters, so the failed read was counted once and not tried
    // again.
    EXPECT_EQ(Reads(wire::Op::NetReadParmFull), static_cast<std::size_t>(product->GetParmCount()));
    const auto texts = modal->MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "These parameters could not be read and are listed: 3");
    // The one not read is not known to be hidden, so it stays listed.
    EXPECT_GE(product->FindDisplayIndex(3), 0);
}

TEST_F(RefreshDlgTest, ACustomViewReadsItsEntriesAndNamesOneItCannotRead) {
    auto* view = static_cast<CCustomView*>(Tree()->NewCustomView("Line 3 pumps"));
    ASSERT_TRUE(view);
    // The numbers are out of order on purpose of the check: entries are addressed by their
    // position in the view, not by parameter number.
    for (std::uint16_t n : {8, 3, 5}) {
        CParmRecord record;
        record.m_nNumber = n;
        view->AddItem(CCustomViewItem::ForDevice(record, 0, 0, product->m_nFamily, 1,
                                                 product->m_nConfig, 0, product->Address()),
                      true);
    }
    // The dialog is not handed the view. Making its item current in the tree is what lets the
    // document return it as the selected one.
    Tree()->setCurrentItem(CDrvTreeView::ItemOf(view));
    ASSERT_EQ(doc->GetSelectedCustomView(), view);
    {
        CParmRefreshDlg dlg(doc.get(), 0, kTreeCustomView, 0, nullptr, 0);
        EXPECT_EQ(platform::Modal().RunModal(dlg), IDOK);
        EXPECT_EQ(dlg.GetTitle(), "Updating View Parameters");
    }
    for (std::size_t i = 0; i < view->EntryCount(); ++i)
        EXPECT_TRUE(view->GetItemParm(i)->m_bLoaded) << "entry " << i;
    // Checked before the failing run, because the last comparison expects the whole list of
    // messages to hold a single text.
    EXPECT_TRUE(modal->MessageTexts().empty());

    // An entry whose parameter the drive does not have.
    CParmRecord missing;
    missing.m_nNumber = 9999;
    // Index 1 is the second place, between parameters 8 and 3. The message counts from 1 and names
    // the position, hence "view entry 2" and not 9999.
    view->InsertItem(1, CCustomViewItem::ForDevice(missing, 0, 0, product->m_nFamily, 1,
                                                   product->m_nConfig, 0, product->Address()));
    CParmRefreshDlg dlg(doc.get(), 0, kTreeCustomView, 0, nullptr, 0);
    EXPECT_EQ(platform::Modal().RunModal(dlg), IDCANCEL);
    EXPECT_EQ(modal->MessageTexts(),
              std::vector<std::string>{
                  "Error Updating Print Values.\nThe value of view entry 2 could not be read."});
}
