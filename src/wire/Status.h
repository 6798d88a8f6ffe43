// Reply statuses of the request model and what they mean to the program.
#pragma once

#include <cstdint>

#include "wire/Engine.h"
#include "wire/Record.h"

namespace kt::wire {

// General statuses a device puts in a reply (the CIP general status codes
// where one fits, see docs/wire.md).
constexpr std::uint8_t kStatusOk = 0x00;
constexpr std::uint8_t kStatusPathUnknown = 0x05;  // no such instance
constexpr std::uint8_t kStatusServiceUnsupported = 0x08;
constexpr std::uint8_t kStatusInvalidValue = 0x09;
constexpr std::uint8_t kStatusStateConflict = 0x0C;
constexpr std::uint8_t kStatusNotEnoughData = 0x13;
constexpr std::uint8_t kStatusAttributeUnsupported = 0x14;
constexpr std::uint8_t kStatusTooMuchData = 0x15;
constexpr std::uint8_t kStatusObjectMissing = 0x16;
// Vendor status: the extended status holds the device's own error code, in
// the numbering of the object and Tamlink errors (1 service not supported ...
// 7 object state conflict, 10 no response, 11 resource unavailable, 12 transport).
constexpr std::uint8_t kStatusDeviceError = 0x1F;
// Vendor status: the extended status holds an EXT STS code (18 data out of
// range, 31 object state conflict) of the serial protocol.
constexpr std::uint8_t kStatusExtended = 0xF0;

struct DeviceError {
    enum Kind { Object, Extended } kind = Object;
    std::uint8_t code = 0;
};

// What a failed reply means as a device error.
DeviceError ClassifyReply(const Reply& reply);

// The class, instance, attribute (or file and element), node and port of a
// failed request, into its error block.
void FillAddressing(const Job& job, ErrorBlock& block);

}  // namespace kt::wire
