// Records and their liveness: only a pointer the library handed out and that
// has not been given back is a live record, and asking about any other
// pointer reads nothing around it.
#include <gtest/gtest.h>

#include <memory>

#include "wire/Record.h"

using namespace kt;

TEST(Record, LivenessIsLookedUpNotReadInFrontOfThePointer) {
    // A foreign buffer with nothing in front of it: asking must not read
    // before its first byte (the sanitizer catches an over-read).
    auto foreign = std::make_unique<std::uint8_t[]>(4);
    EXPECT_FALSE(wire::IsLiveRecord(foreign.get()));
    EXPECT_EQ(wire::RecordSize(foreign.get()), 0u);
    EXPECT_EQ(wire::RecordUserValue(foreign.get()), 0u);

    std::uint8_t* record = wire::AllocRecord(10, 0x1234);
    EXPECT_TRUE(wire::IsLiveRecord(record));
    EXPECT_FALSE(wire::IsLiveRecord(record + 4)) << "a pointer into a record is not a record";
    EXPECT_EQ(wire::RecordSize(record), wire::kMinRecordSize);
    EXPECT_EQ(wire::RecordUserValue(record), 0x1234u);
    wire::FreeRecord(record);
    EXPECT_FALSE(wire::IsLiveRecord(record));
}
