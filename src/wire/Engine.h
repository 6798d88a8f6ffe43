// The request engine shared by the serial and the Ethernet library.
//
// A request returns at once: it is queued and run, one at a time, on the
// library's own I/O thread through a Transport. Its answer or failure record is
// posted to the request's window with the request's tag. Cancelling a window
// drops its queued requests and closes the gate on answers already on their
// way, so none of them is delivered afterwards; every record that is not
// delivered is given back.
#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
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

// Carries requests to devices. Every call is made on the engine's I/O thread.
class Transport {
  public:
    using Done = std::function<void(Outcome)>;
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

    // Opens the transport and starts the I/O thread.
    bool Start(std::string* error = nullptr);
    bool Running() const { return m_thread.joinable(); }
    // Begins closing: pending requests are dropped without answers.
    void BeginStop();
    // True once the I/O thread has ended (or was never started).
    bool Stopped() const;
    // BeginStop and wait at most `bound` for the thread; true when it ended.
    bool Stop(std::chrono::milliseconds bound);

    // Called on the user-interface thread.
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

    void RunNext();                                  // I/O thread
    void Finish(std::uint64_t id, Outcome outcome);  // I/O thread
    void Deliver(const Queued& q, const Outcome& outcome);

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
    std::unique_ptr<asio::steady_timer> m_timer;
    bool m_stopping = false;
    std::atomic<std::size_t> m_pending{0};
};

}  // namespace kt::wire
