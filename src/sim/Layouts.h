// The byte layouts of the simulated node's answers (docs/wire.md gives every
// offset): descriptors in the 32-bit and the 16-bit layout, the reference and
// feedback information block, queue entries, identity answers, and the
// 66-byte configuration blocks.
#pragma once

#include <functional>
#include <string>

#include "sim/Node.h"

namespace kt::sim::layout {

using wire::Bytes;

// A text of exactly `width` characters, blank-padded or cut.
std::string Padded(const std::string& text, std::size_t width);

// Descriptor, 32-bit layout (56 bytes): flags, value, minimum, maximum,
// default, 4 unused, units[4], multiplier, divisor, base, offset, link, 2
// unused, name[16].
Bytes Descriptor32(const Parameter& p, std::uint32_t value);
// Descriptor, 16-bit layout (42 bytes): base, default, flags, divisor,
// parameter number, value, maximum, minimum, multiplier, offset, name[17],
// units[5].
Bytes Descriptor16(const Parameter& p, std::uint32_t value, std::uint16_t numberField);

// Reference and feedback information block (52 bytes).
Bytes RefFbkInfo(const Parameter& reference, std::uint32_t referenceValue,
                 const Parameter& feedback);

// Queue entries: the newer interface's 32 bytes, or the older bus's 28.
Bytes QueueEntryWpl(const QueueEntry& e);
Bytes QueueEntryTamlink(const QueueEntry& e);
// The 8-byte real-time-clock stamp of a date and time.
std::uint64_t ClockStamp(int year, int month, int day, int hour, int minute, int second);

// Identity answers of the node's interface device.
Bytes WhoAnswer(const NodeIdentity& id, const Device& iface);
Bytes RemoteIdAnswer(const NodeIdentity& id, const Device& iface);

// Configuration blocks of a device's values: block 0 (header), block 1, then
// one record per writable, recallable parameter (class 3, attribute 9).
std::vector<Block> BuildBlocks(const Device& d, const std::string& name,
                               const std::function<std::uint32_t(const Parameter&)>& valueOf);
// Calls `element` (number, class, attribute, data) for every element of a
// block numbered 2 or later; false when the block claims bytes past its end.
bool ParseBlock(const Block& block,
                const std::function<void(std::uint16_t, std::uint8_t, std::uint8_t,
                                         const std::uint8_t*, std::size_t)>& element);

}  // namespace kt::sim::layout
