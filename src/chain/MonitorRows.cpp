#include "chain/MonitorRows.h"

namespace kt::chain {

MonitorStep NextMonitorRow(int last, int top, int perPage, int rows) {
    const int pageEnd = top + perPage;
    int next = last + 1;
    if (next < top || next > pageEnd || next >= rows)
        next = top;
    return {next, next == top + 1 || rows == 1};
}

}  // namespace kt::chain
