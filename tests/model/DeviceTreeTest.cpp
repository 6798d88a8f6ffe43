// The model's device tree: where items go, the lookups by node, port, file,
// group and view id, removal children first with a notice before each item,
// watches that end, and weak references that find nothing once an item is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"

namespace {

std::unique_ptr<CNodeItem> node(std::uint8_t number) {
    auto n = std::make_unique<CNodeItem>();
    n->m_nNodeNumber = number;
    return n;
}

template <class T>
std::unique_ptr<T> device(std::uint8_t node, std::uint8_t port) {
    auto d = std::make_unique<T>();
    d->m_nNodeNumber = node;
    d->SetPort(port);
    d->m_nAdapterPort = port;
    return d;
}

std::unique_ptr<CParmFile> file(std::uint8_t node, std::uint8_t port, std::uint8_t number) {
    auto f = std::make_unique<CParmFile>(port == 0 ? 1 : 0);
    f->m_nNodeNumber = node;
    f->m_nAdapterPort = port;
    f->m_nFileNumber = number;
    return f;
}

std::unique_ptr<CParmGroup> group(CDevice* owner, std::uint8_t port, std::uint8_t file,
                                  std::uint8_t number) {
    std::unique_ptr<CParmGroup> g;
    if (port == 0)
        g = std::make_unique<CProductParmGroup>(owner);
    else
        g = std::make_unique<CPeripheralParmGroup>(owner);
    g->m_nNodeNumber = owner->m_nNodeNumber;
    g->m_nAdapterPort = port;
    g->m_nFileNumber = file;
    g->m_nGroupNumber = number;
    return g;
}

class View : public CTreeItem {
  public:
    View(std::uint8_t kind, std::uint8_t id) {
        m_nKind = kind;
        m_nSubIndex = id;
    }
};

// Places an item where its kind goes (flag 1: a product's file or group).
template <class T>
T* place(CDeviceTree& tree, CTreeItem* parent, std::unique_ptr<T> item, std::uint32_t flag = 0) {
    CTreeItem* at = tree.PlaceOf(parent, *item, flag);
    return at ? static_cast<T*>(tree.Add(at, std::move(item))) : nullptr;
}

// Nodes 2 and 5 (added 5 first), node 5 with its product, a peripheral on
// port 3, a product file 1 with group 4 and a peripheral file 2 with group 6;
// a custom view 3 and a compare view 9.
class DeviceTreeTest : public testing::Test {
  protected:
    DeviceTreeTest() {
        tree.CreateRoots();
        devices = tree.GetRoot(kRootDevices);
        node5 = place(tree, devices, node(5));
        node2 = place(tree, devices, node(2));
        product = place(tree, nullptr, device<CProductDevice>(5, 0));
        periph = place(tree, nullptr, device<CPeripheralDevice>(5, 3));
        productFile = place(tree, nullptr, file(5, 0, 1), 1);
        productGroup = place(tree, nullptr, group(product, 0, 1, 4), 1);
        periphFile = place(tree, nullptr, file(5, 3, 2));
        periphGroup = place(tree, nullptr, group(periph, 3, 2, 6));
        custom =
            place(tree, tree.GetRoot(kRootCustomViews), std::make_unique<View>(kTreeCustomView, 3));
        compare = place(tree, tree.GetRoot(kRootCompareResults),
                        std::make_unique<View>(kTreeCompareView, 9));
    }

    CDeviceTree tree;
    CRootItem* devices = nullptr;
    CNodeItem* node5 = nullptr;
    CNodeItem* node2 = nullptr;
    CProductDevice* product = nullptr;
    CPeripheralDevice* periph = nullptr;
    CParmFile* productFile = nullptr;
    CParmGroup* productGroup = nullptr;
    CParmFile* periphFile = nullptr;
    CParmGroup* periphGroup = nullptr;
    View* custom = nullptr;
    View* compare = nullptr;
};

TEST_F(DeviceTreeTest, ItemsGoWhereTheirKindBelongs) {
    for (CTreeItem* item :
         std::vector<CTreeItem*>{node5, node2, product, periph, productFile, productGroup,
                                 periphFile, periphGroup, custom, compare})
        ASSERT_NE(item, nullptr);
    // Nodes in number order whatever the order they came in.
    ASSERT_EQ(devices->GetChildCount(), 2u);
    EXPECT_EQ(devices->GetChild(0), node2);
    EXPECT_EQ(devices->GetChild(1), node5);
    EXPECT_EQ(tree.IndexOf(node5), 1);
    EXPECT_EQ(product->GetParent(), node5);
    EXPECT_EQ(periph->GetParent(), node5);
    EXPECT_EQ(periph->GetSubIndex(), 3);  // a peripheral's sub-index is its port
    EXPECT_EQ(productGroup->GetParent(), productFile);
    EXPECT_EQ(periphGroup->GetParent(), periphFile);
    EXPECT_EQ(product->GetTree(), &tree);

    // No place without the parent: the caller keeps the item.
    auto orphan = device<CPeripheralDevice>(7, 1);
    EXPECT_EQ(tree.PlaceOf(nullptr, *orphan, 0), nullptr);
    auto noFile = file(5, 3, 8);
    EXPECT_EQ(tree.PlaceOf(nullptr, *group(periph, 3, 8, 1), 0), nullptr);
    EXPECT_EQ(tree.PlaceOf(nullptr, *noFile, 1), product);
    // An item goes only below an item of this tree, and only once.
    CNodeItem loose;
    EXPECT_EQ(tree.Add(&loose, node(9)), nullptr);
    CDeviceTree other;
    other.CreateRoots();
    EXPECT_EQ(other.Add(other.GetRoot(kRootDevices), node(9))->GetTree(), &other);
    EXPECT_EQ(tree.FindNode(9), nullptr);
    // An item in the tree already stays where it is.
    EXPECT_EQ(tree.Add(node2, std::unique_ptr<CTreeItem>(periph)), nullptr);
    EXPECT_EQ(periph->GetParent(), node5);
    EXPECT_EQ(tree.FindPeripheral(5, 3), periph);
}

TEST_F(DeviceTreeTest, Lookups) {
    struct Case {
        const char* what;
        const CTreeItem* found;
        const CTreeItem* expected;
    };
    const Case cases[] = {
        {"node 5", tree.FindNode(5), node5},
        {"node 3", tree.FindNode(3), nullptr},
        {"product", tree.FindProduct(5), product},
        {"product of node 2", tree.FindProduct(2), nullptr},
        {"peripheral 3", tree.FindPeripheral(5, 3), periph},
        {"peripheral 4", tree.FindPeripheral(5, 4), nullptr},
        {"device on port 0", tree.FindDeviceOnPort(5, 0), product},
        {"device on port 3", tree.FindDeviceOnPort(5, 3), periph},
        {"product file", tree.FindParmFile(5, 1, 0), productFile},
        {"peripheral file", tree.FindParmFile(5, 2, 3), periphFile},
        {"file on the wrong device", tree.FindParmFile(5, 2, 0), nullptr},
        {"peripheral file by port", tree.FindPeripheralParmFile(5, 3, 2), periphFile},
        {"product group", tree.FindParmGroup(5, 1, 4, 0), productGroup},
        {"peripheral group", tree.FindParmGroup(5, 2, 6, 3), periphGroup},
        {"group of another number", tree.FindParmGroup(5, 2, 4, 3), nullptr},
        {"custom view", tree.FindView(kRootCustomViews, 3), custom},
        {"compare view", tree.FindView(kRootCompareResults, 9), compare},
        {"custom view id among compares", tree.FindView(kRootCompareResults, 3), nullptr},
        {"no views under Devices", tree.FindView(kRootDevices, 0), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, c.expected) << c.what;

    node5->m_nLinkKind = kLinkWplRemote;  // reached by its network address
    node5->SetNetAddress(AddressRecord(0x0A000005, 4, 0));
    EXPECT_EQ(tree.FindNodeByAddress(0x0A000005, 4), 5);
    EXPECT_EQ(tree.FindNodeByAddress(0x0A000005, 3), -1);
    EXPECT_EQ(CDeviceTree().FindNodeByAddress(0x0A000005, 4), 0);
}

TEST_F(DeviceTreeTest, RemovalTellsEveryItemBeforeItGoesChildrenFirst) {
    std::vector<const CTreeItem*> told;
    bool intactWhenTold = true;
    auto watch = tree.WatchRemovals([&](CTreeItem& item) {
        told.push_back(&item);
        // Still in place, its children gone already.
        intactWhenTold = intactWhenTold && tree.Contains(&item) && item.GetChildCount() == 0 &&
                         tree.IndexOf(&item) >= 0;
    });
    DeviceHandle productRef(product);
    ItemRef<CParmGroup> groupRef(periphGroup);
    ItemRef<CNodeItem> otherNode(node2);

    tree.Remove(node5);
    const std::vector<const CTreeItem*> expected{periphGroup, periphFile, periph, productGroup,
                                                 productFile, product,    node5};
    EXPECT_EQ(told, expected);
    EXPECT_TRUE(intactWhenTold);
    EXPECT_EQ(productRef.Get(), nullptr);
    EXPECT_TRUE(productRef.IsGone());
    EXPECT_EQ(groupRef.Get(), nullptr);
    EXPECT_EQ(otherNode.Get(), node2);
    EXPECT_EQ(tree.FindProduct(5), nullptr);
    EXPECT_EQ(tree.FindNode(2), node2);

    // A watch that has ended hears nothing; removing what is not there is nothing.
    told.clear();
    watch.Reset();
    tree.Remove(node2);
    tree.Remove(nullptr);
    EXPECT_TRUE(told.empty());
}

TEST_F(DeviceTreeTest, WatchersMayEndWatchesWhileTold) {
    int first = 0, second = 0;
    CDeviceTree::Watch b;
    auto a = tree.WatchRemovals([&](CTreeItem&) {
        ++first;
        b.Reset();  // the other watch, before it is told
    });
    b = tree.WatchRemovals([&](CTreeItem&) { ++second; });
    tree.Remove(custom);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    // A watch that ends itself, and one that outlives its tree.
    CDeviceTree::Watch self;
    int once = 0;
    self = tree.WatchRemovals([&](CTreeItem&) {
        ++once;
        self.Reset();
    });
    tree.RemoveChildren(periphFile);
    tree.Remove(compare);
    EXPECT_EQ(once, 1);
    auto late = std::make_unique<CDeviceTree>();
    late->CreateRoots();
    CDeviceTree::Watch outliving = late->WatchRemovals([](CTreeItem&) {});
    late.reset();
    outliving.Reset();
}

// One item watched: told once, when it goes with the node above it; an item
// outside a tree is not watched.
TEST_F(DeviceTreeTest, WhenGoneTellsAHolderOfOneItem) {
    int productGone = 0, nodeGone = 0, looseGone = 0;
    auto a = CDeviceTree::WhenGone(product, [&] { ++productGone; });
    auto b = CDeviceTree::WhenGone(node2, [&] { ++nodeGone; });
    CProductDevice loose;
    auto c = CDeviceTree::WhenGone(&loose, [&] { ++looseGone; });
    tree.Remove(periph);
    EXPECT_EQ(productGone, 0);
    tree.Remove(node5);
    tree.Clear();
    EXPECT_EQ(productGone, 1);
    EXPECT_EQ(nodeGone, 1);
    EXPECT_EQ(looseGone, 0);
}

TEST_F(DeviceTreeTest, ClearingEmptiesEverythingAndTellsAdditions) {
    std::vector<std::uint8_t> added;
    auto addWatch = tree.WatchAdditions([&](CTreeItem& item) { added.push_back(item.GetKind()); });
    place(tree, devices, node(7));
    place(tree, nullptr, device<CProductDevice>(7, 0));
    EXPECT_EQ(added, (std::vector<std::uint8_t>{kTreeNode, kTreeProduct}));

    int removed = 0;
    auto removeWatch = tree.WatchRemovals([&](CTreeItem&) { ++removed; });
    ItemRef<CRootItem> root(devices);
    tree.Clear();
    EXPECT_EQ(removed, 15);  // 12 items and the three roots
    EXPECT_EQ(root.Get(), nullptr);
    EXPECT_EQ(tree.GetRoot(kRootDevices), nullptr);
    EXPECT_EQ(tree.FindNode(2), nullptr);
}

// A reference to an item that was never in a tree follows its life alone.
TEST(ItemRef, FollowsALooseItem) {
    auto loose = std::make_unique<CProductDevice>();
    DeviceHandle handle = loose.get();
    const DeviceHandle copy = handle;
    EXPECT_EQ(handle.Get(), loose.get());
    EXPECT_FALSE(handle.IsGone());
    loose.reset();
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_TRUE(copy.IsGone());
    DeviceHandle none;
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_FALSE(none.IsGone());
}

}  // namespace
