// A chain of requests with its own window: each answer or failure is handed,
// by its tag, to what the chain registered for it; the handler stores what it
// learnt and sends the next request. The chain shows progress text, ends once
// with a result, and can be cancelled. It runs the same with or without a
// window on screen, so tests drive it with the event loop alone.
//
// Writing a chain:
//   - derive from CRequestChain and register, in the constructor, one entry
//     per tag: On(tag, answer) and, where the failure needs more than the
//     chain's default, OnFailure(tag, failure);
//   - send the first request in OnStart(), the others from the handlers,
//     with Send(&CCommDispatcher::Op, address, user, tag, args...) or any
//     other service that takes the chain's window;
//   - report with Progress(text) and end with End(result).
// The window procedure takes every record once and gives it back after the
// handler returned, on every path; handlers only read it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comm/CommDispatcher.h"
#include "platform/Window.h"
#include "wire/Record.h"

namespace kt::chain {

// Where a request goes (comm/DeviceAddress.h).
using DeviceAddress = kt::comm::DeviceAddress;

class CRequestChain : public kt::platform::MessageWindow {
  public:
    // What a handler gets: the tag and the record, owned by the chain.
    using Handler = std::function<void(std::uint16_t tag, const std::uint8_t* record)>;

    // What the chain reports while it runs (the window on screen).
    class Listener {
      public:
        virtual ~Listener() = default;
        virtual void OnProgress(const std::string& text) = 0;
        // The chain has ended with this result.
        virtual void OnEnded(int result) = 0;
    };

    // cancelResult: the result of Cancel and of a headless run that ran out
    // of time.
    explicit CRequestChain(int cancelResult);
    ~CRequestChain() override;

    // Sends the first request (once; a second call does nothing).
    void Start();
    // Pending requests are dropped and the chain ends with the cancel result.
    void Cancel();
    // Starts the chain and runs the event loop until it ends, for at most
    // timeoutMs; a chain still running then is cancelled.
    int RunHeadless(int timeoutMs);

    bool HasStarted() const { return m_bStarted; }
    bool HasEnded() const { return m_bEnded; }
    int Result() const { return m_nResult; }
    const std::string& GetProgressText() const { return m_strProgress; }
    // Every text the progress showed, in order.
    const std::vector<std::string>& GetProgressHistory() const { return m_progressHistory; }
    void SetListener(Listener* listener) { m_pListener = listener; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) final;

  protected:
    // The first request of the chain.
    virtual void OnStart() = 0;
    // An answer or failure of a tag without an entry (nothing by default).
    virtual void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record);
    virtual void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record);
    // Asked before an answer or failure is handed on; false gives it back
    // unread. By default a chain that has ended reads nothing more.
    virtual bool Wants(UINT message, std::uint16_t tag) const;

    // The entries of the tag table; a later entry for a tag replaces the
    // earlier one.
    void On(std::uint16_t tag, Handler answer);
    void OnFailure(std::uint16_t tag, Handler failure);
    void On(std::initializer_list<std::uint16_t> tags, const Handler& answer);
    void OnFailure(std::initializer_list<std::uint16_t> tags, const Handler& failure);

    // Sends a catalogue operation to a device, answered to this chain.
    template <class... Extra, class... Args>
    void Send(void (CCommDispatcher::*op)(HWND, kt::wire::UserValue, const DeviceAddress&,
                                          std::uint16_t, Extra...),
              const DeviceAddress& to, kt::wire::UserValue user, std::uint16_t tag,
              Args&&... args) {
        (g_CommDispatcher.*op)(GetSafeHwnd(), user, to, tag, std::forward<Args>(args)...);
    }

    void Progress(const std::string& text);
    // Ends the chain once; later calls do nothing.
    void End(int result);

  private:
    void Dispatch(const std::unordered_map<std::uint16_t, Handler>& table, std::uint16_t tag,
                  const std::uint8_t* record, bool failure);

    int m_nCancelResult;
    bool m_bStarted = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    std::string m_strProgress;
    std::vector<std::string> m_progressHistory;
    Listener* m_pListener = nullptr;
    std::unordered_map<std::uint16_t, Handler> m_answers;
    std::unordered_map<std::uint16_t, Handler> m_failures;
};

}  // namespace kt::chain
