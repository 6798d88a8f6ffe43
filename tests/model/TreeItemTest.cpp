// Tree items: construction state, the address a request carries, node names
// and the older-bus test.
#include <gtest/gtest.h>

#include "comm/CommDispatcher.h"
#include "model/TreeItem.h"

namespace {

struct UseLibrary {
    explicit UseLibrary(std::uint8_t kind) { g_CommDispatcher.m_nConnectionKind = kind; }
    ~UseLibrary() { g_CommDispatcher.m_nConnectionKind = 0; }
};

}  // namespace

TEST(TreeItem, Construction) {
    const CRootItem root;
    EXPECT_EQ(root.GetKind(), kTreeRoot);
    EXPECT_EQ(root.GetSubIndex(), 0);
    EXPECT_EQ(root.GetParent(), nullptr);
    EXPECT_EQ(root.GetTreeHandle(), nullptr);
    const CNodeItem node;
    EXPECT_EQ(node.GetKind(), kTreeNode);
    EXPECT_EQ(node.m_nNodeNumber, 0);
    EXPECT_EQ(node.m_bExplored, 0u);
    EXPECT_EQ(node.m_bShowHidden, 0u);
    EXPECT_EQ(node.m_nLinkKind, 0);
    EXPECT_EQ(node.m_nConnectionKind, 0);
    EXPECT_EQ(node.m_Address.m_nStation, 0);
    EXPECT_EQ(node.m_Address.m_Route, AddressRecord());
    EXPECT_EQ(node.m_NetAddress, AddressRecord());
}

TEST(TreeItem, CommAddressByLinkKindAndLibrary) {
    CNodeItem node;
    node.SetNetAddress(AddressRecord(0x0A000102, 4, 0));
    node.SetLocalAddress(AddressRecord(5, 0, 0));
    struct Case {
        std::uint8_t linkKind;
        std::uint8_t connection;  // 0 serial, 1 Ethernet
        bool local;
    };
    const Case cases[] = {{0, 0, true},  {0, 1, false}, {1, 0, false}, {1, 1, false},
                          {2, 0, false}, {6, 1, false}, {7, 0, false}};
    for (const Case& c : cases) {
        UseLibrary library(c.connection);
        node.m_nLinkKind = c.linkKind;
        const AddressRecord expected = c.local ? node.m_LocalAddress : node.m_NetAddress;
        EXPECT_EQ(AddressRecord::FromBytes(node.GetCommAddress()), expected)
            << int(c.linkKind) << " " << int(c.connection);
    }
}

TEST(TreeItem, RoutesAndAddressRecords) {
    CNodeItem node;
    node.SetNodeRoute(AddressRecord(3, 1, 1));
    node.SetRoutePort(9);
    EXPECT_EQ(node.m_Address.m_Route, AddressRecord(9, 1, 1));
    const AddressRecord ip(0x0A000102, 2, 0);  // 10.0.1.2: first octet most significant
    EXPECT_EQ(ip.bytes[0], 2);
    EXPECT_EQ(ip.bytes[3], 10);
    EXPECT_EQ(ip.Word(), 0x0A000102u);
    EXPECT_EQ(ip.Byte4(), 2);
}

TEST(TreeItem, NodeNamesAndTamlink) {
    CNodeItem node;
    EXPECT_TRUE(node.HasDefaultName());
    EXPECT_EQ(node.GetDisplayName(), "Default");
    node.SetName("Line 3 Conveyor");
    EXPECT_EQ(node.m_strName, "Line 3 Conveyor ");
    EXPECT_EQ(node.GetDisplayName(), "Line 3 Conveyor ");
    node.SetName("A name far longer than sixteen");
    EXPECT_EQ(node.m_strName.size(), 16u);
    for (int kind = 0; kind < 12; ++kind) {
        node.m_nLinkKind = static_cast<std::uint8_t>(kind);
        EXPECT_EQ(node.IsTamlink(), kind >= 2 ? 1u : 0u) << kind;
    }
}
