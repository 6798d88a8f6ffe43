#include "vexlink/SerialPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <asio/write.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/Profile.h"

namespace vexlink {
namespace {

bool speedOf(std::uint32_t baud, speed_t& speed) {
    switch (baud) {
        case 2400:
            speed = B2400;
            return true;
        case 4800:
            speed = B4800;
            return true;
        case 9600:
            speed = B9600;
            return true;
        case 19200:
            speed = B19200;
            return true;
        case 38400:
            speed = B38400;
            return true;
        default:
            return false;
    }
}

// DLE ACK or DLE NAK.
bool isResponseSymbol(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() == 2 && bytes[0] == 0x10 && (bytes[1] == 0x06 || bytes[1] == 0x15);
}

std::string systemReason(int err) {
    return std::strerror(err);
}

// Raw 8 data bits, no parity, one stop bit, no flow control, at `speed`.
bool configure(int fd, speed_t speed, std::string& error) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        error = systemReason(errno);
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0) {
        error = systemReason(errno);
        return false;
    }
    return true;
}

}  // namespace

bool IsSupportedBaud(std::uint32_t baud) {
    speed_t s;
    return speedOf(baud, s);
}

std::string ResolvePortName(const std::string& portName) {
    std::string name = portName;
    while (!name.empty() &&
           (name.back() == ':' || std::isspace(static_cast<unsigned char>(name.back()))))
        name.pop_back();
    if (!name.empty() && name.front() == '/')
        return name;
    if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') &&
        (name[1] == 'O' || name[1] == 'o') && (name[2] == 'M' || name[2] == 'm')) {
        const std::string digits = name.substr(3);
        bool numeric = !digits.empty() && digits.size() <= 3;
        for (char c : digits)
            numeric = numeric && std::isdigit(static_cast<unsigned char>(c));
        if (numeric) {
            const unsigned n = static_cast<unsigned>(std::stoul(digits));
            const std::string key = "COM" + std::to_string(n);
            const std::string mapped =
                kt::platform::GetProfileString("Serial Ports", key, std::string());
            if (!mapped.empty())
                return mapped;
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    // Any other name is taken as a device under /dev ("ttyUSB0").
    return name.empty() ? name : "/dev/" + name;
}

SerialPort::~SerialPort() {
    *m_alive = false;
    Close();
}

bool SerialPort::Open(const std::string& device, std::uint32_t baud, std::string& error) {
    speed_t speed;
    if (!speedOf(baud, speed)) {
        error = "the baud rate " + std::to_string(baud) + " is not supported (2400 to 38400)";
        return false;
    }
    if (device.empty()) {
        error = "no serial device is named";
        return false;
    }
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemReason(errno);
        return false;
    }
    if (!isatty(fd)) {
        error = "it is not a serial device";
        ::close(fd);
        return false;
    }
    // Another program that holds the device keeps it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "it is in use by another program" : systemReason(errno);
        ::close(fd);
        return false;
    }
    if (!configure(fd, speed, error)) {
        ::close(fd);
        return false;
    }
    ioctl(fd, TIOCEXCL);
    tcflush(fd, TCIOFLUSH);
    std::error_code ec;
    auto stream = std::make_unique<asio::posix::stream_descriptor>(m_io);
    stream->assign(fd, ec);
    if (ec) {
        error = ec.message();
        ::close(fd);
        return false;
    }
    {
        std::lock_guard lock(m_fdMutex);
        m_fd = fd;
        m_baud = baud;
    }
    m_stream = std::move(stream);
    return true;
}

bool SerialPort::IsOpen() const {
    std::lock_guard lock(m_fdMutex);
    return m_fd >= 0;
}

bool SerialPort::SetBaud(std::uint32_t baud, std::string* error) {
    speed_t speed;
    std::string why;
    if (!speedOf(baud, speed)) {
        if (error)
            *error = "the baud rate " + std::to_string(baud) + " is not supported";
        return false;
    }
    std::lock_guard lock(m_fdMutex);
    if (m_fd < 0) {
        if (error)
            *error = "the port is not open";
        return false;
    }
    if (!configure(m_fd, speed, why)) {
        if (error)
            *error = why;
        return false;
    }
    m_baud = baud;
    return true;
}

std::uint32_t SerialPort::Baud() const {
    std::lock_guard lock(m_fdMutex);
    return m_baud;
}

void SerialPort::StartReading(DataHandler onData, ErrorHandler onError) {
    m_onData = std::move(onData);
    m_onError = std::move(onError);
    readMore();
}

void SerialPort::readMore() {
    if (!m_stream)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_stream->async_read_some(asio::buffer(m_buffer),
                              [this, alive](const std::error_code& ec, std::size_t n) {
                                  auto a = alive.lock();
                                  if (!a || !*a || !m_stream)
                                      return;
                                  if (ec) {
                                      if (ec != asio::error::operation_aborted && m_onError)
                                          m_onError(ec);
                                      return;
                                  }
                                  if (m_onData)
                                      m_onData(m_buffer.data(), n);
                                  readMore();
                              });
}

void SerialPort::Write(Bytes bytes) {
    if (!m_stream || bytes.empty())
        return;
    if (isResponseSymbol(bytes)) {
        // The entry at the front is on its way while a write is running.
        for (auto it = m_writes.begin() + (m_writing ? 1 : 0); it != m_writes.end(); ++it) {
            if (isResponseSymbol(*it)) {
                *it = std::move(bytes);
                return;
            }
        }
    }
    if (m_queuedBytes + bytes.size() > kMaxQueuedBytes)
        return;
    m_queuedBytes += bytes.size();
    m_writes.push_back(std::move(bytes));
    if (!m_writing)
        writeNext();
}

void SerialPort::writeNext() {
    if (!m_stream || m_writes.empty()) {
        m_writing = false;
        return;
    }
    m_writing = true;
    std::weak_ptr<bool> alive = m_alive;
    asio::async_write(*m_stream, asio::buffer(m_writes.front()),
                      [this, alive](const std::error_code& ec, std::size_t) {
                          auto a = alive.lock();
                          if (!a || !*a || !m_stream)
                              return;
                          m_queuedBytes -= m_writes.front().size();
                          m_writes.pop_front();
                          if (ec) {
                              m_writes.clear();
                              m_queuedBytes = 0;
                              m_writing = false;
                              if (ec != asio::error::operation_aborted && m_onError)
                                  m_onError(ec);
                              return;
                          }
                          writeNext();
                      });
}

void SerialPort::Close() {
    int fd;
    {
        std::lock_guard lock(m_fdMutex);
        fd = m_fd;
        m_fd = -1;
    }
    *m_alive = false;
    m_alive = std::make_shared<bool>(true);
    m_writes.clear();
    m_queuedBytes = 0;
    m_writing = false;
    if (m_stream) {
        std::error_code ec;
        m_stream->cancel(ec);
        m_stream->release();  // the descriptor is closed below, after TIOCNXCL
        m_stream.reset();
    }
    if (fd >= 0) {
        ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    m_onData = nullptr;
    m_onError = nullptr;
}

}  // namespace vexlink
