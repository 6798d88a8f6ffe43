// The sortable list: its compare rules, the header clicks and the rows with
// their data through sorts, and the columns from a headings text.
#include <gtest/gtest.h>

#include <QScrollBar>

#include <string>
#include <vector>

#include "discovery/SortListCtrl.h"

namespace kt::discovery {
namespace {

using Texts = std::vector<std::string>;

// The texts of one column, top to bottom.
Texts column(const CSortListModel& model, int col = 0) {
    Texts out;
    for (int row = 0; row < model.GetItemCount(); ++row)
        out.push_back(model.GetItemText(row, col));
    return out;
}

}  // namespace

// Each case fills one column, sorts it up and then down, and reads it back. The kind is chosen for
// the column as a whole: {"9", "10"} sorts by value, but one "abc" beside them makes the column
// text, so "10" comes before "9".
TEST(SortRules, ColumnsSortByTheirKindInBothDirections) {
    struct Case {
        const char* what;
        Texts texts;
        Texts ascending;
    };
    // "99999999999" does not fit 32 bits, so a compare through int would misplace it. "007" sorts
    // as 7, between 5 and the long numbers. In the mixed case of a date and "5" the column is
    // text, and '0' comes before '5'.
    const Case cases[] = {
        {"numbers, an empty text first", {"10", "9", ""}, {"", "9", "10"}},
        {"numbers longer than an int",
         {"99999999999", "100000000000", "5", "007"},
         {"5", "007", "99999999999", "100000000000"}},
        {"dates: year, then month, then day",
         {"01/01/2000", "12/31/1999", "02/01/1999", "01/02/1999"},
         {"01/02/1999", "02/01/1999", "12/31/1999", "01/01/2000"}},
        {"text", {"b", "c", "a"}, {"a", "b", "c"}},
        // Not all numbers: the whole column sorts as text, whichever row is first.
        {"numbers among text", {"abc", "9", "10"}, {"10", "9", "abc"}},
        {"numbers among text, text last", {"9", "10", "abc"}, {"10", "9", "abc"}},
        {"dates among numbers", {"01/01/2000", "5"}, {"01/01/2000", "5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSortListModel model;
        model.InsertColumn("A", 50);
        for (const std::string& t : c.texts)
            model.AddRow({t});
        model.SortByColumn(0, true);
        EXPECT_EQ(column(model), c.ascending);
        model.SortByColumn(0, false);
        // The plain reversal is a valid expectation because no case holds two texts that compare
        // equal. A case with equal texts would need its own descending list, since equal rows may
        // keep their order instead of reversing.
        const Texts descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(column(model), descending);
    }
}

// A number is digits only, so the minus sign makes "-1" text. A date needs two digits, two digits
// and four digits with slashes between them; a short year, dashes or a letter make it text.
TEST(SortRules, KindsOfTexts) {
    // An empty text counts as a number so that a blank cell does not turn a numeric column into
    // text. The first sort case above relies on this.
    EXPECT_EQ(TextSortKind(""), SortKind::Number);
    EXPECT_EQ(TextSortKind("0042"), SortKind::Number);
    EXPECT_EQ(TextSortKind("-1"), SortKind::Text);
    EXPECT_EQ(TextSortKind("12/31/1999"), SortKind::Date);
    EXPECT_EQ(TextSortKind("12/31/199"), SortKind::Text);
    EXPECT_EQ(TextSortKind("12-31-1999"), SortKind::Text);
    EXPECT_EQ(TextSortKind("1a/31/1999"), SortKind::Text);
    // The year decides before the month: 1999 is before 2000, although "12" is greater than "01"
    // and a text compare would give 1.
    EXPECT_EQ(CompareTexts("12/31/1999", "01/01/2000", SortKind::Date), -1);
    // The month decides before the day: February 1 is after January 31, although day 01 is less
    // than day 31.
    EXPECT_EQ(CompareTexts("02/01/2000", "01/31/2000", SortKind::Date), 1);
    // Leading zeros carry no weight in a number, so these two are equal and not merely neighbours.
    EXPECT_EQ(CompareTexts("007", "7", SortKind::Number), 0);
}

TEST(SortList, RowDataFollowsItsRowAndEqualRowsKeepTheirOrder) {
    CSortListModel model;
    ASSERT_TRUE(model.SetColumnHeadings("Node,50;IP Address,130;Status,73"));
    const Texts nodes = {"12", "3", "7", "3"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int row = model.AddRow({nodes[i], "10.0.0." + nodes[i], "..."});
        // The data serves as a tag for the row: nodes 12, 3, 7 and 3 get 100, 101, 102 and 103,
        // which tells the two rows of node 3 apart after the sort.
        ASSERT_TRUE(model.SetItemData(row, static_cast<std::uint32_t>(100 + i)));
    }
    model.SortByColumn(0, true);
    std::vector<std::uint32_t> data;
    for (int row = 0; row < model.GetItemCount(); ++row)
        data.push_back(model.GetItemData(row));
    // The sorted nodes are 3, 3, 7, 12. The two equal rows stay in the order they were added, 101
    // before 103, and the tags of 7 and 12 follow as 102 and 100.
    EXPECT_EQ(data, (std::vector<std::uint32_t>{101, 103, 102, 100}));
    EXPECT_EQ(model.GetRowTexts(3), (Texts{"12", "10.0.0.12", "..."}));
    // The search gives the row as it stands after the sort, so callers must not keep a row number
    // across one. No match gives -1, which is not a row.
    EXPECT_EQ(model.FindItemData(102), 2);
    EXPECT_EQ(model.FindItemData(999), -1);

    // Cells and data exist only for rows and columns that do.
    EXPECT_FALSE(model.SetItemData(model.GetItemCount(), 1));
    EXPECT_FALSE(model.SetItemData(-1, 1));
    // The headings made three columns, 0 to 2, so column 3 is the first that does not exist.
    EXPECT_FALSE(model.SetItemText(0, 3, "x"));
    EXPECT_TRUE(model.SetItemText(0, 2, "Online"));
    EXPECT_EQ(model.GetItemText(0, 2), "Online");
    // Reading a row that does not exist gives an empty list, not a row of empty texts.
    EXPECT_TRUE(model.GetRowTexts(9).empty());

    // Row 1 is the second node 3, tagged 103. Its data goes with it, and with three rows left
    // index 3 is one past the end.
    ASSERT_TRUE(model.DeleteItem(1));
    EXPECT_EQ(model.FindItemData(103), -1);
    EXPECT_EQ(model.GetItemCount(), 3);
    EXPECT_FALSE(model.DeleteItem(3));
    model.DeleteAllItems();
    EXPECT_EQ(model.GetItemCount(), 0);
}

TEST(SortList, ColumnsFromTheHeadingsText) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, int>> columns;
    };
    const Case cases[] = {
        {"Node,50;IP Address,130;Status,73", {{"Node", 50}, {"IP Address", 130}, {"Status", 73}}},
        {"Node,50;Status,73;", {{"Node", 50}, {"Status", 73}}},
        {"no comma at all", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CSortListCtrl list;
        // Success does not mean that columns were made: a text without a comma, and an empty one,
        // are accepted and give none. The count is therefore checked on its own, and it must match
        // before the loop indexes the columns.
        EXPECT_TRUE(list.SetColumnHeadings(c.text));
        ASSERT_EQ(list.GetColumnCount(), static_cast<int>(c.columns.size()));
        for (std::size_t i = 0; i < c.columns.size(); ++i) {
            const int col = static_cast<int>(i);
            EXPECT_EQ(list.Model().headerData(col, Qt::Horizontal, Qt::DisplayRole).toString(),
                      QString::fromStdString(c.columns[i].first));
            EXPECT_EQ(list.columnWidth(col), c.columns[i].second);
        }
    }
}

// The steps build on each other, because what a click does depends on the column and direction the
// previous one left. Their order is part of the test.
TEST(SortList, HeaderClicksToggleTheSortedColumnAndMarkIt) {
    CSortListCtrl list;
    list.SetColumnHeadings("Node,50;IP Address,130;Status,73");
    list.AddRow({"2", "10.0.0.9", "Online"});
    list.AddRow({"10", "10.0.0.10", "..."});
    list.AddRow({"1", "10.0.0.1", "-----------"});
    // -1 stands for no sorted column; adding rows alone does not sort the list.
    EXPECT_EQ(list.SortColumn(), -1);

    struct Step {
        int click;
        int sortColumn;
        bool ascending;
        Texts nodes;
    };
    const Step steps[] = {
        {0, 0, true, {"1", "2", "10"}}, {0, 0, false, {"10", "2", "1"}},
        {0, 0, true, {"1", "2", "10"}}, {1, 1, true, {"1", "10", "2"}},  // addresses sort as text
        {0, 0, true, {"1", "2", "10"}},
    };
    for (const Step& s : steps) {
        emit list.Header().sectionClicked(s.click);
        EXPECT_EQ(list.SortColumn(), s.sortColumn);
        EXPECT_EQ(list.Ascending(), s.ascending);
        EXPECT_EQ(column(list.Model()), s.nodes);
        EXPECT_EQ(list.Header().sortIndicatorSection(), s.sortColumn);
        EXPECT_EQ(list.Header().sortIndicatorOrder(),
                  s.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        EXPECT_TRUE(list.Header().isSortIndicatorShown());
    }
}

TEST(SortList, SelectionStaysOnItsRowsThroughASort) {
    CSortListCtrl list;
    list.SetColumnHeadings("Node,50");
    for (const char* n : {"5", "1", "3"})
        list.SetItemData(list.AddRow({n}), static_cast<std::uint32_t>(std::stoi(n)));
    // After the sort the nodes stand as 1, 3, 5, so the selection has to move from rows 0 and 2 to
    // rows 2 and 1. The selected rows are listed from top to bottom, hence node 3 before node 5.
    list.SetItemSelected(0, true);  // node 5
    list.SetItemSelected(2, true);  // node 3
    list.SortByColumn(0, true);
    std::vector<std::uint32_t> selected;
    for (const int row : list.GetSelectedRows())
        selected.push_back(list.GetItemData(row));
    EXPECT_EQ(selected, (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(list.GetSelectedRows(), (std::vector<int>{1, 2}));
}

TEST(SortList, ScrollingIsReportedWithItsEnd) {
    CSortListCtrl list;
    list.SetColumnHeadings("Node,50");
    for (int n = 1; n <= 200; ++n)
        list.AddRow({std::to_string(n)});
    list.resize(200, 120);
    list.show();
    std::vector<std::pair<int, int>> reports;
    QObject::connect(&list, &CSortListCtrl::VScroll,
                     [&](int code, int position) { reports.emplace_back(code, position); });
    QScrollBar* bar = list.verticalScrollBar();
    // A scroll bar clamps its value to its range, so positions 5 and 8 below are reached only if
    // the rows overflow the view by enough. 200 rows in a height of 120 see to that.
    ASSERT_GT(bar->maximum(), 10);
    EXPECT_EQ(list.GetTopIndex(), 0);
    EXPECT_GT(list.GetCountPerPage(), 0);

    // A drag reports each step and its end once the slider is let go.
    bar->setSliderDown(true);
    bar->setValue(5);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{CSortListCtrl::kScrollStep, 5}}));
    // Letting go does not move the bar, so the end is reported with the position of the last step,
    // 5.
    bar->setSliderDown(false);
    EXPECT_EQ(reports.back(), std::make_pair(int(CSortListCtrl::kScrollEnd), 5));

    // Any other scroll ends at once.
    reports.clear();
    bar->setValue(8);
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{CSortListCtrl::kScrollStep, 8},
                                                         {CSortListCtrl::kScrollEnd, 8}}));
    EXPECT_GT(list.GetTopIndex(), 0);
}

}  // namespace kt::discovery
