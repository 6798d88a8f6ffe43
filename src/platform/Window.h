// Window handles, posted and sent messages, and timers by id.
//
// Any object that receives messages derives from MessageWindow; it registers at
// construction and gets a handle that is never reused while the program runs.
// PostMessage is safe from any thread: the message is queued to the thread that
// runs the Qt event loop and delivered there. A message whose window is gone by
// then, or whose gate says it is no longer wanted, is dropped and its reclaim
// function runs, so a record travelling with it is always given back.
#pragma once

#include <functional>

#include "platform/Types.h"

namespace kt::platform {

class MessageWindow {
  public:
    MessageWindow();
    virtual ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND GetSafeHwnd() const { return m_hwnd; }

    // Handles a posted or sent message. Timers arrive as WM_TIMER with the id
    // as first parameter.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Timers by id; a second SetTimer with the same id restarts it.
    bool SetTimer(UINT id, UINT elapseMs);
    bool KillTimer(UINT id);

  private:
    HWND m_hwnd;
};

// Called on the delivering thread when a posted message cannot be delivered.
using Reclaim = std::function<void()>;
// Asked on the delivering thread just before delivery; false drops the message.
using Gate = std::function<bool()>;

bool IsWindow(HWND hwnd);

// Queues a message. Returns false (after running reclaim) when no event loop
// exists to deliver it.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Reclaim reclaim = {},
                 Gate gate = {});

// Made by a handler that the event loop runs (a notifier or timer slot) on
// the loop's thread: what this thread posts meanwhile wakes nobody, and is
// delivered when the last scope ends, as the loop would deliver it next.
class LoopDeliveryScope {
  public:
    LoopDeliveryScope();
    ~LoopDeliveryScope();
    LoopDeliveryScope(const LoopDeliveryScope&) = delete;
    LoopDeliveryScope& operator=(const LoopDeliveryScope&) = delete;
};

// Delivers at once on the calling thread; 0 when the window does not exist.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Delivers every message already queued (used by modal loops and by tests).
void PumpMessages();

// Runs the event loop until pred() is true or timeoutMs has passed; returns pred().
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs);

// Number of posted messages not yet delivered or dropped (for tests).
int PendingPostCount();

}  // namespace kt::platform
