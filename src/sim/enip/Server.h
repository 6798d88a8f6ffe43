// The simulated node's EtherNet/IP side: a server on one loopback address and
// port that answers ListIdentity (UDP and TCP), ListServices,
// ListInterfaces, RegisterSession, UnRegisterSession and SendRRData.
//
// The node's Identity (class 0x01), TCP/IP Interface (0xF5) and Ethernet
// Link (0xF6) objects are answered here, whatever the form of the request;
// every other request, to the product or (through Unconnected Send) to a
// peripheral, becomes a request of the request model and is answered by the
// node's handler, whose missing class, instance, attribute and service
// become CIP general statuses. Faults can be injected to test the
// library: no answer, a late answer, a CIP error, a closed connection and a
// malformed reply.
#pragma once

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wire/Request.h"

namespace kt::sim {
class Node;
}

namespace kt::sim::enip {

using Handler = std::function<wire::Reply(const wire::Request&)>;

// What ListIdentity, the Identity object and the TCP/IP Interface object say.
struct ServerIdentity {
    std::uint16_t vendor = 0;
    std::uint16_t deviceType = 0x02;  // AC drive
    std::uint16_t productCode = 0;
    std::uint8_t revMajor = 1;
    std::uint8_t revMinor = 0;
    std::uint16_t status = 0x0004;  // configured
    std::uint32_t serial = 0;
    std::string productName;
    std::string hostName;
    std::uint32_t subnetMask = 0xFF000000;
    std::uint32_t gateway = 0;
    std::uint32_t configControl = 0;  // 0 stored configuration, 1 BOOTP, 2 DHCP
    // Device ports a request may be routed to; empty: any port.
    std::vector<std::uint8_t> ports;
};

// The identity of a node loaded from a description file.
ServerIdentity IdentityOf(Node& node);

struct ServerFault {
    enum class Kind {
        NoAnswer,         // the request is read and never answered
        LateAnswer,       // answered after delayMs
        CipError,         // answered with status/extStatus instead of its reply
        CloseConnection,  // the connection is closed instead of an answer
        MalformedReply,   // a reply whose Common Packet Format is cut short
    };
    Kind kind = Kind::NoAnswer;
    int count = 1;  // requests it applies to; negative: all of them
    int delayMs = 0;
    std::uint8_t status = 0x08;
    std::uint16_t extStatus = 0;
    std::optional<std::uint8_t> port;  // only requests to this device port
};

struct ServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 44818;  // 0: an ephemeral port (the same number for UDP)
    bool udp = true;
};

class Server {
  public:
    Server(asio::io_context& io, Handler handler, ServerIdentity identity, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts accepting; false with a reason when the address or
    // port cannot be had.
    bool Start(std::string* error = nullptr);
    // Closes the listeners and every connection. Call on the I/O thread (or
    // when it no longer runs).
    void Stop();

    std::uint16_t Port() const { return m_port; }
    std::uint32_t Address() const { return m_address; }

    // Thread-safe.
    void InjectFault(ServerFault fault);
    void ClearFaults();
    ServerIdentity Identity() const;
    void SetUdpSilent(bool silent);
    // The address the TCP/IP Interface object reports (a written address is
    // stored, the server keeps its listening address).
    std::uint32_t InterfaceAddress() const;
    long RequestsServed() const;
    // ListIdentity replies sent over UDP (each after the delay its request
    // allows: the first two bytes of the sender context, in milliseconds).
    long IdentitiesSent() const;
    long ConnectionsOpen() const;
    long SessionsRegistered() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> m_impl;  // shared with the handlers still queued
    ServerOptions m_options;
    std::uint16_t m_port = 0;
    std::uint32_t m_address = 0;
};

// A server with an I/O thread of its own, for tests and the command that runs
// simulated nodes.
class ServerThread {
  public:
    ServerThread(Handler handler, ServerIdentity identity, ServerOptions options);
    // A server answering from a node (which must outlive nothing: it is kept).
    static std::unique_ptr<ServerThread> ForNode(std::shared_ptr<Node> node, ServerOptions options);
    ~ServerThread();

    bool Start(std::string* error = nullptr);
    void Stop();
    Server& Get() { return *m_server; }
    std::shared_ptr<Node> GetNode() const { return m_node; }

  private:
    std::shared_ptr<Node> m_node;
    asio::io_context m_io;
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
};

}  // namespace kt::sim::enip
