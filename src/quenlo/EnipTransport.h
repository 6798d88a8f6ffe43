// The Ethernet library's link: EtherNet/IP sessions over TCP, one per node,
// carrying each request as an unconnected explicit CIP message in SendRRData.
//
// A session is opened the first time a request goes to a node and kept for
// the next ones, so that connecting again to the same node costs nothing. A
// few sessions stay open at once (the least recently used one is closed
// beyond that). A session whose connection breaks, or whose request was
// abandoned, is closed and opened again by the next request.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>

#include "wire/Engine.h"

namespace quenlo {

namespace enip {
struct Header;
}

class EnipTransport : public kt::wire::Transport {
  public:
    struct Options {
        std::uint16_t port = 44818;   // TCP port of every node
        std::size_t maxSessions = 4;  // sessions kept open at once
    };
    explicit EnipTransport(Options options);
    ~EnipTransport() override;

    bool Open(asio::io_context& io, std::string& error) override;
    void Execute(const kt::wire::Target& target, const kt::wire::Request& request,
                 Done done) override;
    void Abort() override;
    void Close() override;
    bool Waits(std::vector<Wait>& out) const override;

    // Sessions registered since the transport was made (for tests).
    long SessionsRegistered() const { return m_registered.load(); }
    // Sessions open now (for tests).
    long SessionsOpen() const { return m_open.load(); }

    struct Session;

  private:
    struct Current;
    std::shared_ptr<Session> sessionFor(std::uint32_t ipv4);
    void drop(std::shared_ptr<Session> s, bool unregister);
    void startConnect(const std::shared_ptr<Session>& s);
    void startRead(const std::shared_ptr<Session>& s);
    void send(const std::shared_ptr<Session>& s, std::shared_ptr<std::vector<std::uint8_t>> frame);
    void onFrame(const std::shared_ptr<Session>& s, const enip::Header& header,
                 const std::uint8_t* body, std::size_t bodySize);
    void onBroken(const std::shared_ptr<Session>& s, const std::error_code& ec, bool writing);
    void finish(kt::wire::Outcome outcome);

    Options m_options;
    asio::io_context* m_io = nullptr;
    bool m_closed = false;
    std::list<std::shared_ptr<Session>> m_sessions;  // most recently used first
    std::unique_ptr<Current> m_current;
    std::uint64_t m_nextContext = 1;
    std::atomic<long> m_registered{0};
    std::atomic<long> m_open{0};
};

}  // namespace quenlo
