#include "wire/Engine.h"

#include <algorithm>
#include <asio/post.hpp>
#include <cstdio>
#include <future>
#include <mutex>

#include "platform/Window.h"
#include "wire/Mapping.h"

namespace kt::wire {

struct Engine::Gates {
    // A cancel that spared some tags: requests older than its epoch pass
    // only with one of these tags.
    struct Partial {
        std::uint64_t epoch;
        std::vector<std::uint16_t> spare;
    };
    struct Window {
        std::uint64_t epoch = 0;        // current epoch; requests are stamped with it
        std::uint64_t closedBelow = 0;  // requests older than this never pass
        std::deque<Partial> partials;   // sparing cancels since closedBelow
    };
    // Sparing cancels remembered per window; beyond that the oldest closes
    // its requests for good (none is that old in practice).
    static constexpr std::size_t kMaxPartials = 256;

    std::mutex mutex;
    std::unordered_map<HWND, Window> windows;
    bool closed = false;

    std::uint64_t Epoch(HWND hwnd) {
        std::lock_guard lock(mutex);
        auto it = windows.find(hwnd);
        return it == windows.end() ? 0 : it->second.epoch;
    }
    // Opens a new epoch for the window; returns it.
    std::uint64_t Cancel(HWND hwnd, const std::vector<std::uint16_t>& spare) {
        std::lock_guard lock(mutex);
        Window& w = windows[hwnd];
        ++w.epoch;
        if (spare.empty()) {
            w.closedBelow = w.epoch;
            w.partials.clear();
        } else {
            w.partials.push_back({w.epoch, spare});
            if (w.partials.size() > kMaxPartials) {
                w.closedBelow = w.partials.front().epoch;
                w.partials.pop_front();
            }
        }
        return w.epoch;
    }
    static bool Spared(const Window& w, std::uint64_t epoch, std::uint16_t tag) {
        if (epoch < w.closedBelow)
            return false;
        for (const Partial& p : w.partials) {
            if (p.epoch > epoch && std::find(p.spare.begin(), p.spare.end(), tag) == p.spare.end())
                return false;
        }
        return true;
    }
    bool Open(HWND hwnd, std::uint64_t epoch, std::uint16_t tag) {
        std::lock_guard lock(mutex);
        if (closed)
            return false;
        auto it = windows.find(hwnd);
        if (it == windows.end())
            return epoch == 0;
        return epoch == it->second.epoch || Spared(it->second, epoch, tag);
    }
    bool Dropped(HWND hwnd, std::uint64_t epoch, std::uint16_t tag) {
        std::lock_guard lock(mutex);
        auto it = windows.find(hwnd);
        return it != windows.end() && epoch != it->second.epoch && !Spared(it->second, epoch, tag);
    }
};

Engine::Engine(std::string name, std::unique_ptr<Transport> transport, FailureFiller filler)
    : m_name(std::move(name)),
      m_transport(std::move(transport)),
      m_filler(std::move(filler)),
      m_gates(std::make_shared<Gates>()) {}

Engine::~Engine() {
    if (!Stop(std::chrono::milliseconds(5000)) && m_thread.joinable()) {
        // The thread did not end in time; it must not outlive what it uses,
        // so wait for it rather than leave it running on freed state.
        std::fprintf(stderr, "%s: I/O thread slow to end\n", m_name.c_str());
        m_thread.join();
    }
}

bool Engine::Start(std::string* error) {
    if (m_thread.joinable())
        return true;
    std::string why;
    m_io.restart();
    if (!m_transport->Open(m_io, why)) {
        if (error)
            *error = why;
        return false;
    }
    {
        std::lock_guard lock(m_gates->mutex);
        m_gates->closed = false;
    }
    m_stopping = false;
    m_timer = std::make_unique<asio::steady_timer>(m_io);
    m_work.emplace(asio::make_work_guard(m_io));
    m_done->store(false);
    auto done = m_done;
    m_thread = std::thread([this, done] {
        m_io.run();
        done->store(true);
    });
    return true;
}

void Engine::BeginStop() {
    {
        std::lock_guard lock(m_gates->mutex);
        m_gates->closed = true;  // nothing more is delivered from here on
    }
    if (!m_thread.joinable())
        return;
    asio::post(m_io, [this] {
        if (m_stopping)
            return;
        m_stopping = true;
        if (m_current) {
            m_transport->Abort();
            m_current.reset();
        }
        m_queue.clear();
        m_pending.store(0);
        if (m_timer)
            m_timer->cancel();
        m_transport->Close();
        m_work.reset();
        m_io.stop();
    });
}

bool Engine::Stopped() const {
    return !m_thread.joinable() || m_done->load();
}

bool Engine::Stop(std::chrono::milliseconds bound) {
    if (!m_thread.joinable())
        return true;
    BeginStop();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m_done->load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_thread.join();
    m_timer.reset();
    return true;
}

bool Engine::Submit(Job job) {
    if (!m_thread.joinable() || Stopped())
        return false;
    const std::uint64_t epoch = m_gates->Epoch(job.hwnd);
    Queued q{std::move(job), epoch};
    ++m_pending;
    asio::post(m_io, [this, q = std::move(q)]() mutable {
        if (m_stopping)
            return;
        m_queue.push_back(std::move(q));
        if (!m_current)
            RunNext();
    });
    return true;
}

std::uint16_t Engine::Cancel(HWND hwnd, const std::vector<std::uint16_t>& spare) {
    m_gates->Cancel(hwnd, spare);
    if (!m_thread.joinable())
        return 0;
    auto gates = m_gates;
    asio::post(m_io, [this, hwnd, gates] {
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->job.hwnd == hwnd && gates->Dropped(hwnd, it->epoch, it->job.tag)) {
                it = m_queue.erase(it);
                --m_pending;
            } else {
                ++it;
            }
        }
        // The request in flight runs to its end; its answer meets the gate.
    });
    return 0;
}

std::size_t Engine::Pending() const {
    return m_pending.load();
}

void Engine::RunNext() {
    if (m_stopping || m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    const std::uint64_t id = ++m_currentId;
    m_timer->expires_after(Timeout());
    m_timer->async_wait([this, id](const std::error_code& ec) {
        if (ec || id != m_currentId || !m_current)
            return;
        m_transport->Abort();
        Outcome o;
        o.fault = Fault::Timeout;
        o.detail = "no reply within the time-out";
        Finish(id, std::move(o));
    });
    m_transport->Execute(m_current->job.target, m_current->job.request,
                         [this, id](Outcome outcome) {
                             // May be called from inside Execute; finish on the
                             // next turn so the transport's stack unwinds first.
                             asio::post(m_io, [this, id, outcome = std::move(outcome)]() mutable {
                                 Finish(id, std::move(outcome));
                             });
                         });
}

void Engine::Finish(std::uint64_t id, Outcome outcome) {
    if (id != m_currentId || !m_current || m_stopping)
        return;  // late or abandoned
    m_timer->cancel();
    Queued q = std::move(*m_current);
    m_current.reset();
    // Still counted until its record is posted: an engine with nothing
    // pending has no record on its way.
    Deliver(q, outcome);
    --m_pending;
    RunNext();
}

void Engine::Deliver(const Queued& q, const Outcome& outcome) {
    const bool ok = outcome.fault == Fault::None && outcome.reply.status == 0;
    std::uint8_t* record;
    if (ok) {
        Bytes payload = AnswerPayload(q.job.op, q.job.request, outcome.reply,
                                      q.job.target.ethernet ? Link::Ethernet : Link::Serial);
        record = AllocRecord(payload.size(), q.job.user);
        std::copy(payload.begin(), payload.end(), record + 4);
    } else {
        record = AllocRecord(kFailureRecordSize, q.job.user);
        m_filler(q.job, outcome, record);
    }
    auto gates = m_gates;
    const HWND hwnd = q.job.hwnd;
    const std::uint64_t epoch = q.epoch;
    const std::uint16_t tag = q.job.tag;
    platform::PostMessage(
        hwnd, ok ? WM_COMM_ANSWER : WM_COMM_FAILURE, q.job.tag, ToLParam(record),
        [record] { FreeRecord(record); },
        [gates, hwnd, epoch, tag] { return gates->Open(hwnd, epoch, tag); });
}

}  // namespace kt::wire
