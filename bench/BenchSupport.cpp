/*
 * Puts the dispatcher on a simulated drive, over a paced serial line or loopback Ethernet, and
 * drives explorations through a real main window. Both links start their server first, write the
 * profile entry that leads to it, set the connection kind and then call Init. Closing runs the
 * other way, dispatcher before server. Timed runs add to totals that the report later divides.
 */
#include "BenchSupport.h"

#include <chrono>

#include "discovery/ExploreDlg.h"
#include "platform/Profile.h"
#include "vexlink/Vexlink.h"

namespace kt::bench {

namespace {

sim::df1::ServerOptions pacedLine(std::uint32_t baud) {
    sim::df1::ServerOptions options;
    options.mode = sim::df1::Mode::PointToPoint;
    options.emulateLine = true;
    options.baud = baud;
    return options;
}

}  // namespace

Df1Line::Df1Line(std::uint32_t baud) : m_baud(baud), m_server(pacedLine(baud)) {}

bool Df1Line::Open(benchmark::State& state) {
    std::string why;
    if (!m_server.Start(&why)) {
        state.SkipWithError(("the line did not start: " + why).c_str());
        return false;
    }
    // The pseudo-terminal's path is tied to the name COM7 before Init opens the port by that name.
    platform::WriteProfileString("Serial Ports", "COM7", m_server.SlavePath());
    vexlink::SetCRCMode(0);
    g_CommDispatcher.m_nConnectionKind = 0;
    if (g_CommDispatcher.Init("COM7:", m_baud) != 1) {
        state.SkipWithError(("the serial port did not open: " + vexlink::LastOpenError()).c_str());
        return false;
    }
    return true;
}

void Df1Line::Close() {
    g_CommDispatcher.Close();
    m_server.Stop();
}

bool Df1Line::Time(const std::function<bool()>& run) {
    const sim::df1::ServerStats before = m_server.Stats();
    const auto start = std::chrono::steady_clock::now();
    const bool done = run();
    m_wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!done)
        return false;
    const sim::df1::ServerStats after = m_server.Stats();
    // Both directions are summed: 384 bytes at 38400 baud give 384 * 10 / 38400 = 0.1 s.
    m_floor +=
        static_cast<double>((after.bytesIn - before.bytesIn) + (after.bytesOut - before.bytesOut)) *
        10.0 / m_baud;
    m_commands += after.commands - before.commands;
    return true;
}

void Df1Line::ReportFloor(benchmark::State& state, double runs) const {
    if (m_floor <= 0 || runs <= 0)
        return;
    // The floor is a mean per run, the ratio one of totals: 0.36 s of wall time over 0.30 s of
    // floor gives 1.2.
    state.counters["floor_s"] = m_floor / runs;
    state.counters["ratio"] = m_wall / m_floor;
}

sim::enip::ServerOptions EnipNode::Loopback(const std::string& address) {
    sim::enip::ServerOptions options;
    options.address = address;
    // Port 0 lets the system pick a free port; Open reads the real one back after Start.
    options.port = 0;
    return options;
}

bool EnipNode::Open(benchmark::State& state, std::unique_ptr<sim::enip::ServerThread> server) {
    m_server = std::move(server);
    std::string why;
    if (!m_server->Start(&why)) {
        state.SkipWithError(("the node's server did not start: " + why).c_str());
        return false;
    }
    platform::WriteProfileInt("Settings", "EnetPort", m_server->Get().Port());
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    return true;
}

void EnipNode::Close() {
    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    m_server->Stop();
}

MainWindow::MainWindow() : doc(std::make_unique<CArvntDoc>()), frame(new CMainFrame(doc.get())) {
    // The destructor deletes the frame, so closing the window must not delete it too.
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->LoadFrame();
}

MainWindow::~MainWindow() {
    // The frame was built on a raw pointer to the document, so it goes first.
    delete frame;
    doc.reset();
}

bool MainWindow::Explore(std::uint8_t connectionKind, const AddressRecord& address,
                         std::uint8_t node) {
    CExploreDlg dlg(connectionKind, &address, 0);
    dlg.m_nMode = kExploreConnect;
    dlg.m_nNodeNumber = node;
    dlg.m_pDocument = doc.get();
    return dlg.DoModal() == IDOK;
}

LRESULT ReplyWaiter::WindowProc(UINT msg, WPARAM, LPARAM lp) {
    if (msg != WM_COMM_ANSWER && msg != WM_COMM_FAILURE)
        return 0;
    g_CommDispatcher.DeleteResponse(lp);
    // Stays set until the caller clears it before the next request.
    done = true;
    return 0;
}

}  // namespace kt::bench
