/*
 * Serves a table view with texts fetched through a callback whenever they are asked for, so the
 * model keeps just the titles, the row count and two callbacks. The column count follows from the
 * titles. A new row count goes through Qt's reset or insert notifications, while changed texts are
 * only announced and the view then asks data() again.
 */
#include "frame/ParmListModel.h"

#include <QBrush>
#include <QColor>
#include <algorithm>

CParmListModel::CParmListModel(CellText cellText, QObject* parent)
    : QAbstractTableModel(parent), m_cellText(std::move(cellText)) {}

int CParmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int CParmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_titles.size());
}

QVariant CParmListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_nRows || !m_cellText)
        return {};
    if (role == Qt::DisplayRole) {
        bool link = false;
        return QString::fromStdString(m_cellText(index.row(), index.column(), link));
    }
    if (role == Qt::ForegroundRole) {
        // A link entry of a compare view is blue; the flag is set while the
        // texts of columns 0, 2 and 3 are produced.
        bool link = false;
        // The text is dropped here; the call is made for the flag alone. The link test comes
        // first, so a row that is also stale stays blue.
        m_cellText(index.row(), 0, link);
        if (link)
            return QBrush(QColor(0, 0, 255));
        if (m_stale && m_stale(index.row()))
            return QBrush(QColor(128, 128, 128));
    }
    return {};
}

QVariant CParmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_titles.size())
        return m_titles[section];
    return {};
}

void CParmListModel::SetTitles(const QStringList& titles) {
    // With an equal column count a header signal is enough, and the view keeps its selection,
    // which a reset would drop.
    if (titles.size() == m_titles.size()) {
        m_titles = titles;
        emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(titles.size()) - 1);
        return;
    }
    beginResetModel();
    m_titles = titles;
    endResetModel();
}

void CParmListModel::SetRowCount(int count) {
    beginResetModel();
    m_nRows = count < 0 ? 0 : count;
    endResetModel();
}

void CParmListModel::InsertRow(int row) {
    if (row < 0 || row > m_nRows)
        return;
    beginInsertRows({}, row, row);
    ++m_nRows;
    endInsertRows();
}

void CParmListModel::RowChanged(int row) {
    RowsChanged(row, row);
}

void CParmListModel::RowsChanged(int first, int last) {
    // With 10 rows, -2 to 50 becomes 0 to 9; with no rows, last is -1 and nothing is emitted.
    first = std::max(first, 0);
    last = std::min(last, m_nRows - 1);
    if (first > last || m_titles.isEmpty())
        return;
    emit dataChanged(index(first, 0), index(last, static_cast<int>(m_titles.size()) - 1),
                     {Qt::DisplayRole, Qt::ForegroundRole});
}
