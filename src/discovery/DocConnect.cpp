// The document's connect commands: point to point on the serial port, to one
// Ethernet address, and exploring a node again. Each runs the exploration
// dialog once per node; the dialog builds the node's tree items.
#include "comm/CommDispatcher.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "frame/MainFrame.h"
#include "model/Device.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

using kt::platform::KtMessageBox;

namespace {

constexpr std::uint32_t kSerialPortNotOpen = IDS_SERIAL_PORT_NOT_OPEN;
constexpr std::uint32_t kUserCancelledConnect = IDS_USER_CANCELLED_CONNECT;
constexpr std::uint32_t kEthernetDirectName = IDS_ETHERNET_IP_DIRECT;

// The main window the document's views live in.
CMainFrame* mainFrameOf(const CArvntDoc& doc) {
    return doc.m_pTreeView ? qobject_cast<CMainFrame*>(doc.m_pTreeView->window()) : nullptr;
}

int hiddenSetting() {
    return kt::platform::GetProfileInt("Settings", "Hidden", 0);
}

bool cancelled(int result) {
    return result == IDCANCEL || result == kExploreCancelled;
}

using ExploreFunction = bool (*)(CArvntDoc&, std::uint8_t, const AddressRecord&, int, std::uint8_t);

// One exploration through what the document has plugged in: the exploration
// dialog (run here with the hidden option the caller gives), or another
// explorer. 0 when nothing is plugged in and nothing was explored.
int explore(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address, int mode,
            std::uint8_t node, int hidden) {
    if (!doc.m_exploreNode)
        return 0;
    const ExploreFunction* fn = doc.m_exploreNode.target<ExploreFunction>();
    if (fn && *fn == &kt::discovery::ExploreWithDialog)
        return kt::discovery::RunExploreDialog(doc, connectionKind, address, mode, node, hidden);
    return doc.m_exploreNode(doc, connectionKind, address, mode, node) ? IDOK : kExploreCancelled;
}

// After a connect the list monitors its rows.
void startMonitoring(CArvntDoc& doc) {
    CDrvListView* list = doc.m_pListView;
    if (!list)
        return;
    if (!list->m_bMonitor)
        list->RequestNextValue();
    list->m_bMonitor = 1;
}

}  // namespace

namespace kt::discovery {

int RunExploreDialog(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address,
                     int mode, std::uint8_t node, int hidden) {
    CExploreDlg dlg(connectionKind, &address, hidden, mainFrameOf(doc));
    dlg.m_nMode = mode;
    dlg.m_nNodeNumber = node;
    dlg.m_pDocument = &doc;
    const int result = dlg.DoModal();
    g_CommDispatcher.CancelMessages(dlg.GetSafeHwnd());
    return result;
}

bool ExploreWithDialog(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address,
                       int mode, std::uint8_t node) {
    return RunExploreDialog(doc, connectionKind, address, mode, node, hiddenSetting()) == IDOK;
}

}  // namespace kt::discovery

bool CArvntDoc::IsConnectCommand(UINT id) {
    return id == kt::frame::ID_CONNECT_SERIAL;
}

void CArvntDoc::OnUpdateConnectCommand(UINT, CCmdUI& ui) {
    ui.Enable(g_CommDispatcher.m_nConnectionKind == 0 && static_cast<bool>(m_exploreNode));
}

void CArvntDoc::OnConnect() {
    // Over Ethernet the nodes are chosen from the node list, which has its
    // own command.
    if (g_CommDispatcher.m_nConnectionKind != 0 || !m_exploreNode)
        return;
    CMainFrame* frame = mainFrameOf(*this);
    if (!frame || !frame->m_bCommOpened) {
        KtMessageBox(kSerialPortNotOpen, MB_OK | MB_ICONINFORMATION);
        return;
    }
    m_bBusy = 1;
    if (m_pTreeView) {
        if (!frame->QueryReleaseControl()) {
            m_bBusy = 0;
            return;
        }
        m_pTreeView->ClearListAndNodes();
        m_strNetworkName.clear();
        m_pTreeView->RelabelItem(0, 0, 3, m_strNetworkName);
        m_nNetworkPort = 0;
    }
    m_bBusy = 0;
    m_selection.kind = 0;
    const int result = explore(*this, kConnSerial, AddressRecord(255, 1, 0), kExploreConnect, 255,
                               hiddenSetting());
    if (cancelled(result) && m_pTreeView)
        m_pTreeView->RemoveAllNodes();
    startMonitoring(*this);
}

void CArvntDoc::ConnectEthernetDirect(std::uint32_t ipv4) {
    m_strNetworkName = kt::platform::LoadString(kEthernetDirectName);
    if (m_pTreeView)
        m_pTreeView->RelabelItem(0, 0, 3, m_strNetworkName);
    const int result = explore(*this, kConnEthernet, AddressRecord(ipv4, 4, 0), kExploreConnect, 0,
                               hiddenSetting());
    if (cancelled(result)) {
        KtMessageBox(kUserCancelledConnect);
        if (m_pTreeView)
            m_pTreeView->RemoveNode(0);
    }
}

BOOL CArvntDoc::ExploreNode(std::uint8_t node, std::uint8_t connectionKind, int hidden) {
    return explore(*this, connectionKind, AddressRecord(node, 1, 0), kExploreIdentify, node,
                   hidden) == IDOK;
}

void CArvntDoc::ReconnectNode(CDevice* device) {
    CMainFrame* frame = mainFrameOf(*this);
    if (!m_exploreNode || (frame && !frame->QueryReleaseControl()) || !device || !device->m_pNode)
        return;
    const CNodeItem* node = device->m_pNode;
    const std::uint8_t number = node->m_nNodeNumber;
    const AddressRecord address = node->GetCommAddressRecord();
    const std::uint8_t nodeKind = node->m_nConnectionKind;
    const int hidden = node->m_bShowHidden != 1 ? 1 : 0;
    std::uint8_t connectionKind = 0;
    switch (node->m_nLinkKind) {
        case kLinkWplLocal:
            connectionKind = nodeKind == kConnReexploreLocal ? kConnReexploreLocal : kConnGateway;
            break;
        case kLinkWplRemote:
            connectionKind = nodeKind;
            break;
        default:
            // Only nodes of the newer interface are explored again; any
            // other node stays in the tree as it is.
            return;
    }
    if (m_pListView) {
        m_pListView->ClearList();
        if (m_pTreeView)
            m_pTreeView->RemoveNode(number);
        m_selection.kind = 0;
    }
    // `device` and its node are gone from here on.
    const int result = explore(*this, connectionKind, address, kExploreConnect, number, hidden);
    if (cancelled(result)) {
        KtMessageBox(kUserCancelledConnect);
        if (m_pTreeView)
            m_pTreeView->RemoveNode(number);
    } else if (m_pTreeView) {
        m_pTreeView->SelectNode(number);
    }
}
