// The list view's custom-view rows: each row is one entry of the shown view.
// An entry whose device was not found is shown as missing and passed over by
// the monitoring sweep; the others are read like a group's elements, each at
// its own device's address.
#include <QItemSelectionModel>
#include <memory>
#include <vector>

#include "comm/CommDispatcher.h"
#include "customview/CustomView.h"
#include "customview/RowText.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/ParmListModel.h"
#include "model/Device.h"
#include "platform/Strings.h"
#include "wire/Record.h"

namespace {

CCustomView* AsCustomView(CViewItem* item) {
    return dynamic_cast<CCustomView*>(item);
}

}  // namespace

CParmRecord* CDrvListView::ViewRowRecord(int row) const {
    CCustomView* view = AsCustomView(m_pCustomView);
    if (!view || row < 0)
        return nullptr;
    CCustomViewItem* item = view->GetItem(static_cast<std::size_t>(row));
    return item && item->m_bFound ? &item->m_Parm : nullptr;
}

bool CDrvListView::ViewRowPlace(int row, std::uint8_t& node, std::uint8_t& port) const {
    CCustomView* view = m_selection.kind == kTreeCustomView ? AsCustomView(m_pCustomView) : nullptr;
    const CCustomViewItem* item =
        view && row >= 0 ? view->GetItem(static_cast<std::size_t>(row)) : nullptr;
    if (!item)
        return false;
    node = item->m_nNode;
    port = item->m_nPort;
    return true;
}

bool CDrvListView::SendViewRowRead(int row) {
    CCustomView* view = AsCustomView(m_pCustomView);
    if (!view || row < 0)
        return false;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    int found = view->RequestItemParmFull(MainWnd(), listtag::kViewFull,
                                          static_cast<std::size_t>(row), ethernet);
    if (found < 0 && row > 0)  // none left in this sweep: start the next from the top
        found = view->RequestItemParmFull(MainWnd(), listtag::kViewFull, 0, ethernet);
    if (found < 0)
        return false;
    m_nMonitorRow = found;
    return true;
}

bool CDrvListView::OnViewAnswer(std::uint16_t tag, const std::uint8_t* record) {
    if (tag != listtag::kViewFull && tag != listtag::kViewEnumText)
        return false;
    CCustomView* view = AsCustomView(m_pCustomView);
    if (m_selection.kind != kTreeCustomView || !view)
        return true;
    const kt::wire::AnswerView answer(record);
    const auto index = static_cast<std::size_t>(answer.User32());
    if (tag == listtag::kViewFull) {
        if (CParmRecord* r = view->StoreParmFull(index, record)) {
            ++m_nValuesRead;
            RedrawRow(static_cast<int>(index));
            const auto value = static_cast<std::uint16_t>(r->m_nValue);
            if (r->IsEnum() && !r->HasEnumText(value)) {
                view->RequestItemEnumText(MainWnd(), listtag::kViewEnumText, index, value);
                return true;
            }
        }
    } else {
        view->StoreCurrentEnumText(index, answer.Text(4));
        RedrawRow(static_cast<int>(index));
    }
    NextRow();
    return true;
}

bool CDrvListView::OnViewFailure(std::uint16_t tag) {
    if (tag != listtag::kViewFull && tag != listtag::kViewEnumText)
        return false;
    CCustomView* view = AsCustomView(m_pCustomView);
    if (m_selection.kind != kTreeCustomView || !view)
        return true;
    // The entry's device did not answer: it shows as missing and the sweep
    // goes on with the others.
    if (tag == listtag::kViewFull && m_nMonitorRow >= 0)
        if (CCustomViewItem* item = view->GetItem(static_cast<std::size_t>(m_nMonitorRow))) {
            item->m_bFound = 0;
            RedrawRow(m_nMonitorRow);
        }
    NextRow();
    return true;
}

std::string CDrvListView::CopyRowsText() const {
    std::vector<kt::customview::ClipboardRow> rows;
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    CCustomView* view = m_selection.kind == kTreeCustomView ? AsCustomView(m_pCustomView) : nullptr;
    const CDevice* dev = MonitoredDevice();
    const std::uint8_t node = m_pDocument ? m_pDocument->m_selection.node : m_selection.node;
    for (const QModelIndex& index : selected) {
        const int row = index.row();
        if (view) {
            if (const CCustomViewItem* item = view->GetItem(static_cast<std::size_t>(row)))
                rows.push_back(kt::customview::RowOfEntry(*item));
            continue;
        }
        const CParmRecord* r = dev ? GetRowRecord(row) : nullptr;
        if (!r)
            continue;  // a row without a parameter copies nothing
        const kt::comm::DeviceAddress to = dev->Address();
        const AddressRecord comm = AddressRecord::FromBytes(to.commAddress);
        kt::customview::ClipboardRow c;
        c.node = node;
        c.port = dev->GetPort();
        c.family = dev->m_nFamily;
        c.recordKind = r->m_nRecordKind;
        c.number = r->m_nNumber;
        c.value = static_cast<std::int32_t>(r->m_nValue);
        c.nodeRoute = dev->GetNodeRouteByte();
        c.station = to.station;
        c.linkKind = static_cast<std::uint32_t>(to.linkKind);
        c.vendor = dev->m_nBrand;
        c.config = dev->m_nConfig;
        c.custom = dev->m_nCustomCode;
        c.commAddress = comm.Word();
        c.addressKind = comm.Byte4();
        rows.push_back(c);
    }
    return kt::customview::FormatClipboardText(rows);
}

std::uint32_t CDrvListView::PasteRowsText(const std::string& text) {
    CCustomView* view = m_selection.kind == kTreeCustomView ? AsCustomView(m_pCustomView) : nullptr;
    if (!view)
        return 0;
    std::vector<kt::customview::ClipboardRow> rows;
    if (!kt::customview::ParseClipboardText(text, rows))
        return IDS_INVALID_CLIPBOARD_DATA;
    if (rows.empty())
        return 0;
    const int first = GetFirstSelectedRow();
    const bool wasOn = m_bMonitor != 0;
    if (wasOn)
        StopMonitor();
    for (const kt::customview::ClipboardRow& row : rows) {
        auto entry = std::make_unique<CCustomViewItem>(kt::customview::EntryOfRow(row));
        if (first < 0)
            view->AddItem(std::move(entry), true);
        else
            view->InsertItem(static_cast<std::size_t>(first), std::move(entry));
    }
    view->SetModified(true);
    m_pModel->SetRowCount(static_cast<int>(view->EntryCount()));
    m_pModel->RowsChanged(0, static_cast<int>(view->EntryCount()) - 1);
    if (wasOn)
        RequestNextValue();
    return 0;
}

std::string CDrvListView::PrintRowsText() const {
    std::string text;
    const std::uint8_t selNode = m_pDocument ? m_pDocument->m_selection.node : m_selection.node;
    const std::uint8_t selPort = m_pDocument ? m_pDocument->m_selection.port : m_selection.port;
    for (int row = 0; row < GetRowCount(); ++row) {
        const CParmRecord* r = GetRowRecord(row);
        if (!r)
            continue;
        std::uint8_t node = selNode;
        std::uint8_t port = selPort;
        ViewRowPlace(row, node, port);
        text += kt::customview::FormatPrintRow(*r, node, port) + "\r\n";
    }
    return text;
}
