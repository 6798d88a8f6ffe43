// The DF1 full-duplex link layer of one station: it sends messages as frames
// and waits for DLE ACK (retransmitting on DLE NAK, asking with DLE ENQ when
// no response comes), and it receives frames, answering each with DLE ACK or
// DLE NAK and passing every new message up once (a retransmitted copy of the
// message before is acknowledged and dropped).
//
// Everything runs on one asio io_context; no call is thread-safe.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "vexlink/Df1Frame.h"

namespace vexlink::df1 {

struct LinkOptions {
    Check check = Check::Bcc;
    int nakLimit = 3;  // retransmissions after DLE NAK
    int enqLimit = 3;  // enquiries after a missing response
    // Wait for a response symbol, beyond the time the frame and the response
    // take on the line at `baud`. The first wait and the enquiries together
    // (4 x 500 ms plus line time) end inside the shortest request time-out,
    // so that a dead line is reported as a frame never acknowledged.
    std::chrono::milliseconds ackTimeout{500};
    std::uint32_t baud = 9600;
    bool detectDuplicates = true;
};

// Counters for tests and benchmarks.
struct LinkStats {
    unsigned framesSent = 0;
    unsigned retransmissions = 0;
    unsigned enquiriesSent = 0;
    unsigned acksSent = 0;
    unsigned naksSent = 0;
    unsigned messagesDelivered = 0;
    unsigned duplicatesDropped = 0;
    unsigned badFrames = 0;  // bad check or broken frame
    unsigned garbageBytes = 0;
};

class Link {
  public:
    enum class SendResult : std::uint8_t { Acked, NakLimit, NoResponse };
    using Writer = std::function<void(Bytes)>;
    using Sink = std::function<void(const Bytes& message)>;
    using SendDone = std::function<void(SendResult)>;

    // Hooks that let a simulated station misbehave on purpose.
    struct Hooks {
        // True: answer this good frame with DLE NAK and drop it.
        std::function<bool(const Bytes& message)> refuse;
        // Replaces the bytes of an outgoing frame (first: the first sending).
        std::function<Bytes(Bytes frame, bool first)> alter;
        // True: take this good frame but leave its DLE ACK unsent (as if it
        // was lost on the line); an enquiry is still answered DLE ACK.
        std::function<bool(const Bytes& message)> withholdAck;
        // True: leave this DLE ENQ unanswered.
        std::function<bool()> ignoreEnquiry;
    };

    Link(asio::io_context& io, LinkOptions options, Writer writer, Sink sink);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Bytes read from the line.
    void Received(const std::uint8_t* data, std::size_t n);
    // Queues a message; `done` is called once when it is acknowledged or given up.
    void Send(Bytes message, SendDone done);
    // Drops every message not yet acknowledged; their `done` is never called.
    void CancelSends();
    // Forgets a frame being received and the message remembered for duplicates.
    void Reset();
    // Forgets only the message remembered for duplicates: a new transaction
    // begins, and its reply must not be taken for a repeat of a stray one.
    void ForgetLastMessage() { m_lastKey.reset(); }
    // The outstanding frame is taken as acknowledged when it carries this
    // transaction number: its reply came, so its DLE ACK was lost.
    void AcknowledgedByReply(std::uint16_t tns);

    void SetCheck(Check check);
    Check GetCheck() const { return m_options.check; }
    void SetBaud(std::uint32_t baud) { m_options.baud = baud ? baud : 9600; }
    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const LinkStats& Stats() const { return m_stats; }
    bool Idle() const { return !m_current && m_queue.empty(); }

    // Time the given number of bytes take on the line (10 bits a byte).
    std::chrono::microseconds LineTime(std::size_t bytes) const;

  private:
    struct Outgoing {
        Bytes message;
        SendDone done;
        int naks = 0;
        int enqs = 0;
    };
    void startNext();
    void transmit(bool first);
    void armTimer(std::size_t bytesOnLine);
    void onTimeout();
    void onAck();
    void onNak();
    void respond(std::uint8_t symbol);
    void finish(SendResult result);
    void deliver(const Bytes& message);

    LinkOptions m_options;
    Writer m_writer;
    Sink m_sink;
    Hooks m_hooks;
    FrameDecoder m_decoder;
    asio::steady_timer m_timer;
    std::deque<Outgoing> m_queue;
    std::optional<Outgoing> m_current;
    std::uint64_t m_timerGeneration = 0;
    std::uint8_t m_lastResponse = kNak;
    std::optional<std::array<std::uint8_t, 4>> m_lastKey;
    LinkStats m_stats;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexlink::df1
