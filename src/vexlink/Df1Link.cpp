#include "vexlink/Df1Link.h"

namespace vexlink::df1 {

Link::Link(asio::io_context& io, LinkOptions options, Writer writer, Sink sink)
    : m_options(options),
      m_writer(std::move(writer)),
      m_sink(std::move(sink)),
      m_decoder(options.check),
      m_timer(io) {
    if (!m_options.baud)
        m_options.baud = 9600;
}

Link::~Link() {
    *m_alive = false;
    m_timer.cancel();
}

void Link::SetCheck(Check check) {
    m_options.check = check;
    m_decoder.SetCheck(check);
}

std::chrono::microseconds Link::LineTime(std::size_t bytes) const {
    return std::chrono::microseconds(static_cast<long long>(bytes) * 10 * 1000000LL /
                                     m_options.baud);
}

void Link::Reset() {
    m_decoder.Reset();
    m_lastKey.reset();
    m_lastResponse = kNak;
}

void Link::Send(Bytes message, SendDone done) {
    m_queue.push_back(Outgoing{std::move(message), std::move(done)});
    if (!m_current)
        startNext();
}

void Link::CancelSends() {
    m_queue.clear();
    m_current.reset();
    ++m_timerGeneration;
    m_timer.cancel();
}

void Link::startNext() {
    if (m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    transmit(true);
}

void Link::transmit(bool first) {
    Bytes frame = EncodeFrame(m_current->message, m_options.check);
    const std::size_t length = frame.size();
    if (m_hooks.alter)
        frame = m_hooks.alter(std::move(frame), first);
    ++m_stats.framesSent;
    if (!first)
        ++m_stats.retransmissions;
    m_writer(std::move(frame));
    armTimer(length + 2);
}

void Link::armTimer(std::size_t bytesOnLine) {
    const std::uint64_t generation = ++m_timerGeneration;
    m_timer.expires_after(m_options.ackTimeout + LineTime(bytesOnLine));
    std::weak_ptr<bool> alive = m_alive;
    m_timer.async_wait([this, alive, generation](const std::error_code& ec) {
        auto a = alive.lock();
        if (ec || !a || !*a || generation != m_timerGeneration)
            return;
        onTimeout();
    });
}

void Link::onTimeout() {
    if (!m_current)
        return;
    if (m_current->enqs >= m_options.enqLimit) {
        finish(SendResult::NoResponse);
        return;
    }
    ++m_current->enqs;
    ++m_stats.enquiriesSent;
    m_writer(Symbol(kEnq));
    armTimer(4);
}

void Link::onAck() {
    if (m_current)
        finish(SendResult::Acked);
}

void Link::AcknowledgedByReply(std::uint16_t tns) {
    if (!m_current || m_current->message.size() < 6)
        return;
    const auto sent =
        static_cast<std::uint16_t>(m_current->message[4] | (m_current->message[5] << 8));
    if (sent == tns)
        finish(SendResult::Acked);
}

void Link::onNak() {
    if (!m_current)
        return;
    if (m_current->naks >= m_options.nakLimit) {
        finish(SendResult::NakLimit);
        return;
    }
    ++m_current->naks;
    m_current->enqs = 0;
    transmit(false);
}

void Link::finish(SendResult result) {
    ++m_timerGeneration;
    m_timer.cancel();
    Outgoing done = std::move(*m_current);
    m_current.reset();
    // The callback may queue the next message; start it afterwards either way.
    std::weak_ptr<bool> alive = m_alive;
    if (done.done)
        done.done(result);
    auto a = alive.lock();
    if (a && *a)
        startNext();
}

void Link::respond(std::uint8_t symbol) {
    m_lastResponse = symbol;
    if (symbol == kAck)
        ++m_stats.acksSent;
    else
        ++m_stats.naksSent;
    m_writer(Symbol(symbol));
}

void Link::deliver(const Bytes& message) {
    if (m_hooks.refuse && m_hooks.refuse(message)) {
        respond(kNak);
        return;
    }
    if (m_hooks.withholdAck && m_hooks.withholdAck(message)) {
        m_lastResponse = kAck;
    } else {
        respond(kAck);
    }
    // A copy of the message before (its DLE ACK was lost on the way) is
    // acknowledged again but not passed up: same source, command and
    // transaction number.
    if (m_options.detectDuplicates && message.size() >= 6) {
        const std::array<std::uint8_t, 4> key = {message[1], message[2], message[4], message[5]};
        if (m_lastKey && *m_lastKey == key) {
            ++m_stats.duplicatesDropped;
            return;
        }
        m_lastKey = key;
    }
    ++m_stats.messagesDelivered;
    if (m_sink)
        m_sink(message);
}

void Link::Received(const std::uint8_t* data, std::size_t n) {
    std::weak_ptr<bool> alive = m_alive;
    for (std::size_t i = 0; i < n; ++i) {
        switch (m_decoder.Push(data[i])) {
            case FrameDecoder::Event::None:
                break;
            case FrameDecoder::Event::Message: {
                const Bytes message = m_decoder.Message();
                deliver(message);
                break;
            }
            case FrameDecoder::Event::BadCheck:
            case FrameDecoder::Event::BadFrame:
                ++m_stats.badFrames;
                respond(kNak);
                break;
            case FrameDecoder::Event::Ack:
                onAck();
                break;
            case FrameDecoder::Event::Nak:
                onNak();
                break;
            case FrameDecoder::Event::Enq:
                // Repeat the last response (DLE NAK when nothing was received
                // since the line was garbled).
                if (!m_hooks.ignoreEnquiry || !m_hooks.ignoreEnquiry())
                    respond(m_lastResponse);
                break;
            case FrameDecoder::Event::Garbage:
                ++m_stats.garbageBytes;
                m_lastResponse = kNak;
                break;
        }
        auto a = alive.lock();
        if (!a || !*a)
            return;
    }
}

}  // namespace vexlink::df1
