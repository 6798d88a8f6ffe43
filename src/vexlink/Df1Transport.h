// The serial library's link: requests of the wire model as application
// messages in DF1 full-duplex frames on a serial device.
//
// Who goes as a diagnostic status command, a write to a data-table file as a
// typed logical write, every other request as the model request command (see
// vexlink/Pccc.h). One request is in flight at a time (the engine's rule); a
// reply is matched to it by command and transaction number, so a late or
// repeated reply is never taken for the answer of another request.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vexlink/Df1Link.h"
#include "vexlink/Pccc.h"
#include "vexlink/SerialPort.h"
#include "wire/Engine.h"

namespace vexlink {

// A reply status of the wire model that no device sends: the serial link's own
// STS byte, which is in the extended status.
constexpr std::uint8_t kReplyLinkStatus = 0xF1;

struct Df1Settings {
    std::string portName;  // as the program gave it, for messages
    std::string device;    // the device it was resolved to
    std::uint32_t baud = 9600;
    df1::Check check = df1::Check::Bcc;
    df1::LinkOptions link;
};

class Df1Transport : public kt::wire::Transport {
  public:
    explicit Df1Transport(Df1Settings settings);
    ~Df1Transport() override;

    bool Open(asio::io_context& io, std::string& error) override;
    void Execute(const kt::wire::Target& target, const kt::wire::Request& request,
                 Done done) override;
    void Abort() override;
    void Close() override;

    // Any thread.
    bool SetBaud(std::uint32_t baud);
    void SetCheck(df1::Check check);
    std::uint32_t Baud() const;
    // The link's counters (taken on the I/O thread; for tests and benchmarks).
    df1::LinkStats Stats() const;
    // Why the serial device was lost ("" while the link is up).
    std::string LostLink() const override;

  private:
    struct Pending {
        std::uint64_t id = 0;
        std::uint8_t cmd = 0;
        std::uint16_t tns = 0;
        enum Kind : std::uint8_t { Model, Diagnostic, TypedWrite } kind = Model;
        Done done;
    };
    void onMessage(const df1::Bytes& bytes);
    void finish(kt::wire::Outcome outcome);
    bool openPort(std::string& error);
    void closePort();
    void lost(const std::string& why);

    Df1Settings m_settings;
    asio::io_context* m_io = nullptr;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<df1::Link> m_link;
    std::optional<Pending> m_pending;
    std::uint64_t m_nextId = 0;
    std::uint16_t m_tns = 0;
    bool m_broken = false;
    std::atomic<int> m_check{0};
    mutable std::mutex m_statsMutex;
    df1::LinkStats m_stats;
    std::string m_lost;  // under m_statsMutex
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vexlink
