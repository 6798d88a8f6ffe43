// Exploring over the real links: the serial library on a pseudo-terminal
// with the simulated node's DF1 side at the far end, and the Ethernet
// library over loopback TCP to the simulated node's EtherNet/IP server.
#include "discovery/ExploreFixture.h"
#include "sim/df1/Df1Server.h"
#include "sim/enip/Server.h"

using namespace kt;
using namespace kt::test;

namespace {

class RealLinkTest : public ExploreTest {
  protected:
    ~RealLinkTest() override {
        dialog.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        if (df1)
            df1->Stop();
        if (enip)
            enip->Stop();
    }

    void OpenSerial(std::shared_ptr<sim::Node> node) {
        sim::df1::ServerOptions options;
        options.mode = sim::df1::Mode::PointToPoint;
        df1 = std::make_unique<sim::df1::Server>(options);
        df1->AddStation(node->Identity().station, node);
        std::string why;
        ASSERT_TRUE(df1->Start(&why)) << why;
        platform::WriteProfileString("Serial Ports", "COM6", df1->SlavePath());
        vexlink::SetCRCMode(0);
        vexlink::SetTimeout(3000);
        g_CommDispatcher.m_nConnectionKind = 0;
        ASSERT_EQ(g_CommDispatcher.Init("COM6:", 38400), 1) << vexlink::LastOpenError();
        frame->m_bCommOpened = 1;
    }

    void OpenEthernet(std::shared_ptr<sim::Node> node) {
        sim::enip::ServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        enip = sim::enip::ServerThread::ForNode(node, options);
        std::string why;
        ASSERT_TRUE(enip->Start(&why)) << why;
        platform::WriteProfileInt("Settings", "EnetPort", enip->Get().Port());
        platform::WriteProfileInt("Settings", "EnetTimeoutMsec", 3000);
        g_CommDispatcher.m_nConnectionKind = 1;
        ASSERT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
        frame->m_bCommOpened = 1;
    }

    std::unique_ptr<sim::df1::Server> df1;
    std::unique_ptr<sim::enip::ServerThread> enip;
};

}  // namespace

TEST_F(RealLinkTest, PointToPointOverAPtyBuildsTheStandardNode) {
    MakeFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    OpenSerial(node);
    doc->OnConnect();
    CNodeItem* item = Tree()->FindNodeItem(1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_bExplored, 1u);
    EXPECT_EQ(item->m_nLinkKind, kLinkWplLocal);
    CProductDevice* product = doc->GetProductDevice(1);
    ASSERT_TRUE(product);
    EXPECT_EQ(Label(product), "0  - KT 700 Drive 480V 14.0A");
    EXPECT_EQ(product->GetParmCount(), 271);
    EXPECT_EQ(Children(product).size(), 8u);
    for (std::uint8_t port : {1, 4, 5})
        EXPECT_TRUE(doc->GetPeripheralDevice(1, port)) << "port " << int(port);
    EXPECT_EQ(doc->GetPeripheralDevice(1, 5)->m_bIsCommAdapter, 1);
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_TRUE(modal->commErrors.empty());
}

TEST_F(RealLinkTest, OlderBusDriveOverAPtyShowsTheConverter) {
    MakeFrame();
    auto node = LoadNode(sim::TamlinkDevicePath());
    OpenSerial(node);
    doc->OnConnect();
    ASSERT_TRUE(Tree()->FindNodeItem(2));
    EXPECT_EQ(Tree()->FindNodeItem(2)->m_bExplored, 1u);
    CPeripheralDevice* converter = doc->GetPeripheralDevice(2, 100);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->GetParmCount(), 7);
    // The converter's firmware comes from its own parameter 6.
    EXPECT_EQ(converter->m_nFirmwareNumber, df1->ConverterValue(6).value_or(0));
    EXPECT_TRUE(modal->commErrors.empty());
}

TEST_F(RealLinkTest, StartUpAddressOverLoopbackBuildsTheStandardNode) {
    MakeFrame();
    auto node = LoadNode(sim::StandardDevicePath());
    OpenEthernet(node);
    frame->ConnectEthernetAddress(0x7F000001);
    CNodeItem* item = Tree()->FindNodeItem(0);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_bExplored, 1u);
    EXPECT_EQ(item->m_nLinkKind, kLinkWplRemote);
    CProductDevice* product = doc->GetProductDevice(0);
    ASSERT_TRUE(product);
    EXPECT_EQ(product->GetDeviceName(), "KT 700 Drive");
    EXPECT_EQ(Children(product).size(), 8u);
    for (std::uint8_t port : {1, 4, 5})
        EXPECT_TRUE(doc->GetPeripheralDevice(0, port)) << "port " << int(port);
    EXPECT_EQ(g_nIfClass, 139u);
    EXPECT_TRUE(modal->Messages().empty());
    EXPECT_TRUE(modal->commErrors.empty());
}
