// The answer record handle: the record is given back exactly once, whether
// the handle ends in scope, moves on, or sends it on as a message.
#include <gtest/gtest.h>

#include "comm/AnswerRecord.h"

using kt::comm::AnswerRecord;

namespace {

AnswerRecord Forward(AnswerRecord record) {
    return record;
}

TEST(AnswerRecord, GivesTheRecordBackOnceOnEveryPath) {
    const long before = kt::wire::LiveRecordCount();
    {
        AnswerRecord kept(kt::wire::AllocRecord(16, 7));
        EXPECT_EQ(kt::wire::LiveRecordCount(), before + 1);
        EXPECT_EQ(kt::wire::RecordUserValue(kept.Get()), 7u);
    }
    EXPECT_EQ(kt::wire::LiveRecordCount(), before);

    {
        AnswerRecord first(kt::wire::ToLParam(kt::wire::AllocRecord(16, 0)));
        AnswerRecord moved = Forward(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        AnswerRecord replaced(kt::wire::AllocRecord(16, 0));
        replaced = std::move(moved);  // the replaced record goes back at once
        EXPECT_EQ(kt::wire::LiveRecordCount(), before + 1);
    }
    EXPECT_EQ(kt::wire::LiveRecordCount(), before);

    AnswerRecord released(kt::wire::AllocRecord(16, 0));
    std::uint8_t* raw = released.Release();
    EXPECT_FALSE(released);
    EXPECT_EQ(kt::wire::LiveRecordCount(), before + 1);
    AnswerRecord taken = kt::comm::TakeAnswer(WM_COMM_FAILURE, kt::wire::ToLParam(raw));
    EXPECT_EQ(taken.Get(), raw);
}

TEST(AnswerRecord, OtherMessagesCarryNoRecord) {
    EXPECT_FALSE(kt::comm::TakeAnswer(WM_TIMER, 12345));
    EXPECT_TRUE(kt::comm::TakeAnswer(WM_COMM_ANSWER, 0).Get() == nullptr);
}

}  // namespace
