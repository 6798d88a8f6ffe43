// The request chain base: answers and failures reach the entry of their tag,
// a tag without one reaches the fallback, every record is given back once
// whatever the handler does, and the chain ends once.
#include <gtest/gtest.h>

#include "chain/RequestChain.h"
#include "platform/Window.h"

using namespace kt;

namespace {

class TableChain : public chain::CRequestChain {
  public:
    TableChain() : CRequestChain(7) {
        On({10, 11}, [this](std::uint16_t tag, const std::uint8_t* r) {
            seen.push_back("answer " + std::to_string(tag) + " user " +
                           std::to_string(wire::RecordUserValue(r)));
            Progress("step " + std::to_string(tag));
        });
        OnFailure(10, [this](std::uint16_t tag, const std::uint8_t*) {
            seen.push_back("failure " + std::to_string(tag));
            End(3);
        });
    }
    std::vector<std::string> seen;
    int starts = 0;

  protected:
    void OnStart() override { ++starts; }
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t*) override {
        seen.push_back("other answer " + std::to_string(tag));
    }
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t*) override {
        seen.push_back("other failure " + std::to_string(tag));
    }
};

struct Recorder : chain::CRequestChain::Listener {
    void OnProgress(const std::string& text) override { texts.push_back(text); }
    void OnEnded(int result) override { ends.push_back(result); }
    std::vector<std::string> texts;
    std::vector<int> ends;
};

void Deliver(chain::CRequestChain& c, UINT message, std::uint16_t tag, wire::UserValue user) {
    platform::SendMessage(c.GetSafeHwnd(), message, tag,
                          wire::ToLParam(wire::AllocRecord(16, user)));
}

TEST(RequestChain, TagTableRoutesAndEveryRecordGoesBackOnce) {
    const long before = wire::LiveRecordCount();
    TableChain c;
    Recorder listener;
    c.SetListener(&listener);
    c.Start();
    c.Start();
    EXPECT_EQ(c.starts, 1);

    Deliver(c, WM_COMM_ANSWER, 11, 5);
    Deliver(c, WM_COMM_ANSWER, 12, 0);
    Deliver(c, WM_COMM_FAILURE, 11, 0);
    EXPECT_EQ(wire::LiveRecordCount(), before);
    Deliver(c, WM_COMM_FAILURE, 10, 0);
    // Once ended, the chain reads nothing more, and still gives it back.
    Deliver(c, WM_COMM_ANSWER, 10, 0);
    EXPECT_EQ(wire::LiveRecordCount(), before);

    EXPECT_EQ(c.seen, (std::vector<std::string>{"answer 11 user 5", "other answer 12",
                                                "other failure 11", "failure 10"}));
    EXPECT_EQ(c.GetProgressHistory(), std::vector<std::string>{"step 11"});
    EXPECT_EQ(listener.texts, std::vector<std::string>{"step 11"});
    c.Cancel();
    EXPECT_EQ(listener.ends, std::vector<int>{3});
    EXPECT_EQ(c.Result(), 3);
}

TEST(RequestChain, HeadlessRunEndsWithTheCancelResultWhenTimeRunsOut) {
    TableChain c;
    EXPECT_EQ(c.RunHeadless(20), 7);
    EXPECT_TRUE(c.HasEnded());
    EXPECT_EQ(c.starts, 1);
}

}  // namespace
