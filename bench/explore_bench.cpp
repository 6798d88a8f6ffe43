// Exploring the standard simulated node into the device tree, the whole chain
// of the exploration dialog run with the event loop alone:
//  - over loopback Ethernet to the node's EtherNet/IP server: wall time per
//    exploration and the number of requests it sends;
//  - over DF1 on a pseudo-terminal whose far end paces every byte at the
//    byte time of 38400 baud: the wall time against the byte-time floor of
//    the bytes the same requests put on the line (10 bits per byte);
//  - 64 nodes explored one after another into one tree, each on its own
//    loopback address: the time of each against its requests multiplied by
//    the round trip of a raw blocking client to the same node, whether it
//    stays flat from the first node to the last, and the heap each explored
//    node holds.
// The main window is shown, as the user has it.
//
//   bench_explore [--nodes=N] [--benchmark_...]
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include "BenchSupport.h"
#include "comm/CommDispatcher.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Window.h"

#include "quenlo/EnipCodec.h"
#include "quenlo/Quenlo.h"
#include "sim/Node.h"
#include "sim/df1/Df1Server.h"
#include "sim/enip/Server.h"
#include "vexlink/Vexlink.h"
#include "wire/Mapping.h"

using namespace kt;

// Live heap bytes of the process, for the memory an explored node holds.
namespace {
// Atomic because the replaced operators run on whichever thread allocates, the node servers'
// threads included. It is constant-initialised, so allocations made by static constructors already
// count correctly.
std::atomic<long long> g_heapBytes{0};
}  // namespace

// Replaces the allocator of the whole program; the default array and nothrow forms end here too.
// Memory that a library takes straight from malloc is not counted.
void* operator new(std::size_t n) {
    // malloc(0) may return null, which would pass for exhaustion, while new must give a valid
    // pointer even for zero bytes.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    // Counts the usable size rather than n, because the plain delete is not told n. Both sides ask
    // malloc for the same figure, so a block adds exactly what it later takes away.
    g_heapBytes += static_cast<long long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    // The size has to be read before free gives the block back.
    if (p)
        g_heapBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
// The size passed in is the requested one, not the usable one that was added, so it is ignored and
// the plain form does the subtraction.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

// At 10 bits per byte this is 3840 bytes a second, or about 0.26 ms for each byte on the line.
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
    // Picks the headless run by the dialog's real type. Any other dialog is cancelled at once, so
    // nothing waits for a user, and is counted so that main can report it at the end.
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

// Held here as well as by the modal service, so that main can still read the counters after it has
// uninstalled the service.
std::shared_ptr<HeadlessModal> g_modal;

// Ends the process when the device file does not load, so callers need no null check. The result
// is shared because one node may stand behind many servers.
std::shared_ptr<sim::Node> standardNode() {
    std::string why;
    std::unique_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (!node) {
        std::fprintf(stderr, "the standard node did not load: %s\n", why.c_str());
        std::exit(1);
    }
    return std::shared_ptr<sim::Node>(std::move(node));
}

// A main window with its tree, shown as the program has it.
struct Window : bench::MainWindow {
    Window() {
        frame->resize(900, 700);
        frame->show();
    }
    // One exploration; true when the node came out complete.
    bool Explore(std::uint8_t connectionKind, const AddressRecord& address, std::uint8_t node) {
        const bool done = MainWindow::Explore(connectionKind, address, node);
        // A serial exploration is looked up as node 1 whatever number was passed: the DF1
        // benchmark passes 255 and finds its item under 1. Ethernet keeps the caller's number.
        const std::uint8_t built = connectionKind == kConnSerial ? 1 : node;
        CNodeItem* item = frame->GetTreeView()->FindNodeItem(built);
        // A finished dialog alone is not enough: the node must also be in the tree and marked as
        // explored, or a partial run would be timed as a good one.
        return done && item && item->m_bExplored == 1;
    }
};

void BM_ExploreLoopbackEthernet(benchmark::State& state) {
    bench::EnipNode server;
    if (!server.Open(state,
                     sim::enip::ServerThread::ForNode(standardNode(), bench::EnipNode::Loopback())))
        return;
    // Built once, outside the timed loop, so creating and showing the window is not measured. Each
    // iteration explores node 0 again into this same window.
    Window window;
    long requests = 0;
    long explorations = 0;
    for (auto _ : state) {
        // The server's count is a running total, so the difference gives the requests of this
        // exploration alone.
        const long before = server.Get().RequestsServed();
        if (!window.Explore(kConnEthernet, AddressRecord(0x7F000001, 4, 0), 0)) {
            state.SkipWithError("the exploration did not complete");
            break;
        }
        requests += server.Get().RequestsServed() - before;
        ++explorations;
    }
    server.Close();
    if (explorations > 0)
        state.counters["requests"] = static_cast<double>(requests) / explorations;
}
BENCHMARK(BM_ExploreLoopbackEthernet)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ExploreDf1At38400(benchmark::State& state) {
    auto node = standardNode();
    bench::Df1Line line(kLineBaud);
    line.Server().AddStation(node->Identity().station, node);
    if (!line.Open(state))
        return;
    Window window;
    long explorations = 0;
    for (auto _ : state) {
        // The line does the timing around the callback and hands back its result, so a failed
        // exploration stops the benchmark here.
        if (!line.Time(
                [&] { return window.Explore(kConnSerial, AddressRecord(255, 1, 0), 255); })) {
            state.SkipWithError("the exploration did not complete");
            break;
        }
        ++explorations;
    }
    line.Close();
    if (explorations > 0 && line.Floor() > 0)
        state.counters["requests"] = static_cast<double>(line.Commands()) / explorations;
    line.ReportFloor(state, static_cast<double>(explorations));
}
// The count is fixed because the paced line sets a minimum time for each exploration, which more
// repetitions cannot shorten.
BENCHMARK(BM_ExploreDf1At38400)->Unit(benchmark::kMillisecond)->Iterations(2);

// TCP may move fewer bytes than asked, so this loops until all n are through: 28 bytes may arrive
// as 20 and then 8. A closed peer or an error gives false; n of zero succeeds at once, which
// covers frames without a body. MSG_NOSIGNAL turns a broken connection into an error return
// instead of a signal that ends the process.
bool exact(int fd, std::uint8_t* p, std::size_t n, bool reading) {
    while (n) {
        const ssize_t k = reading ? ::recv(fd, p, n, 0) : ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Reads the fixed header first, since only it tells how long the body is. The second resize keeps
// the header bytes, so the frame ends up whole in one buffer.
bool readFrame(int fd, std::vector<std::uint8_t>& frame) {
    frame.resize(quenlo::enip::kHeaderSize);
    quenlo::enip::Header h;
    if (!exact(fd, frame.data(), frame.size(), true) ||
        !quenlo::enip::ParseHeader(frame.data(), frame.size(), h))
        return false;
    frame.resize(quenlo::enip::kHeaderSize + h.length);
    return exact(fd, frame.data() + quenlo::enip::kHeaderSize, h.length, true);
}

// Microseconds per ReadParmValue round trip of a raw blocking client.
double rawRoundTrip(std::uint32_t ipv4, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Without TCP_NODELAY the kernel may hold small frames back to merge them, and the round trip
    // would measure that delay.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(ipv4);
    std::vector<std::uint8_t> in;
    // Sent with session 0, as no session exists yet; the handle comes back in the reply's header
    // and goes into every later frame.
    auto reg = quenlo::enip::Frame(quenlo::enip::kCmdRegisterSession, 0, 1,
                                   quenlo::enip::RegisterSessionData());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        !exact(fd, reg.data(), reg.size(), false) || !readFrame(fd, in)) {
        ::close(fd);
        // Zero means that no figure was obtained; the caller then leaves out the ratio line.
        return 0;
    }
    quenlo::enip::Header h;
    quenlo::enip::ParseHeader(in.data(), in.size(), h);
    wire::Args a;
    a.a = 1;
    quenlo::enip::Bytes cip;
    quenlo::enip::EncodeRequest(wire::Encode(wire::Op::NetReadParmValue, 0, a), cip);
    constexpr int kTrips = 3000;
    std::chrono::steady_clock::time_point start;
    // The 200 negative turns warm up the connection and caches untimed; the clock starts at 0 and
    // covers 3000 trips. The contexts run from 800 to 3999, so the cast never sees a negative
    // number.
    for (int i = -200; i < kTrips; ++i) {
        if (i == 0)
            start = std::chrono::steady_clock::now();
        // Rebuilt for every trip because the context changes, so the cost of building the frame is
        // part of the round trip.
        auto f =
            quenlo::enip::Frame(quenlo::enip::kCmdSendRRData, h.session,
                                static_cast<std::uint64_t>(i + 1000), quenlo::enip::RRData(cip));
        if (!exact(fd, f.data(), f.size(), false) || !readFrame(fd, in))
            break;
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        kTrips;
    ::close(fd);
    return us;
}

// Explores `count` nodes one after another into one shown window.
void exploreManyNodes(int count) {
    // All servers answer from this one node; they differ only in address and in their own request
    // counts.
    auto node = standardNode();
    std::vector<std::unique_ptr<sim::enip::ServerThread>> servers;
    // Port 0 lets the system choose for the first server, and the others then ask for that same
    // port on their own addresses. They must agree because the profile has a single EnetPort
    // setting for all nodes.
    std::uint16_t port = 0;
    for (int n = 1; n <= count; ++n) {
        sim::enip::ServerOptions options;
        options.address = "127.0.0." + std::to_string(n);
        options.port = port;
        servers.push_back(sim::enip::ServerThread::ForNode(node, options));
        std::string why;
        if (!servers.back()->Start(&why)) {
            std::fprintf(stderr, "node %d did not start: %s\n", n, why.c_str());
            return;
        }
        port = servers.back()->Get().Port();
    }
    const double raw = rawRoundTrip(0x7F000001, port);
    platform::WriteProfileInt("Settings", "EnetPort", port);
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    std::vector<double> seconds;
    std::vector<long long> heap;
    long requests = 0;
    {
        // The inner block destroys the window before the dispatcher closes and the servers stop.
        Window window;
        // The condition never holds, so this pumps events for the full 200 ms.
        platform::PumpUntil([] { return false; }, 200);  // shown and painted
        for (int n = 1; n <= count; ++n) {
            const long before = servers[static_cast<std::size_t>(n - 1)]->Get().RequestsServed();
            const long long heapBefore = g_heapBytes.load();
            const auto start = std::chrono::steady_clock::now();
            if (!window.Explore(kConnEthernet, AddressRecord(0x7F000000u + n, 4, 0),
                                static_cast<std::uint8_t>(n))) {
                std::fprintf(stderr, "the exploration of node %d did not complete\n", n);
                break;
            }
            // The time is taken before the pump below and the heap after it: the late repaint does
            // not count as exploring time, but memory it keeps does count for the node.
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            platform::PumpUntil([] { return false; }, 120);  // the last grouped repaint
            heap.push_back(g_heapBytes.load() - heapBefore);
            requests += servers[static_cast<std::size_t>(n - 1)]->Get().RequestsServed() - before;
        }
    }
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    for (auto& s : servers)
        s->Stop();
    if (seconds.empty())
        return;
    const double perNode = static_cast<double>(requests) / static_cast<double>(seconds.size());
    auto mean = [&](std::size_t from, std::size_t to) {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += seconds[i];
        return sum / static_cast<double>(to - from);
    };
    // With 64 nodes this compares nodes 1 to 4 with 61 to 64. Below 8 nodes the groups overlap,
    // and with 4 or fewer they are the same, so last/first is 1.
    const std::size_t k = std::min<std::size_t>(4, seconds.size());
    const double first = mean(0, k);
    const double last = mean(seconds.size() - k, seconds.size());
    std::vector<long long> sortedHeap = heap;
    std::sort(sortedHeap.begin(), sortedHeap.end());
    std::printf("EXPLORE %zu nodes, window shown: %.0f requests per node, raw round trip %.1f us\n",
                seconds.size(), perNode, raw);
    std::printf(
        "  node 1 %.4f s, node %zu %.4f s; first %zu %.4f s, last %zu %.4f s each; "
        "last/first %.2f\n",
        seconds.front(), seconds.size(), seconds.back(), k, first, k, last, last / first);
    // For example, 500 requests at 40 us make 0.02 s; a node explored in 0.03 s then shows 1.50,
    // the excess being time beyond the bare round trips.
    if (raw > 0)
        std::printf("  RATIO time / (requests x raw round trip): first %.2f, last %.2f\n",
                    first / (perNode * raw * 1e-6), last / (perNode * raw * 1e-6));
    std::printf("  HEAP per explored node: median %.3f MB (min %.3f, max %.3f)\n",
                static_cast<double>(sortedHeap[sortedHeap.size() / 2]) / 1e6,
                static_cast<double>(sortedHeap.front()) / 1e6,
                static_cast<double>(sortedHeap.back()) / 1e6);
    std::fflush(stdout);
}

// The standard node with its drive's parameters repeated up to `count`.
std::shared_ptr<sim::Node> largeNode(std::size_t count) {
    std::ifstream in(sim::StandardDevicePath());
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, bad or empty text gives a discarded value, so an unreadable file ends
    // in a null result too.
    nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
    if (j.is_discarded())
        return nullptr;
    for (auto& device : j["devices"]) {
        if (device.value("port", -1) != 0)
            continue;
        nlohmann::json& parms = device["parameters"];
        // Taken before the loop grows the array, so only the original entries are repeated. With
        // 300 of them, i = 700 copies entry 100 and names it "Parm 701".
        const std::size_t base = parms.size();
        for (std::size_t i = base; i < count; ++i) {
            nlohmann::json p = parms[i % base];
            p["name"] = "Parm " + std::to_string(i + 1);
            parms.push_back(p);
        }
    }
    std::string why;
    std::unique_ptr<sim::Node> node = sim::Node::LoadJson(j.dump(), &why);
    if (!node)
        std::fprintf(stderr, "the large node did not load: %s\n", why.c_str());
    return std::shared_ptr<sim::Node>(std::move(node));
}

// The heap that one explored node of 10,000 parameters holds, window shown.
void exploreLargeNode() {
    auto node = largeNode(10000);
    if (!node)
        return;
    sim::enip::ServerOptions options;
    // Lies just above the 250 addresses that the many-node run can use; 0x7F0000FB below is the
    // same address.
    options.address = "127.0.0.251";
    options.port = 0;
    auto server = sim::enip::ServerThread::ForNode(node, options);
    std::string why;
    if (!server->Start(&why))
        return;
    platform::WriteProfileInt("Settings", "EnetPort", server->Get().Port());
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    {
        Window window;
        platform::PumpUntil([] { return false; }, 200);
        // The second round shows the cost once allocations made only the first time are already
        // paid for.
        for (int round = 1; round <= 2; ++round) {
            // The same node explored as node 1 and then as node 2.
            const long long before = g_heapBytes.load();
            const long served = server->Get().RequestsServed();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = window.Explore(kConnEthernet, AddressRecord(0x7F0000FBu, 4, 0),
                                           static_cast<std::uint8_t>(round));
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            platform::PumpUntil([] { return false; }, 150);
            std::printf(
                "  LARGE node %d (10,000 parameters): %s, %ld requests, %.2f s, heap "
                "%.2f MB\n",
                round, ok ? "explored" : "NOT explored", server->Get().RequestsServed() - served, s,
                static_cast<double>(g_heapBytes.load() - before) / 1e6);
        }
    }
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    server->Stop();
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // A profile of its own, and no screen.
    QTemporaryDir config;
    // Set before any profile access, so the settings written here go to the temporary directory
    // and not to the user's own. That directory is declared before the application and so outlives
    // it.
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // Must precede the QApplication, which chooses its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    platform::WriteProfileInt("Settings", "Hidden", 0);
    g_modal = std::make_shared<HeadlessModal>();
    platform::SetModalService(g_modal);
    int nodes = 64;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--nodes=", 8) == 0)
            nodes = std::atoi(argv[i] + 8);
    }
    // The cap keeps n within both the last octet of the address and the 8-bit node number. Zero, a
    // negative count or text that is no number skips this run.
    if (nodes > 0)
        exploreManyNodes(std::min(nodes, 250));
    exploreLargeNode();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::SetModalService(nullptr);
    if (g_modal->messages || g_modal->otherDialogs)
        std::fprintf(stderr, "note: %d message boxes and %d other dialogs came up\n",
                     g_modal->messages, g_modal->otherDialogs);
    return 0;
}
