#include "support/RecordingTransport.h"

#include "platform/Window.h"
#include "sim/InProcessTransport.h"

namespace kt::test {

std::size_t WireLog::Count() const {
    std::lock_guard lock(m_mutex);
    return m_seen.size();
}

std::vector<Carried> WireLog::Seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

Carried WireLog::At(std::size_t i) const {
    std::lock_guard lock(m_mutex);
    return m_seen.at(i);
}

void WireLog::Clear() {
    std::lock_guard lock(m_mutex);
    m_seen.clear();
}

bool WireLog::WaitFor(std::size_t count, int timeoutMs) const {
    return platform::PumpUntil([&] { return Count() >= count; }, timeoutMs);
}

void WireLog::Hold(bool on) {
    std::lock_guard lock(m_mutex);
    m_hold = on;
}

std::size_t WireLog::HeldCount() const {
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

bool WireLog::ReleaseOne(wire::Outcome outcome) {
    wire::Transport::Done done;
    {
        std::lock_guard lock(m_mutex);
        if (m_held.empty())
            return false;
        done = std::move(m_held.front().done);
        m_held.pop_front();
    }
    done(std::move(outcome));
    return true;
}

void WireLog::AnswerWith(wire::Outcome outcome) {
    std::lock_guard lock(m_mutex);
    m_outcome = std::move(outcome);
}

RecordingTransport::RecordingTransport(std::shared_ptr<WireLog> log) : m_log(std::move(log)) {}

RecordingTransport::RecordingTransport(std::shared_ptr<WireLog> log,
                                       std::vector<std::shared_ptr<sim::Node>> nodes)
    : m_log(std::move(log)) {
    auto inner = std::make_unique<sim::InProcessTransport>();
    for (auto& n : nodes)
        inner->AddNode(std::move(n));
    m_nodes = std::move(inner);
}

RecordingTransport::~RecordingTransport() {
    dropHeld();
}

bool RecordingTransport::Open(asio::io_context& io, std::string& error) {
    return m_nodes ? m_nodes->Open(io, error) : true;
}

void RecordingTransport::Execute(const wire::Target& target, const wire::Request& request,
                                 Done done) {
    Carried c{target, request, wire::Op::None, {}};
    if (auto d = wire::Decode(request)) {
        c.op = d->op;
        c.args = d->args;
    }
    wire::Outcome outcome;
    {
        std::lock_guard lock(m_log->m_mutex);
        m_log->m_seen.push_back(std::move(c));
        if (m_log->m_hold) {
            m_log->m_held.push_back({this, std::move(done)});
            return;
        }
        outcome = m_log->m_outcome;
    }
    if (m_nodes) {
        m_nodes->Execute(target, request, std::move(done));
    } else {
        done(std::move(outcome));
    }
}

void RecordingTransport::Abort() {
    if (m_nodes)
        m_nodes->Abort();
}

void RecordingTransport::Close() {
    dropHeld();
    if (m_nodes)
        m_nodes->Close();
}

void RecordingTransport::dropHeld() {
    std::deque<WireLog::Held> gone;
    {
        std::lock_guard lock(m_log->m_mutex);
        for (auto it = m_log->m_held.begin(); it != m_log->m_held.end();) {
            if (it->transport == this) {
                gone.push_back(std::move(*it));
                it = m_log->m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace kt::test
