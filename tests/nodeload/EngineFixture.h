// A node-load engine and its chain for node 3 of the standard simulated
// drive, its node folder in a folder of the test's own. The test installs the
// links' transports, then opens the dispatcher and starts the chain with Open.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "comm/CommDispatcher.h"
#include "model/ModelTypes.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "sim/Node.h"
#include "transfer/NodeLoadChain.h"
#include "transfer/NodeLoadEngine.h"
#include "vexlink/Vexlink.h"

namespace kt::test {

template <class TestBase = testing::Test>
class EngineFixture : public TestBase {
  public:
    EngineFixture() : engine(dir.path().toStdString()) {
        std::string error;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        EXPECT_TRUE(node) << error;
    }
    ~EngineFixture() override {
        chain.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }

    // Opens the dispatcher over Ethernet or the serial link and starts the
    // chain for the node.
    void Open(bool ethernet) {
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = ethernet ? 1 : 0;
        EXPECT_EQ(g_CommDispatcher.Init(ethernet ? nullptr : "COM1:", ethernet ? 0 : 19200), 1);
        if (ethernet)
            g_CommDispatcher.Connect(0, 0, node->Identity().ipv4, 0);
        item.m_nNodeNumber = 3;
        item.m_nLinkKind = kLinkWplLocal;
        item.m_nConnectionKind = ethernet ? kConnEthernet : kConnSerial;
        item.SetNetAddress(AddressRecord(node->Identity().ipv4, 4, 0));
        engine.m_done = [this](const transfer::CNodeLoadEngine::Summary& s) {
            summary = s;
            ++runs;
        };
        chain = std::make_unique<transfer::CNodeLoadChain>(&item, "Press line 2", true, engine);
        chain->Start();
    }
    // One Upload All (or Download All), to its summary; false when it did not
    // end within runMs.
    bool Run(bool upload) {
        const int want = runs + 1;
        upload ? chain->OnUpload() : chain->OnDownload();
        return platform::PumpUntil([&] { return runs >= want && !chain->IsRunning(); }, runMs);
    }
    sim::Parameter& P(std::uint8_t port, std::uint16_t n) {
        return node->FindDevice(port)->parameters[n - 1];
    }

    QTemporaryDir dir;
    std::shared_ptr<sim::Node> node;
    CNodeItem item;
    transfer::CNodeLoadEngine engine;
    std::unique_ptr<transfer::CNodeLoadChain> chain;
    transfer::CNodeLoadEngine::Summary summary;
    int runs = 0;
    int runMs = 60000;
};

}  // namespace kt::test
