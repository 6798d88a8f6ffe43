// The rows of a sortable report list and the rules it sorts them by.
//
// Each row keeps its own copy of every cell text and one number of the
// caller's (the row data), which follows the row through every sort. A
// column sorts as numbers when every text in it is empty or digits only, as
// dates when every text is mm/dd/yyyy (year, then month, then day), and as
// text otherwise; the kind is chosen for the whole column, so that the order
// is the same whichever two rows are compared. Rows that compare equal keep
// their order.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <string>
#include <vector>

namespace kt::discovery {

enum class SortKind { Number, Date, Text };

// Number: empty or digits only; Date: "mm/dd/yyyy"; Text: anything else.
SortKind TextSortKind(const std::string& text);
// The kind every text shares; Text when they differ.
SortKind ColumnSortKind(const std::vector<const std::string*>& texts);
// -1, 0 or 1 by a against b under the kind. Numbers of any length compare by
// value (an empty text is 0).
int CompareTexts(const std::string& a, const std::string& b, SortKind kind);

class CSortListModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    struct Column {
        std::string name;
        int width = 0;
    };

    explicit CSortListModel(QObject* parent = nullptr);

    // "name,width;name,width;..." (the last ";" may be missing): one column
    // for each pair, after the columns there are. A text without "," adds
    // none. Always true: a column can always be added.
    bool SetColumnHeadings(const std::string& headings);
    int InsertColumn(const std::string& name, int width);
    const std::vector<Column>& Columns() const { return m_columns; }

    // Appends a row (texts beyond the column count are dropped, missing ones
    // are empty) with row data 0; returns its index.
    int AddRow(std::vector<std::string> texts);
    // False when the cell does not exist.
    bool SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    // False when the row does not exist.
    bool SetItemData(int row, std::uint32_t data);
    // The row's data; 0 for a row that does not exist.
    std::uint32_t GetItemData(int row) const;
    // The row's texts; empty for a row that does not exist.
    const std::vector<std::string>& GetRowTexts(int row) const;
    // The first row with that data, -1 when there is none.
    int FindItemData(std::uint32_t data) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }

    // Sorts the rows by the column and remembers both; rows equal in that
    // column keep their order. A column that does not exist changes nothing.
    void SortByColumn(int column, bool ascending);
    // A click on a column's header: the sorted column reverses its order, any
    // other column sorts ascending.
    void OnColumnClick(int column);
    int SortColumn() const { return m_nSortColumn; }  // -1 before the first sort
    bool Ascending() const { return m_bAscending; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

  signals:
    // After every sort, with the column and its direction.
    void Sorted(int column, bool ascending);

  private:
    struct Row {
        std::vector<std::string> texts;
        std::uint32_t data = 0;
    };
    bool validRow(int row) const { return row >= 0 && row < GetItemCount(); }

    std::vector<Column> m_columns;
    std::vector<Row> m_rows;
    int m_nSortColumn = -1;
    bool m_bAscending = true;
};

}  // namespace kt::discovery
