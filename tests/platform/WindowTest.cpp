#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/Window.h"

using namespace kt::platform;

namespace {

class Recorder : public MessageWindow {
  public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        log.push_back({message, wParam, lParam});
        return static_cast<LRESULT>(wParam) + 1;
    }
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Msg> log;
};

}  // namespace

TEST(Window, HandlesAreUniqueAndRegistered) {
    auto a = std::make_unique<Recorder>();
    Recorder b;
    const HWND ha = a->GetSafeHwnd();
    EXPECT_NE(ha, b.GetSafeHwnd());
    EXPECT_TRUE(IsWindow(ha));
    a.reset();
    EXPECT_FALSE(IsWindow(ha));
    // A later window never reuses a handle that was given out.
    Recorder c;
    EXPECT_NE(c.GetSafeHwnd(), ha);
}

TEST(Window, SendDeliversAtOncePostDeliversInOrder) {
    Recorder w;
    EXPECT_EQ(SendMessage(w.GetSafeHwnd(), WM_USER + 1, 41, 0), 42);
    ASSERT_EQ(w.log.size(), 1u);
    for (int i = 0; i < 5; ++i)
        PostMessage(w.GetSafeHwnd(), WM_USER + 2, i, 0);
    EXPECT_EQ(w.log.size(), 1u);  // nothing before the loop runs
    ASSERT_TRUE(PumpUntil([&] { return w.log.size() == 6; }, 2000));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w.log[1 + i].wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(SendMessage(0xDEADu, WM_USER, 0, 0), 0);
}

TEST(Window, PostToClosedWindowOrClosedGateIsReclaimed) {
    int reclaimed = 0;
    HWND gone;
    {
        Recorder w;
        gone = w.GetSafeHwnd();
        PostMessage(gone, WM_USER, 1, 0, [&] { ++reclaimed; });
    }
    Recorder open;
    PostMessage(
        open.GetSafeHwnd(), WM_USER, 2, 0, [&] { ++reclaimed; }, [] { return false; });
    PostMessage(
        open.GetSafeHwnd(), WM_USER, 3, 0, [&] { ++reclaimed; }, [] { return true; });
    ASSERT_TRUE(PumpUntil([&] { return PendingPostCount() == 0; }, 2000));
    EXPECT_EQ(reclaimed, 2);
    ASSERT_EQ(open.log.size(), 1u);
    EXPECT_EQ(open.log[0].wParam, 3u);
}

TEST(Window, PostsFromOtherThreadsArriveOnTheLoopThread) {
    Recorder w;
    const HWND h = w.GetSafeHwnd();
    const auto loopThread = std::this_thread::get_id();
    std::atomic<bool> wrongThread{false};
    struct Checker : MessageWindow {
        std::thread::id expected;
        std::atomic<bool>* wrong;
        int count = 0;
        LRESULT WindowProc(UINT, WPARAM, LPARAM) override {
            if (std::this_thread::get_id() != expected)
                *wrong = true;
            ++count;
            return 0;
        }
    } checker;
    checker.expected = loopThread;
    checker.wrong = &wrongThread;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i)
                PostMessage(checker.GetSafeHwnd(), WM_USER, t, i);
        });
    }
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(PumpUntil([&] { return checker.count == 1000; }, 5000));
    EXPECT_FALSE(wrongThread);
    (void)h;
}

// Posts wait in one queue, and a handler that runs a loop of its own (a modal
// dialog waiting for an answer) still gets the messages behind its own, and
// those posted while it waits; none is delivered twice or out of order.
TEST(Window, HandlerWaitingInItsOwnLoopGetsTheMessagesBehindIt) {
    struct Waiting : MessageWindow {
        std::vector<WPARAM> seen;
        bool nestedDone = false;
        LRESULT WindowProc(UINT, WPARAM w, LPARAM) override {
            seen.push_back(w);
            if (w == 0) {
                // Waits for 2, which is queued behind it, and for 9, which a
                // thread posts only while this handler waits.
                std::thread late([h = GetSafeHwnd()] { PostMessage(h, WM_USER, 9, 0); });
                nestedDone = PumpUntil(
                    [&] {
                        return std::find(seen.begin(), seen.end(), 9u) != seen.end() &&
                               std::find(seen.begin(), seen.end(), 2u) != seen.end();
                    },
                    2000);
                late.join();
            }
            return 0;
        }
    } w;
    for (WPARAM i = 0; i < 3; ++i)
        PostMessage(w.GetSafeHwnd(), WM_USER, i, 0);
    ASSERT_TRUE(PumpUntil([&] { return w.seen.size() == 4; }, 3000));
    EXPECT_TRUE(w.nestedDone);
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(w.seen, (std::vector<WPARAM>{0, 1, 2, 9}));
    EXPECT_EQ(PendingPostCount(), 0);
}

TEST(Window, TimersFireByIdUntilKilled) {
    Recorder w;
    ASSERT_TRUE(w.SetTimer(100, 5));
    ASSERT_TRUE(w.SetTimer(101, 5));
    ASSERT_TRUE(PumpUntil(
        [&] {
            int a = 0, b = 0;
            for (auto& m : w.log)
                (m.wParam == 100 ? a : b) += (m.message == WM_TIMER);
            return a >= 2 && b >= 2;
        },
        3000));
    EXPECT_TRUE(w.KillTimer(100));
    EXPECT_FALSE(w.KillTimer(100));
    w.log.clear();
    PumpUntil([] { return false; }, 60);
    for (auto& m : w.log)
        EXPECT_EQ(m.wParam, 101u);
}
