/*
 * Holds the rows of a report list in memory and reorders them physically when a column is sorted.
 * One sort kind is picked from all texts of the column, the row numbers are sorted under it, and
 * the rows are then moved and the persistent indexes remapped, so that selections stay with their
 * rows. The insert paths keep one text per column in each row, which lets the sort index the texts
 * without a check. Rows added or edited after a sort stay where they are until the next one.
 */
#include "discovery/SortListModel.h"

#include <QString>
#include <algorithm>
#include <numeric>

#include "platform/Numbers.h"

namespace kt::discovery {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int sign(int v) {
    return (v > 0) - (v < 0);
}

// The number of a run of digits of a date.
int field(const std::string& text, std::size_t pos, std::size_t count) {
    // There is no check here: the text must already have passed the date test in TextSortKind,
    // which guarantees the length and the digits.
    int v = 0;
    for (std::size_t i = pos; i < pos + count; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// Works on the digits alone and never converts to an integer, so a run too long for any integer
// type still compares correctly. "007" against "12" becomes "7" against "12", and the shorter one
// is smaller: -1.
int compareNumbers(const std::string& a, const std::string& b) {
    // Leading zeros aside, the longer run of digits is the larger number.
    const auto digits = [](const std::string& t) {
        // An empty text and one of zeros only both end up as an empty string, so "", "0" and "000"
        // compare equal.
        const std::size_t first = t.find_first_not_of('0');
        return first == std::string::npos ? std::string() : t.substr(first);
    };
    const std::string x = digits(a);
    const std::string y = digits(b);
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return sign(x.compare(y));
}

// The first field that differs decides: 12/31/2019 against 01/01/2020 is settled by 2019 < 2020,
// and month and day are not looked at. Both texts must be of the Date kind.
int compareDates(const std::string& a, const std::string& b) {
    // mm/dd/yyyy: year, then month, then day.
    for (const auto& [pos, count] : {std::pair{6u, 4u}, std::pair{0u, 2u}, std::pair{3u, 2u}}) {
        const int x = field(a, pos, count);
        const int y = field(b, pos, count);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

SortKind TextSortKind(const std::string& text) {
    // all_of is true for an empty text, which is what makes a blank cell a Number. A sign or a
    // decimal point is not a digit, so "-5" and "1.5" are Text.
    if (std::all_of(text.begin(), text.end(), isDigit))
        return SortKind::Number;
    if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
        bool digits = true;
        // Only the shape is tested, not the calendar: 99/99/2020 is a Date too, and the field
        // comparison can still order it.
        for (const std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
            digits = digits && isDigit(text[i]);
        if (digits)
            return SortKind::Date;
    }
    return SortKind::Text;
}

SortKind ColumnSortKind(const std::vector<const std::string*>& texts) {
    if (texts.empty())
        return SortKind::Text;
    const SortKind kind = TextSortKind(*texts.front());
    // One odd text turns the whole column to Text. A blank among dates does so as well, since a
    // blank counts as Number.
    for (const std::string* t : texts)
        if (TextSortKind(*t) != kind)
            return SortKind::Text;
    return kind;
}

int CompareTexts(const std::string& a, const std::string& b, SortKind kind) {
    switch (kind) {
        case SortKind::Number:
            return compareNumbers(a, b);
        case SortKind::Date:
            return compareDates(a, b);
        case SortKind::Text:
            break;
    }
    // localeAwareCompare promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return sign(QString::localeAwareCompare(QString::fromStdString(a), QString::fromStdString(b)));
}

// ---------------------------------------------------------------------------

CSortListModel::CSortListModel(QObject* parent) : QAbstractTableModel(parent) {}

bool CSortListModel::SetColumnHeadings(const std::string& headings) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = headings.find(',', pos);
        if (comma == std::string::npos)
            return true;
        // For "Node,50;IP Address,130" the first pass finds the comma at 4 and the semicolon at 7,
        // takes "Node" and "50", and goes on at 8. After a closing ";" the next pass finds no
        // comma and ends.
        const std::size_t semi = headings.find(';', comma + 1);
        const std::string name = headings.substr(pos, comma - pos);
        const std::string width = headings.substr(
            comma + 1, semi == std::string::npos ? std::string::npos : semi - comma - 1);
        InsertColumn(name, platform::StrToL32(width.c_str(), nullptr, 10));
        if (semi == std::string::npos)
            return true;
        pos = semi + 1;
    }
}

int CSortListModel::InsertColumn(const std::string& name, int width) {
    const int at = static_cast<int>(m_columns.size());
    beginInsertColumns({}, at, at);
    m_columns.push_back(Column{name, width});
    // Existing rows get an empty text for the new column. Without this SortByColumn would index
    // past the end of their texts.
    for (Row& row : m_rows)
        row.texts.resize(m_columns.size());
    endInsertColumns();
    return at;
}

int CSortListModel::AddRow(std::vector<std::string> texts) {
    // Brings the row to exactly one text per column, whatever the caller passed.
    texts.resize(m_columns.size());
    const int at = GetItemCount();
    beginInsertRows({}, at, at);
    m_rows.push_back(Row{std::move(texts), 0});
    endInsertRows();
    return at;
}

bool CSortListModel::SetItemText(int row, int column, const std::string& text) {
    if (!validRow(row) || column < 0 || column >= static_cast<int>(m_columns.size()))
        return false;
    m_rows[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)] = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

std::string CSortListModel::GetItemText(int row, int column) const {
    const std::vector<std::string>& texts = GetRowTexts(row);
    if (column < 0 || column >= static_cast<int>(texts.size()))
        return {};
    return texts[static_cast<std::size_t>(column)];
}

bool CSortListModel::SetItemData(int row, std::uint32_t data) {
    if (!validRow(row))
        return false;
    m_rows[static_cast<std::size_t>(row)].data = data;
    return true;
}

std::uint32_t CSortListModel::GetItemData(int row) const {
    return validRow(row) ? m_rows[static_cast<std::size_t>(row)].data : 0;
}

const std::vector<std::string>& CSortListModel::GetRowTexts(int row) const {
    // A reference is returned, so the empty answer needs an object that outlives the call.
    static const std::vector<std::string> kNone;
    return validRow(row) ? m_rows[static_cast<std::size_t>(row)].texts : kNone;
}

int CSortListModel::FindItemData(std::uint32_t data) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].data == data)
            return static_cast<int>(i);
    return -1;
}

bool CSortListModel::DeleteItem(int row) {
    if (!validRow(row))
        return false;
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

// The columns and the remembered sort column and direction stay; only the rows go.
void CSortListModel::DeleteAllItems() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CSortListModel::SortByColumn(int column, bool ascending) {
    if (column < 0 || column >= static_cast<int>(m_columns.size()))
        return;
    m_nSortColumn = column;
    m_bAscending = ascending;

    const auto col = static_cast<std::size_t>(column);
    // These pointers lead into m_rows, so the kind has to be settled before the rows are moved
    // below.
    std::vector<const std::string*> texts;
    texts.reserve(m_rows.size());
    for (const Row& row : m_rows)
        texts.push_back(&row.texts[col]);
    const SortKind kind = ColumnSortKind(texts);

    // Has to be sent before any row moves: selection models answer it by saving their state as
    // persistent indexes, which are remapped further down.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<std::size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const std::string& a = m_rows[x].texts[col];
        const std::string& b = m_rows[y].texts[col];
        // Descending swaps the operands instead of reversing the result, so equal rows still
        // compare as not less and the stable sort keeps their order.
        return ascending ? CompareTexts(a, b, kind) < 0 : CompareTexts(b, a, kind) < 0;
    });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRow(m_rows.size());
    // order maps new to old, newRow old to new. Texts 30, 10, 20 sorted ascending give order {1,
    // 2, 0} and newRow {2, 0, 1}: the row with 30 moves from 0 to 2.
    for (std::size_t i = 0; i < order.size(); ++i) {
        newRow[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(m_rows[order[i]]));
    }
    m_rows = std::move(sorted);
    // Read only now, so that indexes created in answer to layoutAboutToBeChanged are included.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before)
        after.push_back(index(newRow[static_cast<std::size_t>(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit Sorted(column, ascending);
}

void CSortListModel::OnColumnClick(int column) {
    // Before the first sort m_nSortColumn is -1 and matches no heading, so a first click sorts
    // ascending.
    if (column == m_nSortColumn)
        SortByColumn(column, !m_bAscending);
    else
        SortByColumn(column, true);
}

int CSortListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children; returning 0 keeps the table flat for
    // the tree view that shows it.
    return parent.isValid() ? 0 : GetItemCount();
}

int CSortListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant CSortListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return QString::fromStdString(GetItemText(index.row(), index.column()));
}

QVariant CSortListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromStdString(m_columns[static_cast<std::size_t>(section)].name);
    return {};
}

void CSortListModel::sort(int column, Qt::SortOrder order) {
    SortByColumn(column, order == Qt::AscendingOrder);
}

}  // namespace kt::discovery
