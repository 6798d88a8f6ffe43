// The list's row edits of the Edit menu: deleting the selected entries of a
// custom view, and selecting every row.
#include <QItemSelectionModel>
#include <algorithm>
#include <vector>

#include "customview/CustomView.h"
#include "frame/DrvListView.h"
#include "frame/ParmListModel.h"

void CDrvListView::DeleteSelectedRows() {
    auto* view = dynamic_cast<CCustomView*>(m_pCustomView);
    if (m_selection.kind != kTreeCustomView || !view || !selectionModel())
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.empty())
        return;
    std::sort(rows.begin(), rows.end());
    const bool wasOn = m_bMonitor != 0;
    if (wasOn)
        StopMonitor();
    // Each removal moves the later entries up by one.
    for (std::size_t i = 0; i < rows.size(); ++i)
        view->RemoveItem(static_cast<std::size_t>(rows[i]) - i);
    const int count = static_cast<int>(view->EntryCount());
    m_staleRows.clear();
    m_nMonitorRow = -1;
    m_pModel->SetRowCount(count);
    // The row that took the place of the first one deleted has the focus.
    if (count > 0)
        SelectRow(std::min(rows.front(), count - 1));
    if (wasOn)
        ResumeMonitor();
    view->SetModified(count > 0);
}

void CDrvListView::SelectAll() {
    setFocus();
    selectAll();
}
