#include "wire/Engine.h"

#include <pthread.h>

#include <algorithm>
#include <asio/post.hpp>
#include <cstdio>
#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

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

// The event loop's side of an engine whose transport runs there: one socket
// notifier per direction of each descriptor the transport waits on, and one
// guard timer for the time-out of the request in flight.
namespace {
// A guard that fires this much later than asked found its thread blocked.
constexpr auto kBlockedSlack = std::chrono::milliseconds(50);
}  // namespace

struct Engine::Loop {
    struct Watch {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
        bool seen = false;
    };
    QObject context;  // lives on the loop's thread; owns the queued calls
    QTimer guard;
    std::chrono::steady_clock::time_point due;  // when the guard should fire
    std::unordered_map<int, Watch> watches;
    std::vector<Transport::Wait> waits;
    QThread* thread = nullptr;

    // It may be the notifier whose signal is running now, which Qt allows.
    static void Retire(std::unique_ptr<QSocketNotifier>& n) {
        if (n)
            n->setEnabled(false);
        n.reset();
    }
    void Clear() {
        for (auto& [fd, w] : watches) {
            Retire(w.read);
            Retire(w.write);
        }
        watches.clear();
        guard.stop();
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
    if (m_loop) {
        // Not stopped on its own thread: stop here, the last chance.
        Shutdown();
        m_loop.reset();
    }
}

bool Engine::OnLoopThread() const {
    return m_loop && QThread::currentThread() == m_loop->thread;
}

bool Engine::Start(std::string* error) {
    if (Running())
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
    m_work.emplace(asio::make_work_guard(m_io));
    m_done->store(false);
    std::vector<Transport::Wait> waits;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && m_transport->Waits(waits)) {
        m_loop = std::make_unique<Loop>();
        m_loop->thread = QThread::currentThread();
        m_loop->guard.setSingleShot(true);
        m_loop->guard.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_loop->guard, &QTimer::timeout, &m_loop->context, [this] {
            platform::LoopDeliveryScope deliver;
            OnGuard();
        });
        Turn();
        return true;
    }
    m_timer = std::make_unique<asio::steady_timer>(m_io);
    auto done = m_done;
    m_thread = std::thread([this, done] {
        // Named after its library, for the system's tools.
        pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
        m_io.run();
        done->store(true);
    });
    return true;
}

void Engine::RunOnIo(std::function<void()> fn) {
    if (m_loop) {
        if (OnLoopThread())
            fn();
        else
            QMetaObject::invokeMethod(&m_loop->context, std::move(fn), Qt::QueuedConnection);
        return;
    }
    asio::post(m_io, std::move(fn));
}

void Engine::Shutdown() {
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
    if (m_loop) {
        // The handlers that the closing ended run now, so that nothing of the
        // transport is left waiting in the io_context.
        m_loop->Clear();
        m_io.restart();
        m_io.poll();
        m_io.stop();
        m_finished.reset();
        m_done->store(true);
    } else {
        m_io.stop();
    }
}

void Engine::BeginStop() {
    {
        std::lock_guard lock(m_gates->mutex);
        m_gates->closed = true;  // nothing more is delivered from here on
    }
    if (!Running())
        return;
    RunOnIo([this] { Shutdown(); });
}

bool Engine::Stopped() const {
    return !Running() || m_done->load();
}

bool Engine::Stop(std::chrono::milliseconds bound) {
    if (!Running())
        return true;
    BeginStop();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!m_done->load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread.joinable())
        m_thread.join();
    m_timer.reset();
    m_loop.reset();
    return true;
}

bool Engine::Submit(Job job) {
    if (!Running() || Stopped())
        return false;
    const std::uint64_t epoch = m_gates->Epoch(job.hwnd);
    ++m_pending;
    if (OnLoopThread()) {
        Enqueue({std::move(job), epoch});
        return true;
    }
    auto q = std::make_shared<Queued>(Queued{std::move(job), epoch});
    RunOnIo([this, q] { Enqueue(std::move(*q)); });
    return true;
}

namespace {

// The writes that move a drive (a Stop among them) wait for the request on
// the wire only: they go ahead of the requests still queued, in the order
// they were made among themselves.
bool goesAhead(Op op) {
    return op == Op::NetWriteControlProductCommand || op == Op::NetWriteControlProductReference;
}

}  // namespace

void Engine::Enqueue(Queued q) {
    if (m_stopping)
        return;
    if (goesAhead(q.job.op)) {
        auto it = std::find_if(m_queue.begin(), m_queue.end(),
                               [](const Queued& w) { return !goesAhead(w.job.op); });
        m_queue.insert(it, std::move(q));
    } else {
        m_queue.push_back(std::move(q));
    }
    if (m_current)
        return;
    RunNext();
    if (m_loop) {
        Settle();
        Watch();
    }
}

std::uint16_t Engine::Cancel(HWND hwnd, const std::vector<std::uint16_t>& spare) {
    m_gates->Cancel(hwnd, spare);
    if (!Running())
        return 0;
    RunOnIo([this, hwnd] { DropQueued(hwnd); });
    return 0;
}

void Engine::DropQueued(HWND hwnd) {
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if (it->job.hwnd == hwnd && m_gates->Dropped(hwnd, it->epoch, it->job.tag)) {
            it = m_queue.erase(it);
            --m_pending;
        } else {
            ++it;
        }
    }
    // The request in flight runs to its end; its answer meets the gate.
}

std::size_t Engine::Pending() const {
    return m_pending.load();
}

void Engine::Turn() {
    if (!m_loop || m_stopping)
        return;
    // One poll runs every ready handler, and those that they post.
    if (m_io.stopped())
        m_io.restart();
    m_io.poll();
    Settle();
    Watch();
}

void Engine::Settle() {
    while (m_finished && !m_stopping) {
        auto [id, outcome] = std::move(*m_finished);
        m_finished.reset();
        Finish(id, std::move(outcome));  // may run the next request, and end it
    }
}

void Engine::Watch() {
    if (m_stopping || !m_loop)
        return;
    Loop& loop = *m_loop;
    loop.waits.clear();
    m_transport->Waits(loop.waits);
    for (auto& [fd, w] : loop.watches)
        w.seen = false;
    for (const Transport::Wait& wait : loop.waits) {
        if (wait.fd < 0)
            continue;
        Loop::Watch& w = loop.watches[wait.fd];
        w.seen = true;
        auto want = [&](std::unique_ptr<QSocketNotifier>& n, QSocketNotifier::Type type, bool on) {
            if (!n && on) {
                n = std::make_unique<QSocketNotifier>(wait.fd, type);
                QObject::connect(n.get(), &QSocketNotifier::activated, &loop.context, [this] {
                    // The answer goes to its window when this slot ends,
                    // without another round of the loop.
                    platform::LoopDeliveryScope deliver;
                    Turn();
                });
            }
            if (n && n->isEnabled() != on)
                n->setEnabled(on);
        };
        want(w.read, QSocketNotifier::Read, wait.read);
        want(w.write, QSocketNotifier::Write, wait.write);
    }
    for (auto it = loop.watches.begin(); it != loop.watches.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        Loop::Retire(it->second.read);
        Loop::Retire(it->second.write);
        it = loop.watches.erase(it);
    }
}

void Engine::OnGuard() {
    if (!m_loop || m_stopping)
        return;
    // An answer that came while the thread was blocked (a wait of the
    // program's own) is taken before the time-out is judged.
    Turn();
    if (!m_current || m_stopping || !m_loop)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto late = now - m_loop->due;
    if (late > kBlockedSlack) {
        // The thread was kept from its loop, and with it the request (it may
        // not even be on the wire yet): that time is not the device's
        // silence, so the request gets its time-out again from here.
        m_deadline = now + Timeout();
    }
    const auto left = m_deadline - now;
    if (left > std::chrono::steady_clock::duration::zero()) {
        // The request in flight began after the guard was armed, or waited.
        ArmGuard(std::chrono::ceil<std::chrono::milliseconds>(left));
        return;
    }
    TimedOut(m_currentId);
    Turn();
}

void Engine::ArmGuard(std::chrono::milliseconds in) {
    m_loop->due = std::chrono::steady_clock::now() + in;
    m_loop->guard.start(static_cast<int>(in.count()));
}

void Engine::TimedOut(std::uint64_t id) {
    if (id != m_currentId || !m_current)
        return;
    m_transport->Abort();
    Outcome o;
    o.fault = Fault::Timeout;
    o.detail = "no reply within the time-out";
    Finish(id, std::move(o));
}

void Engine::RunNext() {
    if (m_stopping || m_current || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    const std::uint64_t id = ++m_currentId;
    if (m_loop) {
        // One guard for every request: it is armed when idle and otherwise
        // re-armed for what is left when it fires early.
        const auto timeout = Timeout();
        m_deadline = std::chrono::steady_clock::now() + timeout;
        if (!m_loop->guard.isActive() || m_loop->guard.remainingTime() > timeout.count())
            ArmGuard(timeout);
    } else {
        m_timer->expires_after(Timeout());
        m_timer->async_wait([this, id](const std::error_code& ec) {
            if (!ec)
                TimedOut(id);
        });
    }
    m_transport->Execute(m_current->job.target, m_current->job.request,
                         [this, id](Outcome outcome) {
                             // May be called from inside Execute or a handler of
                             // the transport; finish once the transport's stack
                             // has unwound.
                             if (m_loop) {
                                 m_finished.emplace(id, std::move(outcome));
                                 return;
                             }
                             asio::post(m_io, [this, id, outcome = std::move(outcome)]() mutable {
                                 Finish(id, std::move(outcome));
                             });
                         });
}

void Engine::Finish(std::uint64_t id, Outcome outcome) {
    if (id != m_currentId || !m_current || m_stopping)
        return;  // late or abandoned
    if (m_timer)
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
