// The simulated standard drive over the Ethernet link, with its product (and
// the I/O module on port 4) as the program's model holds them.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/AppFixture.h"
#include "comm/CommDispatcher.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "sim/Node.h"
#include "support/ScriptedModal.h"
#include "vexlink/Vexlink.h"

namespace kt::test {

// Provides a drive simulated in the process, the model objects that stand for it, and a way to
// work a modal dialog from a test. DriveSim routes the dispatcher's transport to the simulated
// node, so requests made by a dialog end up in the same parameters that a test reads and writes
// through drive() and DriveParm(). RunSteps then acts from timers inside the dialog's own modal
// loop. A test that wants the serial link calls UseSerial before it creates its dialog.
constexpr std::uint8_t kNodeNumber = 7;

inline void SavePng(QWidget* w, const char* name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w->grab().save(QString(KT_TEST_OUTPUT_DIR) + "/" + name);
}

// Runs a modal dialog with its window; each step waits for its condition
// and then acts, and the bound closes the dialog when the steps stall.
struct Step {
    // Asked again at each tick until it returns true; act then runs once.
    std::function<bool()> ready;
    std::function<void()> act;
};

template <class Dialog>
int RunSteps(Dialog& dialog, std::vector<Step> steps, std::size_t* done = nullptr) {
    std::size_t next = 0;
    QTimer poll, bound;
    bound.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // At most one step is taken per tick, so the dialog can handle its events between two
        // steps.
        if (next < steps.size() && steps[next].ready()) {
            // Moved on before acting, so the step already counts as taken while act runs.
            const std::size_t i = next++;
            steps[i].act();
        }
    });
    QObject::connect(&bound, &QTimer::timeout, [&] { dialog.OnClose(); });
    // Both timers start before ExecModal, which does not return until the dialog ends; they fire
    // from its event loop.
    poll.start(1);
    bound.start(20000);
    const int result = dialog.ExecModal();
    if (done)
        *done = next;
    // Also fails when the dialog ended by itself before every step was taken, not just after the
    // 20 second bound.
    EXPECT_EQ(next, steps.size()) << "steps stalled";
    return result;
}

class DriveSim : public testing::Test {
  protected:
    DriveSim() {
        std::string error;
        node = sim::Node::LoadFile(sim::StandardDevicePath(), &error);
        EXPECT_TRUE(node) << error;
        // The factory captures this copy and not the fixture, so it shares ownership of the node.
        // Each transport it makes reaches the same node, and values survive a reconnect.
        auto n = node;
        CQuenlo::SetTransportFactory([n]() -> std::unique_ptr<wire::Transport> {
            auto t = std::make_unique<sim::InProcessTransport>();
            t->AddNode(n);
            return t;
        });
        // Closed before the connection kind changes, and the factory is already in place when Init
        // runs.
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 1;
        EXPECT_EQ(g_CommDispatcher.Init(nullptr, 0), 1);
        g_CommDispatcher.Connect(0, 0, node->Identity().ipv4, 0);

        nodeItem.m_nNodeNumber = kNodeNumber;
        nodeItem.SetName("Line 3 conveyor");
        nodeItem.SetNetAddress(AddressRecord(node->Identity().ipv4, 4, 0));
        product = std::make_unique<CProductDevice>();
        Place(*product, 0, drive());
        product->SetSupportsLinks(true);
        io = std::make_unique<CPeripheralDevice>();
        Place(*io, 4, *node->FindDevice(4));
    }
    ~DriveSim() override {
        // The devices go before the connection they use. The factories are cleared once it is
        // closed, and posts still pending are drained for up to two seconds so that they do not
        // reach the next test.
        product.reset();
        io.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        CQuenlo::SetTransportFactory({});
        vexlink::SetTransportFactory({});
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    }

    // The same drive point to point on the serial link instead.
    void UseSerial() {
        g_CommDispatcher.Close();
        auto n = node;
        // The port name and speed given to Init are ignored, so no real serial port is opened.
        vexlink::SetTransportFactory(
            [n](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                auto t = std::make_unique<sim::InProcessTransport>();
                t->AddNode(n);
                return t;
            });
        g_CommDispatcher.m_nConnectionKind = 0;
        ASSERT_EQ(g_CommDispatcher.Init("COM1:", 19200), 1);
        const std::uint8_t station = node->Identity().station;
        nodeItem.m_Address.m_nStation = station;
        nodeItem.SetRoutePort(station);
        nodeItem.SetNetAddress(AddressRecord(kNodeNumber, 1, 0));
        nodeItem.m_nConnectionKind = kConnSerial;
    }

    void Place(CDevice& d, std::uint8_t port, const sim::Device& simDevice) {
        // A plain pointer; nodeItem is declared before the devices and so outlives them.
        d.m_pNode = &nodeItem;
        d.m_nNodeNumber = kNodeNumber;
        d.m_nLinkKind = kLinkWplLocal;
        d.m_strDeviceName = simDevice.familyText;
        d.SetPort(port);
        d.SetRoute(AddressRecord(port, 1, 0));
        // The 64 option bits are split into a low and a high word: bit 33 arrives as bit 1 of the
        // second argument.
        d.SetOptions(static_cast<std::uint32_t>(simDevice.options),
                     static_cast<std::uint32_t>(simDevice.options >> 32));
        d.m_Parms.CreateRecords(static_cast<int>(simDevice.parameters.size()),
                                port == 0 ? kRecordProduct : kRecordPeripheral);
    }

    sim::Device& drive() { return *node->FindDevice(0); }
    // Parameter numbers start at 1, so number 71 is element 70; 0 is not a valid argument.
    sim::Parameter& DriveParm(std::uint16_t number) { return drive().parameters[number - 1]; }

    FreshFolders folders;
    ScopedModal modal;
    std::shared_ptr<sim::Node> node;
    CNodeItem nodeItem;
    std::unique_ptr<CProductDevice> product;
    std::unique_ptr<CPeripheralDevice> io;
};

}  // namespace kt::test
