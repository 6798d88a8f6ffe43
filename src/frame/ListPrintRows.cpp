// The rows of the parameter list as they are printed.
#include "compare/CompareView.h"
#include "customview/RowText.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "model/ParmRecord.h"
#include "platform/Strings.h"

namespace {

// A value column of a compare row: the text, then tabs to the next column.
std::string compareValue(const std::string& text) {
    // With tab stops every 8 characters, a value of 3 characters needs three tabs to reach column
    // 24 and one of 10 needs two, so both end at the same stop.
    return text + (text.size() < 8 ? "\t\t\t" : "\t\t");
}

}  // namespace

// Returns false with the text left empty when the row is out of range or has no item or record
// behind it. The link flag can become true only in compare mode.
bool CDrvListView::FormatPrintRow(int row, std::string& text, bool& link) const {
    text.clear();
    link = false;
    if (row < 0 || row >= GetRowCount())
        return false;
    if (IsCompareMode()) {
        const auto* view = dynamic_cast<const CCompareView*>(m_pCompareView);
        const CCompareItem* item = view ? view->GetItem(static_cast<std::uint16_t>(row)) : nullptr;
        if (!item)
            return false;
        const CParmRecord& r = item->m_Parm;
        link = item->IsLink();
        const auto number = static_cast<unsigned>(r.m_nNumber);
        text = kt::platform::Format(link ? "L%u\t" : "%u\t", number) + r.m_strName + "\t";
        // A link row prints both of its values as plain integers and leaves out the units.
        if (link) {
            text += compareValue(kt::platform::Format("%d ", static_cast<int>(r.m_nLinkSource)));
            text +=
                compareValue(kt::platform::Format("%d ", static_cast<int>(item->m_nSecondValue)));
        } else {
            text += compareValue(r.FormatValue(r.m_nValue));
            text += compareValue(r.FormatValue(item->m_nSecondValue));
            text += r.m_strUnits;
        }
        return true;
    }
    const CParmRecord* r = GetRowRecord(row);
    if (!r)
        return false;
    // The starting node and port come from the document's selection if there is a document, else
    // from the view's own.
    std::uint8_t node = m_pDocument ? m_pDocument->m_selection.node : m_selection.node;
    std::uint8_t port = m_pDocument ? m_pDocument->m_selection.port : m_selection.port;
    ViewRowPlace(row, node, port);
    text = kt::customview::FormatPrintRow(*r, node, port);
    return true;
}
