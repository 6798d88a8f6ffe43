// The list view's custom-view rows: each row is one entry of the shown view.
// An entry whose device was not found is shown as missing and passed over by
// the monitoring sweep; the others are read like a group's elements, each at
// its own device's address.
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>
#include <memory>
#include <vector>

#include "comm/CommDispatcher.h"
#include "customview/CustomView.h"
#include "customview/ItemError.h"
#include "customview/RowText.h"
#include "discovery/InterfaceCode.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/ParmListModel.h"
#include "model/Device.h"
#include "model/ProductDevice.h"
#include "parmdlg/ParmEditOpen.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using kt::platform::KtMessageBox;

namespace {

// Keeps the shown custom view's entries read, edited and rearranged, with one request leading to
// the next. A request carries a tag and the entry's index, and its answer or failure comes back to
// OnViewAnswer or OnViewFailure, which store the result and send the follow-up. A chain starts in
// StartViewChain with the family check, reads the vendor, config, options and custom codes if the
// view is not of the current version, and then goes on to the values. Editing works through a
// proxy device filled from the entry. Copying, pasting and dragging work on the same entries by
// row index.
CCustomView* AsCustomView(CViewItem* item) {
    return dynamic_cast<CCustomView*>(item);
}

// The tags of the reads of the shown view's entries.
bool IsViewTag(std::uint16_t tag) {
    // A tag missing from this list is turned down by both OnViewAnswer and OnViewFailure before
    // they look at the record, so a new kind of entry read has to be added here as well as in
    // their switches.
    switch (tag) {
        case listtag::kViewFull:
        case listtag::kViewEnumText:
        case listtag::kViewFamilyCode:
        case listtag::kViewVendorCode:
        case listtag::kViewConfigCode:
        case listtag::kViewCustomCode:
        case listtag::kViewOptions:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Null means that the selection is not on a custom view, even if m_pCustomView is still set. The
// chain methods test this at every step, so a chain ends quietly once the user has selected
// something else.
CCustomView* CDrvListView::ShownView() const {
    return m_selection.kind == kTreeCustomView ? AsCustomView(m_pCustomView) : nullptr;
}

// The result points into the entry itself, so it must not be kept once the entry has been removed
// from the view. Null stands for a negative row, a row without an entry and an entry marked
// missing alike.
CParmRecord* CDrvListView::ViewRowRecord(int row) const {
    CCustomView* view = AsCustomView(m_pCustomView);
    if (!view || row < 0)
        return nullptr;
    CCustomViewItem* item = view->GetItem(static_cast<std::size_t>(row));
    return item && item->m_bFound ? &item->m_Parm : nullptr;
}

// On false, node and port are left as they were. PrintRowsText relies on this: it fills in the
// selection's place first and lets this method replace it for the rows of a view.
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

// Asks for the full parameter of the first entry that can be read from row on, and makes that
// entry the monitored row. False means that no read went out, so no answer will follow to carry
// the sweep on.
bool CDrvListView::SendViewRowRead(int row) {
    CCustomView* view = AsCustomView(m_pCustomView);
    if (!view || row < 0)
        return false;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    int found = view->RequestItemParmFull(ChainWnd(), listtag::kViewFull,
                                          static_cast<std::size_t>(row), ethernet);
    // With row 5 and nothing to read from there on, the second request searches from 0; if it
    // finds entry 2, m_nMonitorRow becomes 2. With row 0 the whole view has been searched already,
    // so there is no second try.
    if (found < 0 && row > 0) {  // none left in this sweep: start the next from the top
        NotSent();
        found = view->RequestItemParmFull(ChainWnd(), listtag::kViewFull, 0, ethernet);
    }
    if (found < 0) {
        NotSent();
        return false;
    }
    // The entry found may lie below the row asked for, so the monitored row is set from the result
    // and not from the argument.
    m_nMonitorRow = found;
    return true;
}

// True means that the tag belongs to this view's reads, not that something was stored. Answers
// that arrive after the view has been left are therefore claimed and dropped, and the caller does
// not take them for another kind of read.
bool CDrvListView::OnViewAnswer(std::uint16_t tag, const std::uint8_t* record) {
    if (!IsViewTag(tag))
        return false;
    CCustomView* view = ShownView();
    if (!view)
        return true;
    const kt::wire::AnswerView answer(record);
    // The user value sent with the request comes back here as the entry's index, which is how an
    // answer finds its entry.
    const auto index = static_cast<std::size_t>(answer.User32());
    CCustomViewItem* item = view->GetItem(index);
    switch (tag) {
        case listtag::kViewFull:
            if (CParmRecord* r = view->StoreParmFull(index, record)) {
                ++m_nValuesRead;
                RedrawRow(static_cast<int>(index));
                const auto value = static_cast<std::uint16_t>(r->m_nValue);
                // An enum value without a known text needs a second read before the sweep moves
                // on. If the value is 3 and text 3 is not held, the text is requested and the
                // early return leaves NextRow to the text's answer or failure; otherwise two reads
                // would be under way for one row.
                if (r->IsEnum() && !r->HasEnumText(value)) {
                    view->RequestItemEnumText(ChainWnd(), listtag::kViewEnumText, index, value);
                    return true;
                }
            }
            // Reached also when StoreParmFull returned null, so that an answer that could not be
            // stored does not halt the sweep.
            NextRow();
            return true;
        case listtag::kViewEnumText:
            view->StoreCurrentEnumText(index, answer.Text(4));
            RedrawRow(static_cast<int>(index));
            NextRow();
            return true;
        case listtag::kViewFamilyCode:
            if (item) {
                // A device of another family is not the one the entry was
                // made from.
                const bool same = view->IsItemFamily(index, answer.U8(4));
                if (!same)
                    WarnAboutView(kt::customview::FormatLocatingError(*item));
                item->m_bFound = same ? 1 : 0;
                RedrawRow(static_cast<int>(index));
            }
            break;
        case listtag::kViewVendorCode:
            if (item)
                item->m_nVendor = answer.U8(4);
            break;
        case listtag::kViewConfigCode:
            if (item)
                item->m_nConfig = answer.U8(4);
            break;
        // The options are 64 bits wide and come as two words, the low one first: 0x00000001 at
        // offset 4 and 0x00000002 at offset 8 give 0x0000000200000001. The cast before the shift
        // is needed, as shifting a 32-bit value by 32 is undefined.
        case listtag::kViewOptions:
            if (item)
                item->m_nOptions = static_cast<std::uint64_t>(answer.U32(4)) |
                                   (static_cast<std::uint64_t>(answer.U32(8)) << 32);
            break;
        case listtag::kViewCustomCode:
            if (item)
                item->m_nCustom = answer.U16(4);
            break;
        default:
            break;
    }
    // The check goes on even if the index no longer has an entry, because the next request is
    // worked out from the index and the entry count alone.
    ContinueViewCheck(tag, index);
    return true;
}

// Sends the request that follows a finished check step, whether that step was answered or failed.
// With three entries, the vendor codes are read for 0, 1 and 2, then the config codes for 0, 1 and
// 2, then options and custom code in turn for entry 0, entry 1 and entry 2, and after that the
// first value is read.
void CDrvListView::ContinueViewCheck(std::uint16_t tag, std::size_t index) {
    CCustomView* view = ShownView();
    if (!view || view->EntryCount() == 0)
        return;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    // Written as index + 1 >= count so that an index past the end, left over from a longer view,
    // also counts as the last one and ends the pass.
    const bool last = index + 1 >= view->EntryCount();
    const std::size_t next = index + 1;
    const auto user = static_cast<std::uint32_t>(next);
    bool sent = true;
    switch (tag) {
        case listtag::kViewFamilyCode:
            // The family check picks its own next entry, since it passes over missing ones, and it
            // also decides what comes after the last entry.
            CheckViewFamilyFrom(next);
            return;
        case listtag::kViewVendorCode:
            if (last)
                sent = view->RequestItemConfigCode(ChainWnd(), 0, listtag::kViewConfigCode, 0,
                                                   ethernet);
            else
                sent = view->RequestItemVendorCode(ChainWnd(), user, listtag::kViewVendorCode, next,
                                                   ethernet, listtag::kViewConfigCode);
            break;
        case listtag::kViewConfigCode:
            if (last)
                sent = view->RequestItemOptions(ChainWnd(), 0, listtag::kViewOptions, 0, ethernet);
            else
                sent = view->RequestItemConfigCode(ChainWnd(), user, listtag::kViewConfigCode, next,
                                                   ethernet);
            break;
        // The custom code is asked for the same entry, and its answer moves on to the next one. If
        // that request cannot be sent, no answer will come, so the code falls through and goes on
        // as if the custom code had been dealt with.
        case listtag::kViewOptions:
            if (view->RequestItemCustomCode(ChainWnd(), static_cast<std::uint32_t>(index),
                                            listtag::kViewCustomCode, index, ethernet))
                return;
            NotSent();
            [[fallthrough]];
        // After the last entry all the codes have been gone through, and the sweep of the values
        // starts at the top. SendViewRowRead reports its own failed requests, so sent stays true
        // here.
        case listtag::kViewCustomCode:
            if (last)
                SendViewRowRead(0);
            else
                sent = view->RequestItemOptions(ChainWnd(), user, listtag::kViewOptions, next,
                                                ethernet);
            break;
        default:
            return;
    }
    if (!sent)
        NotSent();
}

// Sends one family request, for the first present entry at or after index, and returns; the answer
// leads back here through ContinueViewCheck with index + 1. If no present entry is left, which
// includes an index at or past the end, the chain moves on to its next stage.
void CDrvListView::CheckViewFamilyFrom(std::size_t index) {
    CCustomView* view = ShownView();
    if (!view)
        return;
    for (; index < view->EntryCount(); ++index) {
        if (!view->GetItem(index)->m_bFound)
            continue;  // its node is not in the plant: nothing to ask
        if (!view->RequestItemFamilyCode(ChainWnd(), static_cast<std::uint32_t>(index),
                                         listtag::kViewFamilyCode, index,
                                         g_CommDispatcher.m_nConnectionKind != 0))
            NotSent();
        // Returns after a failed request too: one request at a time is out for the chain, and a
        // second try in this loop would pass over the entry without a verdict on it.
        return;
    }
    ViewChainFromStart();
}

// The stage after the family check. A view that is not of the current version has its codes read
// from the devices first, beginning with the vendor code of entry 0; a current one keeps the codes
// it holds and goes straight to the values.
void CDrvListView::ViewChainFromStart() {
    CCustomView* view = ShownView();
    if (!view || view->EntryCount() == 0)
        return;
    if (!view->IsCurrentVersion()) {
        if (!view->RequestItemVendorCode(ChainWnd(), 0, listtag::kViewVendorCode, 0,
                                         g_CommDispatcher.m_nConnectionKind != 0,
                                         listtag::kViewConfigCode))
            NotSent();
    } else {
        SendViewRowRead(0);
    }
}

// Begins a fresh chain at row. A negative row only renews the found marks and, off Ethernet, sends
// the Who request; no entry is read then.
void CDrvListView::StartViewChain(int row) {
    CCustomView* view = ShownView();
    if (!view)
        return;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    // Others may have moved the connection since the view was last read.
    view->ForgetConnection();
    // Every entry is present again, but for those whose node the plant no
    // longer has; the entry check decides on the others.
    for (std::size_t i = 0; i < view->EntryCount(); ++i) {
        CCustomViewItem* item = view->GetItem(i);
        // Without a document there is no plant to look the node up in, so the entry counts as
        // present. An entry marked missing in an earlier chain gets a new chance here if its node
        // is in the plant.
        const bool inPlant = !m_pDocument || m_pDocument->Tree().FindNode(item->m_nNode);
        item->m_bFound = inPlant ? 1 : 0;
        if (!inPlant)
            WarnAboutView(kt::customview::FormatLocatingError(*item));
    }
    // The Who request covers the node range 0 to 255 and goes out on links other than Ethernet,
    // where the entries share one network.
    if (!ethernet && !vexlink::Who(ChainWnd(), 0, 255, listtag::kWho))
        NotSent();
    if (view->EntryCount() == 0 || row < 0)
        return;
    const CCustomViewItem* first = view->GetItem(0);
    // The first entry decides for the whole view whether the family check is left out. The entry
    // count was tested above, so entry 0 exists.
    const bool noCheck = first->m_Parm.m_nRecordKind == kRecordLocalConverter ||
                         first->m_Parm.m_nRecordKind == kRecordAdapterParms ||
                         first->m_nDeviceType == 6;
    const auto start = static_cast<std::size_t>(row);
    if (!noCheck)
        CheckViewFamilyFrom(start);
    else if (!view->IsCurrentVersion()) {
        if (!view->RequestItemVendorCode(ChainWnd(), static_cast<std::uint32_t>(start),
                                         listtag::kViewVendorCode, start, ethernet,
                                         listtag::kViewConfigCode))
            NotSent();
    } else {
        SendViewRowRead(row);
    }
}

// An empty text adds nothing, so callers can pass on a formatter's result without testing it.
// Without a document or a tree view the warning is dropped.
void CDrvListView::WarnAboutView(const std::string& text) {
    if (!text.empty() && m_pDocument && m_pDocument->m_pTreeView)
        m_pDocument->m_pTreeView->AddViewWarning(text);
}

// Marks the entry missing, redraws its row and puts a warning in the tree view. It sends no
// request: each caller decides how the sweep goes on. An index without an entry is ignored.
void CDrvListView::ViewEntryFailed(std::size_t index, const kt::wire::ErrorBlock& block) {
    CCustomView* view = ShownView();
    CCustomViewItem* item = view ? view->GetItem(index) : nullptr;
    if (!item)
        return;
    item->m_bFound = 0;
    RedrawRow(static_cast<int>(index));
    std::uint16_t codes[4] = {0, 0, 0, 0};  // STS, EXT STS, Tamlink, object
    const std::uint8_t errorClass = block.ErrorClass();
    // The error class serves as the index into the four codes, so it is bounded first. A class
    // beyond kErrObject leaves all four at zero.
    if (errorClass <= kt::wire::kErrObject)
        codes[errorClass] = block.ErrorCode();
    std::string text = kt::customview::FormatMonitorItemError(codes[0], codes[1], codes[2],
                                                              codes[3], *item, g_nIfClass);
    // A failure the codes say nothing about (no answer at all) still names
    // the entry.
    if (text.empty())
        text = kt::customview::FormatLocatingError(*item);
    WarnAboutView(text);
}

// The counterpart of OnViewAnswer: it puts a fallback value in place of the one not read and sends
// the same follow-up, so that one silent device does not stop the chain for the others. The return
// value has the same meaning as there.
bool CDrvListView::OnViewFailure(std::uint16_t tag, const std::uint8_t* record) {
    if (!IsViewTag(tag))
        return false;
    CCustomView* view = ShownView();
    if (!view)
        return true;
    const kt::wire::FailureView failure(record);
    const auto index = static_cast<std::size_t>(failure.User32());
    CCustomViewItem* item = view->GetItem(index);
    switch (tag) {
        case listtag::kViewFull: {
            // The entry's device did not answer: it shows as missing and the
            // others go on, the entries after it checked again first.
            ViewEntryFailed(index, failure.Block());
            // With five entries, a failure at index 4 leaves nothing below, so the chain starts
            // over from the top. A failure at index 2 goes on with the family check from the next
            // row to be monitored.
            if (index + 1 >= view->EntryCount()) {
                ViewChainFromStart();
                return true;
            }
            int row;
            if (NextMonitorRow(row))
                CheckViewFamilyFrom(static_cast<std::size_t>(row));
            return true;
        }
        // The value itself was stored and drawn before its text was requested, so only the text is
        // lacking and the entry stays present.
        case listtag::kViewEnumText:
            NextRow();
            return true;
        case listtag::kViewFamilyCode:
            // An entry whose device does not answer is missing; the check
            // goes on with the others.
            ViewEntryFailed(index, failure.Block());
            break;
        // The three code failures below set a fixed fallback and leave m_bFound alone: a device
        // that does not give a code can still have its value read.
        case listtag::kViewVendorCode:
            if (item)
                item->m_nVendor = 1;
            break;
        case listtag::kViewConfigCode:
            if (item)
                item->m_nConfig = 0;
            break;
        case listtag::kViewOptions:
            if (item)
                item->m_nOptions = 0;
            break;
        default:
            break;  // a custom code not read keeps the entry's own
    }
    ContinueViewCheck(tag, index);
    return true;
}

// Turns the selected rows into clipboard text. Rows of a view bring their own address and codes
// from the entry, while other rows take them from the monitored device, so that both kinds can be
// pasted into a view later.
std::string CDrvListView::CopyRowsText() const {
    std::vector<kt::customview::ClipboardRow> rows;
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    CCustomView* view = m_selection.kind == kTreeCustomView ? AsCustomView(m_pCustomView) : nullptr;
    const CDevice* dev = MonitoredDevice();
    // The document's selection comes first, and the list's own is used only when there is no
    // document.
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

// Returns 0 when the rows were pasted or there was nothing to do, and otherwise the string ID of
// the message to show. The text is parsed before the monitoring is touched, so bad data changes
// neither the view nor the sweep.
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
    // Reads are matched to their entries by index, and pasting shifts the indexes, so the sweep is
    // stopped before the entries change.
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
    // The row count has to be set before the rows are reported as changed. The whole range is
    // reported because the rows below the pasted ones have moved.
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
        // Set anew for each row, so that the place of one entry does not carry over to a row for
        // which ViewRowPlace gives none.
        std::uint8_t node = selNode;
        std::uint8_t port = selPort;
        ViewRowPlace(row, node, port);
        text += kt::customview::FormatPrintRow(*r, node, port) + "\r\n";
    }
    return text;
}

// ---- Editing an entry ----

struct CDrvListView::ViewProxy {
    CNodeItem node;
    CProductDevice device;
};

namespace {

// Indexes into m_proxies. Opening an entry, going to the next and going to the previous each fill
// a proxy of their own, so a step from a double-clicked entry does not overwrite the device the
// editor was opened with.
constexpr int kProxyDoubleClick = 0;
constexpr int kProxyNext = 1;
constexpr int kProxyPrevious = 2;

}  // namespace

// Gives the product already known for the entry's network address, or null if its node is not
// explored. Node number 0 is treated like the -1 of a failed search.
CProductDevice* CDrvListView::ExploredProductOf(const CCustomViewItem& entry) const {
    CDrvTreeView* tree = m_pDocument ? m_pDocument->m_pTreeView : nullptr;
    const int found = tree ? tree->FindNodeByAddress(entry.m_nNetAddress,
                                                     static_cast<std::uint8_t>(entry.m_nNetSize))
                           : -1;
    return found > 0 ? m_pDocument->GetProductDevice(static_cast<std::uint8_t>(found)) : nullptr;
}

// Describes the entry's drive as a node and a device, so that the editor and the write-protect
// read can address a drive that is not in the tree. The slot's object is made once and refilled in
// place, so a pointer to its device stays valid but shows the new entry after the next fill.
CDrvListView::ViewProxy& CDrvListView::FillProxy(int which, const CCustomViewItem& entry) {
    std::shared_ptr<ViewProxy>& slot = m_proxies[which];
    if (!slot)
        slot = std::make_shared<ViewProxy>();
    ViewProxy& p = *slot;
    const AddressRecord net(entry.m_nNetAddress, static_cast<std::uint8_t>(entry.m_nNetSize), 0);
    p.node.SetNetAddress(net);
    // For device type 0 the local address is the entry's network port; for the other types it is
    // the same as the network address.
    p.node.SetLocalAddress(entry.m_nDeviceType == 0 ? AddressRecord(entry.m_nNetPort, 0, 0) : net);
    p.node.m_nNodeNumber = entry.m_nNode;
    p.node.m_nLinkKind = entry.m_nDeviceType;
    p.device.m_pNode = &p.node;
    p.device.m_nNodeNumber = entry.m_nNode;
    p.device.SetNodeRoute(AddressRecord(entry.m_nRouterNode, 0, 0));
    p.device.SetStation(entry.m_nNetPort);
    p.device.SetPort(entry.m_nPort);
    p.device.SetRoute(AddressRecord(entry.m_nPort, 1, 0));
    p.device.m_nLinkKind = entry.m_nDeviceType;
    p.device.m_nFamily = entry.m_nFamily;
    p.device.m_nConfig = entry.m_nConfig;
    p.device.m_nBrand = entry.m_nVendor;
    p.device.m_nCustomCode = entry.m_nCustom;
    return p;
}

// Moves the dispatcher's single connection to the entry's node. The view has to forget its own
// idea of the connection afterwards, or its next read could be sent as if the former node were
// still connected.
void CDrvListView::ConnectToEntry(CCustomView& view, const CCustomViewItem& item) {
    g_CommDispatcher.Disconnect();
    g_CommDispatcher.Connect(GetSafeHwnd(), 0, item.m_nNetAddress, 0);
    // The sweep that follows reconnects for its first entry.
    view.ForgetConnection();
}

// Opens the editor on a row, either at once or after the write-protect word has been read. It does
// nothing while an editor is open or being opened, or if the parameter has not been read yet; a
// missing entry brings up a message.
void CDrvListView::OpenViewEditor(int row) {
    CCustomView* view = ShownView();
    CCustomViewItem* item =
        view && row >= 0 ? view->GetItem(static_cast<std::size_t>(row)) : nullptr;
    if (!item || m_bEditorOpen || GetOpenParmEditor())
        return;
    if (!item->m_bFound) {
        KtMessageBox(IDS_NODE_OFFLINE_CANNOT_EDIT);
        return;
    }
    if (!item->m_Parm.m_bLoaded)
        return;
    ViewProxy& proxy = FillProxy(kProxyDoubleClick, *item);
    m_pEditDevice = &proxy.device;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    CProductDevice* product = ExploredProductOf(*item);
    if (product) {
        // The node is explored: its product knows the lock state.
        m_nEntryLockState = product->m_nLockState;
        m_nEntryWriteProtect = product->m_nWriteProtect;
        // True has EditViewEntry note the monitoring state, as nothing has been stopped yet on
        // this path.
        EditViewEntry(static_cast<std::size_t>(row), true);
        return;
    }
    // The entry's node is not in the tree: its write-protect word is read
    // first, and the answer opens the editor.
    if (ethernet) {
        // The state is noted before StopMonitor clears the way for the read. The later call from
        // the answer passes false for stopFirst, since noting it again at that point would record
        // the monitoring as off and it would not be resumed after the edit.
        m_bMonitorBeforeEdit = m_bMonitor;
        if (m_bMonitor)
            StopMonitor();
        ConnectToEntry(*view, *item);
    }
    // The row travels as the user value, and OnWriteProtectAnswer or OnWriteProtectFailure takes
    // it back as the entry's index.
    g_CommDispatcher.ReadWrtProtPassword(MainWnd(), static_cast<kt::wire::UserValue>(row),
                                         proxy.device.Address(), listtag::kWriteProtectWord);
}

// Shows the entry in the editor, in the open one if there is one and otherwise in a new one.
// m_pEditDevice and the two lock fields must be set for this entry beforehand. stopFirst is true
// when the monitoring state before the edit has not been noted yet.
void CDrvListView::EditViewEntry(std::size_t index, bool stopFirst) {
    CCustomView* view = ShownView();
    CCustomViewItem* item = view ? view->GetItem(index) : nullptr;
    if (!item)
        return;
    CParmRecord* r = &item->m_Parm;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    ParmEditorArgs args;
    args.parent = this;
    args.parm = r;
    args.listView = this;
    args.node = item->m_nNode;
    args.device = m_pEditDevice;
    args.resumeDeferral = true;
    args.lockState = m_nEntryLockState;
    if (GetOpenParmEditor()) {
        if (ethernet)
            ConnectToEntry(*view, *item);
        // A parameter that has not been read yet is requested under the editor's tag and to the
        // main window, apart from the sweep's own reads.
        if (r->m_bLoaded)
            ReloadParmEditor(args);
        else
            view->RequestItemParmFull(MainWnd(), listtag::kEditorRead, index, ethernet);
        return;
    }
    if (!r->m_bLoaded || !m_pEditDevice || m_bEditorOpen)
        return;
    if (stopFirst)
        m_bMonitorBeforeEdit = m_bMonitor;
    // Monitoring stops around the edit of an entry on an Ethernet link, and
    // the connection goes to the entry's node, so that the editor's reads
    // and writes reach that drive and no other.
    if (ethernet && m_bMonitor)
        StopMonitor();
    if (ethernet)
        ConnectToEntry(*view, *item);
    RunParmEditor(args);
    // The monitoring is resumed here only if it ran before the edit, the link is Ethernet and no
    // deferred resume is pending. The mark is then cleared so that it does not hold back the
    // resume after the next edit.
    if (!m_bDeferredResume && m_bMonitorBeforeEdit && ethernet)
        ResumeMonitor();
    m_bDeferredResume = 0;
}

// Any word other than 0 counts as locked. The view and the entry are tested first, since the
// selection may have changed while the read was out, and an editor must not open for an entry that
// is gone.
void CDrvListView::OnWriteProtectAnswer(const std::uint8_t* record) {
    CCustomView* view = ShownView();
    const kt::wire::AnswerView answer(record);
    const auto index = static_cast<std::size_t>(answer.User32());
    if (!view || !view->GetItem(index))
        return;
    m_nEntryWriteProtect = answer.U16(4);
    m_nEntryLockState = m_nEntryWriteProtect != 0 ? 1 : 0;
    EditViewEntry(index, false);
}

void CDrvListView::OnWriteProtectFailure(const std::uint8_t* record,
                                         const kt::wire::ErrorBlock& block) {
    CCustomView* view = ShownView();
    const auto index = static_cast<std::size_t>(kt::wire::FailureView(record).User32());
    if (!view || !view->GetItem(index))
        return;
    if (block.ErrorClass() == kt::wire::kErrSts || block.ErrorClass() == kt::wire::kErrExtSts) {
        // The device refused: the entry cannot be edited, and the sweep the
        // edit stopped goes on without it.
        ViewEntryFailed(index, block);
        // Monitoring still marked as on means that this read did not stop it. If no request is
        // out, no answer will carry the sweep on, so it is started again behind the refused entry,
        // or from the top if that was the last one.
        if (m_bMonitor) {
            // A sweep still running passes over the entry by itself.
            if (m_nRequestsOut > 0)
                return;
            if (index + 1 >= view->EntryCount())
                ViewChainFromStart();
            else
                CheckViewFamilyFrom(index + 1);
        } else if (m_bMonitorBeforeEdit && g_CommDispatcher.m_nConnectionKind != 0) {
            ResumeMonitor();
        }
        return;
    }
    // The word could not be read: the entry is edited as not locked.
    m_nEntryWriteProtect = 0;
    m_nEntryLockState = 0;
    EditViewEntry(index, false);
}

// Takes the open editor to another entry, with the same two ways as OpenViewEditor: at once for an
// explored node, or after the write-protect word. False is passed for stopFirst because the state
// before the edit was noted when the editor was first opened.
void CDrvListView::MoveViewEditor(int row, bool next) {
    CCustomView* view = ShownView();
    CCustomViewItem* item =
        view && row >= 0 ? view->GetItem(static_cast<std::size_t>(row)) : nullptr;
    if (!item || !item->m_bFound) {
        KtMessageBox(IDS_NODE_OFFLINE_CANNOT_EDIT);
        return;
    }
    ViewProxy& proxy = FillProxy(next ? kProxyNext : kProxyPrevious, *item);
    m_pEditDevice = &proxy.device;
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    CProductDevice* product = ExploredProductOf(*item);
    if (product) {
        m_nEntryLockState = product->m_nLockState;
        m_nEntryWriteProtect = product->m_nWriteProtect;
        EditViewEntry(static_cast<std::size_t>(row), false);
    } else {
        if (ethernet)
            ConnectToEntry(*view, *item);
        g_CommDispatcher.ReadWrtProtPassword(MainWnd(), static_cast<kt::wire::UserValue>(row),
                                             proxy.device.Address(), listtag::kWriteProtectWord);
    }
    // repaint draws at once instead of waiting for the event loop.
    if (QWidget* top = window())
        top->repaint();
}

// ---- Drag and drop ----

std::vector<int> CDrvListView::SelectedRowsInOrder() const {
    // The rows come in the order the selection model gives them, which need not be from top to
    // bottom; MoveRowsTo sorts them for that reason.
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    return rows;
}

// Null means that no device is monitored or that the row has no parameter. Otherwise the caller
// owns a new entry carrying the device's address and codes.
std::unique_ptr<CCustomViewItem> CDrvListView::EntryForRow(int row) const {
    const CDevice* dev = MonitoredDevice();
    const CParmRecord* r = dev ? GetRowRecord(row) : nullptr;
    if (!r)
        return nullptr;
    const std::uint8_t node = m_pDocument ? m_pDocument->m_selection.node : m_selection.node;
    return CCustomViewItem::ForDevice(*r, node, dev->GetPort(), dev->m_nFamily, dev->m_nBrand,
                                      dev->m_nConfig, dev->m_nCustomCode, dev->Address());
}

// The caller takes over the object; startDrag hands it on to the drag, which then owns it.
QMimeData* CDrvListView::MakeDragData() const {
    auto* data = new QMimeData;
    const std::string rows = CopyRowsText();
    data->setData(kRowsMimeType, QByteArray(rows.data(), static_cast<qsizetype>(rows.size())));
    return data;
}

// Adds the selected rows to the end of the target view. From another view the entries are copied,
// so the source keeps its own; from a device's list new entries are made.
void CDrvListView::DropRowsOnView(CViewItem* target) {
    auto* view = dynamic_cast<CCustomView*>(target);
    if (!view)
        return;
    const std::uint8_t kind = m_selection.kind;
    if (kind != kTreePeripheral && kind != kTreeProduct && kind != kTreeParmGroup &&
        kind != kTreeCustomView) {
        KtMessageBox(IDS_INVALID_TYPE_FOR_VIEW);
        return;
    }
    CCustomView* source = ShownView();
    bool added = false;
    for (int row : SelectedRowsInOrder()) {
        if (kind == kTreeCustomView) {
            const CCustomViewItem* item =
                source ? source->GetItem(static_cast<std::size_t>(row)) : nullptr;
            if (!item)
                continue;
            // The version of the source goes along with the copy, since its codes are only as
            // current as the view they come from.
            view->AddItem(std::make_unique<CCustomViewItem>(*item), source->IsCurrentVersion());
        } else {
            // A row without a parameter (a group element not mapped yet)
            // has nothing to add.
            std::unique_ptr<CCustomViewItem> entry = EntryForRow(row);
            if (!entry)
                continue;
            view->AddItem(std::move(entry), true);
        }
        added = true;
    }
    if (!added)
        return;
    view->SetModified(true);
    // Rows dropped on the view shown are listed at once.
    if (view == source)
        m_pModel->SetRowCount(static_cast<int>(view->EntryCount()));
}

// Rearranges the view by taking out all its entries and putting them back in the new order. With
// rows A to F, B and E selected and the drop on D, the parts are A C, B E and D F, which gives A C
// B E D F.
void CDrvListView::MoveRowsTo(const QPoint& pos) {
    CCustomView* view = ShownView();
    const int count = GetRowCount();
    if (!view || count == 0)
        return;
    // Below the last row the drop position is the row count, which puts the selected rows at the
    // end. It stays -1 for a point on no row and not below the top of the last one, and nothing is
    // moved.
    int drop = -1;
    const QModelIndex at = indexAt(pos);
    if (at.isValid())
        drop = at.row();
    else if (pos.y() > visualRect(m_pModel->index(count - 1, 0)).top())
        drop = count;
    if (drop < 0)
        return;
    std::vector<int> rows = SelectedRowsInOrder();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return;
    const bool wasOn = m_bMonitor != 0;
    if (wasOn)
        StopMonitor();
    // The selected rows above the drop row go just before it, those at or
    // below it follow them, each group in its order; the other rows keep
    // theirs.
    std::vector<std::unique_ptr<CCustomViewItem>> before, moved, after;
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (int r : rows)
        if (r < count)
            selected[static_cast<std::size_t>(r)] = true;
    std::vector<std::unique_ptr<CCustomViewItem>> all;
    // Removing an entry passes its ownership here, so the entries themselves are moved and not
    // copied, with their values and found marks kept.
    while (view->EntryCount() > 0)
        all.push_back(view->RemoveItem(0));
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i < selected.size() && selected[i])
            moved.push_back(std::move(all[i]));
        else if (static_cast<int>(i) < drop)
            before.push_back(std::move(all[i]));
        else
            after.push_back(std::move(all[i]));
    }
    const int first = static_cast<int>(before.size());
    for (auto* group : {&before, &moved, &after})
        for (auto& item : *group)
            view->InsertItem(view->EntryCount(), std::move(item));
    view->SetModified(true);
    m_pModel->RowsChanged(0, count - 1);
    clearSelection();
    // The pointers in moved have been passed on, but the vector keeps its length, which is the
    // number of rows to select. In the example above first is 2, so rows 2 and 3 are selected.
    for (int i = 0; i < static_cast<int>(moved.size()); ++i)
        selectionModel()->select(m_pModel->index(first + i, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (wasOn)
        RequestNextValue();
}

void CDrvListView::startDrag(Qt::DropActions) {
    if (GetFirstSelectedRow() < 0)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(MakeDragData());
    m_bDragging = 1;
    // exec returns when the drag has ended, so m_bDragging is set for just that time. Its result
    // is not used: unlike the base class, this does not remove rows after a move, as MoveRowsTo
    // has already placed them.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    m_bDragging = 0;
}

void CDrvListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && ShownView() && event->mimeData()->hasFormat(kRowsMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

// Copy is the drag's default action, so a move has to be set here for a drag within the view to be
// shown as one.
void CDrvListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() == this && ShownView() && event->mimeData()->hasFormat(kRowsMimeType)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CDrvListView::dropEvent(QDropEvent* event) {
    if (event->source() != this || !ShownView() || !event->mimeData()->hasFormat(kRowsMimeType)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    MoveRowsTo(event->position().toPoint());
}

// The gate is reset before the base class handles the press, so that it is already 0 when the
// selection changes.
void CDrvListView::mousePressEvent(QMouseEvent* event) {
    if (ShownView() && m_pDocument && m_pDocument->m_pTreeView)
        m_pDocument->m_pTreeView->m_bLabelEditGate = 0;
    QTreeView::mousePressEvent(event);
}
