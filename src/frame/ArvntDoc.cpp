#include "frame/ArvntDoc.h"

#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "frame/FrameModel.h"
#include "frame/ViewItem.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

CArvntDoc::CArvntDoc() = default;

CArvntDoc::~CArvntDoc() {
    kt::platform::WriteProfileInt("Settings", "Control", 0);
    // Everything goes while the views can still follow.
    m_tree.Clear();
    m_pDevicesRoot = m_pCustomViewsRoot = m_pCompareRoot = nullptr;
    if (m_pTreeView)
        m_pTreeView->OnDocumentGone();
}

void CArvntDoc::CreateRoots() {
    m_tree.CreateRoots();
    m_pDevicesRoot = m_tree.GetRoot(kRootDevices);
    m_pCustomViewsRoot = m_tree.GetRoot(kRootCustomViews);
    m_pCompareRoot = m_tree.GetRoot(kRootCompareResults);
}

bool CArvntDoc::OnCloseDocument() {
    m_bBusy = 1;
    bool closed = true;
    if (m_pTreeView)
        closed = m_pTreeView->CloseAll();
    m_bBusy = 0;
    return closed;
}

void CArvntDoc::SetTreeSelection(const CTreeItem* item) {
    if (!item || m_bBusy || (m_pTreeView && m_pTreeView->m_bDeleting))
        return;
    TreeSelection& s = m_selection;
    s.node = kt::frame::NodeNumberOf(item);
    s.kind = item->GetKind();
    s.viewId = item->GetSubIndex();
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
    return static_cast<CViewItem*>(m_tree.FindView(kRootCustomViews, viewId));
}

CViewItem* CArvntDoc::GetSelectedCustomView() const {
    return m_pTreeView ? m_pTreeView->GetSelectedCustomView() : nullptr;
}

CViewItem* CArvntDoc::GetCompareView(std::uint8_t viewId) const {
    return static_cast<CViewItem*>(m_tree.FindView(kRootCompareResults, viewId));
}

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

bool CArvntDoc::HasCommand(UINT id) const {
    if (IsPrintCommand(id))
        return true;
    return IsConnectCommand(id) || IsTransferCommand(id) || IsDeviceDialogCommand(id) ||
           IsCustomViewCommand(id) || IsCompareCommand(id) || id == kt::frame::ID_DEVICE_PROPERTIES;
}

void CArvntDoc::OnUpdateCommand(UINT id, CCmdUI& ui) {
    if (IsConnectCommand(id)) {
        OnUpdateConnectCommand(id, ui);
        return;
    }
    if (IsTransferCommand(id)) {
        OnUpdateTransferCommand(id, ui);
        return;
    }
    if (IsCustomViewCommand(id)) {
        OnUpdateCustomViewCommand(id, ui);
        return;
    }
    if (IsDeviceDialogCommand(id)) {
        OnUpdateDeviceDialogCommand(id, ui);
        return;
    }
    if (IsCompareCommand(id)) {
        OnUpdateCompareCommand(id, ui);
        return;
    }
    if (IsPrintCommand(id)) {
        OnUpdatePrintCommand(id, ui);
        return;
    }
    if (id == kt::frame::ID_DEVICE_PROPERTIES) {
        const int kind = m_selection.kind;
        ui.Enable(m_deviceProperties && kind >= kTreePeripheral && kind <= kTreeParmGroup);
        return;
    }
    ui.Enable(false);
}

bool CArvntDoc::OnCommand(UINT id) {
    if (IsConnectCommand(id)) {
        OnConnectCommand(id);
        return true;
    }
    if (IsTransferCommand(id)) {
        OnTransferCommand(id);
        return true;
    }
    if (IsCustomViewCommand(id)) {
        OnCustomViewCommand(id);
        return true;
    }
    if (id == kt::frame::ID_DEVICE_PROPERTIES) {
        if (m_deviceProperties)
            m_deviceProperties(*this);
        return true;
    }
    if (IsDeviceDialogCommand(id)) {
        OnDeviceDialogCommand(id);
        return true;
    }
    if (IsCompareCommand(id)) {
        OnCompareCommand(id);
        return true;
    }
    if (IsPrintCommand(id)) {
        OnPrintCommand(id);
        return true;
    }
    return false;
}
