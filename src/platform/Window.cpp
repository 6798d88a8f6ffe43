#include "platform/Window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kt::platform {
namespace {

const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());

std::atomic<int> g_pending{0};

class PostedEvent : public QEvent {
  public:
    PostedEvent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, Reclaim reclaim, Gate gate)
        : QEvent(kPostedType),
          hwnd(hwnd),
          message(message),
          wParam(wParam),
          lParam(lParam),
          reclaim(std::move(reclaim)),
          gate(std::move(gate)) {
        ++g_pending;
    }
    ~PostedEvent() override {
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
};

class Router : public QObject {
  public:
    bool event(QEvent* e) override;
};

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

bool Router::event(QEvent* e) {
    if (e->type() != kPostedType)
        return QObject::event(e);
    auto* pe = static_cast<PostedEvent*>(e);
    MessageWindow* w = lookup(pe->hwnd);
    if (!w)
        return true;  // dropped: destructor reclaims
    if (pe->gate && !pe->gate())
        return true;  // no longer wanted
    pe->delivered = true;
    w->WindowProc(pe->message, pe->wParam, pe->lParam);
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
    auto* ev = new PostedEvent(hwnd, message, wParam, lParam, std::move(reclaim), std::move(gate));
    if (!r) {
        delete ev;
        return false;
    }
    QCoreApplication::postEvent(r, ev);
    return true;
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
