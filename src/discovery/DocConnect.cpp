// The document's connect commands: point to point on the serial port, the
// nodes of the Ethernet node list, the nodes of a network behind a serial
// gateway, to one Ethernet address, and exploring a node again. Each runs
// the exploration dialog once per node; the dialog builds the node's tree
// items.
#include "app/FrameTags.h"
#include "comm/CommDispatcher.h"
#include "discovery/ConnectDlg.h"
#include "discovery/ENetNodeSelectDlg.h"
#include "discovery/ExploreDlg.h"
#include "discovery/InterfaceCode.h"
#include "discovery/NetNodeSelectDlg.h"
#include "discovery/NetworkDiscoveryDlg.h"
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
constexpr std::uint32_t kNotOurProduct = IDS_NOT_TESSARY_PRODUCT;
// The interface codes of a gateway the serial-to-network connect takes.
constexpr unsigned kGatewayInterface = 143;
constexpr unsigned kGatewayInterfaceNrx = 151;
constexpr std::uint8_t kIpv4AddressKind = 4;
constexpr std::uint8_t kNodeAddressKind = 1;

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
    return id == kt::frame::ID_CONNECT_SERIAL || id == kt::frame::ID_CONNECT_ETHERNET ||
           id == kt::frame::ID_CONNECT_SERIAL_NETWORK;
}

void CArvntDoc::OnUpdateConnectCommand(UINT id, CCmdUI& ui) {
    const bool serial = g_CommDispatcher.m_nConnectionKind == 0;
    const bool wanted = id == kt::frame::ID_CONNECT_ETHERNET ? !serial : serial;
    ui.Enable(wanted && static_cast<bool>(m_exploreNode));
}

void CArvntDoc::OnConnectCommand(UINT id) {
    if (id == kt::frame::ID_CONNECT_SERIAL_NETWORK)
        OnConnectSerialToNetwork();
    else
        OnConnect();
}

void CArvntDoc::OnConnect() {
    if (!m_exploreNode)
        return;
    if (g_CommDispatcher.m_nConnectionKind != 0) {
        ConnectEthernet();
        return;
    }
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

namespace {

// The main window's requests are dropped when a series of explorations stops.
void cancelFrameRequests(CArvntDoc& doc) {
    if (CMainFrame* frame = mainFrameOf(doc))
        g_CommDispatcher.CancelMessages(frame->GetSafeHwnd(), controltag::kSpareOnCancel);
}

void relabelDevices(CArvntDoc& doc) {
    if (doc.m_pTreeView)
        doc.m_pTreeView->RelabelItem(0, 0, 3, doc.m_strNetworkName);
}

}  // namespace

void CArvntDoc::ConnectEthernet() {
    std::uint8_t count = 0;
    kt::discovery::ENetNodeTable chosen{};
    int hidden = hiddenSetting();
    {
        CENetNodeSelectDlg dlg(&count, &chosen, &hidden, 0, 0, mainFrameOf(*this));
        if (kt::platform::Modal().RunModal(dlg) != IDOK || count == 0)
            return;
    }
    if (m_pListView)
        m_pListView->ClearList();
    m_strNetworkName = kt::platform::LoadString(kEthernetDirectName);
    relabelDevices(*this);
    const int mode = count > 1 ? kExploreIdentify : kExploreConnect;
    for (std::size_t i = 0; i < count; ++i) {
        const kt::discovery::ENetNode& n = chosen[i];
        const int result =
            explore(*this, kConnEthernet, AddressRecord(n.address, kIpv4AddressKind, 0), mode,
                    n.node, hidden);
        if (!cancelled(result))
            continue;
        if (count > 1) {
            cancelFrameRequests(*this);
        } else {
            KtMessageBox(kUserCancelledConnect);
            if (m_pTreeView)
                m_pTreeView->RemoveNode(n.node);
        }
        break;
    }
    startMonitoring(*this);
}

void CArvntDoc::OnConnectSerialToNetwork() {
    if (!m_exploreNode || g_CommDispatcher.m_nConnectionKind != 0)
        return;
    CMainFrame* frame = mainFrameOf(*this);
    if (!frame || !frame->m_bCommOpened) {
        KtMessageBox(kSerialPortNotOpen, MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (!frame->QueryReleaseControl())
        return;
    {
        CConnectDlg connect(frame);
        if (kt::platform::Modal().RunModal(connect) != IDOK)
            return;
    }
    if (g_nIfCode != kGatewayInterface && g_nIfCode != kGatewayInterfaceNrx) {
        KtMessageBox(kNotOurProduct);
        return;
    }
    CNetworkDiscoveryDlg discovery(m_nNetworkPort, frame);
    if (discovery.DoModal() != IDOK || discovery.Records().empty())
        return;
    const bool dropNodes = discovery.m_bDropNodes != 0;
    if (dropNodes && m_pTreeView)
        m_pTreeView->ClearListAndNodes();
    const kt::discovery::NetworkRecord network = discovery.Chosen();
    const std::uint8_t station = discovery.Station();
    m_NetworkRoute.m_Route = AddressRecord(network.port, network.addressSize, 0);
    m_NetworkRoute.m_nStation = station;
    m_strNetworkName = network.ConnectionText();
    m_RemoteNodeAddress = AddressRecord(station, kNodeAddressKind, 0);
    m_nNetworkPort = network.port;
    m_GatewayAddress = AddressRecord(
        network.IsEthernet() ? network.address : network.address & 0xFFu, network.addressSize, 0);
    const std::uint32_t gateway = m_GatewayAddress.Word();
    int hidden = hiddenSetting();

    // The node of the gateway itself is reached over the serial link, any
    // other node through the gateway.
    auto kindOf = [&](std::uint32_t address) {
        return address == gateway ? kConnGateway : kConnSerialNetwork;
    };
    auto addressOf = [&](std::uint32_t address, std::uint8_t addressKind) {
        return address == gateway ? AddressRecord(m_RemoteNodeAddress.Word(), kNodeAddressKind, 0)
                                  : AddressRecord(address, addressKind, 0);
    };

    if (network.IsEthernet()) {
        std::uint8_t count = 0;
        kt::discovery::ENetNodeTable chosen{};
        {
            CENetNodeSelectDlg dlg(&count, &chosen, &hidden, network.port, station, frame);
            if (kt::platform::Modal().RunModal(dlg) != IDOK || count == 0)
                return;
        }
        if (m_pListView)
            m_pListView->ClearList();
        relabelDevices(*this);
        const int mode = count > 1 ? kExploreIdentify : kExploreConnect;
        for (std::size_t i = 0; i < count; ++i) {
            const kt::discovery::ENetNode& n = chosen[i];
            m_nSerialNetConnKind = kindOf(n.address);
            const int result =
                explore(*this, kindOf(n.address), addressOf(n.address, network.addressSize), mode,
                        n.node, hidden);
            if (!cancelled(result))
                continue;
            if (count > 1) {
                cancelFrameRequests(*this);
            } else {
                KtMessageBox(kUserCancelledConnect);
                if (m_pTreeView)
                    m_pTreeView->RemoveNode(n.node);
            }
            break;
        }
        startMonitoring(*this);
        return;
    }

    CNetNodeSelectDlg select(network, station, &hidden, frame);
    if (select.DoModal() != IDOK)
        return;
    if (m_pListView)
        m_pListView->ClearList();
    relabelDevices(*this);
    if (!select.m_bRange) {
        const std::uint8_t node = select.SingleNode();
        m_nRemoteNode = node;
        m_nSerialNetConnKind = kindOf(node);
        const int result = explore(*this, kindOf(node), addressOf(node, kNodeAddressKind),
                                   kExploreConnect, node, hidden);
        if (cancelled(result)) {
            KtMessageBox(kUserCancelledConnect);
            if (m_pTreeView)
                m_pTreeView->RemoveNode(node);
        }
    } else {
        for (unsigned node = select.RangeFirst(); node <= select.RangeLast(); ++node) {
            const auto n = static_cast<std::uint8_t>(node);
            const std::uint8_t kind = kindOf(n);
            m_nSerialNetConnKind = kind;
            const int result =
                explore(*this, kind, addressOf(n, kNodeAddressKind), kExploreIdentify, n, hidden);
            if (result != IDOK) {
                if (kind == kConnSerialNetwork)
                    cancelFrameRequests(*this);
                break;
            }
        }
    }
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
