// One-at-a-time ReadParmValue round trips through the dispatcher and the
// Ethernet library to a simulated node on loopback, beside a minimal blocking
// TCP ping-pong of the same frame sizes. Prints both rates, their ratio, and
// how much the process grew over the round trips.
//
//   bench_enip_roundtrip [--benchmark_...]
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "comm/CommDispatcher.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "quenlo/EnipCodec.h"
#include "quenlo/EnipTransport.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "sim/Node.h"
#include "sim/enip/Server.h"
#include "wire/Mapping.h"

using namespace kt;

namespace {

constexpr std::uint16_t kParm = 1;
constexpr int kRoundTrips = 100000;

double g_dispatcherRate = 0;
double g_pingPongRate = 0;
std::size_t g_requestFrame = 0;
std::size_t g_replyFrame = 0;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The node the round trips go to: the standard drive when its description
// loads, otherwise a device that answers every request with a 32-bit value.
std::unique_ptr<sim::enip::ServerThread> startNode(wire::Request& sample, wire::Reply& reply) {
    sim::enip::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    sample = wire::Encode(wire::Op::NetReadParmValue, 0, [] {
        wire::Args a;
        a.a = kParm;
        return a;
    }());
    std::string why;
    std::shared_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    std::unique_ptr<sim::enip::ServerThread> t;
    if (node) {
        reply = node->Handle(sample);
        t = sim::enip::ServerThread::ForNode(node, o);
    } else {
        reply.data = {0x10, 0x27, 0, 0};
        t = std::make_unique<sim::enip::ServerThread>(
            [r = reply](const wire::Request&) { return r; }, sim::enip::ServerIdentity{}, o);
    }
    if (!t->Start(&why)) {
        std::fprintf(stderr, "node did not start: %s\n", why.c_str());
        return nullptr;
    }
    return t;
}

struct Waiter : platform::MessageWindow {
    bool done = false;
    bool failed = false;
    LRESULT WindowProc(UINT msg, WPARAM, LPARAM lp) override {
        if (msg != WM_COMM_ANSWER && msg != WM_COMM_FAILURE)
            return 0;
        failed = failed || msg == WM_COMM_FAILURE;
        g_CommDispatcher.DeleteResponse(lp);
        done = true;
        return 0;
    }
};

void BM_ReadParmValueRoundTrip(benchmark::State& state) {
    wire::Request sample;
    wire::Reply reply;
    auto node = startNode(sample, reply);
    if (!node) {
        state.SkipWithError("no node");
        return;
    }
    quenlo::enip::Bytes cip;
    quenlo::enip::EncodeRequest(sample, cip);
    g_requestFrame = quenlo::enip::kHeaderSize + quenlo::enip::RRData(cip).size();
    g_replyFrame = quenlo::enip::kHeaderSize + 16 + 4 + reply.data.size();

    platform::WriteProfileInt("Settings", "EnetPort", node->Get().Port());
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    g_CommDispatcher.Connect(0, 0, node->Get().Address(), 0);
    const std::uint8_t route[6] = {};
    Waiter w;
    auto roundTrip = [&] {
        w.done = false;
        g_CommDispatcher.ReadParmValue(w.GetSafeHwnd(), 0, 1, route, route, route, 0, 1, kParm);
        platform::PumpUntil([&] { return w.done; }, 5000);
    };
    for (int i = 0; i < 100; ++i)
        roundTrip();  // session open, caches warm
    const long before = residentKb();
    const long recordsBefore = wire::LiveRecordCount();
    for (auto _ : state)
        roundTrip();
    state.counters["rss_growth_kB"] = static_cast<double>(residentKb() - before);
    state.counters["records_left"] = static_cast<double>(wire::LiveRecordCount() - recordsBefore);
    state.counters["failures"] = w.failed ? 1 : 0;
    state.counters["rate"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    node->Stop();
}

// Where the time goes: the same round trips without the wire (the engine
// and the message loop, answered in-process) ...
void BM_ReadParmValueInProcess(benchmark::State& state) {
    std::string why;
    std::shared_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (!node) {
        state.SkipWithError("no node");
        return;
    }
    CQuenlo::SetTransportFactory([node] {
        auto t = std::make_unique<sim::InProcessTransport>();
        t->AddNode(node);
        return t;
    });
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    g_CommDispatcher.Connect(0, 0, node->Identity().ipv4, 0);
    const std::uint8_t route[6] = {};
    Waiter w;
    for (auto _ : state) {
        w.done = false;
        g_CommDispatcher.ReadParmValue(w.GetSafeHwnd(), 0, 1, route, route, route, 0, 1, kParm);
        platform::PumpUntil([&] { return w.done; }, 5000);
    }
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    CQuenlo::SetTransportFactory({});
}

// ... and the wire alone: the transport driven on one thread, no engine.
void BM_TransportOnly(benchmark::State& state) {
    wire::Request sample;
    wire::Reply reply;
    auto node = startNode(sample, reply);
    if (!node) {
        state.SkipWithError("no node");
        return;
    }
    asio::io_context io;
    quenlo::EnipTransport::Options o;
    o.port = node->Get().Port();
    quenlo::EnipTransport t(o);
    std::string why;
    t.Open(io, why);
    wire::Target target;
    target.ipv4 = node->Get().Address();
    target.ethernet = true;
    for (auto _ : state) {
        bool done = false;
        t.Execute(target, sample, [&](wire::Outcome) { done = true; });
        while (!done)
            io.run_one();
    }
    t.Close();
    io.restart();
    io.poll();
    node->Stop();
}

// The same frame sizes, one at a time over a blocking TCP connection.
void BM_TcpPingPong(benchmark::State& state) {
    const std::size_t requestSize = g_requestFrame ? g_requestFrame : 64;
    const std::size_t replySize = g_replyFrame ? g_replyFrame : 48;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        state.SkipWithError("no socket");
        ::close(listener);
        return;
    }
    auto exact = [](int fd, std::uint8_t* p, std::size_t n, bool reading) {
        while (n) {
            const ssize_t k = reading ? ::recv(fd, p, n, 0) : ::send(fd, p, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            p += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    };
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::uint8_t> in(requestSize), out(replySize, 0x5A);
        while (exact(fd, in.data(), in.size(), true) && exact(fd, out.data(), out.size(), false)) {
        }
        ::close(fd);
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("no connection");
    } else {
        std::vector<std::uint8_t> out(requestSize, 0xA5), in(replySize);
        for (auto _ : state) {
            exact(fd, out.data(), out.size(), false);
            exact(fd, in.data(), in.size(), true);
        }
    }
    ::close(fd);
    server.join();
    ::close(listener);
    state.counters["request_bytes"] = static_cast<double>(requestSize);
    state.counters["reply_bytes"] = static_cast<double>(replySize);
    state.counters["rate"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Keeps the measured rates for the ratio printed at the end.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.real_accumulated_time <= 0)
                continue;
            const double perSecond = static_cast<double>(r.iterations) / r.real_accumulated_time;
            if (r.benchmark_name().find("ReadParmValueRoundTrip") != std::string::npos)
                g_dispatcherRate = perSecond;
            else if (r.benchmark_name().find("PingPong") != std::string::npos)
                g_pingPongRate = perSecond;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_ReadParmValueRoundTrip)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_TcpPingPong)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_ReadParmValueInProcess)->Iterations(kRoundTrips)->UseRealTime();
BENCHMARK(BM_TransportOnly)->Iterations(kRoundTrips)->UseRealTime();

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/kt-bench-config-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_dispatcherRate > 0 && g_pingPongRate > 0)
        std::printf(
            "ReadParmValue %.0f/s, TCP ping-pong %.0f/s, ratio %.2f (frames %zu/%zu bytes)\n",
            g_dispatcherRate, g_pingPongRate, g_dispatcherRate / g_pingPongRate, g_requestFrame,
            g_replyFrame);
    benchmark::Shutdown();
    return 0;
}
