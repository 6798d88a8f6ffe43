// Monitoring throughput: the real main window and parameter list, offscreen,
// monitoring 40 visible rows of the simulated drive over loopback Ethernet,
// in values per second; beside it, in the same window and in blocks that
// take turns with the monitoring, the raw one-at-a-time rate of the same read
// through the dispatcher and the Ethernet library.
//
//   bench_list_monitor [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <memory>

#include "BenchSupport.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "sim/enip/Server.h"

using namespace kt;

namespace {

constexpr int kVisibleRows = 40;
constexpr int kValuesPerIteration = 1000;

// Nothing may wait for a user: every box takes its default answer.
class QuietModal : public platform::ModalService {
  public:
    int MessageBox(const platform::MessageBoxRequest& r) override {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return platform::DefaultResult(r.flags);
    }
    std::string FileDialog(const platform::FileDialogRequest&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const platform::HelpRequest&) override { return false; }
    // The node's one-off verification before the list fills is not what is
    // measured: it ends normally.
    int RunModal(platform::ModalDialog& d) override {
        return d.DialogId() == CExploreDlg::IDD ? IDOK : IDCANCEL;
    }
};

double g_monitorRate = 0;
double g_rawRate = 0;

std::unique_ptr<sim::enip::ServerThread> startNode() {
    std::string why;
    std::shared_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (!node) {
        std::fprintf(stderr, "no node: %s\n", why.c_str());
        return nullptr;
    }
    sim::enip::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    auto t = sim::enip::ServerThread::ForNode(node, o);
    if (!t->Start(&why)) {
        std::fprintf(stderr, "node did not start: %s\n", why.c_str());
        return nullptr;
    }
    platform::WriteProfileInt("Settings", "EnetPort", t->Get().Port());
    platform::WriteProfileInt("Settings", "Comm Type", 1);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    return t;
}

void BM_MonitorVisibleRows(benchmark::State& state) {
    auto server = startNode();
    if (!server) {
        state.SkipWithError("no node");
        return;
    }
    std::shared_ptr<sim::Node> simNode = server->GetNode();
    auto doc = std::make_unique<CArvntDoc>();
    auto* frame = new CMainFrame(doc.get());
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    if (!frame->LoadFrame()) {
        state.SkipWithError("no frame");
        delete frame;
        return;
    }
    frame->InitCommunication();
    frame->resize(900, 400);
    frame->show();
    QApplication::processEvents();

    auto* node = new CNodeItem;
    node->m_nNodeNumber = 1;
    node->m_bExplored = 1;
    node->m_nConnectionKind = kConnEthernet;
    node->SetNetAddress(AddressRecord(server->Get().Address(), 4, 0));
    frame->GetTreeView()->InsertTreeItem(doc->m_pDevicesRoot, node, 0);
    auto* product = new CProductDevice;
    product->m_nNodeNumber = 1;
    product->SetPort(0);
    product->m_pNode = node;
    product->m_nFamily = simNode->FindDevice(0)->family;
    const int parms = static_cast<int>(simNode->FindDevice(0)->parameters.size());
    product->GetParmArray().CreateRecords(parms, kRecordProduct);
    product->InitDisplayOrder(static_cast<std::uint16_t>(parms));
    frame->GetTreeView()->InsertTreeItem(nullptr, product, 0);

    CDrvListView* list = frame->GetListView();
    list->m_bMonitor = 0;
    frame->GetTreeView()->setCurrentItem(CDrvTreeView::ItemOf(product));
    // The sweep reads the fully visible rows and the one below them.
    for (int i = 0; i < 200 && list->GetCountPerPage() + 1 != kVisibleRows; ++i) {
        const int step = list->GetCountPerPage() + 1 < kVisibleRows ? 4 : -1;
        frame->resize(900, frame->height() + step);
        QApplication::processEvents();
    }
    auto values = [list] { return static_cast<long>(list->GetValuesRead()); };
    list->RequestNextValue();
    platform::PumpUntil([&] { return values() >= 200; }, 10000);  // caches warm

    // The raw reads: one at a time, same node, same records, same window.
    bench::ReplyWaiter w;
    const std::uint8_t route[6] = {};
    std::uint16_t number = 1;
    auto rawBlock = [&] {
        for (int i = 0; i < kValuesPerIteration; ++i) {
            w.done = false;
            g_CommDispatcher.ReadParmFull(w.GetSafeHwnd(), number, 1, route, route, route, 0, 30,
                                          number);
            number = static_cast<std::uint16_t>(number % kVisibleRows + 1);
            while (!w.done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    using Clock = std::chrono::steady_clock;
    double monitorSeconds = 0, rawSeconds = 0;
    long monitorValues = 0, rawValues = 0;
    for (auto _ : state) {
        // A block of monitoring ...
        const long target = values() + kValuesPerIteration;
        auto t0 = Clock::now();
        const long from = values();
        while (values() < target)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        monitorSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        monitorValues += values() - from;
        // ... then a block of raw reads, with the monitoring paused.
        list->StopMonitor();
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        t0 = Clock::now();
        rawBlock();
        rawSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
        rawValues += kValuesPerIteration;
        list->ResumeMonitor();
    }
    if (monitorSeconds > 0 && rawSeconds > 0) {
        g_monitorRate = static_cast<double>(monitorValues) / monitorSeconds;
        g_rawRate = static_cast<double>(rawValues) / rawSeconds;
    }
    state.counters["rows_per_sweep"] = list->GetCountPerPage() + 1;
    state.counters["values_per_s"] = g_monitorRate;
    state.counters["raw_per_s"] = g_rawRate;
    list->StopMonitor();
    platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
    delete frame;
    doc.reset();
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    server->Stop();
}

}  // namespace

BENCHMARK(BM_MonitorVisibleRows)->Iterations(20)->UseRealTime();

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/kt-bench-config-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::SetModalService(std::make_shared<QuietModal>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_monitorRate > 0 && g_rawRate > 0)
        std::printf("monitoring %.0f values/s, raw full reads %.0f/s, ratio %.2f\n", g_monitorRate,
                    g_rawRate, g_monitorRate / g_rawRate);
    benchmark::Shutdown();
    return 0;
}
