// How every service maps onto the request model, and how a reply becomes the
// payload of the answer record. Both links and the simulated node use this one
// mapping; docs/wire.md describes it.
//
// Each service is one explicit CIP request: a service code, a class, an
// instance and (where the service names one) an attribute, with request data.
// The standard objects are used where they fit (Identity 0x01, TCP/IP
// Interface 0xF5); everything else lives in vendor-specific classes 0x64-0x76
// with vendor-specific service codes 0x4B-0x4E.
#pragma once

#include <optional>

#include "wire/Ops.h"
#include "wire/Request.h"

namespace kt::wire {

// Service codes.
namespace svc {
constexpr std::uint8_t kGetAttributesAll = 0x01;
constexpr std::uint8_t kGetAttributeSingle = 0x0E;
constexpr std::uint8_t kSetAttributeSingle = 0x10;
// Vendor-specific services; their meaning depends on the class (docs/wire.md).
constexpr std::uint8_t kVendor1 = 0x4B;
constexpr std::uint8_t kVendor2 = 0x4C;
constexpr std::uint8_t kVendor3 = 0x4D;
constexpr std::uint8_t kVendor4 = 0x4E;
}  // namespace svc

// Classes.
namespace cls {
constexpr std::uint16_t kIdentity = 0x01;
constexpr std::uint16_t kNode = 0x64;
constexpr std::uint16_t kProduct = 0x65;
constexpr std::uint16_t kParameter = 0x66;
constexpr std::uint16_t kDiagnostic = 0x67;
constexpr std::uint16_t kFile = 0x68;
constexpr std::uint16_t kGroup = 0x69;
constexpr std::uint16_t kElement = 0x6A;
constexpr std::uint16_t kQueue = 0x6B;
constexpr std::uint16_t kControl = 0x6C;
constexpr std::uint16_t kDataTable = 0x6D;
constexpr std::uint16_t kConfiguration = 0x6E;
constexpr std::uint16_t kComponent = 0x6F;
constexpr std::uint16_t kFlashObject = 0x70;
constexpr std::uint16_t kMicro = 0x71;
constexpr std::uint16_t kAdapter = 0x72;
constexpr std::uint16_t kAdapterParameter = 0x73;
constexpr std::uint16_t kConverterParameter = 0x74;
constexpr std::uint16_t kIoWord = 0x75;
constexpr std::uint16_t kPeripheralNetwork = 0x76;
// Reached only through the generic CIP message (the flash update).
constexpr std::uint16_t kFirmwareUpdate = 0x77;
constexpr std::uint16_t kTcpIp = 0xF5;
}  // namespace cls

// Attribute numbers shared by several classes.
namespace attr {
constexpr std::uint16_t kMaxInstance = 2;      // class attribute: highest instance number
constexpr std::uint16_t kInstanceCount = 3;    // class attribute: number of instances
constexpr std::uint16_t kValue = 9;            // parameter value (as in configuration blocks)
constexpr std::uint16_t kLink = 11;            // parameter link source (as in configuration blocks)
constexpr std::uint16_t kInterfaceConfig = 5;  // TCP/IP Interface: interface configuration
constexpr std::uint16_t kConfigMethod = 3;     // TCP/IP Interface: configuration control
}  // namespace attr

// Instances of the queue class.
constexpr std::uint32_t kFaultQueueInstance = 1;
constexpr std::uint32_t kAlarmQueueInstance = 2;
// Members of the TCP/IP interface configuration (attribute 5), 1-based.
constexpr std::uint8_t kMemberIpAddress = 1;
constexpr std::uint8_t kMemberNetworkMask = 2;
constexpr std::uint8_t kMemberGateway = 3;
// The serial link carries the data-table write of file 42 as a typed write;
// its request has this service code and the file number as class.
constexpr std::uint8_t kTypedWriteService = 0xAA;

// Sizes of fixed answers (payload bytes, from offset 4 of the answer record).
constexpr std::size_t kDescriptor32Size = 56;
constexpr std::size_t kDescriptor16Size = 42;
constexpr std::size_t kRefFbkInfoSize = 52;
constexpr std::size_t kQueueEntryWplSize = 32;     // as the device sends it (and over Ethernet)
constexpr std::size_t kQueueEntrySerialSize = 38;  // as the serial library delivers it
constexpr std::size_t kQueueEntryTamlinkSize = 28;
constexpr std::size_t kWhoSize = 39;
constexpr std::size_t kRemoteIdSize = 39;

enum class Link : std::uint8_t { Serial, Ethernet };

// The request of one service to the device on `port`.
Request Encode(Op op, std::uint8_t port, const Args& args);

// The service a request stands for, and its extras as far as the request
// carries them (the generic CIP message is never recognised as itself: it
// decodes as whatever service it names). Empty for a request of no service.
struct Decoded {
    Op op = Op::None;
    Args args;
};
std::optional<Decoded> Decode(const Request& request);
// True when some service addresses this class.
bool IsKnownClass(std::uint16_t cls);

// The answer payload (the bytes from offset 4 of the answer record) of a
// successful reply, as the library of `link` delivers it. Most services pass
// the reply data through unchanged.
Bytes AnswerPayload(Op op, const Request& request, const Reply& reply, Link link = Link::Serial);

}  // namespace kt::wire
