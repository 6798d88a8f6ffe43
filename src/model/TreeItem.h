// The tree items every entry of the device tree holds: the base, the three
// root folders and the network node with its addresses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/DeviceAddress.h"
#include "model/ModelTypes.h"

class CDeviceTree;

class CTreeItem {
  public:
    CTreeItem() : m_anchor(std::make_shared<CTreeItem*>(this)) {}
    virtual ~CTreeItem() { *m_anchor = nullptr; }
    CTreeItem(const CTreeItem&) = delete;
    CTreeItem& operator=(const CTreeItem&) = delete;

    // The tree that owns the item; null while the item is not in one.
    CDeviceTree* GetTree() const { return m_pTree; }
    // The items below this one, in tree order.
    std::size_t GetChildCount() const { return m_children.size(); }
    CTreeItem* GetChild(std::size_t index) const {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    // What a weak reference to the item holds: it points to the item while
    // the item lives and to nothing once the item has been deleted.
    const std::shared_ptr<CTreeItem*>& Anchor() const { return m_anchor; }

    std::uint8_t GetKind() const { return m_nKind; }
    std::uint8_t GetSubIndex() const { return m_nSubIndex; }
    CTreeItem* GetParent() const { return m_pParent; }
    TreeHandle GetTreeHandle() const { return m_hTreeItem; }
    void SetSubIndex(std::uint8_t index) { m_nSubIndex = index; }
    void SetParent(CTreeItem* parent) { m_pParent = parent; }
    void SetTreeHandle(TreeHandle handle) { m_hTreeItem = handle; }

    std::uint8_t m_nKind = kTreeRoot;  // TreeItemKind
    // Root folder number; 1 for a product, 0 for a peripheral; the file
    // number of a file item; the group number of a group item.
    std::uint8_t m_nSubIndex = 0;
    CTreeItem* m_pParent = nullptr;
    TreeHandle m_hTreeItem = nullptr;

  private:
    friend class CDeviceTree;
    std::shared_ptr<CTreeItem*> m_anchor;
    CDeviceTree* m_pTree = nullptr;
    std::vector<std::unique_ptr<CTreeItem>> m_children;
};

// One of the three root folders; the tree view sets the sub-index (RootFolder).
class CRootItem : public CTreeItem {
  public:
    CRootItem() = default;
};

// Station and node route of a node.
class CNodeAddress {
  public:
    CNodeAddress() = default;
    std::uint8_t m_nStation = 0;
    AddressRecord m_Route;  // first word: the route port
};

class CNodeItem : public CTreeItem {
  public:
    CNodeItem();

    void SetNetAddress(const AddressRecord& address) { m_NetAddress = address; }
    void SetLocalAddress(const AddressRecord& address) { m_LocalAddress = address; }
    void SetNodeRoute(const AddressRecord& route) { m_Address.m_Route = route; }
    void SetRoutePort(std::uint8_t port) { m_Address.m_Route.SetWord(port); }

    // The six bytes a request to this node carries as its communication
    // address: the local address for link kind 0 while the serial library is
    // active, the network address otherwise.
    const std::uint8_t* GetCommAddress() const;
    const AddressRecord& GetCommAddressRecord() const;
    // Where a request to this node goes: its station, route, communication
    // address and link kind, with its own product's route (port 0) as the
    // device route. A device gives its own route and its node's addressing.
    virtual kt::comm::DeviceAddress Address() const;

    // 0 for the link kinds of the newer peripheral interface (0 and 1), else 1.
    std::uint32_t IsTamlink() const { return m_nLinkKind > kLinkWplRemote ? 1 : 0; }

    // True when the name is sixteen blanks (the tree then shows "Default").
    bool HasDefaultName() const;
    // The name as the tree shows it: the stored name, or "Default".
    std::string GetDisplayName() const;
    // Stores a name as 16 characters, blank-padded or cut.
    void SetName(const std::string& name);

    std::uint32_t m_bShowHidden = 0;
    std::uint8_t m_nNodeNumber = 0;
    std::uint32_t m_bExplored = 0;
    // Port of the communication adapter (100 for the local serial converter);
    // in device, file and group items the device's port.
    std::uint8_t m_nAdapterPort = 0;
    AddressRecord m_NetAddress;
    AddressRecord m_LocalAddress;
    CNodeAddress m_Address;
    std::uint8_t m_nLinkKind = kLinkWplLocal;
    std::string m_strName = std::string(16, ' ');  // 16 characters, blank-padded
    std::uint8_t m_nConnectionKind = 0;            // ConnectionKind
};
