// The one document: the model tree of devices and views with its three
// roots, the selection record the device tree writes, the pointers to both
// views, the state of a serial-to-network connection and the connection text
// on the Devices root. Every lookup of a node's product, a peripheral, a
// file, a group or a view is answered by the model tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/CmdUI.h"
#include "frame/TreeSelection.h"
#include "model/DeviceTree.h"
#include "model/ModelTypes.h"
#include "model/TreeItem.h"
#include "platform/Types.h"

class CBlockElementList;
class CDevice;
class CDrvListView;
class CDrvTreeView;
class CParmFile;
class CParmGroup;
class CPeripheralDevice;
class CProductDevice;
class CViewItem;

class CArvntDoc {
  public:
    CArvntDoc();
    virtual ~CArvntDoc();
    CArvntDoc(const CArvntDoc&) = delete;
    CArvntDoc& operator=(const CArvntDoc&) = delete;

    void Serialize() {}
    BOOL OnNewDocument() { return 1; }
    // Closes the document: the tree closes everything (save prompts for
    // changed custom views, then every item deleted). False when a view the
    // user wanted saved could not be, so that the program stays open.
    virtual bool OnCloseDocument();

    // The tree's selection changed to this item: writes the selection record
    // and has the list rebuilt (nothing while busy or while the tree deletes).
    void SetTreeSelection(const CTreeItem* item);

    // The model tree, which owns every node, device, file, group and view.
    CDeviceTree& Tree() { return m_tree; }
    const CDeviceTree& Tree() const { return m_tree; }
    // The three roots, made once (the tree view does it when first shown).
    void CreateRoots();

    // Lookups (null when nothing matches).
    CProductDevice* GetProductDevice(std::uint8_t node) const;
    CPeripheralDevice* GetPeripheralDevice(std::uint8_t node, std::uint8_t port) const;
    CParmFile* GetParmFile(std::uint8_t node, std::uint8_t file, std::uint8_t port) const;
    CParmGroup* GetParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                             std::uint8_t port) const;
    CViewItem* GetCustomView(std::uint8_t viewId) const;
    CViewItem* GetSelectedCustomView() const;
    CViewItem* GetCompareView(std::uint8_t viewId) const;
    // The kind of device the selection stands for (3 product, 2 peripheral),
    // or the selection's kind.
    int GetSelectionType() const;
    CDevice* GetSelectedDevice() const;

    // Serial-to-network accessors.
    void SetNetworkRoute(const AddressRecord& route) { m_NetworkRoute.m_Route = route; }
    void SetGatewayAddress(const AddressRecord& a) { m_GatewayAddress = a; }
    const AddressRecord* GetGatewayAddress() const { return &m_GatewayAddress; }
    void SetRemoteNodeAddress(const AddressRecord& a) { m_RemoteNodeAddress = a; }
    const AddressRecord* GetRemoteNodeAddress() const { return &m_RemoteNodeAddress; }

    // The main window's start-up connect to the command-line address.
    virtual void ConnectEthernetDirect(std::uint32_t ipv4);
    // Explore > Connect: point to point on serial, the node list on Ethernet.
    void OnConnect();
    // The nodes chosen from the Ethernet node list, each explored.
    void ConnectEthernet();
    // Serial to Network: the gateway on the serial port, the network behind
    // it, and the nodes chosen there, each explored.
    void OnConnectSerialToNetwork();
    // The document's answer to one of its connect commands.
    void OnConnectCommand(UINT id);
    // One identification (mode 1) of node {node, 1}; true when it ended with OK.
    BOOL ExploreNode(std::uint8_t node, std::uint8_t connectionKind, int hidden);
    // Explores the device's node again (after a change that restarts it).
    void ReconnectNode(CDevice* device);
    // The connect commands the document answers, and their update handler.
    static bool IsConnectCommand(UINT id);
    void OnUpdateConnectCommand(UINT id, CCmdUI& ui);
    // The exploration of one node; false when it was cancelled. The
    // exploration dialog plugs in here.
    std::function<bool(CArvntDoc& doc, std::uint8_t connectionKind, const AddressRecord& address,
                       int mode, std::uint8_t node)>
        m_exploreNode;
    // Explore > Device Properties for the selection; the device property
    // sheet plugs in here.
    std::function<void(CArvntDoc& doc)> m_deviceProperties;

    // The transfer commands (Download, Upload and Save, Error Check
    // Download), their update handler and their entries.
    static bool IsTransferCommand(UINT id);
    void OnUpdateTransferCommand(UINT id, CCmdUI& ui);
    void OnTransferCommand(UINT id);
    void OnDownload();
    void OnUploadAndSave();
    void OnDownloadSetFile();
    void OnUploadSet();
    void SaveUploadedValues(std::uint32_t choice, const std::vector<std::uint32_t>& selected);

    // New, Open and Save Custom View (frame/DocCustomView.cpp). Opening marks
    // the entries whose node is not in the tree as missing and names them.
    static bool IsCustomViewCommand(UINT id);
    void OnUpdateCustomViewCommand(UINT id, CCmdUI& ui);
    void OnCustomViewCommand(UINT id);
    CViewItem* OpenCustomView(const std::string& path);
    bool SaveCustomView();

    // Print, Print Preview, Print to a File and Print Setup (frame/DocPrint.cpp):
    // the tree view prints the list of its selection.
    static bool IsPrintCommand(UINT id);
    void OnUpdatePrintCommand(UINT id, CCmdUI& ui);
    void OnPrintCommand(UINT id);

    // Non-Volatile Memory and Linking (parmdlg/DocDeviceDialogs.cpp).
    static bool IsDeviceDialogCommand(UINT id);
    void OnUpdateDeviceDialogCommand(UINT id, CCmdUI& ui);
    void OnDeviceDialogCommand(UINT id);

    // Lock/Unlock (frame/FrameLock.cpp): enabled for a product with write
    // protection, its text naming what it will do; the main frame's
    // ToggleNodeLock does the work.
    void OnUpdateLockCommand(UINT id, CCmdUI& ui);
    void OnLockCommand(UINT id);

    // Compare (frame/DocCompare.cpp).
    static bool IsCompareCommand(UINT id);
    void OnUpdateCompareCommand(UINT id, CCmdUI& ui);
    void OnCompareCommand(UINT id);
    void CompareDeviceWithFile(CDevice* device);
    void CompareWithFile(CDevice* device, const std::string& sourceLabel,
                         const CBlockElementList& elements);
    void RunCompare(CDevice* device, const CBlockElementList* elements,
                    const std::string& sourceLabel, bool valuesAsRead = false);

    // Menu commands bound to the document. A command whose update handler
    // leaves it disabled is refused, however it was reached (an accelerator
    // while a menu is stale).
    virtual bool HasCommand(UINT id) const;
    virtual void OnUpdateCommand(UINT id, CCmdUI& ui);
    virtual bool OnCommand(UINT id);

    // One row of the document's command table: the command, its update
    // handler and its handler (null: the main frame does the work).
    struct CommandRow {
        UINT id;
        void (CArvntDoc::*update)(UINT id, CCmdUI& ui);
        void (CArvntDoc::*command)(UINT id);
    };
    static const CommandRow* FindCommand(UINT id);

    // The list and view commands of the table (frame/ArvntDoc.cpp).
    void OnUpdateAlwaysEnabled(UINT id, CCmdUI& ui);
    void OnUpdateMonitor(UINT id, CCmdUI& ui);
    void OnMonitorCommand(UINT id);
    void OnAdjustColumns(UINT id);
    void OnUpdateDeleteCustomView(UINT id, CCmdUI& ui);
    void OnDeleteCustomView(UINT id);
    void OnUpdateDeviceProperties(UINT id, CCmdUI& ui);
    void OnDeviceProperties(UINT id);
    // Copy, Cut and Select All, by the rows of the list.
    void OnUpdateListEdit(UINT id, CCmdUI& ui);
    void OnCut(UINT id);
    void OnSelectAll(UINT id);
    // Paste, with monitoring stopped around it.
    void OnPaste(UINT id);
    void OnUpdateGoTo(UINT id, CCmdUI& ui);
    void OnGoTo(UINT id);
    // Non-Volatile Memory and Linking with monitoring stopped around them.
    void OnDeviceDialogMonitored(UINT id);

    // The next view id for a custom view or compare result (wraps at 8 bits).
    std::uint8_t TakeNextViewId() { return m_nNextViewId++; }

    CNodeAddress m_NetworkRoute;
    std::uint8_t m_nSerialNetConnKind = 0;
    std::uint32_t m_bErrorCheck = 0;
    TreeSelection m_selection;
    std::uint32_t m_bBusy = 0;
    CDrvListView* m_pListView = nullptr;
    CDrvTreeView* m_pTreeView = nullptr;
    CRootItem* m_pDevicesRoot = nullptr;
    CRootItem* m_pCustomViewsRoot = nullptr;
    CRootItem* m_pCompareRoot = nullptr;
    std::uint8_t m_nNextViewId = 3;
    AddressRecord m_GatewayAddress;
    AddressRecord m_RemoteNodeAddress;
    std::uint32_t m_nRemoteNode = 0;
    std::string m_strNetworkName;
    std::uint8_t m_nNetworkPort = 0;

  private:
    CDeviceTree m_tree;
};
