#include "platform/Window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kt::platform {
namespace {

const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<int> g_pending{0};

struct Posted {
    Posted(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Reclaim reclaim, Gate gate)
        : hwnd(hwnd),
          message(message),
          wParam(wParam),
          lParam(lParam),
          reclaim(std::move(reclaim)),
          gate(std::move(gate)) {
        ++g_pending;
    }
    Posted(Posted&& other) noexcept
        : hwnd(other.hwnd),
          message(other.message),
          wParam(other.wParam),
          lParam(other.lParam),
          reclaim(std::move(other.reclaim)),
          gate(std::move(other.gate)),
          delivered(other.delivered) {
        other.reclaim = nullptr;
        other.moved = true;
    }
    Posted(const Posted&) = delete;
    Posted& operator=(const Posted&) = delete;
    Posted& operator=(Posted&&) = delete;
    ~Posted() {
        if (moved)
            return;
        // Never delivered (window gone, gate closed, or the event loop was torn
        // down first): give the payload back.
        if (!delivered && reclaim)
            reclaim();
        --g_pending;
    }
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Reclaim reclaim;
    Gate gate;
    bool delivered = false;
    bool moved = false;
};

// Posted messages wait in one queue; the event loop is woken once for all
// the messages posted until it gets to them.
class WakeEvent : public QEvent {
  public:
    explicit WakeEvent(unsigned generation) : QEvent(kPostedType), generation(generation) {}
    ~WakeEvent() override;
    const unsigned generation;  // of the router it was posted to
    bool seen = false;
};

class Router : public QObject {
  public:
    bool event(QEvent* e) override;
};

struct Mailbox {
    std::mutex mutex;
    std::deque<Posted> queue;
    int wakes = 0;  // wake events on their way to `router`
    Router* router = nullptr;
    unsigned generation = 0;  // counts the routers
};

Mailbox& mailbox() {
    static Mailbox m;
    return m;
}

// A wake event that Qt threw away unseen (its loop was torn down): the
// messages it stood for are given back unless another wake is still coming.
WakeEvent::~WakeEvent() {
    if (seen)
        return;
    std::deque<Posted> orphans;
    {
        Mailbox& m = mailbox();
        std::lock_guard lock(m.mutex);
        if (generation == m.generation && --m.wakes == 0)
            orphans.swap(m.queue);
    }
}

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, MessageWindow*> windows;
    std::map<std::pair<HWND, UINT>, QTimer*> timers;
    HWND next = 0x1000;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::mutex g_routerMutex;
QPointer<Router> g_router;
QCoreApplication* g_routerApp = nullptr;

Router* router() {
    std::lock_guard lock(g_routerMutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!g_router || g_routerApp != app) {
        auto* r = new Router;
        r->moveToThread(app->thread());
        g_router = r;
        g_routerApp = app;
        QObject::connect(app, &QObject::destroyed, [] {
            std::lock_guard l(g_routerMutex);
            g_routerApp = nullptr;
        });
    }
    return g_router.data();
}

MessageWindow* lookup(HWND hwnd) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.windows.find(hwnd);
    return it == reg.windows.end() ? nullptr : it->second;
}

thread_local int t_deliveryScopes = 0;

// Delivers the messages queued now, one at a time. What is posted meanwhile
// waits for the next round of the loop, as Qt's own posted events do, so that
// a chain of quick answers still lets the loop's caller look in between.
void drain(Router* router) {
    Mailbox& m = mailbox();
    std::size_t batch;
    {
        std::lock_guard lock(m.mutex);
        batch = m.queue.size();
    }
    for (; batch > 0; --batch) {
        std::optional<Posted> pe;
        {
            std::lock_guard lock(m.mutex);
            if (m.queue.empty())
                break;
            pe.emplace(std::move(m.queue.front()));
            m.queue.pop_front();
            if (!m.queue.empty() && m.wakes == 0) {
                // A handler may run a loop of its own (a modal dialog) that
                // waits for the messages behind this one: that loop is woken
                // for them too.
                ++m.wakes;
                QCoreApplication::postEvent(router, new WakeEvent(m.generation));
            }
        }
        MessageWindow* w = lookup(pe->hwnd);
        if (!w)
            continue;  // dropped: destructor reclaims
        if (pe->gate && !pe->gate())
            continue;  // no longer wanted
        pe->delivered = true;
        w->WindowProc(pe->message, pe->wParam, pe->lParam);
    }
    std::lock_guard lock(m.mutex);
    if (!m.queue.empty() && m.wakes == 0) {
        ++m.wakes;
        QCoreApplication::postEvent(router, new WakeEvent(m.generation));
    }
}

bool Router::event(QEvent* e) {
    if (e->type() != kPostedType)
        return QObject::event(e);
    Mailbox& m = mailbox();
    {
        // From here a new message wakes the loop again.
        std::lock_guard lock(m.mutex);
        auto* wake = static_cast<WakeEvent*>(e);
        wake->seen = true;
        if (wake->generation == m.generation)
            --m.wakes;
    }
    drain(this);
    return true;
}

}  // namespace

MessageWindow::MessageWindow() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    m_hwnd = ++reg.next;
    reg.windows[m_hwnd] = this;
}

MessageWindow::~MessageWindow() {
    auto& reg = registry();
    std::vector<QTimer*> dead;
    {
        std::lock_guard lock(reg.mutex);
        reg.windows.erase(m_hwnd);
        for (auto it = reg.timers.begin(); it != reg.timers.end();) {
            if (it->first.first == m_hwnd) {
                dead.push_back(it->second);
                it = reg.timers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (QTimer* t : dead) {
        t->stop();
        t->deleteLater();
    }
}

bool MessageWindow::SetTimer(UINT id, UINT elapseMs) {
    if (!QCoreApplication::instance())
        return false;
    auto& reg = registry();
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        auto key = std::make_pair(m_hwnd, id);
        auto it = reg.timers.find(key);
        if (it != reg.timers.end()) {
            timer = it->second;
        } else {
            timer = new QTimer;
            reg.timers[key] = timer;
            const HWND hwnd = m_hwnd;
            QObject::connect(timer, &QTimer::timeout,
                             [hwnd, id] { SendMessage(hwnd, WM_TIMER, id, 0); });
        }
    }
    timer->start(static_cast<int>(elapseMs));
    return true;
}

bool MessageWindow::KillTimer(UINT id) {
    auto& reg = registry();
    QTimer* timer = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        auto it = reg.timers.find(std::make_pair(m_hwnd, id));
        if (it == reg.timers.end())
            return false;
        timer = it->second;
        reg.timers.erase(it);
    }
    timer->stop();
    timer->deleteLater();
    return true;
}

bool IsWindow(HWND hwnd) {
    return lookup(hwnd) != nullptr;
}

bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Reclaim reclaim,
                 Gate gate) {
    Router* r = router();
    Posted posted(hwnd, message, wParam, lParam, std::move(reclaim), std::move(gate));
    if (!r)
        return false;  // `posted` reclaims
    Mailbox& m = mailbox();
    std::lock_guard lock(m.mutex);
    m.queue.push_back(std::move(posted));
    if (m.router != r) {
        // A new event loop: what was on its way to the old one is not waited for.
        m.router = r;
        ++m.generation;
        m.wakes = 0;
    }
    if (m.wakes == 0 && !(t_deliveryScopes > 0 && r->thread() == QThread::currentThread())) {
        ++m.wakes;
        QCoreApplication::postEvent(r, new WakeEvent(m.generation));
    }
    return true;
}

LoopDeliveryScope::LoopDeliveryScope() {
    ++t_deliveryScopes;
}

LoopDeliveryScope::~LoopDeliveryScope() {
    if (--t_deliveryScopes > 0)
        return;
    Router* r = router();
    if (r && r->thread() == QThread::currentThread())
        drain(r);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MessageWindow* w = lookup(hwnd);
    return w ? w->WindowProc(message, wParam, lParam) : 0;
}

void PumpMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    if (!QCoreApplication::instance())
        return pred();
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;  // wakes the wait below so the deadline is always honoured
    tick.start(5);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int PendingPostCount() {
    return g_pending.load();
}

}  // namespace kt::platform
