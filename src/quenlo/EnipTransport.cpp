#include "quenlo/EnipTransport.h"

#include <algorithm>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstdio>

#include "quenlo/EnipCodec.h"

namespace quenlo {

using kt::wire::Fault;
using kt::wire::Outcome;
using Frame = std::vector<std::uint8_t>;

struct EnipTransport::Session {
    enum class State { Idle, Connecting, Registering, Ready, Dead };
    Session(asio::io_context& io, std::uint32_t address) : socket(io), ipv4(address) {}
    asio::ip::tcp::socket socket;
    std::uint32_t ipv4;
    State state = State::Idle;
    bool counted = false;  // counted in m_open
    int writing = 0;       // writes not yet completed
    std::uint32_t handle = 0;
    // Bytes received and not yet taken as frames; frames are taken as soon as
    // they are complete, so one read usually brings a whole reply.
    Frame in = Frame(4096);
    std::size_t inUsed = 0;
};

// The request in flight: which session carries it and which reply it awaits.
struct EnipTransport::Current {
    std::shared_ptr<Session> session;
    kt::wire::Request request;
    Frame cip;
    Done done;
    std::uint64_t context = 0;
    bool awaitingRegister = false;
};

namespace {

Outcome failure(Fault fault, std::string detail) {
    Outcome o;
    o.fault = fault;
    o.detail = std::move(detail);
    return o;
}

}  // namespace

EnipTransport::EnipTransport(Options options) : m_options(options) {
    if (m_options.maxSessions == 0)
        m_options.maxSessions = 1;
}

EnipTransport::~EnipTransport() = default;

bool EnipTransport::Open(asio::io_context& io, std::string&) {
    m_io = &io;
    m_closed = false;
    return true;
}

void EnipTransport::Execute(const kt::wire::Target& target, const kt::wire::Request& request,
                            Done done) {
    if (m_current)
        Abort();  // the engine runs one request at a time; never two here
    if (m_closed || !m_io) {
        done(failure(Fault::SendFailed, "the Ethernet link is closed"));
        return;
    }
    if (target.ipv4 == 0) {
        done(failure(Fault::NoNode, "no node is connected"));
        return;
    }
    Frame cip;
    if (!enip::EncodeRequest(request, cip)) {
        done(failure(Fault::SendFailed, "the request is too large for one message"));
        return;
    }
    std::shared_ptr<Session> s = sessionFor(target.ipv4);
    m_current = std::make_unique<Current>();
    m_current->session = s;
    m_current->request = request;
    m_current->cip = std::move(cip);
    m_current->done = std::move(done);
    if (s->state == Session::State::Ready) {
        m_current->context = m_nextContext++;
        send(s, std::make_shared<Frame>(enip::Frame(enip::kCmdSendRRData, s->handle,
                                                    m_current->context,
                                                    enip::RRData(m_current->cip))));
    } else {
        startConnect(s);
    }
}

void EnipTransport::Abort() {
    if (!m_current)
        return;
    std::shared_ptr<Session> s = m_current->session;
    m_current.reset();
    // The reply may still come; a fresh session keeps it from being taken for
    // the answer of the next request.
    drop(s, true);
}

void EnipTransport::Close() {
    m_closed = true;
    m_current.reset();
    while (!m_sessions.empty())
        drop(m_sessions.front(), true);
}

std::shared_ptr<EnipTransport::Session> EnipTransport::sessionFor(std::uint32_t ipv4) {
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
        if ((*it)->ipv4 == ipv4) {
            std::shared_ptr<Session> s = *it;
            m_sessions.erase(it);
            m_sessions.push_front(s);
            return s;
        }
    }
    auto s = std::make_shared<Session>(*m_io, ipv4);
    m_sessions.push_front(s);
    while (m_sessions.size() > m_options.maxSessions)
        drop(m_sessions.back(), true);
    return s;
}

void EnipTransport::drop(std::shared_ptr<Session> s, bool unregister) {
    if (s->state == Session::State::Dead)
        return;
    std::error_code ec;
    if (unregister && s->state == Session::State::Ready) {
        // Best effort and never blocking: the frame fits any empty send buffer.
        const Frame f = enip::Frame(enip::kCmdUnRegisterSession, s->handle, 0, {});
        s->socket.non_blocking(true, ec);
        if (!ec)
            s->socket.write_some(asio::buffer(f), ec);
    }
    s->state = Session::State::Dead;
    s->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    s->socket.close(ec);
    if (s->counted) {
        s->counted = false;
        --m_open;
    }
    m_sessions.remove(s);
}

void EnipTransport::startConnect(const std::shared_ptr<Session>& s) {
    s->state = Session::State::Connecting;
    const asio::ip::tcp::endpoint ep(asio::ip::address_v4(s->ipv4), m_options.port);
    s->socket.async_connect(ep, [this, s](const std::error_code& ec) {
        if (s->state == Session::State::Dead)
            return;
        if (ec) {
            onBroken(s, ec, true);
            return;
        }
        std::error_code ignored;
        s->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        s->socket.non_blocking(true, ignored);  // send() never waits
        s->state = Session::State::Registering;
        s->counted = true;
        ++m_open;
        startRead(s);
        if (!m_current || m_current->session != s)
            return;
        m_current->awaitingRegister = true;
        m_current->context = m_nextContext++;
        send(s,
             std::make_shared<Frame>(enip::Frame(enip::kCmdRegisterSession, 0, m_current->context,
                                                 enip::RegisterSessionData())));
    });
}

void EnipTransport::startRead(const std::shared_ptr<Session>& s) {
    if (s->in.size() - s->inUsed < 512)
        s->in.resize(std::max(s->in.size() * 2, s->inUsed + enip::kHeaderSize + 65535));
    s->socket.async_read_some(
        asio::buffer(s->in.data() + s->inUsed, s->in.size() - s->inUsed),
        [this, s](const std::error_code& ec, std::size_t n) {
            if (s->state == Session::State::Dead)
                return;
            if (ec) {
                onBroken(s, ec, false);
                return;
            }
            s->inUsed += n;
            std::size_t taken = 0;
            enip::Header h;
            while (s->state != Session::State::Dead &&
                   enip::ParseHeader(s->in.data() + taken, s->inUsed - taken, h) &&
                   s->inUsed - taken >= enip::kHeaderSize + h.length) {
                onFrame(s, h, s->in.data() + taken + enip::kHeaderSize, h.length);
                taken += enip::kHeaderSize + h.length;
            }
            if (s->state == Session::State::Dead)
                return;
            if (taken) {
                std::copy(s->in.begin() + static_cast<std::ptrdiff_t>(taken),
                          s->in.begin() + static_cast<std::ptrdiff_t>(s->inUsed), s->in.begin());
                s->inUsed -= taken;
            }
            startRead(s);
        });
}

bool EnipTransport::Waits(std::vector<Wait>& out) const {
    // A live session always has a read waiting; a connection being made, or
    // a frame the socket did not take at once, waits to write.
    for (const auto& s : m_sessions) {
        if (s->state == Session::State::Dead || s->state == Session::State::Idle)
            continue;
        Wait w;
        w.fd = static_cast<int>(s->socket.native_handle());
        w.read = s->state != Session::State::Connecting;
        w.write = s->state == Session::State::Connecting || s->writing > 0;
        out.push_back(w);
    }
    return true;
}

void EnipTransport::send(const std::shared_ptr<Session>& s, std::shared_ptr<Frame> frame) {
    // A frame usually fits the socket's buffer at once: written here, it
    // needs no handler. What does not fit follows asynchronously.
    std::error_code ec;
    std::size_t done = 0;
    if (s->writing == 0) {
        done = s->socket.write_some(asio::buffer(*frame), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            ec.clear();
        if (ec) {
            onBroken(s, ec, true);
            return;
        }
        if (done == frame->size())
            return;
    }
    ++s->writing;
    asio::async_write(s->socket, asio::buffer(*frame) + done,
                      [this, s, frame](const std::error_code& ec, std::size_t) {
                          --s->writing;
                          if (s->state == Session::State::Dead || !ec)
                              return;
                          onBroken(s, ec, true);
                      });
}

void EnipTransport::onFrame(const std::shared_ptr<Session>& s, const enip::Header& h,
                            const std::uint8_t* body, std::size_t bodySize) {
    Current* c = m_current.get();
    if (!c || c->session != s || h.context != c->context)
        return;  // the late reply of an abandoned request, or nothing we asked for
    char text[80];
    if (c->awaitingRegister) {
        std::uint16_t version = 0, options = 0;
        if (h.command != enip::kCmdRegisterSession || h.status != enip::kEncapOk ||
            h.session == 0 || !enip::ParseRegisterSessionData(body, bodySize, version, options)) {
            std::snprintf(text, sizeof text, "session refused (command 0x%04X, status 0x%08X)",
                          h.command, h.status);
            drop(s, false);
            finish(failure(Fault::BadReply, text));
            return;
        }
        s->handle = h.session;
        s->state = Session::State::Ready;
        ++m_registered;
        c->awaitingRegister = false;
        c->context = m_nextContext++;
        send(s, std::make_shared<Frame>(enip::Frame(enip::kCmdSendRRData, s->handle, c->context,
                                                    enip::RRData(c->cip))));
        return;
    }
    if (h.command != enip::kCmdSendRRData || h.session != s->handle) {
        std::snprintf(text, sizeof text, "unexpected reply (command 0x%04X, session 0x%08X)",
                      h.command, h.session);
        drop(s, true);
        finish(failure(Fault::BadReply, text));
        return;
    }
    if (h.status != enip::kEncapOk) {
        std::snprintf(text, sizeof text, "the node refused the message (status 0x%08X)", h.status);
        if (h.status == enip::kEncapInvalidSession)
            drop(s, false);
        finish(failure(Fault::BadReply, text));
        return;
    }
    Outcome o;
    if (!enip::DecodeReply(c->request, body, bodySize, o.reply, &o.detail)) {
        o.fault = Fault::BadReply;
        o.reply = {};
    }
    finish(std::move(o));
}

void EnipTransport::onBroken(const std::shared_ptr<Session>& s, const std::error_code& ec,
                             bool writing) {
    const bool current = m_current && m_current->session == s;
    const bool connecting = s->state == Session::State::Connecting;
    drop(s, false);
    if (!current)
        return;
    finish(failure(connecting || writing ? Fault::SendFailed : Fault::ReceiveFailed,
                   ec == asio::error::eof ? "the node closed the connection" : ec.message()));
}

void EnipTransport::finish(Outcome outcome) {
    if (!m_current)
        return;
    Done done = std::move(m_current->done);
    m_current.reset();
    done(std::move(outcome));
}

}  // namespace quenlo
