// A serial device opened for DF1: raw 8N1, no flow control, at one of the
// baud rates 2400 to 38400, held exclusively while open. Reads and writes run
// on an asio io_context; SetBaud may be called from any thread.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace vexlink {

// The baud rates the library supports.
bool IsSupportedBaud(std::uint32_t baud);

// The device behind a port name of the program ("COM3:", "COM3"): the value
// of "Serial Ports"/"COM3" in the profile when it is set, else /dev/ttyS2.
// A name that is already a path (starts with '/') is used as it is.
std::string ResolvePortName(const std::string& portName);

class SerialPort {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using DataHandler = std::function<void(const std::uint8_t* data, std::size_t n)>;
    using ErrorHandler = std::function<void(const std::error_code& ec)>;

    explicit SerialPort(asio::io_context& io) : m_io(io) {}
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the device; false with the system's reason.
    bool Open(const std::string& device, std::uint32_t baud, std::string& error);
    bool IsOpen() const;
    // Changes the speed of the open port.
    bool SetBaud(std::uint32_t baud, std::string* error = nullptr);
    std::uint32_t Baud() const;
    // Starts the read loop (io_context thread).
    void StartReading(DataHandler onData, ErrorHandler onError);
    // Queues bytes for the line (io_context thread). A DLE ACK or DLE NAK
    // replaces one still waiting in the queue (only the latest response
    // matters), and the queue never holds more than kMaxQueuedBytes: what
    // does not fit is dropped, and the link layer's retries repair it.
    void Write(Bytes bytes);
    static constexpr std::size_t kMaxQueuedBytes = 16 * 1024;
    // Bytes queued and not yet through to the device (io_context thread).
    std::size_t QueuedBytes() const { return m_queuedBytes; }
    // Releases the device; no handler runs afterwards (io_context thread).
    void Close();

  private:
    void readMore();
    void writeNext();

    asio::io_context& m_io;
    std::unique_ptr<asio::posix::stream_descriptor> m_stream;
    mutable std::mutex m_fdMutex;
    int m_fd = -1;
    std::uint32_t m_baud = 0;
    DataHandler m_onData;
    ErrorHandler m_onError;
    std::deque<Bytes> m_writes;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    std::array<std::uint8_t, 512> m_buffer{};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexlink
