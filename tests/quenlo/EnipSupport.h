// Helpers of the Ethernet tests: simulated nodes on loopback addresses and
// ephemeral ports, a handler that echoes the request it got, and a way to
// run one request through the Ethernet transport without the engine.
#pragma once

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/Profile.h"
#include "quenlo/EnipCodec.h"
#include "quenlo/EnipTransport.h"
#include "sim/enip/Server.h"

namespace kt::test {

// Answers every request with its own fields, so that a test sees what
// reached the device: port, service, class (u16), instance (u32),
// attribute (u16), then the request data.
inline wire::Reply EchoRequest(const wire::Request& r) {
    const std::uint8_t fields[] = {r.port,
                                   r.service,
                                   static_cast<std::uint8_t>(r.cls),
                                   static_cast<std::uint8_t>(r.cls >> 8),
                                   static_cast<std::uint8_t>(r.instance),
                                   static_cast<std::uint8_t>(r.instance >> 8),
                                   static_cast<std::uint8_t>(r.instance >> 16),
                                   static_cast<std::uint8_t>(r.instance >> 24),
                                   static_cast<std::uint8_t>(r.attribute),
                                   static_cast<std::uint8_t>(r.attribute >> 8)};
    // The data, then the fields in front of it (appending to the fields
    // trips GCC 12's -Warray-bounds in optimised builds).
    wire::Reply reply;
    reply.data = r.data;
    reply.data.insert(reply.data.begin(), fields, fields + sizeof fields);
    return reply;
}

inline sim::enip::ServerIdentity EchoIdentity() {
    sim::enip::ServerIdentity id;
    id.vendor = 0x1234;
    id.productCode = 0x0203;
    id.revMajor = 4;
    id.revMinor = 7;
    id.serial = 0xC0FFEE01;
    id.productName = "Echo drive";
    id.hostName = "echo";
    id.ports = {0, 1, 2, 3, 5, 100};
    return id;
}

// A node answering with EchoRequest on `address` and an ephemeral port (or
// the port given).
inline std::unique_ptr<sim::enip::ServerThread> StartEchoNode(
    const std::string& address = "127.0.0.1", std::uint16_t port = 0) {
    sim::enip::ServerOptions o;
    o.address = address;
    o.port = port;
    auto t = std::make_unique<sim::enip::ServerThread>(EchoRequest, EchoIdentity(), o);
    std::string why;
    if (!t->Start(&why)) {
        ADD_FAILURE() << "simulated node did not start: " << why;
        return nullptr;
    }
    return t;
}

inline std::uint32_t Ipv4(const std::string& dotted) {
    std::uint32_t a = 0;
    EXPECT_TRUE(quenlo::enip::ParseDotted(dotted, a)) << dotted;
    return a;
}

// The library reads its port and time-out from the profile when it starts.
inline void UseEnetSettings(std::uint16_t port, int timeoutMs = 3000) {
    platform::WriteProfileInt("Settings", "EnetPort", port);
    platform::WriteProfileInt("Settings", "EnetTimeoutMsec", timeoutMs);
}

// Runs requests through an EtherNet/IP transport on the calling thread.
class TransportRunner {
  public:
    explicit TransportRunner(std::uint16_t port, std::size_t maxSessions = 4) {
        quenlo::EnipTransport::Options o;
        o.port = port;
        o.maxSessions = maxSessions;
        transport = std::make_unique<quenlo::EnipTransport>(o);
        std::string why;
        transport->Open(io, why);
    }
    ~TransportRunner() {
        transport->Close();
        io.restart();
        io.run_for(std::chrono::milliseconds(50));
        transport.reset();
    }

    // The outcome, or nothing when no outcome came within waitMs (the request
    // is then abandoned, as the engine does on a time-out).
    std::optional<wire::Outcome> Run(std::uint32_t ipv4, const wire::Request& request,
                                     int waitMs = 3000) {
        wire::Target target;
        target.ipv4 = ipv4;
        target.ethernet = true;
        std::optional<wire::Outcome> out;
        transport->Execute(target, request, [&](wire::Outcome o) { out = std::move(o); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!out && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_one_for(std::chrono::milliseconds(10));
        }
        if (!out)
            transport->Abort();
        return out;
    }

    asio::io_context io;
    std::unique_ptr<quenlo::EnipTransport> transport;
};

}  // namespace kt::test
