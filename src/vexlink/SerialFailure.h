// How the serial library fills a failure record.
#pragma once

#include "wire/Engine.h"

namespace vexlink {

// Local STS codes of the link layer.
constexpr std::uint8_t kStsNoAck = 0x02;           // the frame was never acknowledged
constexpr std::uint8_t kStsTimeout = 0x05;         // no reply in time
constexpr std::uint8_t kStsIllegalCommand = 0x10;  // the device refused the command
constexpr std::uint8_t kStsNoNode = 0x30;          // nothing answers at that node
constexpr std::uint8_t kStsExtended = 0xF0;        // the status is in EXT STS

void FillSerialFailure(const kt::wire::Job& job, const kt::wire::Outcome& outcome,
                       std::uint8_t* record);

}  // namespace vexlink
