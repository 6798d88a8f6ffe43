/*
 * Plays the far end of a DF1 serial line on a pseudo-terminal, for one device or several behind a
 * gateway. Bytes read from the master side pass through optional pacing to the link layer, whose
 * messages onMessage decodes and hands to the addressed station's handler; replies return through
 * link, pacing and a write queue. One thread runs this whole path; faults and statistics are
 * shared with callers under a mutex, and line settings are atomics. Stations and the gateway must
 * be set before Start, because the server thread reads them without a lock. StartSerialNode builds
 * everything from description files.
 */
#include "sim/df1/Df1Server.h"

#include <fcntl.h>
#include <unistd.h>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

#include "sim/Node.h"
#include "sim/df1/LineAdapters.h"
#include "sim/df1/Pty.h"
#include "vexlink/Df1Link.h"
#include "vexlink/Pccc.h"
#include "wire/Mapping.h"
#include "wire/Status.h"

namespace kt::sim::df1 {

namespace pccc = vexlink::pccc;
namespace link = vexlink::df1;
using Clock = std::chrono::steady_clock;

// Handlers capture the Impl itself: they run only on the server's thread,
// which Stop joins before the Impl (and the io_context in it) goes away.
struct Server::Impl {
    // node keeps alive the object that handler points to, and lets answer look for a converter of
    // the node's own. It is null for a station added with a bare handler.
    struct Station {
        Handler handler;
        std::shared_ptr<Node> node;
    };

    explicit Impl(ServerOptions o)
        : options(o), rxTimer(io), txTimer(io), crc(o.crc), emulate(o.emulateLine), baud(o.baud) {}

    ServerOptions options;
    std::map<std::uint8_t, Station> stations;
    // The station added first, which is the one that answers in point-to-point mode.
    std::optional<std::uint8_t> first;
    Handler gateway;
    std::shared_ptr<Node> builtinGateway;  // made at Start when no gateway is set
    std::shared_ptr<Node> converter;       // made at Start in point-to-point mode
    Pty pty;

    // Declared before the timers, descriptor and link built on it: members are destroyed in
    // reverse order, so the context outlives them.
    asio::io_context io;
    // Keeps io.run from returning when no operation is pending.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::unique_ptr<asio::posix::stream_descriptor> master;
    std::unique_ptr<link::Link> line;
    std::array<std::uint8_t, 512> buffer{};
    // The front is the write in progress and must stay until it completes, because asio refers to
    // its bytes without copying them. Appending to a deque leaves existing elements where they
    // are.
    std::deque<link::Bytes> writes;
    bool writing = false;

    // Line pacing: when the bytes read or written are through the line.
    asio::steady_timer rxTimer, txTimer;
    // Each chunk is stored with the time its last byte is through the line, so the front is the
    // next one due.
    std::deque<std::pair<Clock::time_point, link::Bytes>> rxQueue, txQueue;
    // When each direction of the line falls idle; kept apart so that traffic one way does not
    // delay the other.
    Clock::time_point rxClock{}, txClock{};

    mutable std::mutex mutex;  // faults and stats
    std::vector<ServerFault> faults;
    ServerStats stats;
    // Finds frame ends during a Silence fault, while the link is kept from seeing the bytes.
    link::FrameDecoder silentDecoder;
    bool enquiriesIgnored = false;  // server thread

    std::atomic<bool> crc;
    std::atomic<bool> emulate;
    std::atomic<std::uint32_t> baud;
    std::atomic<bool> running{false};

    // ---- faults --------------------------------------------------------

    std::optional<ServerFault> take(ServerFault::Kind kind, std::optional<std::uint8_t> station) {
        // Returns the first matching fault in the order of injection; a missing station, in the
        // fault or in the call, matches any. A positive count drops by one and the fault goes at
        // 0, while a count of 0 or below stays until ClearFaults. The mutex is not recursive, so
        // callers must not hold it.
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->kind != kind || (it->station && station && *it->station != *station))
                continue;
            // Copied before the erase below can destroy the entry.
            ServerFault f = *it;
            if (it->count > 0 && --it->count == 0)
                faults.erase(it);
            return f;
        }
        return std::nullopt;
    }
    // Only looks; unlike take it uses up no count.
    bool active(ServerFault::Kind kind) const {
        std::lock_guard lock(mutex);
        for (const auto& f : faults)
            if (f.kind == kind)
                return true;
        return false;
    }

    // ---- the line ------------------------------------------------------

    // The configured rate, else the one the serial library set on the line.
    std::uint32_t lineBaud() const {
        std::uint32_t b = baud.load();
        if (!b)
            b = pty.SlaveBaud();
        // The fallback also keeps the result above 0, since byteTime divides by it.
        return b ? b : 9600;
    }
    // Ten bit times for each byte. At 9600 baud that is 1041666 ns, so 24 bytes take about 25 ms.
    std::chrono::nanoseconds byteTime() const {
        return std::chrono::nanoseconds(10LL * 1000000000LL / lineBaud());
    }

    // Keeps one read outstanding: the handler deals with its chunk, then starts the next read. An
    // error, such as the cancellation when the descriptor closes, ends the chain.
    void readMore() {
        master->async_read_some(
            asio::buffer(buffer), [this](const std::error_code& ec, std::size_t n) {
                if (ec || !master)
                    return;
                {
                    std::lock_guard lock(mutex);
                    stats.bytesIn += static_cast<long>(n);
                }
                // Copied out because the next read reuses buffer while this chunk may still wait
                // in rxQueue.
                link::Bytes chunk(buffer.begin(), buffer.begin() + static_cast<long>(n));
                if (emulate.load()) {
                    // The later of the two times puts a chunk behind those still on the line. At
                    // 9600 baud, 10 bytes read while the line is busy for another 5 ms are due in
                    // about 15.4 ms.
                    const auto start = std::max(Clock::now(), rxClock);
                    rxClock = start + byteTime() * static_cast<long>(n);
                    rxQueue.emplace_back(rxClock, std::move(chunk));
                    // Only the first entry needs to start the timer; with more in the queue it is
                    // already waiting and armRx renews itself.
                    if (rxQueue.size() == 1)
                        armRx();
                } else {
                    received(chunk);
                }
                readMore();
            });
    }

    void armRx() {
        if (rxQueue.empty())
            return;
        rxTimer.expires_at(rxQueue.front().first);
        rxTimer.async_wait([this](const std::error_code& ec) {
            if (ec || !master)
                return;
            // A late timer may find several chunks due; they are delivered in order before the
            // timer is set again.
            while (!rxQueue.empty() && rxQueue.front().first <= Clock::now()) {
                link::Bytes chunk = std::move(rxQueue.front().second);
                rxQueue.pop_front();
                received(chunk);
            }
            armRx();
        });
    }

    // Bytes that are through the line.
    void received(const link::Bytes& chunk) {
        std::size_t i = 0;
        // Silence: frames are swallowed whole, without any response.
        while (i < chunk.size() && active(ServerFault::Kind::Silence)) {
            // The count drops once per whole frame, good or with a bad check, and the loop tests
            // the fault again before each byte. When the last silent frame ends in mid-chunk, the
            // rest goes to the link from index i.
            const auto e = silentDecoder.Push(chunk[i++]);
            if (e == link::FrameDecoder::Event::Message || e == link::FrameDecoder::Event::BadCheck)
                take(ServerFault::Kind::Silence, std::nullopt);
        }
        if (i < chunk.size() && line) {
            // SetCrc may be called from another thread but the link belongs to this one, so a
            // change waits here for the next bytes received.
            const bool wantCrc = crc.load();
            if ((line->GetCheck() == link::Check::Crc) != wantCrc)
                line->SetCheck(wantCrc ? link::Check::Crc : link::Check::Bcc);
            line->SetBaud(lineBaud());
            line->Received(chunk.data() + i, chunk.size() - i);
        }
        syncStats();
    }

    void syncStats() {
        if (!line)
            return;
        // These are the link's running totals, so they replace the copies rather than add to them.
        const link::LinkStats& s = line->Stats();
        std::lock_guard lock(mutex);
        stats.naksSent = s.naksSent;
        stats.acksSent = s.acksSent;
        stats.retransmissions = s.retransmissions;
        stats.enquiries = s.enquiriesSent;
        stats.duplicatesDropped = s.duplicatesDropped;
        stats.badFrames = s.badFrames;
    }

    void lineWrite(link::Bytes bytes) {
        // Frames also queue when pacing has been switched off while earlier ones still wait;
        // otherwise a new frame would overtake them.
        if (emulate.load() || !txQueue.empty()) {
            const auto start = std::max(Clock::now(), txClock);
            txClock = start + byteTime() * static_cast<long>(bytes.size());
            txQueue.emplace_back(txClock, std::move(bytes));
            if (txQueue.size() == 1)
                armTx();
            return;
        }
        masterWrite(std::move(bytes));
    }

    void armTx() {
        if (txQueue.empty())
            return;
        txTimer.expires_at(txQueue.front().first);
        txTimer.async_wait([this](const std::error_code& ec) {
            if (ec || !master)
                return;
            while (!txQueue.empty() && txQueue.front().first <= Clock::now()) {
                masterWrite(std::move(txQueue.front().second));
                txQueue.pop_front();
            }
            armTx();
        });
    }

    void masterWrite(link::Bytes bytes) {
        if (!master)
            return;
        {
            std::lock_guard lock(mutex);
            // Counted when the bytes are queued for the pseudo-terminal, after any pacing, not
            // when the write completes.
            stats.bytesOut += static_cast<long>(bytes.size());
        }
        writes.push_back(std::move(bytes));
        if (!writing)
            writeNext();
    }

    // Runs one async_write at a time. Each may take several partial writes, and a second one
    // started in between could mix its bytes into the frame.
    void writeNext() {
        if (!master || writes.empty()) {
            writing = false;
            return;
        }
        writing = true;
        asio::async_write(*master, asio::buffer(writes.front()),
                          [this](const std::error_code& ec, std::size_t) {
                              if (!master)
                                  return;
                              writes.pop_front();
                              if (ec) {
                                  // After a failed write the waiting frames are dropped, and the
                                  // next masterWrite starts afresh.
                                  writes.clear();
                                  writing = false;
                                  return;
                              }
                              writeNext();
                          });
    }

    // What the line does to an outgoing frame when a fault says so.
    link::Bytes alter(link::Bytes frame, bool firstSending) {
        // Later sendings pass unchanged, so the link's retry delivers the frame intact. The size
        // test covers the indexes 2 and 3 used below.
        if (!firstSending || frame.size() < 4)
            return frame;
        const std::uint8_t station = frame[3];  // SRC of the reply
        if (take(ServerFault::Kind::BadChecksum, station)) {
            // Inverts the last byte, which belongs to the check: 0x3C becomes 0xC3 and can no
            // longer match.
            frame.back() ^= 0xFF;
            return frame;
        }
        if (take(ServerFault::Kind::Garbled, station)) {
            // Noise, the start of the frame, a false symbol and more noise;
            // the far end resynchronises and asks for the frame again.
            return {0x55,     0xAA,       0x01, link::kDle, link::kStx,
                    frame[2], link::kDle, 0x7F, 0x42,       0x43};
        }
        if (take(ServerFault::Kind::RepeatReply, station)) {
            link::Bytes twice = frame;
            twice.insert(twice.end(), frame.begin(), frame.end());
            return twice;
        }
        return frame;
    }

    // ---- the application ----------------------------------------------

    const Station* find(std::uint8_t station) const {
        // The single device answers to its own number and to kLocalStation. Other numbers give
        // null, which ends as kStsNodeMissing in onMessage.
        if (options.mode == Mode::PointToPoint) {
            if (!first)
                return nullptr;
            if (station == pccc::kLocalStation || station == *first)
                return &stations.at(*first);
            return nullptr;
        }
        auto it = stations.find(station);
        return it == stations.end() ? nullptr : &it->second;
    }

    // An empty Handler means that no such node exists. In gateway mode kLocalStation is the
    // gateway itself: the handler from SetGateway or else the built-in one, which start has
    // created in that case, so the pointer is not null here.
    Handler handlerFor(std::uint8_t station) {
        if (options.mode == Mode::Gateway && station == pccc::kLocalStation) {
            if (gateway)
                return gateway;
            Node* n = builtinGateway.get();
            return [n](const wire::Request& r) { return n->Handle(r); };
        }
        const Station* s = find(station);
        return s ? s->handler : Handler{};
    }

    void reply(const pccc::Message& m) {
        {
            std::lock_guard lock(mutex);
            ++stats.replies;
        }
        if (!line)
            return;
        // Called by the link once the outcome of a sending is known, so framesAcknowledged can lag
        // behind replies.
        auto acknowledged = [this](link::Link::SendResult result) {
            if (result != link::Link::SendResult::Acked)
                return;
            std::lock_guard lock(mutex);
            ++stats.framesAcknowledged;
        };
        line->Send(pccc::Encode(m), acknowledged);
        // Follows the right reply with a copy whose transaction number is one higher, as if it
        // answered a command not yet sent. The cast wraps 65535 to 0.
        if (take(ServerFault::Kind::EarlyReply, m.src)) {
            pccc::Message stray = m;
            stray.tns = static_cast<std::uint16_t>(m.tns + 1);
            line->Send(pccc::Encode(stray), acknowledged);
        }
    }

    // A model reply as the application layer sends it: an EXT STS error goes
    // in the header, every other reply in the body.
    pccc::Message modelReply(const pccc::Message& command, const wire::Reply& r) {
        if (r.status == wire::kStatusExtended)
            return pccc::ReplyTo(command, pccc::kStsExtended,
                                 static_cast<std::uint8_t>(r.extStatus));
        return pccc::ReplyTo(command, pccc::kStsOk, 0, pccc::EncodeModelReply(r));
    }

    // Answers one command. Faults that suppress or replace the reply are tried first, then the
    // station is looked up, and then the command code and the first body byte choose between model
    // request, diagnostic status and typed write. Everything else gets kStsIllegalCommand.
    void onMessage(const link::Bytes& bytes) {
        const auto m = pccc::Decode(bytes);
        if (!m || m->IsReply())
            return;
        {
            std::lock_guard lock(mutex);
            ++stats.commands;
        }
        const std::uint8_t station = m->dst;
        // This fault and the next return before the handler is called, so the command has no
        // effect on the node.
        if (take(ServerFault::Kind::NoReply, station))
            return;
        if (auto f = take(ServerFault::Kind::PcccError, station)) {
            reply(pccc::ReplyTo(*m, pccc::kStsExtended,
                                f->code ? f->code : pccc::kExtInvalidParameter));
            return;
        }
        const Handler handler = handlerFor(station);
        if (!handler) {
            reply(pccc::ReplyTo(*m, pccc::kStsNodeMissing));
            return;
        }
        // The first body byte is the function code; the empty test has to come before it is read.
        const bool model = m->cmd == pccc::kCmdExtended && !m->body.empty() &&
                           m->body[0] == pccc::kFncModelRequest;
        const bool typedWrite =
            m->cmd == pccc::kCmdExtended && !m->body.empty() && m->body[0] == pccc::kFncTypedWrite;
        const bool diagnostic = m->cmd == pccc::kCmdDiagnostic && !m->body.empty() &&
                                m->body[0] == pccc::kFncDiagnosticStatus;
        if (model) {
            const auto request = pccc::DecodeModelRequest(m->body);
            if (!request) {
                reply(pccc::ReplyTo(*m, pccc::kStsIllegalCommand));
                return;
            }
            // Tried only for a request that decodes, so a malformed one does not use up a fault.
            // Both kinds give the same device error, with the fault's code as extended status.
            auto device = take(ServerFault::Kind::TamlinkError, station);
            if (!device)
                device = take(ServerFault::Kind::ObjectError, station);
            if (device) {
                wire::Reply r;
                r.status = wire::kStatusDeviceError;
                r.extStatus = device->code;
                reply(modelReply(*m, r));
                return;
            }
            reply(modelReply(*m, answer(station, handler, *request)));
            return;
        }
        if (diagnostic) {
            // The diagnostic status is the data of the handler's answer to a Who request.
            const wire::Reply r = handler(wire::Encode(wire::Op::Who, 0, {}));
            if (r.status != 0)
                reply(pccc::ReplyTo(*m, pccc::kStsIllegalCommand));
            else
                reply(pccc::ReplyTo(*m, pccc::kStsOk, 0, r.data));
            return;
        }
        if (typedWrite) {
            const auto w = pccc::DecodeTypedWrite(m->body);
            if (!w) {
                reply(pccc::ReplyTo(*m, pccc::kStsExtended, pccc::kExtIllegalValue));
                return;
            }
            const wire::Reply r = handler(pccc::TypedWriteRequest(0, *w));
            // The model's status is translated for the header: an extended status keeps its low
            // byte, an unsupported service becomes an illegal command, and other failures become
            // kExtCannotExecute.
            if (r.status == 0)
                reply(pccc::ReplyTo(*m, pccc::kStsOk));
            else if (r.status == wire::kStatusExtended)
                reply(
                    pccc::ReplyTo(*m, pccc::kStsExtended, static_cast<std::uint8_t>(r.extStatus)));
            else if (r.status == wire::kStatusServiceUnsupported)
                reply(pccc::ReplyTo(*m, pccc::kStsIllegalCommand));
            else
                reply(pccc::ReplyTo(*m, pccc::kStsExtended, pccc::kExtCannotExecute));
            return;
        }
        reply(pccc::ReplyTo(*m, pccc::kStsIllegalCommand));
    }

    // converter is set only in point-to-point mode, so behind a gateway port 100 goes to the
    // station's handler like the others.
    wire::Reply answer(std::uint8_t station, const Handler& handler, const wire::Request& request) {
        // The local serial converter answers its own parameters, unless the
        // node describes a converter of its own.
        if (converter && request.port == 100) {
            const Station* s = find(station);
            if (!s || !s->node || !s->node->FindDevice(100))
                return converter->Handle(request);
        }
        return handler(request);
    }

    // ---- life ---------------------------------------------------------

    bool start(std::string& error) {
        // The adapters are made before the pseudo-terminal is opened, so a failure here leaves
        // nothing to close.
        if (options.mode == Mode::PointToPoint && options.converter) {
            converter = MakeLocalConverter(&error);
            if (!converter)
                return false;
        }
        if (options.mode == Mode::Gateway && !gateway) {
            builtinGateway = MakeGatewayAdapter(&error);
            if (!builtinGateway)
                return false;
        }
        if (!pty.Open(error))
            return false;
        // An earlier stop leaves the context stopped, and run would return at once without this.
        io.restart();
        rxQueue.clear();
        txQueue.clear();
        writes.clear();
        writing = false;
        // The stream_descriptor made below takes over this descriptor and closes it.
        const int fd = pty.TakeMaster();
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        master = std::make_unique<asio::posix::stream_descriptor>(io, fd);
        link::LinkOptions lo;
        lo.check = crc.load() ? link::Check::Crc : link::Check::Bcc;
        lo.ackTimeout = options.ackTimeout;
        line = std::make_unique<link::Link>(
            io, lo, [this](link::Bytes b) { lineWrite(std::move(b)); },
            [this](const link::Bytes& msg) { onMessage(msg); });
        link::Link::Hooks hooks;
        // Byte 0 of a message is the station it is addressed to. An empty message has none and so
        // matches a fault for any station.
        hooks.refuse = [this](const link::Bytes& msg) {
            return static_cast<bool>(
                take(ServerFault::Kind::Nak, msg.empty() ? std::optional<std::uint8_t>{} : msg[0]));
        };
        hooks.alter = [this](link::Bytes frame, bool firstSending) {
            return alter(std::move(frame), firstSending);
        };
        hooks.withholdAck = [this](const link::Bytes& msg) {
            // Reset for each message, so enquiries go unanswered only after a lost acknowledgement
            // whose fault has a nonzero code, and only until the next message.
            enquiriesIgnored = false;
            const auto f = take(ServerFault::Kind::LostAck,
                                msg.empty() ? std::optional<std::uint8_t>{} : msg[0]);
            if (f)
                enquiriesIgnored = f->code != 0;
            return static_cast<bool>(f);
        };
        hooks.ignoreEnquiry = [this] { return enquiriesIgnored; };
        line->SetHooks(std::move(hooks));
        // The read and the work guard are in place before the thread starts, so io.run has
        // something to wait for.
        readMore();
        work.emplace(asio::make_work_guard(io));
        running = true;
        thread = std::thread([this] { io.run(); });
        return true;
    }

    // Does nothing when no thread runs, so it can be called before Start or twice.
    void stop() {
        if (!thread.joinable())
            return;
        std::promise<void> done;
        auto f = done.get_future();
        // The timers, link and descriptor belong to the server thread, so they are taken down
        // there. done lives on this stack and is captured by reference, which holds because the
        // join below comes before the return.
        asio::post(io, [this, &done] {
            rxTimer.cancel();
            txTimer.cancel();
            line.reset();
            if (master) {
                std::error_code ec;
                master->close(ec);
                master.reset();
            }
            work.reset();
            io.stop();
            done.set_value();
        });
        f.wait_for(std::chrono::seconds(5));
        thread.join();
        running = false;
        // Closed after the join, because lineBaud asks the pseudo-terminal for its rate on the
        // server thread.
        pty.Close();
    }
};

Server::Server(ServerOptions options) : m_impl(std::make_shared<Impl>(options)) {}

Server::~Server() {
    Stop();
}

void Server::AddStation(std::uint8_t station, Handler handler) {
    // Adding a number again replaces its station, while first keeps the number added earliest.
    m_impl->stations[station] = Impl::Station{std::move(handler), nullptr};
    if (!m_impl->first)
        m_impl->first = station;
}

void Server::AddStation(std::uint8_t station, std::shared_ptr<Node> node) {
    // The handler holds a plain pointer; the shared pointer stored beside it in the Station keeps
    // the node alive.
    Node* n = node.get();
    m_impl->stations[station] =
        Impl::Station{[n](const wire::Request& r) { return n->Handle(r); }, node};
    if (!m_impl->first)
        m_impl->first = station;
}

void Server::SetGateway(Handler handler) {
    m_impl->gateway = std::move(handler);
}

bool Server::Start(std::string* error) {
    // A second Start on a running server succeeds and changes nothing.
    if (m_impl->running)
        return true;
    std::string why;
    if (!m_impl->start(why)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

void Server::Stop() {
    m_impl->stop();
}

std::string Server::SlavePath() const {
    return m_impl->pty.SlavePath();
}

void Server::InjectFault(ServerFault fault) {
    std::lock_guard lock(m_impl->mutex);
    // Appended at the end: of several faults of one kind that match, take uses the oldest first.
    m_impl->faults.push_back(fault);
}

void Server::ClearFaults() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->faults.clear();
}

void Server::SetCrc(bool crc) {
    m_impl->crc = crc;
}

void Server::SetLineEmulation(bool on, std::uint32_t baud) {
    // Stored before emulate, so the server thread does not start pacing with the previous rate.
    m_impl->baud = baud;
    m_impl->emulate = on;
}

ServerStats Server::Stats() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->stats;
}

std::optional<std::uint32_t> Server::ConverterValue(std::uint16_t parm) const {
    // The converter exists only after a Start in point-to-point mode with the converter option
    // set.
    if (!m_impl->converter)
        return std::nullopt;
    return m_impl->converter->ParameterValue(100, parm);
}

std::uint32_t Server::LineBaud() const {
    return m_impl->pty.SlaveBaud();
}

// The server stops before the link goes. linkPath is set only after the link was made, so a failed
// start removes nothing here.
SerialNode::~SerialNode() {
    if (server)
        server->Stop();
    if (!linkPath.empty())
        ::unlink(linkPath.c_str());
}

// Returns null with the reason in error on failure. Leaving early destroys the partly built
// SerialNode, whose destructor stops a server that was already started.
std::unique_ptr<SerialNode> StartSerialNode(const SerialNodeOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (options.deviceFiles.empty())
        return fail("no device description file given");
    if (options.mode == Mode::PointToPoint && options.deviceFiles.size() > 1)
        return fail("a point-to-point line has one device; put several behind a gateway");
    ServerOptions so;
    so.mode = options.mode;
    so.crc = options.crc;
    so.emulateLine = options.emulateLine;
    so.baud = options.baud;
    auto line = std::make_unique<SerialNode>();
    line->server = std::make_unique<Server>(so);
    std::map<std::uint8_t, std::string> taken;
    for (const std::string& file : options.deviceFiles) {
        std::string why;
        std::shared_ptr<Node> node = Node::LoadFile(file, &why);
        if (!node)
            return fail(file + ": " + why);
        const std::uint8_t station = node->Identity().station;
        // AddStation would silently replace the earlier node, so a repeated station number is
        // refused here, naming both files.
        if (taken.count(station))
            return fail(file + ": station " + std::to_string(station) + " is also " +
                        taken[station] + "'s");
        taken[station] = file;
        line->server->AddStation(station, node);
        line->nodes.push_back(node);
    }
    std::string why;
    if (!line->server->Start(&why))
        return fail(why);
    line->path = line->server->SlavePath();
    // symlink fails if the name exists, for example as a link left by an earlier run, so the old
    // entry is removed first.
    if (!options.linkPath.empty()) {
        ::unlink(options.linkPath.c_str());
        if (::symlink(line->path.c_str(), options.linkPath.c_str()) != 0)
            return fail("cannot link " + options.linkPath + " to " + line->path + ": " +
                        std::strerror(errno));
        line->linkPath = options.linkPath;
        // From here on, callers are shown the link instead of the pseudo-terminal's own path,
        // which can differ from run to run.
        line->path = options.linkPath;
    }
    return line;
}

// For one node at station 1 on /dev/pts/3 with default settings the text begins "/dev/pts/3
// (point-to-point, station 1, BCC)". Stations appear in the order of the files.
std::string DescribeSerialNode(const SerialNode& line, const SerialNodeOptions& options) {
    std::string d = line.path + " (";
    d += options.mode == Mode::Gateway ? "serial-to-network gateway, stations"
                                       : "point-to-point, station";
    for (const auto& node : line.nodes) {
        d += ' ';  // appended apart: GCC 12 takes " " + text for an overlapping copy
        d += std::to_string(node->Identity().station);
    }
    d += options.crc ? ", CRC" : ", BCC";
    if (options.emulateLine)
        d += options.baud ? ", paced at " + std::to_string(options.baud) + " baud"
                          : ", paced at the program's baud rate";
    d += "); in the program's profile, section [Serial Ports], COM1=" + line.path;
    return d;
}

// Runs the nodes on the calling thread until stop is set, which is noticed within about 50 ms.
// Returning destroys line and with it the server and the link.
int RunSerialNode(const SerialNodeOptions& options, std::ostream& out, std::ostream& err,
                  const std::atomic<bool>& stop) {
    std::string why;
    std::unique_ptr<SerialNode> line = StartSerialNode(options, &why);
    if (!line) {
        err << why << "\n";
        return 1;
    }
    out << "serial: " << DescribeSerialNode(*line, options) << "\n";
    out.flush();
    auto last = Clock::now();
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto now = Clock::now();
        // The measured time, so a late wake-up gives a longer step instead of losing time.
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        for (auto& node : line->nodes)
            node->Tick(seconds);
    }
    return 0;
}

}  // namespace kt::sim::df1
