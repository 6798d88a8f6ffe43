/*
 * Collects the differences of a compare and gives them out again by row. For two file instances,
 * AddRecord turns compared attributes into items, and the index getters read single fields back
 * through one bounds-checked helper. For a device, finished items are handed to a tree item, which
 * finds them by parameter number and formats them as cell text. Both collections own their items
 * and keep them in the order added, so a row number is an index into that order.
 */
#include "compare/CompareView.h"

#include <utility>

#include "platform/Strings.h"

using kt::platform::LoadString;

namespace {
// The index is checked here before `get` sees an item, so the getters below need no check of their
// own. `outside` is what a row past the end reads as.
template <typename T, typename F>
T field(const std::vector<std::unique_ptr<CCompareItem>>& items, std::size_t index, T outside,
        F get) {
    return index < items.size() ? static_cast<T>(get(*items[index])) : outside;
}
}  // namespace

std::int64_t CCompareItemList::GetFirstValue(std::size_t index) const {
    return field<std::int64_t>(m_items, index, 0,
                               [](const CCompareItem& i) { return i.m_nFirstValue; });
}
std::int64_t CCompareItemList::GetSecondValue(std::size_t index) const {
    return field<std::int64_t>(m_items, index, 0,
                               [](const CCompareItem& i) { return i.m_nSecondValue; });
}
std::uint16_t CCompareItemList::GetParmNumber(std::size_t index) const {
    return field<std::uint16_t>(m_items, index, 0,
                                [](const CCompareItem& i) { return i.m_nParmNumber; });
}
std::uint32_t CCompareItemList::GetInFile2(std::size_t index) const {
    return field<std::uint32_t>(m_items, index, 0,
                                [](const CCompareItem& i) { return i.m_bInFile2; });
}
std::uint32_t CCompareItemList::GetMissingInFile1(std::size_t index) const {
    return field<std::uint32_t>(m_items, index, 1,
                                [](const CCompareItem& i) { return i.m_bMissingInFile1; });
}
std::uint32_t CCompareItemList::GetLinkKind(std::size_t index) const {
    return field<std::uint32_t>(m_items, index, 0,
                                [](const CCompareItem& i) { return i.m_nLinkKind; });
}

void CCompareItemList::AddRecord(std::uint32_t /*elementClass*/, std::uint32_t attribute,
                                 std::uint16_t number, std::int64_t firstValue,
                                 std::int64_t secondValue, std::uint32_t inFile2,
                                 std::uint32_t missingInFile1) {
    // The attribute decides the kind of the item: 9 gives link kind 0, 11 gives 1, and a 10 would
    // be dropped here without a trace, so the list can be shorter than the number of calls.
    if (attribute != kAttributeValue && attribute != kAttributeLink)
        return;
    m_items.push_back(std::make_unique<CCompareItem>(firstValue, secondValue, number,
                                                     attribute != kAttributeValue ? 1u : 0u,
                                                     inFile2, missingInFile1));
}

CCompareView::CCompareView()
    : CViewItem(kTreeCompareView),
      m_strName(LoadString(IDS_NEW_COMPARE_VIEW)),
      m_strTimeStamp(LoadString(IDS_COMPARE_TIME_STAMP)) {
    SetViewName(m_strName);
}

void CCompareView::SetName(const std::string& name) {
    m_strName = name;
    SetViewName(name);
}

std::string CCompareView::TreeLabel() const {
    return m_strName + "  @ " + m_strTimeStamp;
}

void CCompareView::AddItem(std::unique_ptr<CCompareItem> item) {
    // A null is dropped, so every stored pointer can be followed unchecked, as the search by
    // number does.
    if (item)
        m_items.push_back(std::move(item));
}

const CCompareItem* CCompareView::GetItem(std::uint16_t index) const {
    return index < m_items.size() ? m_items[index].get() : nullptr;
}

CCompareItem* CCompareView::FindItemByParmNum(std::uint16_t number) {
    // The first match in the order added wins: if a parameter has both a value and a link
    // difference, the caller gets the one added earlier.
    for (auto& item : m_items)
        if (item->m_Parm.m_nNumber == number)
            return item.get();
    return nullptr;
}

std::string CCompareView::CellText(std::uint16_t row, int column, bool& linkRow) const {
    // Cleared before the row is looked up, so a row past the end returns empty text with the flag
    // false and not with the caller's old value.
    linkRow = false;
    const CCompareItem* item = GetItem(row);
    if (!item)
        return {};
    const CParmRecord& r = item->m_Parm;
    const bool link = item->IsLink();
    // The whole row of a link difference is drawn in the link colour.
    linkRow = link;
    // Parameter 41 shows as "41 " for a value difference and "L41 " for a link. Columns 2 and 3
    // then hold the device's side and the other side: formatted by the record for values, plain
    // link numbers for links, which is why a link has no units in column 4.
    switch (column) {
        case 0:
            return kt::platform::Format(link ? "L%u " : "%u ", static_cast<unsigned>(r.m_nNumber));
        case 1:
            return r.m_strName;
        case 2:
            return link ? kt::platform::Format("%d ", static_cast<int>(r.m_nLinkSource))
                        : r.FormatValue(r.m_nValue);
        case 3:
            return link ? kt::platform::Format("%d ", static_cast<int>(item->m_nSecondValue))
                        : r.FormatValue(item->m_nSecondValue);
        case 4:
            return link ? std::string() : r.m_strUnits;
        default:
            return {};
    }
}

std::uint32_t CCompareView::WriteToFile(const std::string& /*path*/) {
    return IDS_NEW_COMPARE_VIEW;
}
