// What the benchmarks share: the simulated drive on a DF1 line or on
// loopback Ethernet with the dispatcher open toward it, the byte-time floor
// of a paced line, and the main window they explore into.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/CommDispatcher.h"
#include "frame/ArvntDoc.h"
#include "frame/MainFrame.h"
#include "platform/Window.h"
#include "sim/df1/Df1Server.h"
#include "sim/enip/Server.h"

namespace kt::bench {

// A point-to-point DF1 line on a pseudo-terminal whose far end paces every
// byte at `baud`, and the dispatcher's serial port COM7 open on it. The
// drive's station is added to Server() before Open.
class Df1Line {
  public:
    explicit Df1Line(std::uint32_t baud);
    sim::df1::Server& Server() { return m_server; }

    // Starts the line and opens the port; on failure the benchmark is
    // skipped with the reason and false comes back.
    bool Open(benchmark::State& state);
    // The port, then the line.
    void Close();

    // Runs `run` once, timed. Its wall time always counts; when it succeeds,
    // the floor of the bytes it put on the line (10 bits per byte) and the
    // commands the drive took count too.
    bool Time(const std::function<bool()>& run);
    // The floor per run and the ratio of wall time to floor, once any bytes
    // were timed.
    void ReportFloor(benchmark::State& state, double runs) const;
    double Floor() const { return m_floor; }
    long Commands() const { return m_commands; }

  private:
    std::uint32_t m_baud;
    sim::df1::Server m_server;
    double m_wall = 0;
    double m_floor = 0;
    long m_commands = 0;
};

// A node's EtherNet/IP server on a loopback address, any port, and the
// dispatcher on Ethernet toward it.
class EnipNode {
  public:
    static sim::enip::ServerOptions Loopback(const std::string& address = "127.0.0.1");

    // Starts `server` and opens the dispatcher on its port; on failure the
    // benchmark is skipped with the reason and false comes back.
    bool Open(benchmark::State& state, std::unique_ptr<sim::enip::ServerThread> server);
    // The dispatcher, back to serial, then the server.
    void Close();
    sim::enip::Server& Get() { return m_server->Get(); }

  private:
    std::unique_ptr<sim::enip::ServerThread> m_server;
};

// The main window over its own document, frame loaded, not shown.
struct MainWindow {
    MainWindow();
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // One exploration of the node at `address` into the tree; true when the
    // dialog ended with OK.
    bool Explore(std::uint8_t connectionKind, const AddressRecord& address, std::uint8_t node);

    std::unique_ptr<CArvntDoc> doc;
    CMainFrame* frame;
};

// Waits for the answer (or failure) of one request sent to its window; the
// response is released as it arrives.
struct ReplyWaiter : platform::MessageWindow {
    bool done = false;
    LRESULT WindowProc(UINT msg, WPARAM, LPARAM lp) override;
};

}  // namespace kt::bench
