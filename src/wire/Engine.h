// The request engine shared by the serial and the Ethernet library.
//
// A request returns at once: it is queued and run, one at a time, through a
// Transport. A transport that can tell which descriptors it waits on runs on
// the event loop of the thread that started the engine (the user-interface
// thread), so that a round trip wakes no other thread; any other transport
// runs on an I/O thread of the engine's own. Its answer or failure record is
// posted to the request's window with the request's tag. Cancelling a window
// drops its queued requests and closes the gate on answers already on their
// way, so none of them is delivered afterwards; every record that is not
// delivered is given back.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"
#include "wire/Ops.h"
#include "wire/Record.h"
#include "wire/Request.h"

namespace kt::wire {

// Carries requests to devices. Every call is made on the thread that runs the
// engine's io_context.
class Transport {
  public:
    using Done = std::function<void(Outcome)>;
    // A descriptor the transport waits on, and for what.
    struct Wait {
        int fd = -1;
        bool read = false;
        bool write = false;
    };
    virtual ~Transport() = default;
    // Opens the link; false with a reason when it cannot be opened.
    virtual bool Open(asio::io_context& io, std::string& error) = 0;
    // Sends one request and calls done once when it ends. A done that comes
    // after Abort is ignored by the engine, so a transport may call it late.
    virtual void Execute(const Target& target, const Request& request, Done done) = 0;
    // The request in flight is abandoned (time-out or cancel).
    virtual void Abort() {}
    // Closes the link; no handler of the transport may run afterwards.
    virtual void Close() = 0;
    // Any thread: why the link was lost ("" while it is up or never lost).
    virtual std::string LostLink() const { return {}; }
    // The descriptors the transport waits on now, for an engine that runs the
    // io_context from another event loop. A transport whose handlers can
    // only be woken by the io_context itself (timers of its own, work posted
    // from other threads) returns false and gets an I/O thread.
    virtual bool Waits(std::vector<Wait>& out) const {
        (void)out;
        return false;
    }
};

struct Job {
    HWND hwnd = kNullHwnd;
    UserValue user = 0;
    std::uint16_t tag = 0;
    Op op = Op::None;
    Args args;  // the extras as the caller gave them
    Target target;
    Request request;
};

// Fills the status bytes and the error block of a failure record.
using FailureFiller =
    std::function<void(const Job& job, const Outcome& outcome, std::uint8_t* record)>;

class Engine {
  public:
    Engine(std::string name, std::unique_ptr<Transport> transport, FailureFiller filler);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Opens the transport and starts it on the calling thread's event loop or
    // on an I/O thread (see above).
    bool Start(std::string* error = nullptr);
    bool Running() const { return m_thread.joinable() || m_loop != nullptr; }
    // True while the transport runs on the starting thread's event loop.
    bool OnEventLoop() const { return m_loop != nullptr; }
    // Begins closing: pending requests are dropped without answers. On the
    // event loop the closing is done before this returns.
    void BeginStop();
    // True once the I/O has ended (or was never started).
    bool Stopped() const;
    // BeginStop and wait at most `bound` for the thread; true when it ended.
    bool Stop(std::chrono::milliseconds bound);

    // Called on the user-interface thread (from another thread, the request
    // is handed over to it).
    bool Submit(Job job);
    // Drops the window's pending requests; those with a tag in `spare` stay
    // pending and are delivered as if no cancel had happened.
    std::uint16_t Cancel(HWND hwnd, const std::vector<std::uint16_t>& spare = {});

    void SetTimeout(std::chrono::milliseconds t) { m_timeoutMs.store(t.count()); }
    std::chrono::milliseconds Timeout() const {
        return std::chrono::milliseconds(m_timeoutMs.load());
    }

    asio::io_context& Io() { return m_io; }
    Transport& GetTransport() { return *m_transport; }

    // Requests queued, in flight or with their record not yet posted (for tests).
    std::size_t Pending() const;

  private:
    struct Queued {
        Job job;
        std::uint64_t epoch;
    };
    struct Gates;  // per-window epochs, shared with answers on their way
    struct Loop;   // the notifiers and the guard timer on the event loop

    void Enqueue(Queued q);                          // I/O thread
    void DropQueued(HWND hwnd);                      // I/O thread
    void Shutdown();                                 // I/O thread
    void RunNext();                                  // I/O thread
    void Finish(std::uint64_t id, Outcome outcome);  // I/O thread
    void Deliver(const Queued& q, const Outcome& outcome);
    void TimedOut(std::uint64_t id);
    // Event loop: runs every ready handler, then watches what the transport
    // waits on.
    void Turn();
    void Settle();  // finishes the request whose transport is done with it
    void Watch();   // notifiers for what the transport waits on
    void OnGuard();
    void ArmGuard(std::chrono::milliseconds in);
    bool OnLoopThread() const;
    // Runs fn on the thread of the I/O (at once when called there).
    void RunOnIo(std::function<void()> fn);

    std::string m_name;
    std::unique_ptr<Transport> m_transport;
    FailureFiller m_filler;
    asio::io_context m_io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> m_work;
    std::thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<Gates> m_gates;
    std::atomic<long long> m_timeoutMs{3000};

    // I/O-thread state.
    std::deque<Queued> m_queue;
    std::optional<Queued> m_current;
    std::uint64_t m_currentId = 0;
    std::unique_ptr<asio::steady_timer> m_timer;  // I/O thread only
    std::unique_ptr<Loop> m_loop;                 // event loop only
    std::chrono::steady_clock::time_point m_deadline;
    std::optional<std::pair<std::uint64_t, Outcome>> m_finished;  // event loop only
    bool m_stopping = false;
    std::atomic<std::size_t> m_pending{0};
};

}  // namespace kt::wire
