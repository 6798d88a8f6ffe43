// Exploring the standard simulated node into the device tree, the whole chain
// of the exploration dialog run with the event loop alone:
//  - over loopback Ethernet to the node's EtherNet/IP server: wall time per
//    exploration and the number of requests it sends;
//  - over DF1 on a pseudo-terminal whose far end paces every byte at the
//    byte time of 38400 baud: the wall time against the byte-time floor of
//    the bytes the same requests put on the line (10 bits per byte).
//
//   bench_explore [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "comm/CommDispatcher.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "quenlo/Quenlo.h"
#include "sim/Node.h"
#include "sim/df1/Df1Server.h"
#include "sim/enip/Server.h"
#include "vexlink/Vexlink.h"

using namespace kt;

namespace {

constexpr std::uint32_t kLineBaud = 38400;
constexpr int kChainBoundMs = 120000;

// Runs the exploration (and a refresh dialog it opens) without a modal loop;
// every message box takes its default answer.
class HeadlessModal : public platform::ModalService {
  public:
    int MessageBox(const platform::MessageBoxRequest& r) override {
        ++messages;
        return platform::DefaultResult(r.flags);
    }
    std::string FileDialog(const platform::FileDialogRequest&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const platform::HelpRequest&) override { return true; }
    int RunModal(platform::ModalDialog& d) override {
        if (auto* e = dynamic_cast<CExploreDlg*>(&d))
            return e->RunHeadless(kChainBoundMs);
        if (auto* r = dynamic_cast<CParmRefreshDlg*>(&d))
            return r->RunHeadless(kChainBoundMs);
        ++otherDialogs;
        return IDCANCEL;
    }
    int messages = 0;
    int otherDialogs = 0;
};

std::shared_ptr<HeadlessModal> g_modal;

std::shared_ptr<sim::Node> standardNode() {
    std::string why;
    std::unique_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (!node) {
        std::fprintf(stderr, "the standard node did not load: %s\n", why.c_str());
        std::exit(1);
    }
    return std::shared_ptr<sim::Node>(std::move(node));
}

// A main window with its tree, as the program has it.
struct Window {
    Window() : doc(std::make_unique<CArvntDoc>()), frame(new CMainFrame(doc.get())) {
        frame->setAttribute(Qt::WA_DeleteOnClose, false);
        frame->LoadFrame();
    }
    ~Window() {
        delete frame;
        doc.reset();
    }
    // One exploration; true when the node came out complete.
    bool Explore(std::uint8_t connectionKind, const AddressRecord& address, std::uint8_t node) {
        CExploreDlg dlg(connectionKind, &address, 0);
        dlg.m_nMode = kExploreConnect;
        dlg.m_nNodeNumber = node;
        dlg.m_pDocument = doc.get();
        const int result = dlg.DoModal();
        const std::uint8_t built = connectionKind == kConnSerial ? 1 : node;
        CNodeItem* item = frame->GetTreeView()->FindNodeItem(built);
        return result == IDOK && item && item->m_bExplored == 1;
    }
    std::unique_ptr<CArvntDoc> doc;
    CMainFrame* frame;
};

void BM_ExploreLoopbackEthernet(benchmark::State& state) {
    auto node = standardNode();
    sim::enip::ServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    auto server = sim::enip::ServerThread::ForNode(node, options);
    std::string why;
    if (!server->Start(&why)) {
        state.SkipWithError(("the node's server did not start: " + why).c_str());
        return;
    }
    platform::WriteProfileInt("Settings", "EnetPort", server->Get().Port());
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    Window window;
    long requests = 0;
    long explorations = 0;
    for (auto _ : state) {
        const long before = server->Get().RequestsServed();
        if (!window.Explore(kConnEthernet, AddressRecord(0x7F000001, 4, 0), 0)) {
            state.SkipWithError("the exploration did not complete");
            break;
        }
        requests += server->Get().RequestsServed() - before;
        ++explorations;
    }
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    server->Stop();
    if (explorations > 0)
        state.counters["requests"] = static_cast<double>(requests) / explorations;
}
BENCHMARK(BM_ExploreLoopbackEthernet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExploreDf1At38400(benchmark::State& state) {
    auto node = standardNode();
    sim::df1::ServerOptions options;
    options.mode = sim::df1::Mode::PointToPoint;
    options.emulateLine = true;
    options.baud = kLineBaud;
    sim::df1::Server server(options);
    server.AddStation(node->Identity().station, node);
    std::string why;
    if (!server.Start(&why)) {
        state.SkipWithError(("the line did not start: " + why).c_str());
        return;
    }
    platform::WriteProfileString("Serial Ports", "COM7", server.SlavePath());
    vexlink::SetCRCMode(0);
    g_CommDispatcher.m_nConnectionKind = 0;
    if (g_CommDispatcher.Init("COM7:", kLineBaud) != 1) {
        state.SkipWithError(("the serial port did not open: " + vexlink::LastOpenError()).c_str());
        return;
    }
    Window window;
    double wall = 0;
    double floor = 0;
    long requests = 0;
    long explorations = 0;
    for (auto _ : state) {
        const sim::df1::ServerStats before = server.Stats();
        const auto start = std::chrono::steady_clock::now();
        const bool built = window.Explore(kConnSerial, AddressRecord(255, 1, 0), 255);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!built) {
            state.SkipWithError("the exploration did not complete");
            break;
        }
        const sim::df1::ServerStats after = server.Stats();
        const long bytes = (after.bytesIn - before.bytesIn) + (after.bytesOut - before.bytesOut);
        floor += bytes * 10.0 / kLineBaud;
        requests += after.commands - before.commands;
        ++explorations;
    }
    g_CommDispatcher.Close();
    server.Stop();
    if (explorations > 0 && floor > 0) {
        state.counters["requests"] = static_cast<double>(requests) / explorations;
        state.counters["floor_s"] = floor / explorations;
        state.counters["ratio"] = wall / floor;
    }
}
BENCHMARK(BM_ExploreDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // A profile of its own, and no screen.
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    platform::WriteProfileInt("Settings", "Hidden", 0);
    g_modal = std::make_shared<HeadlessModal>();
    platform::SetModalService(g_modal);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::SetModalService(nullptr);
    if (g_modal->messages || g_modal->otherDialogs)
        std::fprintf(stderr, "note: %d message boxes and %d other dialogs came up\n",
                     g_modal->messages, g_modal->otherDialogs);
    return 0;
}
