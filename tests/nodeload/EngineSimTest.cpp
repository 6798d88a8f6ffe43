// The node-load engine with the program's side against the simulated drive:
// Upload All and Download All put back every value of the product and the
// peripherals; a failing device shows in the summary while the others land;
// a device of another family refuses the whole download; a running drive is
// written only after the question.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "nodeload/EngineFixture.h"
#include "sim/InProcessTransport.h"

using namespace kt;
using namespace kt::transfer;

namespace {

class EngineSim : public test::EngineFixture<> {
  protected:
    EngineSim() {
        auto n = node;
        CQuenlo::SetTransportFactory([n]() -> std::unique_ptr<wire::Transport> {
            auto t = std::make_unique<sim::InProcessTransport>();
            t->AddNode(n);
            return t;
        });
        Open(true);
    }
};

// Five values across the product and two peripherals.
const struct {
    std::uint8_t port;
    std::uint16_t number;
    std::uint32_t changed;
} kChanges[] = {{0, 71, 250}, {0, 24, 99}, {0, 56, 321}, {4, 9, 15000}, {5, 8, 240}};

TEST_F(EngineSim, UploadAllThenDownloadAllPutsEveryValueBack) {
    ASSERT_TRUE(Run(true));
    EXPECT_EQ(summary.errors, 0) << summary.lines.back();
    EXPECT_EQ(summary.devices, 4);
    EXPECT_TRUE(QDir(QString::fromStdString(engine.NodeFolder())).exists("port0.csf"));
    EXPECT_TRUE(QDir(QString::fromStdString(engine.NodeFolder())).exists("port4.ktn"));
    std::vector<std::uint32_t> before;
    for (const auto& c : kChanges) {
        before.push_back(P(c.port, c.number).value);
        P(c.port, c.number).value = c.changed;
    }
    ASSERT_TRUE(Run(false));
    EXPECT_EQ(summary.lines.back(), "No errors occurred.") << summary.lines.front();
    for (std::size_t i = 0; i < std::size(kChanges); ++i)
        EXPECT_EQ(P(kChanges[i].port, kChanges[i].number).value, before[i])
            << int(kChanges[i].port) << "/" << kChanges[i].number;
    EXPECT_EQ(chain->PendingRecords(), 0u);
}

TEST_F(EngineSim, AFailingDeviceShowsInTheSummaryAndTheOthersLand) {
    ASSERT_TRUE(Run(true));
    const std::uint32_t accel = P(0, 71).value;
    P(0, 71).value = 250;
    P(4, 9).value = 15000;
    // The module now refuses every write.
    for (sim::Parameter& p : node->FindDevice(4)->parameters)
        p.flags &= ~0x100u;
    ASSERT_TRUE(Run(false));
    EXPECT_GT(summary.errors, 0);
    EXPECT_EQ(P(0, 71).value, accel);
    EXPECT_EQ(P(4, 9).value, 15000u);
    bool named = false;
    for (const auto& l : summary.lines)
        named = named || l.rfind("Port 4: parameter", 0) == 0;
    EXPECT_TRUE(named);
    EXPECT_NE(summary.lines.back(), "No errors occurred.");
}

TEST_F(EngineSim, ANodeOfAnotherFamilyIsRefused) {
    ASSERT_TRUE(Run(true));
    P(0, 71).value = 250;
    node->FindDevice(4)->family = static_cast<std::uint8_t>(node->FindDevice(4)->family + 1);
    ASSERT_TRUE(Run(false));
    EXPECT_TRUE(summary.refused);
    EXPECT_EQ(P(0, 71).value, 250u) << "nothing was written";
}

TEST_F(EngineSim, ARunningDriveIsWrittenOnlyAfterTheQuestion) {
    ASSERT_TRUE(Run(true));
    node->FindDevice(0)->state.running = true;
    int asked = 0;
    chain->m_askRunning = [&] {
        ++asked;
        return false;
    };
    P(0, 71).value = 250;
    chain->OnDownload();
    ASSERT_TRUE(platform::PumpUntil([&] { return asked == 1 && !chain->IsRunning(); }, 5000));
    EXPECT_EQ(runs, 1) << "no download ran";
    EXPECT_EQ(P(0, 71).value, 250u);
}

}  // namespace
