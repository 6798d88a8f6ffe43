// A main window over a fresh profile, with serial and Ethernet links that the
// test controls: the serial port "opens" only when the test says so (and
// records the port name and baud it was opened with), and the Ethernet
// library answers from simulated nodes inside the process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppFixture.h"
#include "comm/CommDispatcher.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

namespace kt::test {

struct LinkControl {
    bool serialOpens = false;
    bool ethernetOpens = true;
    std::vector<std::pair<std::string, std::uint32_t>> serialOpened;
};

inline std::shared_ptr<LinkControl> InstallLinks() {
    auto control = std::make_shared<LinkControl>();
    vexlink::SetTransportFactory(
        [control](const std::string& name, std::uint32_t baud) -> std::unique_ptr<wire::Transport> {
            control->serialOpened.emplace_back(name, baud);
            if (!control->serialOpens)
                return nullptr;
            return std::make_unique<sim::InProcessTransport>();
        });
    CQuenlo::SetTransportFactory([control]() -> std::unique_ptr<wire::Transport> {
        if (!control->ethernetOpens)
            return nullptr;
        return std::make_unique<sim::InProcessTransport>();
    });
    return control;
}

inline void RemoveLinks() {
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    vexlink::SetTransportFactory({});
    CQuenlo::SetTransportFactory({});
}

class FrameTest : public testing::Test {
  protected:
    FrameTest() : links(InstallLinks()) { platform::WriteProfileInt("Settings", "DangerDlg", 0); }
    ~FrameTest() override {
        delete frame;
        doc.reset();
        RemoveLinks();
    }
    // Builds the main window (not shown) with its views and roots.
    CMainFrame* MakeFrame() {
        doc = std::make_unique<CArvntDoc>();
        frame = new CMainFrame(doc.get());
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(frame->LoadFrame());
        return frame;
    }
    CDrvTreeView* Tree() { return frame->GetTreeView(); }

    FreshFolders folders;
    ScopedModal modal;
    std::shared_ptr<LinkControl> links;
    std::unique_ptr<CArvntDoc> doc;
    CMainFrame* frame = nullptr;
    long liveRecords = wire::LiveRecordCount();
};

}  // namespace kt::test
