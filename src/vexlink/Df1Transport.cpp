#include "vexlink/Df1Transport.h"

#include <asio/post.hpp>
#include <chrono>
#include <random>

#include "wire/Mapping.h"
#include "wire/Status.h"

namespace vexlink {
namespace {
constexpr std::uint16_t kDataTableFile42 = 42;
}  // namespace

using kt::wire::Fault;
using kt::wire::Outcome;

Df1Transport::Df1Transport(Df1Settings settings) : m_settings(std::move(settings)) {
    m_check.store(static_cast<int>(m_settings.check));
    // A fresh transaction number on every open, so that a device that still
    // remembers the last message of an earlier session never takes the first
    // new one for a repeat of it.
    std::random_device rd;
    m_tns = static_cast<std::uint16_t>(rd());
}

Df1Transport::~Df1Transport() = default;

bool Df1Transport::Open(asio::io_context& io, std::string& error) {
    m_io = &io;
    return openPort(error);
}

bool Df1Transport::openPort(std::string& error) {
    m_port = std::make_unique<SerialPort>(*m_io);
    std::string why;
    if (!m_port->Open(m_settings.device, m_settings.baud, why)) {
        error = m_settings.portName.empty() || m_settings.portName == m_settings.device
                    ? "Cannot open " + m_settings.device + ": " + why
                    : "Cannot open " + m_settings.portName + " (" + m_settings.device + "): " + why;
        m_port.reset();
        return false;
    }
    df1::LinkOptions options = m_settings.link;
    options.check = static_cast<df1::Check>(m_check.load());
    options.baud = m_settings.baud;
    SerialPort* port = m_port.get();
    m_link = std::make_unique<df1::Link>(
        *m_io, options, [port](df1::Bytes bytes) { port->Write(std::move(bytes)); },
        [this](const df1::Bytes& message) { onMessage(message); });
    m_port->StartReading(
        [this](const std::uint8_t* data, std::size_t n) {
            if (m_link)
                m_link->Received(data, n);
        },
        [this](const std::error_code& ec) { lost(ec.message()); });
    return true;
}

void Df1Transport::closePort() {
    if (m_link) {
        std::lock_guard lock(m_statsMutex);
        m_stats = m_link->Stats();
    }
    m_link.reset();
    if (m_port)
        m_port->Close();
    m_port.reset();
}

// The device is gone (a converter unplugged, the line hung up): the request in
// flight fails, and the device is let go, so that it can come back under its
// name. The next request opens it again.
void Df1Transport::lost(const std::string& why) {
    m_broken = true;
    {
        std::lock_guard lock(m_statsMutex);
        m_lost = why;
    }
    Outcome o;
    o.fault = Fault::ReceiveFailed;
    o.detail = "the serial device failed: " + why;
    finish(std::move(o));
    // Not from inside the port's own handler.
    std::weak_ptr<bool> alive = m_alive;
    asio::post(*m_io, [this, alive] {
        auto a = alive.lock();
        if (a && *a && m_broken)
            closePort();
    });
}

std::string Df1Transport::LostLink() const {
    std::lock_guard lock(m_statsMutex);
    return m_lost;
}

void Df1Transport::Execute(const kt::wire::Target& target, const kt::wire::Request& request,
                           Done done) {
    // A pseudo-terminal named by its own number is never opened again: once
    // its far end has gone, the number can be handed to someone else's
    // terminal. A name that the far end makes anew (a link to it, a USB
    // converter's device) is.
    const bool mayReopen = m_settings.device.rfind("/dev/pts/", 0) != 0;
    if (m_broken && m_io && mayReopen) {
        // One attempt per request to take the device again, no retry loop.
        closePort();
        std::string why;
        if (openPort(why)) {
            m_broken = false;
            std::lock_guard lock(m_statsMutex);
            m_lost.clear();
        } else {
            std::lock_guard lock(m_statsMutex);
            m_lost = why;
        }
    }
    if (!m_link || !m_port || !m_port->IsOpen() || m_broken) {
        Outcome o;
        o.fault = Fault::SendFailed;
        o.detail = m_broken ? "the serial device failed" : "the serial port is closed";
        done(std::move(o));
        return;
    }
    const auto check = static_cast<df1::Check>(m_check.load());
    if (m_link->GetCheck() != check)
        m_link->SetCheck(check);
    m_link->SetBaud(m_port->Baud());

    pccc::Message command;
    command.dst = target.station;
    command.src = pccc::kHostStation;
    command.tns = ++m_tns;
    Pending pending;
    const auto decoded = kt::wire::Decode(request);
    if (decoded && decoded->op == kt::wire::Op::NetWritePCCCFile42) {
        // A write to data-table file 42: a typed logical write of one word.
        pccc::TypedWrite write;
        write.file = kDataTableFile42;
        write.element = static_cast<std::uint16_t>(decoded->args.a);
        write.data = {static_cast<std::uint8_t>(decoded->args.b),
                      static_cast<std::uint8_t>(decoded->args.b >> 8)};
        command.cmd = pccc::kCmdExtended;
        command.body = pccc::EncodeTypedWrite(write);
        pending.kind = Pending::TypedWrite;
    } else if (decoded && decoded->op == kt::wire::Op::Who) {
        command.cmd = pccc::kCmdDiagnostic;
        command.body = {pccc::kFncDiagnosticStatus};
        pending.kind = Pending::Diagnostic;
    } else {
        command.cmd = pccc::kCmdExtended;
        command.body = pccc::EncodeModelRequest(request);
        pending.kind = Pending::Model;
    }
    pending.id = ++m_nextId;
    pending.cmd = command.cmd;
    pending.tns = command.tns;
    pending.done = std::move(done);
    m_pending = std::move(pending);
    const std::uint64_t id = m_pending->id;
    // A new transaction: a stray reply seen before must not make its reply
    // look like a repeat.
    m_link->ForgetLastMessage();
    m_link->Send(pccc::Encode(command), [this, id](df1::Link::SendResult result) {
        if (result == df1::Link::SendResult::Acked || !m_pending || m_pending->id != id)
            return;
        Outcome o;
        o.fault = Fault::SendFailed;
        o.detail = result == df1::Link::SendResult::NakLimit
                       ? "the device refused the frame too often"
                       : "the device did not acknowledge the frame";
        finish(std::move(o));
    });
}

void Df1Transport::onMessage(const df1::Bytes& bytes) {
    const auto message = pccc::Decode(bytes);
    if (!message || !message->IsReply())
        return;  // commands from the device are not served
    if (!m_pending || message->tns != m_pending->tns ||
        message->cmd != (m_pending->cmd | pccc::kReplyBit))
        return;  // the reply of a request already given up
    // The reply came, so the command arrived even if its DLE ACK was lost:
    // the next request must not wait behind the command's frame.
    m_link->AcknowledgedByReply(message->tns);
    Outcome o;
    if (message->sts == pccc::kStsOk) {
        if (m_pending->kind == Pending::Model) {
            auto reply = pccc::DecodeModelReply(message->body);
            if (reply) {
                o.reply = std::move(*reply);
            } else {
                o.fault = Fault::BadReply;
                o.detail = "the reply is too short";
            }
        } else if (m_pending->kind == Pending::Diagnostic) {
            o.reply.data = message->body;
        }
    } else if (message->sts == pccc::kStsExtended) {
        o.reply.status = kt::wire::kStatusExtended;
        o.reply.extStatus = message->ext;
    } else if (message->sts == pccc::kStsNodeMissing) {
        o.fault = Fault::NoNode;
        o.detail = "no node answers at that station";
    } else {
        o.reply.status = kReplyLinkStatus;
        o.reply.extStatus = message->sts;
    }
    finish(std::move(o));
}

void Df1Transport::finish(Outcome outcome) {
    if (m_link) {
        std::lock_guard lock(m_statsMutex);
        m_stats = m_link->Stats();
    }
    if (!m_pending)
        return;
    Done done = std::move(m_pending->done);
    m_pending.reset();
    if (done)
        done(std::move(outcome));
}

void Df1Transport::Abort() {
    m_pending.reset();
    if (m_link)
        m_link->CancelSends();
}

void Df1Transport::Close() {
    m_pending.reset();
    *m_alive = false;
    closePort();
}

bool Df1Transport::SetBaud(std::uint32_t baud) {
    // The port object lives until Close on the I/O thread; the engine is
    // running while the library calls this, and SerialPort guards its fd.
    return m_port && m_port->SetBaud(baud);
}

void Df1Transport::SetCheck(df1::Check check) {
    m_check.store(static_cast<int>(check));
}

std::uint32_t Df1Transport::Baud() const {
    return m_port ? m_port->Baud() : 0;
}

df1::LinkStats Df1Transport::Stats() const {
    std::lock_guard lock(m_statsMutex);
    return m_stats;
}

}  // namespace vexlink
