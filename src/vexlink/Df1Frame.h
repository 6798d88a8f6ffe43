// The DF1 full-duplex link symbols: message frames (DLE STX data DLE ETX and a
// BCC or CRC-16 check), the response symbols DLE ACK and DLE NAK, and the
// enquiry DLE ENQ. A data byte 0x10 travels as DLE DLE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexlink::df1 {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kEnq = 0x05;

// Longest message (unstuffed data between DLE STX and DLE ETX) either side
// accepts; anything longer is a broken frame.
constexpr std::size_t kMaxMessage = 600;

enum class Check : std::uint8_t { Bcc = 0, Crc = 1 };

// Two's complement of the byte sum of the data.
std::uint8_t Bcc(const std::uint8_t* data, std::size_t n);
// CRC-16, reflected polynomial 0xA001, initial value 0, over the data and ETX.
std::uint16_t Crc16(const std::uint8_t* data, std::size_t n);
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t byte);

// A whole frame for the message, stuffed, with its check (CRC low byte first).
Bytes EncodeFrame(const Bytes& message, Check check);
// A two-byte symbol (DLE ACK, DLE NAK, DLE ENQ).
inline Bytes Symbol(std::uint8_t code) {
    return {kDle, code};
}
// Bytes on the line for a frame of this message (for timing).
std::size_t FrameLength(const Bytes& message, Check check);

// Reads the byte stream and reports what it finds. Bounded: never holds more
// than kMaxMessage bytes of a message, and after anything it cannot read it
// looks for the next DLE STX.
class FrameDecoder {
  public:
    enum class Event : std::uint8_t {
        None,
        Message,   // a whole frame with a good check; Message() holds its data
        BadCheck,  // a whole frame whose check does not match
        BadFrame,  // a frame broken by a false symbol, or too long
        Ack,       // DLE ACK (also inside a frame being received)
        Nak,       // DLE NAK
        Enq,       // DLE ENQ
        Garbage,   // bytes outside a frame that are no symbol
    };

    explicit FrameDecoder(Check check = Check::Bcc) : m_check(check) {}
    void SetCheck(Check check) { m_check = check; }
    Check GetCheck() const { return m_check; }

    // Feeds one byte; returns what it completed (None most of the time).
    Event Push(std::uint8_t byte);
    // The data of the last Message (or BadCheck) event.
    const Bytes& Message() const { return m_message; }
    // Forgets a frame in progress.
    void Reset();

  private:
    enum class State : std::uint8_t {
        Idle,     // between frames
        IdleDle,  // DLE seen between frames
        Data,     // inside a frame
        DataDle,  // DLE seen inside a frame
        Check1,   // first check byte due
        Check2,   // second CRC byte due
    };
    Event endFrame(bool good);

    Check m_check;
    State m_state = State::Idle;
    Bytes m_data;
    Bytes m_message;
    std::uint16_t m_received = 0;
};

}  // namespace vexlink::df1
