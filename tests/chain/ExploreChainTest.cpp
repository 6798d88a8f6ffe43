// The exploration chain without a window or a document: a host over a plain
// model tree runs it against a simulated node on the serial link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/CommDispatcher.h"
#include "discovery/ExploreChain.h"
#include "model/DeviceTree.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "support/RecordingTransport.h"
#include "support/ScriptedModal.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using namespace kt;

namespace {

// What a document and its window would give the chain, written down.
class TreeHost : public CExploreChain {
  public:
    using CExploreChain::CExploreChain;

    CDeviceTree* tree = nullptr;
    CNodeAddress networkRoute;
    AddressRecord remoteNode;
    std::vector<std::uint32_t> commErrors;
    std::vector<int> relabels;
    int refreshes = 0;

  protected:
    CDeviceTree* ModelTree() const override { return tree; }
    CRootItem* DevicesRoot() const override { return tree ? tree->GetRoot(kRootDevices) : nullptr; }
    const CNodeAddress& NetworkRoute() const override { return networkRoute; }
    AddressRecord GatewayAddress() const override { return {}; }
    AddressRecord RemoteNodeAddress() const override { return remoteNode; }
    void SetRemoteNodeAddress(const AddressRecord& address) override { remoteNode = address; }
    bool RelabelItem(std::uint8_t, std::uint8_t, int mode, const std::string&) override {
        relabels.push_back(mode);
        return true;
    }
    void ShowCommError(const wire::ErrorBlock&, std::uint32_t messageId, std::uint32_t,
                       std::uint8_t, std::uint8_t) override {
        commErrors.push_back(messageId);
    }
    int RunValueRefresh() override {
        ++refreshes;
        return IDOK;
    }
};

class ExploreChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        std::shared_ptr<sim::Node> node(sim::Node::LoadFile(sim::StandardDevicePath(), &error));
        ASSERT_TRUE(node) << error;
        auto l = log;
        vexlink::SetTransportFactory(
            [node, l](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return std::make_unique<test::RecordingTransport>(
                    l, std::vector<std::shared_ptr<sim::Node>>{node});
            });
        g_CommDispatcher.m_nConnectionKind = 0;
        ASSERT_EQ(g_CommDispatcher.Init("COM1:", 19200), 1);
    }
    void TearDown() override {
        g_CommDispatcher.Close();
        vexlink::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }

    // One exploration of the node on the local port.
    int Explore(TreeHost& chain) {
        chain.m_nMode = kExploreConnect;
        chain.m_nNodeNumber = 255;
        return chain.RunHeadless(20000);
    }

    const AddressRecord local{255, 1, 0};
    CDeviceTree tree;
    std::shared_ptr<test::WireLog> log = std::make_shared<test::WireLog>();
    test::ScopedModal modal;
};

TEST_F(ExploreChainTest, BuildsTheNodeInTheModelTree) {
    tree.CreateRoots();
    TreeHost chain(kConnSerial, &local, 0);
    chain.tree = &tree;
    EXPECT_EQ(Explore(chain), IDOK);
    EXPECT_TRUE(chain.commErrors.empty());
    EXPECT_TRUE(modal->Messages().empty());
    CNodeItem* node = tree.FindNode(chain.m_nNodeNumber);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->m_bExplored, 1u);
    EXPECT_EQ(tree.GetRoot(kRootDevices)->GetChildCount(), 1u);
    CProductDevice* product = tree.FindProduct(node->m_nNodeNumber);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->m_pNode, node);
    EXPECT_GT(product->GetParmCount(), 0);
    // Hidden parameters are shown: the values are not read beforehand.
    EXPECT_EQ(chain.refreshes, 0);

    // Exploring the node again replaces it: still one node, built anew.
    TreeHost again(kConnSerial, &local, 0);
    again.tree = &tree;
    EXPECT_EQ(Explore(again), IDOK);
    EXPECT_EQ(tree.GetRoot(kRootDevices)->GetChildCount(), 1u);
    CNodeItem* rebuilt = tree.FindNode(again.m_nNodeNumber);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->m_bExplored, 1u);
    EXPECT_TRUE(tree.FindProduct(rebuilt->m_nNodeNumber));
}

TEST_F(ExploreChainTest, WithoutADocumentTreeTheChainEndsAtOnce) {
    TreeHost chain(kConnSerial, &local, 0);
    EXPECT_EQ(Explore(chain), IDCANCEL);
    EXPECT_EQ(log->Count(), 0u);
}

}  // namespace
