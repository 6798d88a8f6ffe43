// A custom view in the list: its entries are read from their devices by the
// monitoring sweep, each at its own address, and an entry whose device does
// not answer shows as missing while the others go on.
#include "customview/CustomView.h"
#include "list/ListFixture.h"

namespace kt::test {
namespace {

class CustomViewList : public ListTest {
  protected:
    CCustomView* MakeView(const std::vector<std::uint16_t>& numbers) {
        auto* view = static_cast<CCustomView*>(Tree()->NewCustomView("Line 3 pumps"));
        EXPECT_TRUE(view);
        if (!view)
            return nullptr;
        for (std::uint16_t n : numbers) {
            CParmRecord record;
            record.m_nNumber = n;
            view->AddItem(CCustomViewItem::ForDevice(record, kNode, 0, product->m_nFamily, 1,
                                                     product->m_nConfig, 0, product->Address()),
                          true);
        }
        return view;
    }
};

TEST_F(CustomViewList, EntriesAreMonitoredAtTheirDevices) {
    MakeFrame(20);
    CCustomView* view = MakeView({8, 3, 5});
    ASSERT_TRUE(view);
    ClearSeen();
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_EQ(List()->GetRowCount(), 3);
    ASSERT_TRUE(WaitForFullReads(7));
    Quiesce();
    std::vector<int> reads = FullReads(Seen());
    reads.resize(6);
    EXPECT_EQ(reads, (std::vector<int>{8, 3, 5, 8, 3, 5}));
    for (int row = 0; row < 3; ++row) {
        const CParmRecord* r = view->GetItemParm(static_cast<std::size_t>(row));
        EXPECT_TRUE(r->m_bLoaded) << row;
        EXPECT_FALSE(r->m_strName.empty()) << row;
        EXPECT_EQ(List()->GetCellText(row, 2), r->m_strName);
        EXPECT_EQ(List()->GetCellText(row, 1), "1: 0." + std::to_string(r->m_nNumber));
    }
    SavePng("custom-view-monitoring.png");
    EXPECT_TRUE(AllRecordsBack());
}

TEST_F(CustomViewList, AnEntryWhoseParameterFailsShowsMissingAndTheOthersGoOn) {
    MakeFrame(20);
    // Parameter 9999 does not exist on the drive: its read fails.
    CCustomView* view = MakeView({8, 9999, 5});
    ASSERT_TRUE(view);
    Select(view);
    QCoreApplication::processEvents();
    ASSERT_TRUE(platform::PumpUntil([&] { return view->GetItem(1)->m_bFound == 0; }, 10000));
    const std::size_t from = FullReads(Seen()).size();
    ASSERT_TRUE(WaitForFullReads(from + 4));
    Quiesce();
    EXPECT_EQ(List()->GetCellText(1, 0), "X");
    EXPECT_EQ(List()->GetCellText(1, 2), std::string(16, '-'));
    EXPECT_TRUE(view->GetItemParm(0)->m_bLoaded);
    EXPECT_TRUE(view->GetItemParm(2)->m_bLoaded);
    std::vector<int> later = FullReads(Seen());
    later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_EQ(std::count(later.begin(), later.end(), 9999), 0);
    EXPECT_TRUE(AllRecordsBack());
}

}  // namespace
}  // namespace kt::test
