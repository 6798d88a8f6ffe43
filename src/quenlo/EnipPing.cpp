#include "quenlo/EnipPing.h"

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>

#include "quenlo/EnipCodec.h"

namespace quenlo {

namespace {

// A target reads the first two bytes of a ListIdentity's sender context as
// the longest it may wait before it answers, in milliseconds: a few, well
// inside the wait. "KTPING" follows them.
constexpr std::uint64_t kPingMaxDelayMs = 5;
constexpr std::uint64_t kPingContext = 0x474E4950544BULL << 16 | kPingMaxDelayMs;

bool identityAnswers(std::uint32_t ipv4, const PingOptions& o) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    std::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (ec)
        return false;
    // A connected socket hears only this node, and learns at once of a port
    // that nobody listens on.
    socket.connect({asio::ip::address_v4(ipv4), o.port}, ec);
    if (ec)
        return false;
    const enip::Bytes request = enip::Frame(enip::kCmdListIdentity, 0, kPingContext, {});
    socket.send(asio::buffer(request), 0, ec);
    if (ec)
        return false;

    bool answered = false;
    std::array<std::uint8_t, 1500> buffer{};
    asio::steady_timer timer(io);
    timer.expires_after(std::chrono::milliseconds(o.udpWaitMs));
    timer.async_wait([&](const std::error_code& e) {
        if (!e) {
            std::error_code ignored;
            socket.close(ignored);
        }
    });
    std::function<void()> receive = [&] {
        socket.async_receive(asio::buffer(buffer), [&](const std::error_code& e, std::size_t n) {
            if (e) {
                timer.cancel();
                return;
            }
            enip::Header h;
            enip::Identity id;
            if (enip::ParseHeader(buffer.data(), n, h) && h.command == enip::kCmdListIdentity &&
                h.context == kPingContext && h.status == enip::kEncapOk &&
                h.length == n - enip::kHeaderSize &&
                enip::ParseListIdentityData(buffer.data() + enip::kHeaderSize, h.length, id)) {
                answered = true;
                timer.cancel();
                std::error_code ignored;
                socket.close(ignored);
                return;
            }
            receive();  // not an identity: keep listening until the time is up
        });
    };
    receive();
    io.run();
    return answered;
}

bool acceptsConnection(std::uint32_t ipv4, const PingOptions& o) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    bool connected = false;
    asio::steady_timer timer(io);
    timer.expires_after(std::chrono::milliseconds(o.tcpWaitMs));
    timer.async_wait([&](const std::error_code& e) {
        if (!e) {
            std::error_code ignored;
            socket.close(ignored);
        }
    });
    socket.async_connect({asio::ip::address_v4(ipv4), o.port}, [&](const std::error_code& e) {
        connected = !e;
        timer.cancel();
    });
    io.run();
    std::error_code ignored;
    socket.close(ignored);
    return connected;
}

}  // namespace

int PingNode(std::uint32_t ipv4, const PingOptions& options) {
    if (ipv4 == 0)
        return 0;
    if (identityAnswers(ipv4, options))
        return 1;
    return acceptsConnection(ipv4, options) ? 1 : 0;
}

}  // namespace quenlo
