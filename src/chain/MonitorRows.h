// Which row of the parameter list the monitoring reads next: the rows of the
// visible page in turn, from the top again after the page's last row (or the
// list's), and from the top when the page has scrolled away from the row last
// read.
#pragma once

namespace kt::chain {

struct MonitorStep {
    int row = 0;
    // The sweep of the page starts again with this row: the S column of
    // every visible row changes.
    bool newSweep = false;
};

// last: the row read last (-1: none yet); top: the first visible row;
// perPage: the rows a page shows; rows: the list's rows (at least 1).
MonitorStep NextMonitorRow(int last, int top, int perPage, int rows);

}  // namespace kt::chain
