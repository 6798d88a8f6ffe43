// The application layer carried in DF1 frames: commands and replies with the
// header DST, SRC, CMD, STS, TNS (TNS low byte first). A reply has CMD with
// 0x40 set; a reply whose STS is 0xF0 carries an EXT STS byte after the TNS.
//
// Three commands are used:
// - diagnostic status (CMD 0x06, FNC 0x03): identifies the device (Who);
// - typed logical write with three address fields (CMD 0x0F, FNC 0xAA):
//   writes to a data-table file, such as file 42;
// - the model request (CMD 0x0F, FNC 0xE8): carries one request of the wire
//   model (port, service, class, instance, attribute, data); its reply carries
//   the model reply (status, extended status, data).
// docs/wire-serial.md describes the layouts.
#pragma once

#include <cstdint>
#include <optional>

#include "wire/Request.h"

namespace vexlink::pccc {

using Bytes = kt::wire::Bytes;

constexpr std::uint8_t kReplyBit = 0x40;
constexpr std::uint8_t kCmdDiagnostic = 0x06;
constexpr std::uint8_t kFncDiagnosticStatus = 0x03;
constexpr std::uint8_t kCmdExtended = 0x0F;
constexpr std::uint8_t kFncTypedWrite = 0xAA;
constexpr std::uint8_t kFncModelRequest = 0xE8;

// STS values.
constexpr std::uint8_t kStsOk = 0x00;
constexpr std::uint8_t kStsIllegalCommand = 0x10;  // remote: illegal command or format
constexpr std::uint8_t kStsHostProblem = 0x20;     // remote: host will not communicate
constexpr std::uint8_t kStsNodeMissing = 0x30;     // remote: the addressed node is not there
constexpr std::uint8_t kStsExtended = 0xF0;        // EXT STS follows
// EXT STS values used by the simulated node.
constexpr std::uint8_t kExtIllegalValue = 0x01;      // a field has an illegal value
constexpr std::uint8_t kExtCannotExecute = 0x0E;     // the command cannot be executed
constexpr std::uint8_t kExtInvalidParameter = 0x12;  // invalid parameter or data

// Data-table file types of the typed logical write.
constexpr std::uint8_t kFileTypeInteger = 0x89;

// Station numbers: the host (this side) and the device on the local port.
constexpr std::uint8_t kHostStation = 0;
constexpr std::uint8_t kLocalStation = 255;

// Smallest messages: command header, and reply header with EXT STS.
constexpr std::size_t kHeaderSize = 6;

struct Message {
    std::uint8_t dst = 0;
    std::uint8_t src = 0;
    std::uint8_t cmd = 0;
    std::uint8_t sts = 0;
    std::uint16_t tns = 0;
    std::uint8_t ext = 0;  // replies with STS 0xF0 only
    Bytes body;            // the bytes after the header (and after EXT STS)

    bool IsReply() const { return (cmd & kReplyBit) != 0; }
};

// Message bytes; EXT STS is written for a reply whose STS is 0xF0.
Bytes Encode(const Message& m);
// Bounds-checked; empty for a message too short for its header.
std::optional<Message> Decode(const Bytes& bytes);

// The reply to a command: DST and SRC swapped, CMD with the reply bit, same TNS.
Message ReplyTo(const Message& command, std::uint8_t sts, std::uint8_t ext = 0, Bytes body = {});

// Model request (body starts with FNC 0xE8):
//   FNC, port, service, class u16, instance u32, attribute u16, data...
Bytes EncodeModelRequest(const kt::wire::Request& request);
std::optional<kt::wire::Request> DecodeModelRequest(const Bytes& body);
// Model reply (body of a reply with STS 0): status, ext status u16, data...
Bytes EncodeModelReply(const kt::wire::Reply& reply);
std::optional<kt::wire::Reply> DecodeModelReply(const Bytes& body);

// Typed logical write with three address fields (body starts with FNC 0xAA):
//   FNC, byte size, file, file type, element, sub-element, data...
// An address field above 254 is 0xFF followed by a u16.
struct TypedWrite {
    std::uint16_t file = 0;
    std::uint8_t fileType = kFileTypeInteger;
    std::uint16_t element = 0;
    std::uint16_t subElement = 0;
    Bytes data;
};
Bytes EncodeTypedWrite(const TypedWrite& w);
std::optional<TypedWrite> DecodeTypedWrite(const Bytes& body);

// The request of the wire model that a typed logical write stands for (the
// wire model's serial form of a data-table write: the typed-write service
// code, the file number as class and the element as instance).
kt::wire::Request TypedWriteRequest(std::uint8_t port, const TypedWrite& write);

}  // namespace vexlink::pccc
