#include "model/DeviceTree.h"

#include <vector>

#include "model/Device.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"

namespace {

bool isNodeLike(const CTreeItem* o) {
    switch (o ? static_cast<int>(o->GetKind()) : static_cast<int>(kTreeRoot)) {
        case kTreeNode:
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmFile:
        case kTreeParmGroup:
            return true;
        default:
            return false;
    }
}

std::uint8_t nodeNumberOf(const CTreeItem* o) {
    return isNodeLike(o) ? static_cast<const CNodeItem*>(o)->m_nNodeNumber : 0;
}

std::uint8_t portOf(const CTreeItem& o) {
    switch (o.GetKind()) {
        case kTreePeripheral:
        case kTreeProduct:
            return static_cast<const CDevice&>(o).GetPort();
        case kTreeParmFile:
        case kTreeParmGroup:
            return static_cast<const CNodeItem&>(o).m_nAdapterPort;
        default:
            return 0;
    }
}

bool isDevice(const CTreeItem* o) {
    return o && (o->GetKind() == kTreePeripheral || o->GetKind() == kTreeProduct);
}

// The child of a device or file of that kind whose file (or group) number matches.
CTreeItem* childWithNumber(const CTreeItem* parent, std::uint8_t kind, std::uint8_t number) {
    for (std::size_t i = 0; parent && i < parent->GetChildCount(); ++i) {
        CTreeItem* o = parent->GetChild(i);
        if (o->GetKind() != kind)
            continue;
        const std::uint8_t n = kind == kTreeParmGroup ? static_cast<CParmGroup*>(o)->m_nGroupNumber
                                                      : static_cast<CParmFile*>(o)->m_nFileNumber;
        if (n == number)
            return o;
    }
    return nullptr;
}

}  // namespace

// ---- Watches ----

CDeviceTree::Watch& CDeviceTree::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        Reset();
        m_watchers = std::move(other.m_watchers);
        m_nId = other.m_nId;
        other.m_watchers.reset();
        other.m_nId = 0;
    }
    return *this;
}

void CDeviceTree::Watch::Reset() {
    if (auto w = m_watchers.lock())
        w->entries.erase(m_nId);
    m_watchers.reset();
    m_nId = 0;
}

CDeviceTree::Watch CDeviceTree::watch(bool removals, Notice notice) {
    Watch w;
    w.m_nId = m_watchers->nextId++;
    m_watchers->entries.emplace(w.m_nId, Watch::Watchers::Entry{removals, std::move(notice)});
    w.m_watchers = m_watchers;
    return w;
}

CDeviceTree::Watch CDeviceTree::WhenGone(const CTreeItem* item, std::function<void()> gone) {
    CDeviceTree* tree = item ? item->GetTree() : nullptr;
    if (!tree || !gone)
        return {};
    auto fired = std::make_shared<bool>(false);
    return tree->WatchRemovals([item, gone = std::move(gone), fired](CTreeItem& removed) {
        if (&removed != item || *fired)
            return;
        *fired = true;
        gone();
    });
}

void CDeviceTree::notify(bool removals, CTreeItem& item) {
    // A watcher may end its own watch or another one while it is told.
    const auto watchers = m_watchers;
    std::vector<int> ids;
    for (const auto& [id, entry] : watchers->entries)
        if (entry.removals == removals)
            ids.push_back(id);
    for (int id : ids) {
        auto it = watchers->entries.find(id);
        if (it == watchers->entries.end())
            continue;
        const Notice notice = it->second.notice;
        notice(item);
    }
}

// ---- Building ----

CDeviceTree::CDeviceTree() : m_watchers(std::make_shared<Watch::Watchers>()) {}

CDeviceTree::~CDeviceTree() {
    Clear();
}

void CDeviceTree::CreateRoots() {
    for (std::uint8_t i = 0; i < 3; ++i) {
        if (m_roots[i])
            continue;
        m_roots[i] = std::make_unique<CRootItem>();
        m_roots[i]->SetSubIndex(i);
        m_roots[i]->m_pTree = this;
        notify(false, *m_roots[i]);
    }
}

CRootItem* CDeviceTree::GetRoot(std::uint8_t folder) const {
    return folder < 3 ? m_roots[folder].get() : nullptr;
}

CTreeItem* CDeviceTree::PlaceOf(CTreeItem* parent, const CTreeItem& item,
                                std::uint32_t flag) const {
    CTreeItem* place = nullptr;
    switch (item.GetKind()) {
        case kTreeNode:
        case kTreeCustomView:
        case kTreeCompareView:
            place = parent;
            break;
        case kTreePeripheral:
        case kTreeProduct:
            place = FindNode(nodeNumberOf(&item));
            break;
        case kTreeParmFile:
            place =
                flag == 1
                    ? static_cast<CTreeItem*>(FindProduct(nodeNumberOf(&item)))
                    : static_cast<CTreeItem*>(FindPeripheral(nodeNumberOf(&item), portOf(item)));
            break;
        case kTreeParmGroup: {
            const std::uint8_t node = nodeNumberOf(&item);
            const std::uint8_t file = static_cast<const CParmFile&>(item).m_nFileNumber;
            place = flag == 1 ? FindParmFile(node, file, 0)
                              : FindPeripheralParmFile(node, portOf(item), file);
            break;
        }
        default:
            break;
    }
    return Contains(place) ? place : nullptr;
}

CTreeItem* CDeviceTree::Add(CTreeItem* parent, std::unique_ptr<CTreeItem> item) {
    if (item && item->m_pTree) {
        // Already in a tree: it stays where it is, owned there.
        static_cast<void>(item.release());
        return nullptr;
    }
    if (!item || !Contains(parent))
        return nullptr;
    CTreeItem* added = item.get();
    if (added->GetKind() == kTreePeripheral)
        added->SetSubIndex(portOf(*added));
    auto at = parent->m_children.end();
    if (added->GetKind() == kTreeNode && parent->GetKind() == kTreeRoot) {
        const std::uint8_t number = nodeNumberOf(added);
        for (auto it = parent->m_children.begin(); it != parent->m_children.end(); ++it) {
            if (nodeNumberOf(it->get()) > number) {
                at = it;
                break;
            }
        }
    }
    parent->m_children.insert(at, std::move(item));
    added->SetParent(parent);
    added->m_pTree = this;
    notify(false, *added);
    return added;
}

void CDeviceTree::removeTree(CTreeItem* item) {
    while (!item->m_children.empty())
        removeTree(item->m_children.back().get());
    notify(true, *item);
    // A watcher may have removed the item itself while it was told.
    if (item->m_pTree != this)
        return;
    item->m_pTree = nullptr;
    CTreeItem* parent = item->m_pParent;
    if (!parent) {
        for (auto& root : m_roots)
            if (root.get() == item)
                root.reset();
        return;
    }
    auto& siblings = parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == item) {
            std::unique_ptr<CTreeItem> gone = std::move(*it);
            siblings.erase(it);
            gone->SetParent(nullptr);
            return;
        }
    }
}

void CDeviceTree::Remove(CTreeItem* item) {
    if (Contains(item))
        removeTree(item);
}

void CDeviceTree::RemoveChildren(CTreeItem* item) {
    while (Contains(item) && !item->m_children.empty())
        removeTree(item->m_children.back().get());
}

void CDeviceTree::Clear() {
    for (auto& root : m_roots)
        RemoveChildren(root.get());
    for (auto& root : m_roots)
        if (root)
            removeTree(root.get());
}

int CDeviceTree::IndexOf(const CTreeItem* item) const {
    if (!Contains(item) || !item->m_pParent)
        return -1;
    const auto& siblings = item->m_pParent->m_children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

// ---- Lookups ----

CNodeItem* CDeviceTree::FindNode(std::uint8_t node) const {
    const CRootItem* devices = GetRoot(kRootDevices);
    for (std::size_t i = 0; devices && i < devices->GetChildCount(); ++i) {
        CTreeItem* o = devices->GetChild(i);
        if (o->GetKind() == kTreeNode && nodeNumberOf(o) == node)
            return static_cast<CNodeItem*>(o);
    }
    return nullptr;
}

CDevice* CDeviceTree::FindDevice(std::uint8_t node, std::uint8_t kind,
                                 std::uint8_t subIndex) const {
    const CNodeItem* entry = FindNode(node);
    for (std::size_t i = 0; entry && i < entry->GetChildCount(); ++i) {
        CTreeItem* o = entry->GetChild(i);
        if (o->GetKind() != kind || !isDevice(o))
            continue;
        // The node's first child is taken on its kind alone when a product is
        // asked for (its sub-index is 1, the lookup asks for 0); a peripheral
        // must be on the port asked for wherever it is.
        if ((i == 0 && kind == kTreeProduct) || o->GetSubIndex() == subIndex)
            return static_cast<CDevice*>(o);
    }
    return nullptr;
}

CProductDevice* CDeviceTree::FindProduct(std::uint8_t node) const {
    return static_cast<CProductDevice*>(FindDevice(node, kTreeProduct, 0));
}

CPeripheralDevice* CDeviceTree::FindPeripheral(std::uint8_t node, std::uint8_t port) const {
    return static_cast<CPeripheralDevice*>(FindDevice(node, kTreePeripheral, port));
}

CDevice* CDeviceTree::FindDeviceOnPort(std::uint8_t node, std::uint8_t port) const {
    return port == 0 ? static_cast<CDevice*>(FindProduct(node))
                     : static_cast<CDevice*>(FindPeripheral(node, port));
}

CParmFile* CDeviceTree::FindParmFile(std::uint8_t node, std::uint8_t file,
                                     std::uint8_t port) const {
    return static_cast<CParmFile*>(
        childWithNumber(FindDeviceOnPort(node, port), kTreeParmFile, file));
}

CParmFile* CDeviceTree::FindPeripheralParmFile(std::uint8_t node, std::uint8_t port,
                                               std::uint8_t file) const {
    return static_cast<CParmFile*>(
        childWithNumber(FindPeripheral(node, port), kTreeParmFile, file));
}

CParmGroup* CDeviceTree::FindParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                                       std::uint8_t port) const {
    return static_cast<CParmGroup*>(
        childWithNumber(FindParmFile(node, file, port), kTreeParmGroup, group));
}

CTreeItem* CDeviceTree::FindView(std::uint8_t folder, std::uint8_t viewId) const {
    const CRootItem* root = folder == kRootDevices ? nullptr : GetRoot(folder);
    for (std::size_t i = 0; root && i < root->GetChildCount(); ++i)
        if (root->GetChild(i)->GetSubIndex() == viewId)
            return root->GetChild(i);
    return nullptr;
}

int CDeviceTree::FindNodeByAddress(std::uint32_t address, std::uint8_t addressKind) const {
    const CRootItem* devices = GetRoot(kRootDevices);
    if (!devices)
        return 0;
    for (std::size_t i = 0; i < devices->GetChildCount(); ++i) {
        const auto* node = static_cast<const CNodeItem*>(devices->GetChild(i));
        const AddressRecord& a = node->GetCommAddressRecord();
        if (a.Word() == address && a.Byte4() == addressKind)
            return node->m_nNodeNumber;
    }
    return -1;
}
