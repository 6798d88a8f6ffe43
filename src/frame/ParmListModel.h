// The rows of the parameter list as a table model. It holds no parameter
// data: the list view produces every cell text on demand from the records of
// the tree items, so a list of thousands of rows costs only its row count.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <functional>
#include <string>

class CParmListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The text of one cell, and whether the row is drawn as a link row.
    using CellText = std::function<std::string(int row, int column, bool& linkRow)>;

    explicit CParmListModel(CellText cellText, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rows can be dragged (into a custom view).
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return QAbstractTableModel::flags(index) | Qt::ItemIsDragEnabled;
    }

    void SetTitles(const QStringList& titles);
    // Replaces every row by `count` rows; 0 empties the list.
    void SetRowCount(int count);
    // One row inserted at `row` (0 to the count).
    void InsertRow(int row);
    // The texts of a row have changed.
    void RowChanged(int row);
    void RowsChanged(int first, int last);
    // Rows for which this answers true are drawn grey: their value is no
    // longer being read.
    void SetStaleTest(std::function<bool(int row)> stale) { m_stale = std::move(stale); }

  private:
    CellText m_cellText;
    std::function<bool(int row)> m_stale;
    QStringList m_titles;
    int m_nRows = 0;
};
