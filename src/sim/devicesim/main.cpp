// kt-devicesim: runs simulated nodes from device description files, each on
// a loopback address and port, until it is interrupted or the process it was
// started for ends.
//
//   kt-devicesim --enet 127.0.0.2 src/sim/devices/standard-drive.json
//                --address-file /tmp/node.txt --parent $$
//
// Options are rows of one table (kOptions); a link kind adds its rows and its
// start function there and below (see "Serial nodes").
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "quenlo/EnipCodec.h"
#include "sim/Node.h"
#include "sim/df1/Df1Server.h"
#include "sim/enip/Server.h"
#include "wire/Status.h"

namespace {

// Polled by the loop in main, the one place that acts on it. It is atomic because the signal may
// be handled on a server's thread while main reads it.
std::atomic<bool> g_stop{false};

// Only stores the flag, because a handler can interrupt code that holds a lock or is inside malloc
// or printf.
void onSignal(int) {
    g_stop = true;
}

// One node to run over EtherNet/IP.
struct EnetNodeWanted {
    std::string address = "127.0.0.2";
    std::uint16_t port = quenlo::enip::kDefaultPort;
    std::string file;
    // Answers no identity datagram: found only by a connection to its port,
    // the slow way of a reachability check.
    bool slow = false;
};

// Filled by the option functions in command-line order, then read by main. The defaults stand for
// "option not given", so a run without switches leaves the nodes as their files describe them.
struct Config {
    std::vector<EnetNodeWanted> enet;
    // Serial nodes: the DF1 side keeps its node descriptions here.
    kt::sim::df1::SerialNodeOptions serial;
    std::string addressFile;
    // 0 watches no process; --parent accepts nothing below 1, so the two cannot be confused.
    long parent = 0;
    int tickMs = 100;
    bool quiet = false;
    bool running = false;
    bool help = false;
    // Switches on every node's product, for trying the control bar and the
    // node lock against a drive that misbehaves.
    long writeProtect = -1;       // -1: as the description file says
    bool foreignControl = false;  // another control source holds the drive
    bool fixedReference = false;  // reference minimum equal to its maximum
    bool failStatusPoll = false;  // every logic status read fails
    bool failCommand = false;     // every logic command write fails
    // Steps of the configuration-set transfer that fail, on every device.
    std::vector<kt::wire::Op> failSetSteps;
};

using Apply = bool (*)(Config& config, char** args, std::string& error);

// One row of the command line. argumentCount has to agree with how far apply reads into args:
// parse checks that this many words follow, calls apply, then skips the same number. With a count
// of 1, reading args[1] would hit the next option or the null that ends argv.
struct Option {
    const char* name;
    const char* arguments;  // shown in the help
    int argumentCount;
    const char* help;
    Apply apply;
};

// Takes the whole text as one decimal number from lowest to highest, both included. value is
// written only on success, so a caller may pass a Config field directly and a bad argument leaves
// its default in place.
bool parseNumber(const char* text, long lowest, long highest, long& value) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error has
    // to be wiped first.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // end == text catches text without digits and *end catches trailing characters: "80x" stops at
    // the x and is refused, not read as 80.
    if (errno || end == text || *end || v < lowest || v > highest)
        return false;
    value = v;
    return true;
}

bool applyEnet(Config& c, char** args, std::string& error) {
    EnetNodeWanted want;
    std::string where = args[0];
    const std::size_t colon = where.find(':');
    if (colon != std::string::npos) {
        long port = 0;
        if (!parseNumber(where.c_str() + colon + 1, 0, 65535, port)) {
            error = "not a port number: " + where.substr(colon + 1);
            return false;
        }
        want.port = static_cast<std::uint16_t>(port);
        where.resize(colon);
    }
    std::uint32_t ipv4 = 0;
    if (!quenlo::enip::ParseDotted(where, ipv4) || (ipv4 >> 24) != 127) {
        error = "not a loopback address (127.x.y.z): " + where;
        return false;
    }
    want.address = where;
    want.file = args[1];
    c.enet.push_back(want);
    return true;
}

bool applyEnetSlow(Config& c, char** args, std::string& error) {
    if (!applyEnet(c, args, error))
        return false;
    // applyEnet has just appended this node, so back() is the one to mark.
    c.enet.back().slow = true;
    return true;
}

bool applyAddressFile(Config& c, char** args, std::string&) {
    c.addressFile = args[0];
    return true;
}

bool applyParent(Config& c, char** args, std::string& error) {
    // The lower bound of 1 matters: parentGone hands the number to kill, where 0 and negative
    // values address process groups instead of one process.
    if (!parseNumber(args[0], 1, 0x7FFFFFFF, c.parent)) {
        error = std::string("not a process id: ") + args[0];
        return false;
    }
    return true;
}

bool applyTick(Config& c, char** args, std::string& error) {
    long ms = 0;
    if (!parseNumber(args[0], 10, 60000, ms)) {
        error = std::string("tick period must be 10 to 60000 ms: ") + args[0];
        return false;
    }
    c.tickMs = static_cast<int>(ms);
    return true;
}

bool applyQuiet(Config& c, char**, std::string&) {
    c.quiet = true;
    return true;
}

bool applyRunning(Config& c, char**, std::string&) {
    c.running = true;
    return true;
}

bool applyWriteProtect(Config& c, char** args, std::string& error) {
    if (!parseNumber(args[0], 0, 65535, c.writeProtect)) {
        error = std::string("write-access value must be 0 to 65535: ") + args[0];
        return false;
    }
    return true;
}

bool applyFailSetStep(Config& c, char** args, std::string& error) {
    const std::optional<kt::wire::Op> op = kt::sim::ConfigSetStepOp(args[0]);
    if (!op) {
        error = std::string("no configuration-set step ") + args[0] + " (one of:";
        for (const std::string& step : kt::sim::ConfigSetSteps())
            error += " " + step;
        error += ")";
        return false;
    }
    // Repeated options add up; applyDriveSwitches makes one fault of each entry.
    c.failSetSteps.push_back(*op);
    return true;
}

// The member is a template argument, so each flag yields a plain function that fits Apply and can
// stand in the table directly.
template <bool Config::*Flag>
bool applyFlag(Config& c, char**, std::string&) {
    c.*Flag = true;
    return true;
}

// Another control source's number, as the drive sees it.
constexpr std::uint32_t kForeignSource = 2;

// Changes one loaded node. EtherNet/IP nodes get this before their server starts; serial nodes get
// it afterwards, because StartSerialNode loads and starts them in one call. A node without a
// device at 0 gets none of the switches, the faults included.
void applyDriveSwitches(const Config& c, kt::sim::Node& node) {
    kt::sim::Device* product = node.FindDevice(0);
    if (!product)
        return;
    if (c.writeProtect >= 0)
        product->writeProtect = static_cast<std::uint16_t>(c.writeProtect);
    // referenceParm counts from 1 and the vector from 0, so parameter 26 is parameters[25]. With 0
    // or a number past the end, fixedReference has no effect.
    const std::uint16_t ref = product->control.referenceParm;
    if (c.fixedReference && ref >= 1 && ref <= product->parameters.size()) {
        kt::sim::Parameter& p = product->parameters[ref - 1];
        p.maximum = p.minimum;
        // The value has to follow, or it could lie outside a range that is now a single point:
        // with 0 to 60 and a value of 30, all three end at 0.
        p.value = p.minimum;
    }
    if (c.foreignControl)
        node.HoldControl(kForeignSource, 0);
    if (c.failStatusPoll) {
        kt::sim::Node::Fault f;
        f.op = kt::wire::Op::NetReadControlStatus;
        f.status = kt::wire::kStatusDeviceError;
        f.extStatus = 10;
        // -1 stands for every request, as the option's help says.
        f.count = -1;
        node.InjectFault(f);
    }
    for (kt::wire::Op op : c.failSetSteps) {
        kt::sim::Node::Fault f;
        f.op = op;
        f.status = kt::wire::kStatusDeviceError;
        f.extStatus = 10;
        f.count = -1;
        node.InjectFault(f);
    }
    if (c.failCommand) {
        kt::sim::Node::Fault f;
        f.op = kt::wire::Op::NetWriteControlProductCommand;
        f.status = kt::wire::kStatusDeviceError;
        f.extStatus = 10;
        f.count = -1;
        node.InjectFault(f);
    }
}

bool applyHelp(Config& c, char**, std::string&) {
    c.help = true;
    return true;
}

// parse searches these rows and printHelp prints them in this order, so a new row reaches both. A
// line break inside a help text starts a new indented line.
const Option kOptions[] = {
    {"--enet", "ADDRESS[:PORT] FILE", 2,
     "run the node described by FILE over EtherNet/IP on a loopback ADDRESS\n"
     "(TCP and UDP PORT, default 44818); may be given more than once",
     applyEnet},
    {"--enet-slow", "ADDRESS[:PORT] FILE", 2,
     "as --enet, but the node answers no identity datagram: a reachability\n"
     "check finds it only by connecting to its port",
     applyEnetSlow},
    // Serial nodes: the DF1 side adds its "--serial" row here.
    {"--serial", "FILE", 1,
     "run the node described by FILE at the far end of a serial line (a\n"
     "pseudo-terminal whose path is printed); given more than once, the nodes\n"
     "sit behind a serial-to-network gateway, each at its station",
     [](Config& c, char** args, std::string&) {
         c.serial.deviceFiles.push_back(args[0]);
         // StartSerialNode refuses more than one device on a point-to-point line, so the second
         // file switches the mode.
         if (c.serial.deviceFiles.size() > 1)
             c.serial.mode = kt::sim::df1::Mode::Gateway;
         return true;
     }},
    {"--serial-gateway", "", 0, "a gateway even for one serial node",
     [](Config& c, char**, std::string&) {
         c.serial.mode = kt::sim::df1::Mode::Gateway;
         return true;
     }},
    {"--serial-crc", "", 0, "the serial line checks frames with CRC-16 (default BCC)",
     [](Config& c, char**, std::string&) {
         c.serial.crc = true;
         return true;
     }},
    {"--serial-baud", "N", 1, "pace the serial line at N baud (0: the rate the program sets)",
     [](Config& c, char** args, std::string& error) {
         long baud = 0;
         if (!parseNumber(args[0], 0, 115200, baud)) {
             error = std::string("not a baud rate: ") + args[0];
             return false;
         }
         // Pacing is switched on even for 0; the server then uses the rate the program set on the
         // line.
         c.serial.emulateLine = true;
         c.serial.baud = static_cast<std::uint32_t>(baud);
         return true;
     }},
    {"--serial-link", "PATH", 1, "also reach the serial line at PATH (a symbolic link)",
     [](Config& c, char** args, std::string&) {
         c.serial.linkPath = args[0];
         return true;
     }},
    {"--address-file", "PATH", 1,
     "once every node runs, write PATH with the line \"IP_ADDRESS = <address>\"\n"
     "of the first EtherNet/IP node (the program's command-line address file)",
     applyAddressFile},
    {"--parent", "PID", 1, "stop when the process PID ends", applyParent},
    {"--tick-ms", "N", 1, "period of the live values in milliseconds (default 100)", applyTick},
    {"--quiet", "", 0, "print nothing but errors", applyQuiet},
    {"--running", "", 0, "start every drive running, so its live values change", applyRunning},
    {"--write-protect", "N", 1, "the product is locked with write-access value N (0: unlocked)",
     applyWriteProtect},
    {"--foreign-control", "", 0, "another control source holds every drive",
     applyFlag<&Config::foreignControl>},
    {"--fixed-reference", "", 0, "the speed reference's minimum equals its maximum",
     applyFlag<&Config::fixedReference>},
    {"--fail-status-poll", "", 0, "every logic status read fails",
     applyFlag<&Config::failStatusPoll>},
    {"--fail-command", "", 0, "every logic command write fails", applyFlag<&Config::failCommand>},
    {"--fail-set-step", "STEP", 1,
     "every request of this configuration-set step fails (instances, descriptor,\n"
     "name, rename, block-count, block-read, block-write, run-state, family-codes);\n"
     "may be given more than once",
     applyFailSetStep},
    {"--help", "", 0, "show this help", applyHelp},
};

void printHelp() {
    std::printf(
        "Usage: kt-devicesim [OPTION]...\n"
        "Runs simulated drives from device description files on loopback addresses,\n"
        "until interrupted (Ctrl+C, SIGTERM) or until the --parent process ends.\n\n");
    for (const Option& o : kOptions) {
        std::printf("  %s%s%s\n", o.name, *o.arguments ? " " : "", o.arguments);
        std::string help = o.help;
        std::size_t start = 0;
        // The loop ends through the break, once no further line break is found; an empty help text
        // still prints one blank line. For "ab\ncd" the first round prints "ab" and the second
        // starts at index 3.
        while (start <= help.size()) {
            const std::size_t end = help.find('\n', start);
            std::printf("      %s\n",
                        help.substr(start, end == std::string::npos ? end : end - start).c_str());
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    std::printf(
        "\nExample:\n"
        "  kt-devicesim --enet 127.0.0.2 src/sim/devices/standard-drive.json \\\n"
        "               --address-file /tmp/kt-node.txt\n"
        "  kt-utilities /tmp/kt-node.txt\n");
}

bool parse(int argc, char** argv, Config& c, std::string& error) {
    for (int i = 1; i < argc;) {
        const Option* found = nullptr;
        for (const Option& o : kOptions)
            if (std::strcmp(argv[i], o.name) == 0)
                found = &o;
        if (!found) {
            error = std::string("unknown option: ") + argv[i];
            return false;
        }
        // argc - i - 1 is the number of words after the option. This has to come before apply,
        // which indexes args unchecked.
        if (argc - i - 1 < found->argumentCount) {
            error = std::string(found->name) + " needs " + found->arguments;
            return false;
        }
        if (!found->apply(c, argv + i + 1, error))
            return false;
        i += 1 + found->argumentCount;
    }
    return true;
}

// Advances the node's live values by the time that passed.
void tickNode(kt::sim::Node& node, std::chrono::milliseconds elapsed) {
    // Tick counts in seconds: 100 ms becomes 0.1.
    node.Tick(static_cast<double>(elapsed.count()) / 1000.0);
}

// Writes a file beside the target and renames it into place, so a program waiting for the file
// finds the previous content or the whole line, but no partial one.
bool writeAddressFile(const std::string& path, const std::string& address) {
    const std::string temporary = path + ".tmp";
    {
        // The enclosing block closes the file before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out << "IP_ADDRESS = " << address << "\r\n";
        // Brings out a write error, such as a full disk, while it can still be returned; the
        // destructor would swallow it.
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Signal 0 sends nothing and only checks that the process exists. kill also fails with EPERM for a
// living process of another user, so only ESRCH counts as gone. The default pid of 0 gives false.
bool parentGone(long pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

// Returns 2 for an unusable command line, 1 when a node cannot be started or the address file
// cannot be written, and 0 after --help or a regular stop.
int main(int argc, char** argv) {
    Config config;
    std::string error;
    if (!parse(argc, argv, config, error)) {
        std::fprintf(stderr, "kt-devicesim: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (config.help) {
        printHelp();
        return 0;
    }
    if (config.enet.empty() && config.serial.deviceFiles.empty()) {
        std::fprintf(stderr, "kt-devicesim: no node to run (try --help)\n");
        return 2;
    }

    // Installed before the nodes start, so a Ctrl+C during loading stays in g_stop and the loop
    // below ends at its first test, with the normal shutdown.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a connection the peer has closed would otherwise end the process; with SIGPIPE
    // ignored the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::vector<std::unique_ptr<kt::sim::enip::ServerThread>> servers;
    for (const EnetNodeWanted& want : config.enet) {
        std::shared_ptr<kt::sim::Node> node = kt::sim::Node::LoadFile(want.file, &error);
        if (!node) {
            std::fprintf(stderr, "kt-devicesim: %s: %s\n", want.file.c_str(), error.c_str());
            return 1;
        }
        if (config.running)
            node->SetRunning(true);
        applyDriveSwitches(config, *node);
        kt::sim::enip::ServerOptions options;
        options.address = want.address;
        options.port = want.port;
        auto server = kt::sim::enip::ServerThread::ForNode(node, options);
        if (!server->Start(&error)) {
            std::fprintf(stderr, "kt-devicesim: %s\n", error.c_str());
            return 1;
        }
        if (want.slow)
            server->Get().SetUdpSilent(true);
        if (!config.quiet)
            std::printf("kt-devicesim: %s on %s:%u (EtherNet/IP%s)\n", want.file.c_str(),
                        want.address.c_str(), static_cast<unsigned>(server->Get().Port()),
                        want.slow ? ", no identity datagram" : "");
        servers.push_back(std::move(server));
    }
    // Serial nodes: the DF1 side starts its nodes here.
    std::unique_ptr<kt::sim::df1::SerialNode> serialLine;
    if (!config.serial.deviceFiles.empty()) {
        serialLine = kt::sim::df1::StartSerialNode(config.serial, &error);
        if (!serialLine) {
            std::fprintf(stderr, "kt-devicesim: %s\n", error.c_str());
            return 1;
        }
        for (auto& node : serialLine->nodes)
            applyDriveSwitches(config, *node);
        if (!config.quiet)
            std::printf("kt-devicesim: serial line %s\n",
                        kt::sim::df1::DescribeSerialNode(*serialLine, config.serial).c_str());
    }

    // Reached only when every node has started, so the file's appearance can tell a waiting
    // program to go on. With serial nodes alone no file is written.
    if (!config.addressFile.empty() && !config.enet.empty()) {
        if (!writeAddressFile(config.addressFile, config.enet.front().address)) {
            std::fprintf(stderr, "kt-devicesim: cannot write %s: %s\n", config.addressFile.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    if (!config.quiet) {
        std::printf("kt-devicesim: ready\n");
        // Output to a pipe is buffered, so without this a parent process waiting for "ready" might
        // not see it until the end.
        std::fflush(stdout);
    }

    const auto period = std::chrono::milliseconds(config.tickMs);
    auto last = std::chrono::steady_clock::now();
    while (!g_stop && !parentGone(config.parent)) {
        // At most 50 ms, so a signal or the parent's end is noticed soon even with a period of
        // 60000 ms. The default period of 100 ms takes about two sleeps per tick.
        std::this_thread::sleep_for(std::min(period, std::chrono::milliseconds(50)));
        const auto now = std::chrono::steady_clock::now();
        // Nodes advance by the measured time, not the nominal period, so late wake-ups do not slow
        // their values.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
        if (elapsed >= period) {
            last = now;
            for (auto& s : servers)
                if (auto node = s->GetNode())
                    tickNode(*node, elapsed);
            if (serialLine)
                for (auto& node : serialLine->nodes)
                    tickNode(*node, elapsed);
        }
    }
    for (auto& s : servers)
        s->Stop();
    // Runs ~SerialNode, which stops the serial server and removes the symbolic link before
    // "stopped" is printed.
    serialLine.reset();
    if (!config.quiet)
        std::printf("kt-devicesim: stopped\n");
    return 0;
}
