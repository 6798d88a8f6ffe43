// ReadParmFull round trips through the dispatcher and the serial library to
// the simulated node's DF1 side over a pseudo-terminal: the rate without line
// emulation, and with the node pacing the line at 19200 and 38400 baud the
// ratio of the measured time to the byte-time floor (10 bits for every byte
// of every frame and response symbol on the line, divided by the baud rate).
// Context switches per round trip are counted for the whole process, the
// user-interface thread and the library's I/O thread apart. --load=N keeps N
// threads busy meanwhile, as a loaded machine would.
//
//   bench_df1_roundtrip [--load=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <dirent.h>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommDispatcher.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "sim/Node.h"
#include "sim/df1/Df1Server.h"
#include "vexlink/Vexlink.h"
#include "wire/Mapping.h"

using namespace kt;

namespace {

constexpr std::uint16_t kParm = 1;

// Context switches so far: of the whole process (the line's far end runs in
// it too), and of the calling thread.
long switchesOf(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// Context switches so far of the process's threads with this name.
long switchesOfThread(const std::string& name) {
    long total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string comm;
        std::getline(std::ifstream(base + "/comm"), comm);
        if (comm != name)
            continue;
        std::ifstream status(base + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::atol(line.c_str() + line.find(':') + 1);
        }
    }
    closedir(dir);
    return total;
}

int g_load = 0;
std::map<std::uint32_t, double> g_ratio;  // by baud
double g_rate = 0;

// The standard drive when its description loads, else a device that answers
// every request with a 56-byte descriptor.
std::unique_ptr<sim::df1::Server> startLine(bool emulate, std::uint32_t baud) {
    sim::df1::ServerOptions o;
    o.emulateLine = emulate;
    o.baud = baud;
    auto server = std::make_unique<sim::df1::Server>(o);
    std::string why;
    std::shared_ptr<sim::Node> node = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    if (node) {
        server->AddStation(node->Identity().station, node);
    } else {
        server->AddStation(1, [](const wire::Request&) {
            wire::Reply r;
            r.data.assign(wire::kDescriptor32Size, 0x22);
            return r;
        });
    }
    if (!server->Start(&why)) {
        std::fprintf(stderr, "line did not start: %s\n", why.c_str());
        return nullptr;
    }
    platform::WriteProfileString("Serial Ports", "COM1", server->SlavePath());
    return server;
}

struct Waiter : platform::MessageWindow {
    bool done = false;
    long failures = 0;
    LRESULT WindowProc(UINT msg, WPARAM, LPARAM lp) override {
        if (msg != WM_COMM_ANSWER && msg != WM_COMM_FAILURE)
            return 0;
        failures += msg == WM_COMM_FAILURE;
        g_CommDispatcher.DeleteResponse(lp);
        done = true;
        return 0;
    }
};

void roundTrips(benchmark::State& state, bool emulate, std::uint32_t baud) {
    auto server = startLine(emulate, baud);
    if (!server) {
        state.SkipWithError("no line");
        return;
    }
    g_CommDispatcher.m_nConnectionKind = 0;
    if (g_CommDispatcher.Init("COM1:", baud ? baud : 38400) != 1) {
        state.SkipWithError(vexlink::LastOpenError().c_str());
        return;
    }
    const std::uint8_t route[6] = {};
    const std::uint8_t addr[6] = {255, 0, 0, 0, 1, 0};
    Waiter w;
    auto roundTrip = [&] {
        w.done = false;
        g_CommDispatcher.ReadParmFull(w.GetSafeHwnd(), 0, 255, route, route, addr, 0, 30, kParm);
        // Waits as the program's own loop does (no periodic tick); the
        // library's time-out bounds it.
        while (!w.done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    for (int i = 0; i < 5; ++i)
        roundTrip();
    const sim::df1::ServerStats before = server->Stats();
    std::atomic<bool> loaded{true};
    std::vector<std::thread> load;
    for (int i = 0; i < g_load; ++i)
        load.emplace_back([&] {
            volatile unsigned long spin = 0;
            while (loaded.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    const long processBefore = switchesOf(RUSAGE_SELF);
    const long threadBefore = switchesOf(RUSAGE_THREAD);
    const long ioBefore = switchesOfThread("vexlink");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        roundTrip();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::df1::ServerStats after = server->Stats();
    const double trips = static_cast<double>(state.iterations());
    state.counters["switches_per_trip"] =
        static_cast<double>(switchesOf(RUSAGE_SELF) - processBefore) / trips;
    state.counters["ui_switches_per_trip"] =
        static_cast<double>(switchesOf(RUSAGE_THREAD) - threadBefore) / trips;
    state.counters["io_switches_per_trip"] =
        static_cast<double>(switchesOfThread("vexlink") - ioBefore) / trips;
    loaded = false;
    for (auto& t : load)
        t.join();
    // Every byte that crossed the line, both ways.
    const double bytes =
        static_cast<double>((after.bytesIn - before.bytesIn) + (after.bytesOut - before.bytesOut));
    state.counters["bytes_per_trip"] = bytes / trips;
    state.counters["failures"] = static_cast<double>(w.failures);
    state.counters["retransmissions"] =
        static_cast<double>(after.retransmissions - before.retransmissions);
    state.counters["rate"] = benchmark::Counter(trips, benchmark::Counter::kIsRate);
    if (emulate) {
        const double floor = bytes * 10.0 / baud;
        g_ratio[baud] = seconds / floor;
        state.counters["ratio_to_floor"] = seconds / floor;
    } else {
        g_rate = trips / seconds;
    }
    g_CommDispatcher.Close();
    server->Stop();
}

void BM_ReadParmFull_NoLineEmulation(benchmark::State& state) {
    roundTrips(state, false, 0);
}
void BM_ReadParmFull_Line(benchmark::State& state) {
    roundTrips(state, true, static_cast<std::uint32_t>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_ReadParmFull_NoLineEmulation)->Iterations(5000)->UseRealTime();
BENCHMARK(BM_ReadParmFull_Line)->Arg(19200)->Arg(38400)->Iterations(200)->UseRealTime();

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/kt-bench-config-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load=", 7) == 0)
            g_load = std::atoi(argv[i] + 7);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("ReadParmFull without line emulation: %.0f round trips/s\n", g_rate);
    for (const auto& [baud, ratio] : g_ratio)
        std::printf("ReadParmFull at %u baud: %.3f x the byte-time floor\n", baud, ratio);
    benchmark::Shutdown();
    return 0;
}
