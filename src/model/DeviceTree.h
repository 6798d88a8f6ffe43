// The device tree of the document: three root folders (Devices, Custom Views,
// Compare Results), the nodes under Devices in the order of their numbers,
// each node's product and peripherals, their parameter files and groups, and
// the views under the other two folders. The tree owns every item in it.
//
// Items are found by what identifies them: a node by its number, a device by
// node and port, a file by node, port and file number, a group by those and
// its group number, a view by its folder and view id. Removing an item removes
// its children first; before each item goes, everyone watching is told, so
// that a window showing it closes or forgets it. A window shows the tree by
// watching additions as well.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "model/TreeItem.h"

class CDevice;
class CParmFile;
class CParmGroup;
class CPeripheralDevice;
class CProductDevice;

class CDeviceTree {
  public:
    // Called after an item was added, and before an item is removed (the
    // item, its parent and its place are still as they were).
    using Notice = std::function<void(CTreeItem& item)>;

    // Ends its watch when it goes; it outlives its tree harmlessly.
    class Watch {
      public:
        Watch() = default;
        Watch(Watch&& other) noexcept { *this = std::move(other); }
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        ~Watch() { Reset(); }
        void Reset();

      private:
        friend class CDeviceTree;
        struct Watchers;
        std::weak_ptr<Watchers> m_watchers;
        int m_nId = 0;
    };

    CDeviceTree();
    ~CDeviceTree();
    CDeviceTree(const CDeviceTree&) = delete;
    CDeviceTree& operator=(const CDeviceTree&) = delete;

    // The three root folders, made once (RootFolder numbers their sub-index).
    void CreateRoots();
    CRootItem* GetRoot(std::uint8_t folder) const;

    // Where an item of this kind goes: nodes and views below the parent
    // given, a device below its node, a file below its device (the product's
    // when `flag` is 1, else the peripheral's on its port), a group below its
    // file. Null when that parent is not in the tree.
    CTreeItem* PlaceOf(CTreeItem* parent, const CTreeItem& item, std::uint32_t flag) const;
    // Adds the item below `parent`, which must be in the tree (null is
    // returned, and the item deleted, otherwise; an item that is in a tree
    // already is left there, and null returned). A node under Devices goes
    // after every node whose number is not above its own, a peripheral takes
    // its port as its sub-index, everything else goes last.
    CTreeItem* Add(CTreeItem* parent, std::unique_ptr<CTreeItem> item);
    // Removes and deletes the item and everything below it, children first
    // (the last child first), each after its removal notice.
    void Remove(CTreeItem* item);
    void RemoveChildren(CTreeItem* item);
    // Every node, every view and then the roots.
    void Clear();
    bool Contains(const CTreeItem* item) const { return item && item->m_pTree == this; }
    // The item's place among its parent's children, -1 when not in the tree.
    int IndexOf(const CTreeItem* item) const;

    // Lookups (null when nothing matches).
    CNodeItem* FindNode(std::uint8_t node) const;
    // A child of the node of that kind on that sub-index; a product is the
    // node's first child whatever its sub-index.
    CDevice* FindDevice(std::uint8_t node, std::uint8_t kind, std::uint8_t subIndex) const;
    CProductDevice* FindProduct(std::uint8_t node) const;
    CPeripheralDevice* FindPeripheral(std::uint8_t node, std::uint8_t port) const;
    // Port 0 for the product's files.
    CDevice* FindDeviceOnPort(std::uint8_t node, std::uint8_t port) const;
    CParmFile* FindParmFile(std::uint8_t node, std::uint8_t file, std::uint8_t port) const;
    CParmFile* FindPeripheralParmFile(std::uint8_t node, std::uint8_t port,
                                      std::uint8_t file) const;
    CParmGroup* FindParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                              std::uint8_t port) const;
    CTreeItem* FindView(std::uint8_t folder, std::uint8_t viewId) const;
    // The number of the node whose communication address matches; -1 when
    // none does, 0 without the Devices folder.
    int FindNodeByAddress(std::uint32_t address, std::uint8_t addressKind) const;

    Watch WatchAdditions(Notice notice) { return watch(false, std::move(notice)); }
    Watch WatchRemovals(Notice notice) { return watch(true, std::move(notice)); }
    // What a holder of one item needs: `gone` runs once, before the item is
    // removed (also when something above it is). Nothing is watched for an
    // item that is not in a tree.
    static Watch WhenGone(const CTreeItem* item, std::function<void()> gone);

  private:
    Watch watch(bool removals, Notice notice);
    void notify(bool removals, CTreeItem& item);
    void removeTree(CTreeItem* item);

    std::unique_ptr<CRootItem> m_roots[3];
    std::shared_ptr<Watch::Watchers> m_watchers;
};

struct CDeviceTree::Watch::Watchers {
    struct Entry {
        bool removals;
        Notice notice;
    };
    std::map<int, Entry> entries;
    int nextId = 1;
};
