// The simulated node's DF1 side: the far end of a serial line, on the master
// side of a pseudo-terminal whose slave path the serial library opens.
//
// It answers either as one device on a point-to-point link (station 255 is
// the device on the local port) or as a serial-to-network gateway with
// several stations behind it (station 255 is then the gateway itself, an
// adapter with parameters of its own). A local serial converter (port 100)
// sits on the line in point-to-point mode. Requests are answered by each
// station's handler (a kt::sim::Node, or any function in tests).
//
// It can pace its traffic to the byte time of the line's baud rate, and
// misbehave on request: refuse a frame (DLE NAK), send a bad check, stay
// silent, garble a frame, repeat a reply, answer without acknowledging, send a
// stray early reply, or answer with a PCCC error, a Tamlink error or an object
// error.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wire/Request.h"

namespace kt::sim {
class Node;
}

namespace kt::sim::df1 {

using Handler = std::function<wire::Reply(const wire::Request&)>;

enum class Mode : std::uint8_t { PointToPoint, Gateway };

struct ServerOptions {
    Mode mode = Mode::PointToPoint;
    bool crc = false;  // the line's check: CRC-16, or BCC
    // Pace every byte at 10 bits / baud. The rate is `baud`, or when that is
    // 0 the speed the serial library set on the line.
    bool emulateLine = false;
    std::uint32_t baud = 0;
    // Wait for DLE ACK of a reply before asking with DLE ENQ.
    std::chrono::milliseconds ackTimeout{300};
    // A local serial converter on the line (port 100), point-to-point only.
    bool converter = true;
};

struct ServerFault {
    enum class Kind : std::uint8_t {
        Nak,           // the next frames are refused with DLE NAK
        BadChecksum,   // the next replies go out first with a wrong check
        Silence,       // the next frames get no response and no reply at all
        Garbled,       // the next replies go out first broken by a false symbol
        RepeatReply,   // the next replies are sent twice (as if DLE ACK was lost)
        PcccError,     // answered with STS 0xF0 and EXT STS `code`
        TamlinkError,  // answered with the device's own error `code` (older bus)
        ObjectError,   // answered with the device's own error `code` (newer interface)
        NoReply,       // acknowledged, never answered
        // Answered, but the DLE ACK of the command is not sent; with `code` 1
        // the enquiries that follow go unanswered too (until the next frame).
        LostAck,
        // After the reply, a stray reply carrying the next transaction number.
        EarlyReply,
    };
    Kind kind = Kind::Nak;
    int count = 1;  // negative: until cleared
    std::uint8_t code = 0;
    std::optional<std::uint8_t> station;  // only requests to this station
};

struct ServerStats {
    long commands = 0;  // commands passed to a handler (each message once)
    long replies = 0;
    long framesAcknowledged = 0;  // frames of the node's own that got DLE ACK
    long naksSent = 0;
    long acksSent = 0;
    long retransmissions = 0;
    long enquiries = 0;
    long duplicatesDropped = 0;
    long badFrames = 0;
    long bytesIn = 0;
    long bytesOut = 0;
};

class Server {
  public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Stations; set before Start. In point-to-point mode the first station
    // added is the device, answering its own number and 255.
    void AddStation(std::uint8_t station, Handler handler);
    void AddStation(std::uint8_t station, std::shared_ptr<Node> node);
    // The gateway's own answers (station 255 in gateway mode); a built-in
    // adapter with parameters of its own when none is set.
    void SetGateway(Handler handler);

    // Opens the pseudo-terminal and starts the server's thread.
    bool Start(std::string* error = nullptr);
    void Stop();
    // The path the serial library opens ("/dev/pts/N").
    std::string SlavePath() const;

    // Thread-safe.
    void InjectFault(ServerFault fault);
    void ClearFaults();
    void SetCrc(bool crc);
    void SetLineEmulation(bool on, std::uint32_t baud = 0);
    ServerStats Stats() const;
    // A parameter of the line's own local serial converter (1 to 7).
    std::optional<std::uint32_t> ConverterValue(std::uint16_t parm) const;
    // The baud rate the serial library last set on the line (0 when unknown).
    std::uint32_t LineBaud() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> m_impl;
};

// What `kt-devicesim --serial` runs.
struct SerialNodeOptions {
    std::vector<std::string> deviceFiles;  // one node per file
    Mode mode = Mode::PointToPoint;
    bool crc = false;
    bool emulateLine = false;
    std::uint32_t baud = 0;  // with emulateLine: the pace (0: what the program set)
    std::string linkPath;    // a symbolic link to the slave path, when set
};

// A running line: the server and the nodes it answers from (stations as the
// files give them).
struct SerialNode {
    std::unique_ptr<Server> server;
    std::vector<std::shared_ptr<Node>> nodes;
    std::string path;  // the slave path, or the link to it
    std::string linkPath;
    ~SerialNode();
};

// Loads the nodes and starts the line; null with the reason in *error.
std::unique_ptr<SerialNode> StartSerialNode(const SerialNodeOptions& options, std::string* error);
// How to reach the line: its path, its kind, and the profile entry that maps
// a port of the program to it.
std::string DescribeSerialNode(const SerialNode& line, const SerialNodeOptions& options);

// Starts the line, prints its description to `out`, and runs (advancing the
// nodes' live values) until *stop becomes true. Returns 0, or 1 after
// printing the reason to `err`.
int RunSerialNode(const SerialNodeOptions& options, std::ostream& out, std::ostream& err,
                  const std::atomic<bool>& stop);

}  // namespace kt::sim::df1
