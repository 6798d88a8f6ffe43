// The monitoring's next row: the visible page in turn, back to the top after
// the page's or the list's last row, and a new sweep on the row after the top.
#include <gtest/gtest.h>

#include "chain/MonitorRows.h"

namespace {

struct RowCase {
    const char* name;
    int last, top, perPage, rows;
    int next;
    bool newSweep;
};

class MonitorRowsTest : public testing::TestWithParam<RowCase> {};

TEST_P(MonitorRowsTest, PicksTheNextRow) {
    const RowCase& c = GetParam();
    const kt::chain::MonitorStep step = kt::chain::NextMonitorRow(c.last, c.top, c.perPage, c.rows);
    EXPECT_EQ(step.row, c.next);
    EXPECT_EQ(step.newSweep, c.newSweep);
}

INSTANTIATE_TEST_SUITE_P(Rows, MonitorRowsTest,
                         testing::Values(RowCase{"FirstRead", -1, 0, 10, 50, 0, false},
                                         RowCase{"SecondRowStartsASweep", 0, 0, 10, 50, 1, true},
                                         RowCase{"InsideThePage", 4, 0, 10, 50, 5, false},
                                         // The row one past the page is still read (partly shown).
                                         RowCase{"RowBelowThePage", 9, 0, 10, 50, 10, false},
                                         RowCase{"AfterThePageBackToTop", 10, 0, 10, 50, 0, false},
                                         RowCase{"AfterTheLastRowBackToTop", 4, 0, 10, 5, 0, false},
                                         RowCase{"ScrolledDownPastTheRow", 3, 20, 10, 50, 20,
                                                 false},
                                         RowCase{"ScrolledUpAboveTheRow", 30, 5, 10, 50, 5, false},
                                         RowCase{"OneRowEverySweepIsNew", 0, 0, 10, 1, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
