// The one transport of the tests: it writes down every request a link hands
// it, then answers it from simulated nodes, with a fixed outcome, or not at
// all while the test holds requests back.
//
// The libraries make a new transport each time they open; all of them write
// to the one log the test keeps, from the libraries' I/O threads.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "wire/Engine.h"
#include "wire/Mapping.h"

namespace kt::sim {
class Node;
}

namespace kt::test {

// One request as a link carried it.
struct Carried {
    wire::Target target;
    wire::Request request;
    wire::Op op = wire::Op::None;  // the service it decodes to
    wire::Args args;
};

class WireLog {
  public:
    std::size_t Count() const;
    std::vector<Carried> Seen() const;
    Carried At(std::size_t i) const;
    void Clear();
    // Runs the event loop until `count` requests were carried (bounded).
    bool WaitFor(std::size_t count, int timeoutMs = 5000) const;

    // While held, requests are written down and left unanswered: a held
    // request ends when the test releases it, by the engine's time-out, or
    // when its link closes.
    void Hold(bool on);
    std::size_t HeldCount() const;
    // Ends the oldest held request with this outcome; false when none is held.
    bool ReleaseOne(wire::Outcome outcome = {});

    // What a transport without nodes answers (an empty success unless set).
    void AnswerWith(wire::Outcome outcome);

  private:
    friend class RecordingTransport;
    struct Held {
        const void* transport;
        wire::Transport::Done done;
    };
    mutable std::mutex m_mutex;
    std::vector<Carried> m_seen;
    std::deque<Held> m_held;
    bool m_hold = false;
    wire::Outcome m_outcome;
};

class RecordingTransport : public wire::Transport {
  public:
    // Answers with the log's outcome.
    explicit RecordingTransport(std::shared_ptr<WireLog> log);
    // Answers from these nodes, found by station (serial) or address (Ethernet).
    RecordingTransport(std::shared_ptr<WireLog> log, std::vector<std::shared_ptr<sim::Node>> nodes);
    ~RecordingTransport() override;

    bool Open(asio::io_context& io, std::string& error) override;
    void Execute(const wire::Target& target, const wire::Request& request, Done done) override;
    void Abort() override;
    void Close() override;

  private:
    void dropHeld();
    std::shared_ptr<WireLog> m_log;
    std::unique_ptr<wire::Transport> m_nodes;  // null: the log's outcome
};

}  // namespace kt::test
