#include "vexlink/Df1Frame.h"

#include "wire/Crc16.h"

namespace vexlink::df1 {

std::uint8_t Bcc(const std::uint8_t* data, std::size_t n) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(-static_cast<int>(sum & 0xFF));
}

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte) {
    return kt::wire::Crc16Update(crc, byte);
}

std::uint16_t Crc16(const std::uint8_t* data, std::size_t n) {
    return kt::wire::Crc16Update(kt::wire::Crc16(data, n), kEtx);
}

Bytes EncodeFrame(const Bytes& message, Check check) {
    Bytes out;
    out.reserve(FrameLength(message, check));
    out.push_back(kDle);
    out.push_back(kStx);
    for (std::uint8_t b : message) {
        out.push_back(b);
        if (b == kDle)
            out.push_back(kDle);
    }
    out.push_back(kDle);
    out.push_back(kEtx);
    if (check == Check::Bcc) {
        out.push_back(Bcc(message.data(), message.size()));
    } else {
        const std::uint16_t crc = Crc16(message.data(), message.size());
        out.push_back(static_cast<std::uint8_t>(crc));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    return out;
}

std::size_t FrameLength(const Bytes& message, Check check) {
    std::size_t n = 4 + (check == Check::Bcc ? 1 : 2);
    for (std::uint8_t b : message)
        n += b == kDle ? 2 : 1;
    return n;
}

void FrameDecoder::Reset() {
    m_state = State::Idle;
    m_data.clear();
}

FrameDecoder::Event FrameDecoder::endFrame(bool good) {
    m_message.swap(m_data);
    m_data.clear();
    m_state = State::Idle;
    return good ? Event::Message : Event::BadCheck;
}

FrameDecoder::Event FrameDecoder::Push(std::uint8_t byte) {
    switch (m_state) {
        case State::Idle:
            if (byte == kDle) {
                m_state = State::IdleDle;
                return Event::None;
            }
            return Event::Garbage;
        case State::IdleDle:
            m_state = State::Idle;
            switch (byte) {
                case kStx:
                    m_data.clear();
                    m_state = State::Data;
                    return Event::None;
                case kAck:
                    return Event::Ack;
                case kNak:
                    return Event::Nak;
                case kEnq:
                    return Event::Enq;
                case kDle:
                    // Could be the second half of a stuffed byte whose frame
                    // start was lost; wait for the next symbol.
                    m_state = State::IdleDle;
                    return Event::Garbage;
                default:
                    return Event::Garbage;
            }
        case State::Data:
            if (byte == kDle) {
                m_state = State::DataDle;
                return Event::None;
            }
            if (m_data.size() >= kMaxMessage) {
                Reset();
                return Event::BadFrame;
            }
            m_data.push_back(byte);
            return Event::None;
        case State::DataDle:
            switch (byte) {
                case kDle:
                    if (m_data.size() >= kMaxMessage) {
                        Reset();
                        return Event::BadFrame;
                    }
                    m_data.push_back(kDle);
                    m_state = State::Data;
                    return Event::None;
                case kEtx:
                    m_state = State::Check1;
                    return Event::None;
                // Response symbols may be embedded in a frame being received.
                case kAck:
                    m_state = State::Data;
                    return Event::Ack;
                case kNak:
                    m_state = State::Data;
                    return Event::Nak;
                case kEnq:
                    m_state = State::Data;
                    return Event::Enq;
                case kStx:
                    // A new frame starts inside the old one: the old one is lost.
                    m_data.clear();
                    m_state = State::Data;
                    return Event::BadFrame;
                default:
                    Reset();
                    return Event::BadFrame;
            }
        case State::Check1:
            if (m_check == Check::Bcc)
                return endFrame(byte == Bcc(m_data.data(), m_data.size()));
            m_received = byte;
            m_state = State::Check2;
            return Event::None;
        case State::Check2: {
            m_received = static_cast<std::uint16_t>(m_received | (byte << 8));
            return endFrame(m_received == Crc16(m_data.data(), m_data.size()));
        }
    }
    return Event::None;
}

}  // namespace vexlink::df1
