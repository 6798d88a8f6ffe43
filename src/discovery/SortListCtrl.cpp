/*
 * Shows the rows of a CSortListModel in a flat report view whose headings act as sort buttons. A
 * heading click goes to the model, which reorders its rows and reports column and direction back;
 * the header draws its mark from that report, so sorts started from code are marked too. Row
 * numbers are positions in the current order, so a sort can change them.
 */
#include "discovery/SortListCtrl.h"

#include <QItemSelectionModel>
#include <QScrollBar>
#include <algorithm>

namespace kt::discovery {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortIndicatorShown(false);
}

void CSortHeaderCtrl::SetSortMark(int column, bool ascending) {
    m_nSortColumn = column;
    m_bAscending = ascending;
    setSortIndicatorShown(true);
    setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---------------------------------------------------------------------------

CSortListCtrl::CSortListCtrl(QWidget* parent)
    : QTreeView(parent), m_model(new CSortListModel(this)), m_header(new CSortHeaderCtrl(this)) {
    setHeader(m_header);
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);  // the header clicks sort by the list's own rules
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_header->setStretchLastSection(false);

    connect(m_header, &QHeaderView::sectionClicked, m_model, &CSortListModel::OnColumnClick);
    connect(m_model, &CSortListModel::Sorted, m_header, &CSortHeaderCtrl::SetSortMark);
    QScrollBar* bar = verticalScrollBar();
    // A wheel or key step has no drag to wait for, so it sends the step and the end together.
    // While the slider is held only steps go out, and its release sends the end.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        emit VScroll(kScrollStep, value);
        if (!bar->isSliderDown())
            emit VScroll(kScrollEnd, value);
    });
    connect(bar, &QScrollBar::sliderReleased, this,
            [this, bar] { emit VScroll(kScrollEnd, bar->value()); });
}

bool CSortListCtrl::SetColumnHeadings(const std::string& headings) {
    const std::size_t before = m_model->Columns().size();
    const bool ok = m_model->SetColumnHeadings(headings);
    const auto& columns = m_model->Columns();
    // Widths are set only from the first new column on, so earlier columns keep the width they
    // have now.
    for (std::size_t i = before; i < columns.size(); ++i)
        setColumnWidth(static_cast<int>(i), columns[i].width);
    return ok;
}

std::vector<int> CSortListCtrl::GetSelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // Qt does not promise an order for selectedRows, so the rows are sorted here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CSortListCtrl::SetItemSelected(int row, bool selected) {
    const QModelIndex index = m_model->index(row, 0);
    if (!index.isValid())
        return;
    selectionModel()->select(
        index, (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                   QItemSelectionModel::Rows);
}

int CSortListCtrl::GetTopIndex() const {
    const QModelIndex top = indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

int CSortListCtrl::GetCountPerPage() const {
    // An empty list has no row to measure, so the font height stands in. A viewport of 200 pixels
    // with rows of 20 gives 10.
    int height = GetItemCount() > 0 ? rowHeight(m_model->index(0, 0)) : 0;
    if (height <= 0)
        height = fontMetrics().height();
    return std::max(1, viewport()->height() / std::max(1, height));
}

}  // namespace kt::discovery
