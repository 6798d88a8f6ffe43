// The records of a compare and how the list shows them: the view's labels,
// the cells of value and link differences, and the file-instance list's
// fields by index.
#include <gtest/gtest.h>

#include "compare/CompareChain.h"
#include "compare/CompareView.h"

using kt::compare::CCompareChain;

namespace {

// Checks compare records and their texts on hand-made items, with no drive or file. Item builds
// one difference, where link 0 gives a value row and 1 a link row; the device number is stored
// both as value and as link source, so either kind of row can show it. The view takes ownership of
// the items and turns them into cells and labels, while CCompareItemList is filled from raw
// numbers and read back by index.
std::unique_ptr<CCompareItem> Item(std::uint16_t number, std::uint32_t link, std::int64_t device,
                                   std::int64_t other) {
    auto item = std::make_unique<CCompareItem>(link);
    item->m_Parm.m_nNumber = number;
    item->m_Parm.m_strName = "Accel Time";
    item->m_Parm.m_strUnits = "Secs";
    item->m_Parm.m_nValue = device;
    item->m_Parm.m_nLinkSource = static_cast<std::uint16_t>(device);
    item->m_nSecondValue = other;
    return item;
}

TEST(CompareView, NewViewAndLabels) {
    CCompareView view;
    EXPECT_EQ(view.GetKind(), kTreeCompareView);
    EXPECT_EQ(view.TreeLabel(), "New Compare View  @ TimeStamp");
    // The blanks that pad the product name are trimmed before the closing bracket.
    EXPECT_EQ(CCompareChain::ViewName(5, 0, "Drive           ", true, {}),
              "5:0 [Drive] to [Defaults]");
    EXPECT_EQ(CCompareChain::ViewName(5, 0, "Drive", false,
                                      CCompareChain::SourceLabel("C:\\sets\\a.csf", 0, 1, "Set1")),
              "5:0 [Drive] to [a.csf - 0:1:Set1]");
    // What follows the last slash, backslash or drive colon is kept, and without an instance
    // nothing is added to it.
    EXPECT_EQ(CCompareChain::SourceLabel("/home/u/b.ktp"), "b.ktp");
    EXPECT_EQ(CCompareChain::SourceLabel("A:c.ktp"), "c.ktp");
    view.SetName("5:0 [Drive] to [Defaults]");
    view.SetTimeStamp("14:05:09");
    EXPECT_EQ(view.TreeLabel(), "5:0 [Drive] to [Defaults]  @ 14:05:09");
}

TEST(CompareView, CellsOfValueAndLinkRows) {
    CCompareView view;
    view.AddItem(Item(140, 0, 50, 100));
    view.AddItem(Item(12, 1, 3, 0));
    ASSERT_EQ(view.EntryCount(), 2u);
    struct Case {
        std::uint16_t row;
        int column;
        std::string text;
        bool link;
    };
    // Number and link cells end in a blank, value cells do not. A link row shows no units although
    // its item has "Secs", and row 2, past the end, is empty.
    const Case cases[] = {
        {0, 0, "140 ", false},      {0, 1, "Accel Time", false}, {0, 2, "50", false},
        {0, 3, "100", false},       {0, 4, "Secs", false},       {1, 0, "L12 ", true},
        {1, 1, "Accel Time", true}, {1, 2, "3 ", true},          {1, 3, "0 ", true},
        {1, 4, "", true},           {2, 0, "", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so a CellText that left the flag unset would
        // fail.
        bool link = !c.link;
        EXPECT_EQ(view.CellText(c.row, c.column, link), c.text) << c.row << "," << c.column;
        EXPECT_EQ(link, c.link) << c.row << "," << c.column;
    }
    // An unknown number and an index past the end both give null.
    EXPECT_EQ(view.FindItemByParmNum(12), view.GetItem(1));
    EXPECT_EQ(view.FindItemByParmNum(13), nullptr);
    EXPECT_EQ(view.GetItem(2), nullptr);
}

TEST(CompareItemList, RecordsAndIndexesOutside) {
    CCompareItemList list;
    list.AddRecord(3, 2, 7, 1, 2, 1, 0);  // neither value nor link
    EXPECT_EQ(list.GetSize(), 0u);
    // The second argument picks the kind: 9 is a value and 11 a link. Parameter 6 is marked as
    // missing in File 1, so its first value of 0 does not come from that file.
    list.AddRecord(3, 9, 6, 0, 7, 1, 1);
    list.AddRecord(3, 11, 8, 4, 5, 1, 0);
    ASSERT_EQ(list.GetSize(), 2u);
    EXPECT_EQ(list.GetParmNumber(0), 6);
    EXPECT_EQ(list.GetSecondValue(0), 7);
    EXPECT_EQ(list.GetMissingInFile1(0), 1u);
    EXPECT_EQ(list.GetLinkKind(0), 0u);
    EXPECT_EQ(list.GetLinkKind(1), 1u);
    EXPECT_EQ(list.GetFirstValue(1), 4);
    // Past the end: nothing, and "missing in File 1".
    EXPECT_EQ(list.GetFirstValue(2), 0);
    EXPECT_EQ(list.GetSecondValue(2), 0);
    EXPECT_EQ(list.GetParmNumber(2), 0);
    EXPECT_EQ(list.GetInFile2(2), 0u);
    EXPECT_EQ(list.GetLinkKind(2), 0u);
    EXPECT_EQ(list.GetMissingInFile1(2), 1u);
}

}  // namespace
