/*
 * Keeps the device tree, the current tree selection and the command table, and connects the tree
 * view with the list view. A change of tree selection is stored as numbers and the list is
 * refilled; the commands later look up devices, files and groups from those numbers. Commands run
 * through a table that pairs an id with an update handler and a handler, and the update handler is
 * asked again just before a command runs. m_bBusy blocks selection changes while it is set.
 * Commands that must not overlap with monitoring hold a MonitorPause for their duration.
 */
#include "frame/ArvntDoc.h"

#include <QItemSelectionModel>

#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "frame/FrameModel.h"
#include "frame/GoToParmDlg.h"
#include "frame/ViewItem.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

CArvntDoc::CArvntDoc() = default;

CArvntDoc::~CArvntDoc() {
    kt::platform::WriteProfileInt("Settings", "Control", 0);
    // Everything goes while the views can still follow.
    m_tree.Clear();
    // The roots point into the tree that was just cleared, so they are dropped before the tree
    // view is told that the document is gone.
    m_pDevicesRoot = m_pCustomViewsRoot = m_pCompareRoot = nullptr;
    if (m_pTreeView)
        m_pTreeView->OnDocumentGone();
}

// The three roots are cached here and stay null until this has run. The pointers belong to m_tree
// and are good only until it is cleared.
void CArvntDoc::CreateRoots() {
    m_tree.CreateRoots();
    m_pDevicesRoot = m_tree.GetRoot(kRootDevices);
    m_pCustomViewsRoot = m_tree.GetRoot(kRootCustomViews);
    m_pCompareRoot = m_tree.GetRoot(kRootCompareResults);
}

bool CArvntDoc::OnCloseDocument() {
    // While the views close, the tree may report selection changes; the busy flag makes
    // SetTreeSelection ignore them, so the list is not refilled halfway. A refusal from CloseAll
    // is returned to the caller, with the flag cleared again.
    m_bBusy = 1;
    bool closed = true;
    if (m_pTreeView)
        closed = m_pTreeView->CloseAll();
    m_bBusy = 0;
    return closed;
}

// Stores numbers rather than the item pointer, so the selection does not dangle when an item is
// deleted; a later lookup has to allow for finding nothing. A null item, a busy document or a
// deletion in progress leaves the old selection and the list as they are.
void CArvntDoc::SetTreeSelection(const CTreeItem* item) {
    if (!item || m_bBusy || (m_pTreeView && m_pTreeView->m_bDeleting))
        return;
    TreeSelection& s = m_selection;
    s.node = kt::frame::NodeNumberOf(item);
    s.kind = item->GetKind();
    s.viewId = item->GetSubIndex();
    // Levels below the selected item are set to 0, so a peripheral has no file or group and a file
    // has no group. The port is written only for the kinds that lie under one, so read it together
    // with kind.
    switch (item->GetKind()) {
        case kTreeNode:
            break;
        case kTreePeripheral:
        case kTreeProduct:
            s.port = kt::frame::PortOf(item);
            s.file = 0;
            s.group = 0;
            break;
        case kTreeParmFile:
            s.port = kt::frame::PortOf(item);
            s.file = kt::frame::FileNumberOf(item);
            s.group = 0;
            break;
        case kTreeParmGroup:
            s.port = kt::frame::PortOf(item);
            s.file = kt::frame::FileNumberOf(item);
            s.group = kt::frame::GroupNumberOf(item);
            break;
        default:
            s.file = 0;
            s.group = 0;
            break;
    }
    // m_selection is complete at this point; the old rows go before the new ones are filled in.
    if (m_pListView) {
        m_pListView->ClearList();
        m_pListView->FillForSelection();
    }
}

CProductDevice* CArvntDoc::GetProductDevice(std::uint8_t node) const {
    return m_tree.FindProduct(node);
}

CPeripheralDevice* CArvntDoc::GetPeripheralDevice(std::uint8_t node, std::uint8_t port) const {
    return m_tree.FindPeripheral(node, port);
}

CParmFile* CArvntDoc::GetParmFile(std::uint8_t node, std::uint8_t file, std::uint8_t port) const {
    return m_tree.FindParmFile(node, file, port);
}

CParmGroup* CArvntDoc::GetParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                                    std::uint8_t port) const {
    return m_tree.FindParmGroup(node, file, group, port);
}

CViewItem* CArvntDoc::GetCustomView(std::uint8_t viewId) const {
    // The cast is unchecked: it relies on the items found under this root being CViewItem objects.
    // A null result stays null.
    return static_cast<CViewItem*>(m_tree.FindView(kRootCustomViews, viewId));
}

CViewItem* CArvntDoc::GetSelectedCustomView() const {
    return m_pTreeView ? m_pTreeView->GetSelectedCustomView() : nullptr;
}

CViewItem* CArvntDoc::GetCompareView(std::uint8_t viewId) const {
    return static_cast<CViewItem*>(m_tree.FindView(kRootCompareResults, viewId));
}

// Reduces a selected file or group to the kind of device that owns it, so callers need to tell
// only product from peripheral. A file or group that is no longer in the tree counts as
// peripheral; other kinds are returned unchanged.
int CArvntDoc::GetSelectionType() const {
    const TreeSelection& s = m_selection;
    if (s.kind == kTreeParmFile) {
        CParmFile* file = GetParmFile(s.node, s.file, s.port);
        return file && kt::frame::IsProductFile(file) ? kTreeProduct : kTreePeripheral;
    }
    if (s.kind == kTreeParmGroup) {
        CParmGroup* group = GetParmGroup(s.node, s.file, s.group, s.port);
        return group && kt::frame::IsProductGroup(group) ? kTreeProduct : kTreePeripheral;
    }
    return s.kind;
}

// Goes by the owner, not by the selected item: a group inside a product file yields the product.
// It is null for kinds without a device, such as a node or a custom view, and callers must expect
// that.
CDevice* CArvntDoc::GetSelectedDevice() const {
    switch (GetSelectionType()) {
        case kTreeProduct:
            return kt::frame::AsDevice(GetProductDevice(m_selection.node));
        case kTreePeripheral:
            return kt::frame::AsDevice(GetPeripheralDevice(m_selection.node, m_selection.port));
        default:
            return nullptr;
    }
}

// The connect commands and ConnectEthernetDirect are in discovery/DocConnect.cpp.

namespace {

using namespace kt::frame;
using Doc = CArvntDoc;

// The document's commands, one row each: id, update handler, handler.
const CArvntDoc::CommandRow kCommands[] = {
    {ID_MONITOR, &Doc::OnUpdateMonitor, &Doc::OnMonitorCommand},
    {ID_NEW_CUSTOM_VIEW, &Doc::OnUpdateCustomViewCommand, &Doc::OnCustomViewCommand},
    {ID_OPEN_CUSTOM_VIEW, &Doc::OnUpdateCustomViewCommand, &Doc::OnCustomViewCommand},
    {ID_SAVE_CUSTOM_VIEW, &Doc::OnUpdateCustomViewCommand, &Doc::OnCustomViewCommand},
    {ID_DELETE_CUSTOM_VIEW, &Doc::OnUpdateDeleteCustomView, &Doc::OnDeleteCustomView},
    {ID_DEVICE_PROPERTIES, &Doc::OnUpdateDeviceProperties, &Doc::OnDeviceProperties},
    {ID_NVS, &Doc::OnUpdateDeviceDialogCommand, &Doc::OnDeviceDialogMonitored},
    {ID_GOTO, &Doc::OnUpdateGoTo, &Doc::OnGoTo},
    {ID_ADJUST_COLUMNS, &Doc::OnUpdateAlwaysEnabled, &Doc::OnAdjustColumns},
    {ID_LINKING, &Doc::OnUpdateDeviceDialogCommand, &Doc::OnDeviceDialogMonitored},
    {ID_COMPARE, &Doc::OnUpdateCompareCommand, &Doc::OnCompareCommand},
    {ID_DOWNLOAD, &Doc::OnUpdateTransferCommand, &Doc::OnTransferCommand},
    {ID_DOWNLOAD_BLOCK, &Doc::OnUpdateTransferCommand, &Doc::OnTransferCommand},
    {ID_UPLOAD, &Doc::OnUpdateTransferCommand, &Doc::OnTransferCommand},
    {ID_UPLOAD_BLOCK, &Doc::OnUpdateTransferCommand, &Doc::OnTransferCommand},
    {ID_ERROR_CHECK_DOWNLOAD, &Doc::OnUpdateTransferCommand, &Doc::OnTransferCommand},
    {ID_EDIT_COPY, &Doc::OnUpdateListEdit, &Doc::OnCustomViewCommand},
    {ID_EDIT_CUT, &Doc::OnUpdateListEdit, &Doc::OnCut},
    {ID_EDIT_PASTE, &Doc::OnUpdateCustomViewCommand, &Doc::OnPaste},
    {ID_SELECT_ALL, &Doc::OnUpdateListEdit, &Doc::OnSelectAll},
    {ID_FILE_PRINT, &Doc::OnUpdatePrintCommand, &Doc::OnPrintCommand},
    {ID_FILE_PRINT_PREVIEW, &Doc::OnUpdatePrintCommand, &Doc::OnPrintCommand},
    {ID_FILE_PRINT_SETUP, &Doc::OnUpdatePrintCommand, &Doc::OnPrintCommand},
    {ID_PRINT_TO_FILE, &Doc::OnUpdatePrintCommand, &Doc::OnPrintCommand},
    {ID_LOCK, &Doc::OnUpdateLockCommand, &Doc::OnLockCommand},
    {ID_HELP_TOPICS, &Doc::OnUpdateAlwaysEnabled, nullptr},
    {ID_CONNECT_SERIAL, &Doc::OnUpdateConnectCommand, &Doc::OnConnectCommand},
    {ID_CONNECT_SERIAL_NETWORK, &Doc::OnUpdateConnectCommand, &Doc::OnConnectCommand},
    {ID_CONNECT_ETHERNET, &Doc::OnUpdateConnectCommand, &Doc::OnConnectCommand},
};

// Monitoring stopped for the scope of a command and started again at its
// end: resumed where it was, or restarted at the first visible row.
class MonitorPause {
  public:
    // kFromTop suits commands that may change the rows, where the old position means nothing any
    // more; kResume suits those that leave the list alone.
    enum Restart { kResume, kFromTop };
    MonitorPause(CDrvListView* list, Restart restart)
        : m_list(list), m_restart(restart), m_wasOn(list && list->m_bMonitor) {
        if (m_wasOn)
            m_list->StopMonitor();
    }
    ~MonitorPause() {
        // If the command started monitoring itself, it is not started a second time. The list must
        // outlive this object, as it is used again here.
        if (!m_wasOn || m_list->m_bMonitor)
            return;
        if (m_restart == kFromTop)
            m_list->RequestNextValue();
        else
            m_list->ResumeMonitor();
    }
    // A copy would restart the monitoring a second time at its own end.
    MonitorPause(const MonitorPause&) = delete;
    MonitorPause& operator=(const MonitorPause&) = delete;

  private:
    CDrvListView* m_list;
    Restart m_restart;
    bool m_wasOn;
};

}  // namespace

const CArvntDoc::CommandRow* CArvntDoc::FindCommand(UINT id) {
    for (const CommandRow& row : kCommands) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

bool CArvntDoc::HasCommand(UINT id) const {
    return FindCommand(id) != nullptr;
}

void CArvntDoc::OnUpdateCommand(UINT id, CCmdUI& ui) {
    // An id without a row is shown disabled.
    if (const CommandRow* row = FindCommand(id))
        (this->*row->update)(id, ui);
    else
        ui.Enable(false);
}

bool CArvntDoc::OnCommand(UINT id) {
    const CommandRow* row = FindCommand(id);
    // False means that the command was not handled here. ID_HELP_TOPICS has an update handler but
    // no command, so it appears enabled and still returns false.
    if (!row || !row->command)
        return false;
    // The state is worked out afresh, because a shortcut or a call from code can arrive without
    // the menu having been updated. A disabled command returns true: it is known here, but nothing
    // runs.
    CCmdUI ui(id);
    (this->*row->update)(id, ui);
    if (!ui.m_bEnabled)
        return true;
    // A command is done when it returns: whatever it left half done, the
    // document is not left busy.
    const std::uint32_t busy = m_bBusy;
    (this->*row->command)(id);
    m_bBusy = busy;
    return true;
}

void CArvntDoc::OnUpdateAlwaysEnabled(UINT, CCmdUI& ui) {
    ui.Enable(true);
}

void CArvntDoc::OnUpdateMonitor(UINT, CCmdUI& ui) {
    ui.Enable(m_pListView && m_pListView->GetRowCount() > 0);
    ui.SetCheck(m_pListView && m_pListView->m_bMonitor ? 1 : 0);
}

void CArvntDoc::OnMonitorCommand(UINT) {
    if (m_pListView)
        m_pListView->OnMonitor();
}

void CArvntDoc::OnAdjustColumns(UINT) {
    if (m_pListView)
        m_pListView->AdjustColumns();
}

void CArvntDoc::OnUpdateDeleteCustomView(UINT, CCmdUI& ui) {
    ui.Enable(m_pTreeView && m_selection.kind == kTreeCustomView);
}

void CArvntDoc::OnDeleteCustomView(UINT) {
    if (m_pTreeView)
        m_pTreeView->DeleteSelected();
}

void CArvntDoc::OnUpdateDeviceProperties(UINT, CCmdUI& ui) {
    const int kind = m_selection.kind;
    // This is a range test on the numeric order of the tree kinds, so a kind inserted between
    // these two would be enabled as well.
    ui.Enable(m_deviceProperties && kind >= kTreePeripheral && kind <= kTreeParmGroup);
}

void CArvntDoc::OnDeviceProperties(UINT) {
    if (m_deviceProperties)
        m_deviceProperties(*this);
}

void CArvntDoc::OnUpdateListEdit(UINT id, CCmdUI& ui) {
    const int rows = m_pListView ? m_pListView->GetRowCount() : 0;
    // The list's own selection record is used here, not the document's, since these commands act
    // on the rows the list is showing.
    const int kind = m_pListView ? m_pListView->m_selection.kind : 0;
    const bool selected = m_pListView && m_pListView->GetFirstSelectedRow() >= 0;
    switch (id) {
        case ID_EDIT_COPY:
            ui.Enable(rows > 0 && kind != kTreeCompareView && selected);
            return;
        case ID_EDIT_CUT:
            ui.Enable(rows > 0 && kind == kTreeCustomView && selected);
            return;
        default:
            // Select All ends up here; unlike Copy and Cut it does not need a row to be selected
            // already.
            ui.Enable(rows > 0 && kind != kTreeCompareView);
            return;
    }
}

void CArvntDoc::OnCut(UINT) {
    if (!m_pListView || m_pListView->m_selection.kind != kTreeCustomView)
        return;
    // The copy has to come first, as the rows are gone after the deletion. It is called with the
    // copy id because the shared handler is given the id to act on, and the cut id is not routed
    // to it.
    OnCustomViewCommand(ID_EDIT_COPY);
    m_pListView->DeleteSelectedRows();
}

void CArvntDoc::OnSelectAll(UINT) {
    if (m_pListView)
        m_pListView->SelectAll();
}

void CArvntDoc::OnPaste(UINT id) {
    // Stays in scope until the paste has returned, so monitoring restarts on the list as it is
    // after the paste.
    MonitorPause pause(m_pListView, MonitorPause::kFromTop);
    OnCustomViewCommand(id);
}

void CArvntDoc::OnUpdateGoTo(UINT, CCmdUI& ui) {
    const int kind = m_pListView ? m_pListView->m_selection.kind : 0;
    ui.Enable(m_pListView && m_pListView->GetRowCount() > 0 &&
              (kind == kTreePeripheral || kind == kTreeProduct));
}

void CArvntDoc::OnGoTo(UINT) {
    if (!m_pListView || m_pListView->GetRowCount() <= 0)
        return;
    // The upper limit is the number of rows shown, except for a product, where it is the parameter
    // count. A product with 300 parameters and 120 rows in the list accepts 1 to 300. If the
    // product is not found, the row count stays.
    std::uint32_t bound = static_cast<std::uint32_t>(m_pListView->GetRowCount());
    if (m_selection.kind == kTreeProduct) {
        if (const CProductDevice* product = GetProductDevice(m_selection.node))
            bound = static_cast<std::uint32_t>(product->GetParmCount());
    }
    if (bound == 0)
        return;
    CGoToParmDlg dlg(1, bound, m_pListView->window());
    if (kt::platform::Modal().RunModal(dlg) != IDOK)
        return;
    // Every selected row loses its selected and focused states first.
    if (QItemSelectionModel* model = m_pListView->selectionModel())
        model->clear();
    // The dialog counts from 1 and the list from 0, so 1 goes to item 0.
    m_pListView->GoToItem(static_cast<int>(dlg.m_nNumber) - 1);
}

void CArvntDoc::OnDeviceDialogMonitored(UINT id) {
    // The dialog command runs with monitoring stopped, which then continues where it was instead
    // of starting over at the first visible row.
    MonitorPause pause(m_pListView, MonitorPause::kResume);
    OnDeviceDialogCommand(id);
}
