// The address value a device or a node gives carries what the loose
// arguments of a request carried: the node's station, route and
// communication address, the device's route and link kind.
#include <gtest/gtest.h>

#include "comm/CommDispatcher.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"

namespace {

struct ScopedConnectionKind {
    explicit ScopedConnectionKind(std::uint8_t kind) : saved(g_CommDispatcher.m_nConnectionKind) {
        g_CommDispatcher.m_nConnectionKind = kind;
    }
    ~ScopedConnectionKind() { g_CommDispatcher.m_nConnectionKind = saved; }
    std::uint8_t saved;
};

void makeNode(CNodeItem& node, std::uint8_t linkKind) {
    node.m_nNodeNumber = 4;
    node.m_Address.m_nStation = 7;
    node.SetNodeRoute(AddressRecord(2, 1, 0));
    node.SetNetAddress(AddressRecord(0x7F000001, 4, 0));
    node.SetLocalAddress(AddressRecord(4, 0, 0));
    node.m_nLinkKind = linkKind;
}

AddressRecord bytes(const std::uint8_t* p) {
    return AddressRecord::FromBytes(p);
}

}  // namespace

TEST(DeviceAddress, CarriesTheFieldsOfTheLooseArguments) {
    enum Sort { kProduct, kPeripheral, kLocalConverter, kNode };
    struct Case {
        const char* name;
        Sort sort;
        std::uint8_t linkKind;
        std::uint8_t connection;  // 0 serial, 1 Ethernet
        bool local;               // reached by the node's local address
    };
    const Case cases[] = {
        {"product, local link, serial", kProduct, kLinkWplLocal, 0, true},
        {"product, local link, Ethernet", kProduct, kLinkWplLocal, 1, false},
        {"product, remote link, serial", kProduct, kLinkWplRemote, 0, false},
        {"product, direct link", kProduct, kLinkTamlinkDirect, 0, false},
        {"peripheral, local link, serial", kPeripheral, kLinkWplLocal, 0, true},
        {"peripheral, remote link, Ethernet", kPeripheral, kLinkWplRemote, 1, false},
        {"peripheral, adapter link", kPeripheral, kLinkTamlinkAdapter, 0, false},
        {"local converter", kLocalConverter, kLinkTamlinkAdapter, 0, false},
        {"node, local link, serial", kNode, kLinkWplLocal, 0, true},
        {"node, local link, Ethernet", kNode, kLinkWplLocal, 1, false},
        {"node, remote link, serial", kNode, kLinkWplRemote, 0, false},
    };
    const AddressRecord productRoute(0, 1, 0);
    const AddressRecord peripheralRoute(3, 1, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedConnectionKind connection(c.connection);
        CNodeItem node;
        makeNode(node, c.linkKind);
        CProductDevice product;
        CPeripheralDevice peripheral;
        CDevice* device = nullptr;
        if (c.sort == kProduct) {
            device = &product;
            product.SetRoute(productRoute);
        } else if (c.sort != kNode) {
            device = &peripheral;
            peripheral.SetRoute(peripheralRoute);
            peripheral.m_nConfig = c.sort == kLocalConverter ? 0 : 2;
            peripheral.m_nFamily = c.sort == kLocalConverter ? 0 : 0x10;
            EXPECT_EQ(peripheral.IsLocalAdapter(), c.sort == kLocalConverter);
        }
        const AddressRecord& comm = c.local ? node.m_LocalAddress : node.m_NetAddress;
        if (!device) {
            const kt::comm::DeviceAddress to = node.Address();
            EXPECT_EQ(to.station, 7);
            EXPECT_EQ(bytes(to.deviceRoute), productRoute);
            EXPECT_EQ(to.nodeRoute, node.m_Address.m_Route.data());
            EXPECT_EQ(to.commAddress, node.GetCommAddress());
            EXPECT_EQ(bytes(to.commAddress), comm);
            EXPECT_EQ(to.linkKind, c.linkKind);
            continue;
        }
        device->m_pNode = &node;
        device->m_nLinkKind = c.linkKind;
        // Through the base class too: a device is a node item.
        const CNodeItem& item = *device;
        const kt::comm::DeviceAddress to = item.Address();
        EXPECT_EQ(to.station, device->GetStation());
        EXPECT_EQ(to.deviceRoute, device->GetRoute());
        EXPECT_EQ(to.nodeRoute, device->GetNodeRoute());
        EXPECT_EQ(to.commAddress, device->GetCommAddress());
        EXPECT_EQ(to.linkKind, device->m_nLinkKind);
        // And the values the node holds.
        EXPECT_EQ(to.station, 7);
        EXPECT_EQ(bytes(to.deviceRoute), c.sort == kProduct ? productRoute : peripheralRoute);
        EXPECT_EQ(bytes(to.nodeRoute), AddressRecord(2, 1, 0));
        EXPECT_EQ(bytes(to.commAddress), comm);
        EXPECT_EQ(to.WithLinkKind(9).linkKind, 9);
        EXPECT_EQ(to.WithLinkKind(9).commAddress, to.commAddress);
    }
}

TEST(DeviceAddress, DeviceWithoutNodeGivesNoAddresses) {
    // As the loose getters: no station, no node route, no communication
    // address; the device's own route and link kind stay.
    CProductDevice product;
    product.SetRoute(AddressRecord(0, 1, 0));
    product.m_nLinkKind = kLinkWplRemote;
    const kt::comm::DeviceAddress to = product.Address();
    EXPECT_EQ(to.station, 0);
    EXPECT_EQ(to.nodeRoute, nullptr);
    EXPECT_EQ(to.commAddress, nullptr);
    EXPECT_EQ(to.deviceRoute, product.GetRoute());
    EXPECT_EQ(to.linkKind, kLinkWplRemote);
}
