// ReadParmFull round trips through the dispatcher and the serial library to
// the simulated node's DF1 side over a pseudo-terminal: the rate without line
// emulation, and with the node pacing the line at 19200 and 38400 baud the
// ratio of the measured time to the byte-time floor (10 bits for every byte
// of every frame and response symbol on the line, divided by the baud rate).
//
//   bench_df1_roundtrip [--benchmark_...]
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>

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
        platform::PumpUntil([&] { return w.done; }, 10000);
    };
    for (int i = 0; i < 5; ++i)
        roundTrip();
    const sim::df1::ServerStats before = server->Stats();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        roundTrip();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const sim::df1::ServerStats after = server->Stats();
    const double trips = static_cast<double>(state.iterations());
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("ReadParmFull without line emulation: %.0f round trips/s\n", g_rate);
    for (const auto& [baud, ratio] : g_ratio)
        std::printf("ReadParmFull at %u baud: %.3f x the byte-time floor\n", baud, ratio);
    benchmark::Shutdown();
    return 0;
}
