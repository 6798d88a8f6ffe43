// A sortable report list: one line per row, a column of text for each
// heading, the rows sorted when a heading is clicked (again: the other way
// round) and the sorted heading marked. The rows and their sort rules are a
// CSortListModel; this view shows them.
#pragma once

#include <QHeaderView>
#include <QTreeView>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/SortListModel.h"

namespace kt::discovery {

// The header of the list: marks the sorted column with the direction.
class CSortHeaderCtrl : public QHeaderView {
    Q_OBJECT

  public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);
    void SetSortMark(int column, bool ascending);
    int SortColumn() const { return m_nSortColumn; }
    bool Ascending() const { return m_bAscending; }

  private:
    int m_nSortColumn = -1;
    bool m_bAscending = true;
};

class CSortListCtrl : public QTreeView {
    Q_OBJECT

  public:
    // What VScroll reports: a step of the scroll bar, or the end of a scroll.
    enum ScrollCode { kScrollStep = 0, kScrollEnd = 1 };

    explicit CSortListCtrl(QWidget* parent = nullptr);

    // "Node,50;IP Address,130;Status,73": left-aligned columns of those
    // widths in pixels.
    bool SetColumnHeadings(const std::string& headings);
    int GetColumnCount() const { return static_cast<int>(m_model->Columns().size()); }

    int AddRow(std::vector<std::string> texts) { return m_model->AddRow(std::move(texts)); }
    bool SetItemText(int row, int column, const std::string& text) {
        return m_model->SetItemText(row, column, text);
    }
    std::string GetItemText(int row, int column) const { return m_model->GetItemText(row, column); }
    bool SetItemData(int row, std::uint32_t data) { return m_model->SetItemData(row, data); }
    std::uint32_t GetItemData(int row) const { return m_model->GetItemData(row); }
    const std::vector<std::string>& GetRowTexts(int row) const { return m_model->GetRowTexts(row); }
    int FindItemData(std::uint32_t data) const { return m_model->FindItemData(data); }
    bool DeleteItem(int row) { return m_model->DeleteItem(row); }
    void DeleteAllItems() { m_model->DeleteAllItems(); }
    int GetItemCount() const { return m_model->GetItemCount(); }

    void SortByColumn(int column, bool ascending) { m_model->SortByColumn(column, ascending); }
    // What a click on the column's heading does.
    void OnColumnClick(int column) { m_model->OnColumnClick(column); }
    int SortColumn() const { return m_model->SortColumn(); }
    bool Ascending() const { return m_model->Ascending(); }

    // The selected rows, top to bottom; selecting a row by index.
    std::vector<int> GetSelectedRows() const;
    void SetItemSelected(int row, bool selected);
    // The first row shown and how many rows the view has room for.
    int GetTopIndex() const;
    int GetCountPerPage() const;

    CSortHeaderCtrl& Header() { return *m_header; }
    CSortListModel& Model() { return *m_model; }

  signals:
    // The list was scrolled (kScrollStep), or a scroll has ended (kScrollEnd),
    // with the scroll bar's position.
    void VScroll(int code, int position);

  private:
    // Both are children of the view.
    CSortListModel* m_model;
    CSortHeaderCtrl* m_header;
};

}  // namespace kt::discovery
