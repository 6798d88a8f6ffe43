// One-at-a-time ReadParmValue round trips to a simulated node on loopback,
// made four ways side by side:
//   echo        a bare blocking TCP echo of the same frame sizes;
//   raw         a raw blocking EtherNet/IP client to the same node;
//   qtloop      a client on a Qt event loop (socket notifier) to the node;
//   dispatcher  the program's way: the dispatcher and the Ethernet library.
// The modes take turns in blocks, so that drift of the machine meets every
// mode alike. Each placement is measured apart: "same" puts the node on the
// client's CPU, "cross" on another CPU. Prints microseconds per round trip,
// context switches per round trip, and the dispatcher's ratio to each of the
// others; then runs 100,000 dispatcher round trips and prints how much the
// process and the live records grew.
//
//   bench_enip_roundtrip [--placement=same|cross|both] [--blocks=N] [--trips=N]
//                        [--mode=dispatcher|raw|qtloop|echo] [--growth=N]
// --mode runs one mode alone (for perf or strace); --growth=0 skips the
// growth run.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "comm/CommDispatcher.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "quenlo/EnipCodec.h"
#include "quenlo/Quenlo.h"
#include "sim/Node.h"
#include "sim/enip/Server.h"
#include "wire/Mapping.h"

using namespace kt;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kParm = 1;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Context switches of the calling thread so far.
long switches() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Two CPUs this process may run on.
std::vector<int> allowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.push_back(i);
    return cpus;
}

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

int connectTo(std::uint32_t ipv4, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(ipv4);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one encapsulation frame (blocking).
bool readFrame(int fd, std::vector<std::uint8_t>& frame) {
    frame.resize(quenlo::enip::kHeaderSize);
    if (!exact(fd, frame.data(), frame.size(), true))
        return false;
    quenlo::enip::Header h;
    if (!quenlo::enip::ParseHeader(frame.data(), frame.size(), h))
        return false;
    frame.resize(quenlo::enip::kHeaderSize + h.length);
    return exact(fd, frame.data() + quenlo::enip::kHeaderSize, h.length, true);
}

// A session with the node over a blocking socket.
struct RawSession {
    int fd = -1;
    std::uint32_t handle = 0;
    std::uint64_t context = 1;
    quenlo::enip::Bytes cip;
    std::vector<std::uint8_t> in;

    bool Open(std::uint32_t ipv4, std::uint16_t port, const wire::Request& request) {
        fd = connectTo(ipv4, port);
        if (fd < 0)
            return false;
        const auto reg = quenlo::enip::Frame(quenlo::enip::kCmdRegisterSession, 0, context++,
                                             quenlo::enip::RegisterSessionData());
        std::vector<std::uint8_t> out(reg.begin(), reg.end());
        if (!exact(fd, out.data(), out.size(), false) || !readFrame(fd, in))
            return false;
        quenlo::enip::Header h;
        quenlo::enip::ParseHeader(in.data(), in.size(), h);
        handle = h.session;
        return quenlo::enip::EncodeRequest(request, cip);
    }
    quenlo::enip::Bytes Next() {
        return quenlo::enip::Frame(quenlo::enip::kCmdSendRRData, handle, context++,
                                   quenlo::enip::RRData(cip));
    }
    ~RawSession() {
        if (fd >= 0)
            ::close(fd);
    }
};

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

// One way of making a round trip.
struct Mode {
    Mode(std::string n, std::function<bool()> t) : name(std::move(n)), trip(std::move(t)) {}
    std::string name;
    std::function<bool()> trip;
    double seconds = 0;
    long trips = 0;
    long switches = 0;
    std::vector<double> blockMicros;  // per trip, per block
};

struct Options {
    std::string placement = "both";
    std::string only;
    int blocks = 20;
    int trips = 2000;
    int growth = 100000;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* key) -> const char* {
            const std::size_t n = std::strlen(key);
            return a.compare(0, n, key) == 0 ? a.c_str() + n : nullptr;
        };
        if (const char* v = value("--placement="))
            o.placement = v;
        else if (const char* v = value("--blocks="))
            o.blocks = std::max(1, std::atoi(v));
        else if (const char* v = value("--trips="))
            o.trips = std::max(1, std::atoi(v));
        else if (const char* v = value("--mode="))
            o.only = v;
        else if (const char* v = value("--growth="))
            o.growth = std::max(0, std::atoi(v));
    }
    return o;
}

// Runs the modes in turns for one placement and prints the figures.
void measure(const char* placement, int clientCpu, int nodeCpu, const Options& opt) {
    // The node's threads take the affinity of the thread that starts them.
    pinTo(nodeCpu);
    const wire::Request sample = wire::Encode(wire::Op::NetReadParmValue, 0, [] {
        wire::Args a;
        a.a = kParm;
        return a;
    }());
    std::string why;
    std::shared_ptr<sim::Node> standard = sim::Node::LoadFile(sim::StandardDevicePath(), &why);
    sim::enip::ServerOptions so;
    so.address = "127.0.0.1";
    so.port = 0;
    wire::Reply reply;
    std::unique_ptr<sim::enip::ServerThread> node;
    if (standard) {
        reply = standard->Handle(sample);
        node = sim::enip::ServerThread::ForNode(standard, so);
    } else {
        reply.data = {0x10, 0x27, 0, 0};
        node = std::make_unique<sim::enip::ServerThread>(
            [r = reply](const wire::Request&) { return r; }, sim::enip::ServerIdentity{}, so);
    }
    if (!node->Start(&why)) {
        std::fprintf(stderr, "node did not start: %s\n", why.c_str());
        return;
    }
    const std::uint32_t address = node->Get().Address();
    const std::uint16_t port = node->Get().Port();

    // The echo: the same frame sizes, answered by a thread on the node's CPU.
    RawSession probe;
    probe.Open(address, port, sample);
    const std::size_t requestSize = probe.Next().size();
    std::size_t replySize = 0;
    {
        auto f = probe.Next();
        exact(probe.fd, f.data(), f.size(), false);
        readFrame(probe.fd, probe.in);
        replySize = probe.in.size();
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in la{};
    la.sin_family = AF_INET;
    la.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof la;
    ::bind(listener, reinterpret_cast<sockaddr*>(&la), sizeof la);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&la), &len);
    std::thread echoServer([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<std::uint8_t> in(requestSize), out(replySize, 0x5A);
        while (exact(fd, in.data(), in.size(), true) && exact(fd, out.data(), out.size(), false)) {
        }
        ::close(fd);
    });
    pinTo(clientCpu);

    const int echoFd = connectTo(INADDR_LOOPBACK, ntohs(la.sin_port));
    std::vector<std::uint8_t> echoOut(requestSize, 0xA5), echoIn(replySize);

    RawSession raw;
    raw.Open(address, port, sample);
    const auto rawFrame = raw.Next();

    // The Qt-loop client: a non-blocking socket, a read notifier, the loop.
    RawSession loopSession;
    loopSession.Open(address, port, sample);
    ::fcntl(loopSession.fd, F_SETFL, ::fcntl(loopSession.fd, F_GETFL) | O_NONBLOCK);
    QSocketNotifier notifier(loopSession.fd, QSocketNotifier::Read);
    std::vector<std::uint8_t> loopIn(65536);
    std::size_t loopHave = 0;
    bool loopDone = false;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        for (;;) {
            const ssize_t k =
                ::recv(loopSession.fd, loopIn.data() + loopHave, loopIn.size() - loopHave, 0);
            if (k <= 0)
                break;
            loopHave += static_cast<std::size_t>(k);
        }
        quenlo::enip::Header h;
        if (quenlo::enip::ParseHeader(loopIn.data(), loopHave, h) &&
            loopHave >= quenlo::enip::kHeaderSize + h.length) {
            loopHave = 0;
            loopDone = true;
        }
    });

    platform::WriteProfileInt("Settings", "EnetPort", port);
    g_CommDispatcher.m_nConnectionKind = 1;
    g_CommDispatcher.Init(nullptr, 0);
    g_CommDispatcher.Connect(0, 0, address, 0);
    const std::uint8_t route[6] = {};
    Waiter w;

    std::vector<Mode> modes;
    modes.emplace_back("dispatcher", [&] {
        w.done = false;
        g_CommDispatcher.ReadParmValue(w.GetSafeHwnd(), 0, 1, route, route, route, 0, 1, kParm);
        // Waits as the Qt-loop client does; the library's time-out bounds it.
        while (!w.done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return !w.failed;
    });
    modes.emplace_back("raw", [&] {
        auto f = rawFrame;  // a raw client builds its frame too
        return exact(raw.fd, f.data(), f.size(), false) && readFrame(raw.fd, raw.in);
    });
    modes.emplace_back("qtloop", [&] {
        auto f = loopSession.Next();
        loopDone = false;
        if (::send(loopSession.fd, f.data(), f.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(f.size()))
            return false;
        while (!loopDone)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return true;
    });
    modes.emplace_back("echo", [&] {
        return exact(echoFd, echoOut.data(), echoOut.size(), false) &&
               exact(echoFd, echoIn.data(), echoIn.size(), true);
    });
    if (!opt.only.empty())
        modes.erase(std::remove_if(modes.begin(), modes.end(),
                                   [&](const Mode& m) { return m.name != opt.only; }),
                    modes.end());

    for (Mode& m : modes)  // warm: sessions open, caches filled
        for (int i = 0; i < 200; ++i)
            m.trip();
    bool ok = true;
    for (int b = 0; b < opt.blocks && ok; ++b) {
        for (Mode& m : modes) {
            const long s0 = switches();
            const auto t0 = Clock::now();
            for (int i = 0; i < opt.trips && ok; ++i)
                ok = m.trip();
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            m.seconds += s;
            m.trips += opt.trips;
            m.switches += switches() - s0;
            m.blockMicros.push_back(s * 1e6 / opt.trips);
        }
    }
    if (!ok)
        std::fprintf(stderr, "a round trip failed\n");

    std::printf("placement %s (client CPU %d, node CPU %d), %d blocks of %d trips per mode\n",
                placement, clientCpu, nodeCpu, opt.blocks, opt.trips);
    std::map<std::string, double> micros;
    for (Mode& m : modes) {
        std::sort(m.blockMicros.begin(), m.blockMicros.end());
        micros[m.name] = m.seconds * 1e6 / static_cast<double>(m.trips);
        std::printf("  %-10s %7.1f us/trip (block median %.1f), %.2f switches/trip of the client\n",
                    m.name.c_str(), micros[m.name], m.blockMicros[m.blockMicros.size() / 2],
                    static_cast<double>(m.switches) / static_cast<double>(m.trips));
    }
    if (micros.count("dispatcher")) {
        for (const char* other : {"raw", "qtloop", "echo"}) {
            if (micros.count(other))
                std::printf("  RATIO %s dispatcher/%s %.2f\n", placement, other,
                            micros[other] / micros["dispatcher"]);
        }
    }

    if (opt.growth > 0 && micros.count("dispatcher")) {
        const long before = residentKb();
        const long records = wire::LiveRecordCount();
        const auto t0 = Clock::now();
        for (int i = 0; i < opt.growth && ok; ++i)
            ok = modes.front().trip();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf(
            "  GROWTH %s over %d dispatcher trips: %ld kB resident, %ld records left "
            "(%.1f us/trip)\n",
            placement, opt.growth, residentKb() - before, wire::LiveRecordCount() - records,
            s * 1e6 / opt.growth);
    }
    std::printf("  frames %zu/%zu bytes\n", requestSize, replySize);
    std::fflush(stdout);

    g_CommDispatcher.Close();
    g_CommDispatcher.m_nConnectionKind = 0;
    ::shutdown(echoFd, SHUT_RDWR);
    ::close(echoFd);
    echoServer.join();
    ::close(listener);
    node->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/kt-bench-config-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QCoreApplication app(argc, argv);
    const Options opt = parse(argc, argv);
    const std::vector<int> cpus = allowedCpus();
    if (cpus.empty())
        return 1;
    // The client on the last CPU allowed; the node on the one before it.
    const int client = cpus.back();
    const int other = cpus.size() > 1 ? cpus[cpus.size() - 2] : client;
    if (opt.placement == "same" || opt.placement == "both")
        measure("same", client, client, opt);
    if ((opt.placement == "cross" || opt.placement == "both") && other != client)
        measure("cross", client, other, opt);
    return 0;
}
