// From a Stop press on the control bar to the command write arriving at the
// drive, while the parameter list monitors the drive and the bar polls its
// status: over loopback Ethernet and over DF1 at 38400 baud. The real main
// window (offscreen) explores the simulated drive, takes control, and the
// Stop button is pressed 1,000 times at scattered moments of the monitoring
// sweep. The worst case, the median and the 99th percentile are reported
// beside one request's round trip measured on the same link.
//
//   bench_control_stop [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "BenchSupport.h"
#include "comm/CommDispatcher.h"
#include "controlbar/ControlDialogs.h"
#include "controlbar/ControlReBar.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameControl.h"
#include "frame/FrameIds.h"
#include "frame/MainFrame.h"
#include "model/ControlItem.h"
#include "model/ProductDevice.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "wire/Mapping.h"

using namespace kt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPresses = 1000;
constexpr std::uint32_t kLineBaud = 38400;
constexpr int kBoundMs = 120000;
constexpr int kWaitMs = 5000;
constexpr std::uint16_t kStopBit = 0x0001;

// Explorations and refreshes run headless; the load and exit cautions are
// answered OK; every other box takes its default answer.
class HeadlessModal : public platform::ModalService {
  public:
    int MessageBox(const platform::MessageBoxRequest& r) override {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return platform::DefaultResult(r.flags);
    }
    std::string FileDialog(const platform::FileDialogRequest&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const platform::HelpRequest&) override { return true; }
    int RunModal(platform::ModalDialog& d) override {
        if (auto* e = dynamic_cast<CExploreDlg*>(&d))
            return e->RunHeadless(kBoundMs);
        if (auto* r = dynamic_cast<CParmRefreshDlg*>(&d))
            return r->RunHeadless(kBoundMs);
        if (d.DialogId() == CLoadControlBarDlg::IDD || d.DialogId() == CControlExitDlg::IDD)
            return IDOK;
        return IDCANCEL;
    }
};

// The command writes as the drive receives them: when, and the command word.
class WireWatch {
  public:
    sim::enip::Handler Wrap(std::shared_ptr<sim::Node> node) {
        return [this, node](const wire::Request& request) {
            note(request);
            return node->Handle(request);
        };
    }
    // The arrival of the first command write after `since` whose word has
    // the stop bit as asked; false when none came within the bound.
    bool WaitFor(Clock::time_point since, bool stopBit, Clock::time_point& arrived) {
        const bool seen = platform::PumpUntil(
            [&] {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Write& w : m_writes)
                    if (w.at >= since && ((w.word & kStopBit) != 0) == stopBit) {
                        arrived = w.at;
                        return true;
                    }
                return false;
            },
            kWaitMs);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.clear();
        return seen;
    }

  private:
    struct Write {
        Clock::time_point at;
        std::uint16_t word;
    };
    void note(const wire::Request& request) {
        const auto decoded = wire::Decode(request);
        if (!decoded || decoded->op != wire::Op::NetWriteControlProductCommand ||
            decoded->args.bytes.size() < 2)
            return;
        const auto& b = decoded->args.bytes;
        const auto word = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writes.push_back({Clock::now(), word});
    }
    std::mutex m_mutex;
    std::vector<Write> m_writes;
};

// A Stop button only: command mask 0x0003, set bits 0x0001, released to 0.
void GiveStopButton(CProductDevice& product) {
    auto list = std::make_unique<CControlItemList>(1, 1);
    auto stop = std::make_unique<CControlItem>();
    stop->m_nKind = kControlButton;
    stop->m_strText = "Stop";
    stop->m_strTip = "Stop";
    stop->m_nCommandMask = 0x0003;
    stop->m_nSetBits = kStopBit;
    stop->m_nAltSetBits = kStopBit;
    list->Add(std::move(stop));
    auto feedback = std::make_unique<CControlItem>();
    feedback->m_nKind = kControlFeedback;
    list->Add(std::move(feedback));
    product.m_pControlItems = std::move(list);
}

// One request's round trip on the open link, the mean of a few.
double RoundTripSeconds() {
    bench::ReplyWaiter w;
    const std::uint8_t route[6] = {};
    const std::uint8_t serial[6] = {255, 0, 0, 0, 1, 0};
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    const int trips = 50;
    const auto t0 = Clock::now();
    for (int i = 0; i < trips; ++i) {
        w.done = false;
        if (ethernet)
            g_CommDispatcher.ReadParmFull(w.GetSafeHwnd(), 0, 1, route, route, route, 0, 30, 1);
        else
            g_CommDispatcher.ReadParmFull(w.GetSafeHwnd(), 0, 255, route, route, serial, 0, 30, 1);
        platform::PumpUntil([&] { return w.done; }, kWaitMs);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count() / trips;
}

// Explores the drive, monitors its parameters, takes control and presses
// Stop; the latencies go into the state's counters.
void PressStop(benchmark::State& state, bool ethernet, WireWatch& watch) {
    auto doc = std::make_unique<CArvntDoc>();
    auto* frame = new CMainFrame(doc.get());
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->LoadFrame();
    frame->resize(900, 600);
    frame->show();
    frame->m_bCommOpened = 1;
    AddressRecord address = ethernet ? AddressRecord(0x7F000001, 4, 0) : AddressRecord(255, 1, 0);
    CExploreDlg dlg(ethernet ? kConnEthernet : kConnSerial, &address, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = ethernet ? 0 : 255;
    dlg.m_pDocument = doc.get();
    const std::uint8_t nodeNumber = ethernet ? 0 : 1;
    CProductDevice* product = dlg.DoModal() == IDOK ? doc->GetProductDevice(nodeNumber) : nullptr;
    if (!product) {
        state.SkipWithError("the drive was not explored");
        delete frame;
        return;
    }
    const double roundTrip = RoundTripSeconds();

    // The list monitors the drive's parameters.
    frame->GetTreeView()->setCurrentItem(CDrvTreeView::ItemOf(product));
    CDrvListView* list = frame->GetListView();
    if (!list->m_bMonitor)
        list->RequestNextValue();
    platform::PumpUntil([&] { return list->GetValuesRead() >= 20; }, kWaitMs);

    GiveStopButton(*product);
    doc->m_selection.kind = kTreeProduct;
    doc->m_selection.node = nodeNumber;
    frame->OnCommand(kt::frame::ID_CONTROL_BAR);
    if (!platform::PumpUntil([&] { return frame->Control()->ReBar() != nullptr; }, kWaitMs)) {
        state.SkipWithError("no control bar");
        delete frame;
        return;
    }
    platform::PumpUntil([] { return false; }, 300);  // the first writes and polls settle

    std::vector<double> latencies;
    latencies.reserve(kPresses);
    unsigned seed = 12345;
    long missed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            // A scattered moment of the sweep: 0 to 15 ms of monitoring.
            seed = seed * 1103515245u + 12345u;
            const int gap = static_cast<int>((seed >> 16) % 16);
            platform::PumpUntil([] { return false; }, gap);
            Clock::time_point arrived;
            const auto pressed = Clock::now();
            emit frame->Control()->ReBar()->buttonDown(0);
            if (!watch.WaitFor(pressed, true, arrived)) {
                ++missed;
                continue;
            }
            latencies.push_back(std::chrono::duration<double>(arrived - pressed).count());
            const auto released = Clock::now();
            emit frame->Control()->ReBar()->buttonUp(0);
            watch.WaitFor(released, false, arrived);
        }
    }
    frame->QueryReleaseControl();
    list->StopMonitor();
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    delete frame;
    doc.reset();

    if (latencies.empty()) {
        state.SkipWithError("no Stop reached the drive");
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const double worst = latencies.back();
    state.counters["presses"] = static_cast<double>(latencies.size());
    state.counters["missed"] = static_cast<double>(missed);
    state.counters["round_trip_ms"] = roundTrip * 1e3;
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100] * 1e3;
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["worst_in_round_trips"] = worst / roundTrip;
    std::printf(
        "%s: worst %.2f ms over %zu presses (%.2f round trips of %.2f ms), median %.2f ms\n",
        ethernet ? "Ethernet" : "DF1 38400", worst * 1e3, latencies.size(), worst / roundTrip,
        roundTrip * 1e3, latencies[latencies.size() / 2] * 1e3);
}

// The standard drive behind the watch, over loopback Ethernet or over DF1 at
// 38400 baud, and the Stop presses on it.
void stopPress(benchmark::State& state, bool ethernet) {
    std::string why;
    std::shared_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (!node) {
        state.SkipWithError(why.c_str());
        return;
    }
    WireWatch watch;
    if (ethernet) {
        bench::EnipNode server;
        platform::WriteProfileInt("Settings", "Comm Type", 1);
        if (!server.Open(state, std::make_unique<sim::enip::ServerThread>(
                                    watch.Wrap(node), sim::enip::IdentityOf(*node),
                                    bench::EnipNode::Loopback())))
            return;
        PressStop(state, true, watch);
        server.Close();
    } else {
        bench::Df1Line line(kLineBaud);
        line.Server().AddStation(node->Identity().station, watch.Wrap(node));
        platform::WriteProfileString("Settings", "Baud Rate", "38400");
        platform::WriteProfileInt("Settings", "Comm Type", 0);
        if (!line.Open(state))
            return;
        PressStop(state, false, watch);
        line.Close();
    }
}

void BM_StopPressLoopbackEthernet(benchmark::State& state) {
    stopPress(state, true);
}

void BM_StopPressDf1At38400(benchmark::State& state) {
    stopPress(state, false);
}

}  // namespace

BENCHMARK(BM_StopPressLoopbackEthernet)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StopPressDf1At38400)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/kt-bench-config-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    platform::SetModalService(std::make_shared<HeadlessModal>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
