// The one request model that both links carry: a service addressed to an
// object (class, instance, attribute) on one port of a node, with request data;
// the reply carries a status, an extended status and reply data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt::wire {

using Bytes = std::vector<std::uint8_t>;

struct Request {
    std::uint8_t port = 0;  // 0 = the node's product, 1-6 peripherals, 100 = local converter
    std::uint8_t service = 0;
    std::uint16_t cls = 0;
    std::uint32_t instance = 0;
    std::uint16_t attribute = 0;  // 0 = no attribute in the path
    Bytes data;
};

// Reply statuses. 0 is success; every other general status is a failure of
// the request at the device (see docs/wire.md for the codes).
struct Reply {
    std::uint8_t status = 0;
    std::uint16_t extStatus = 0;
    Bytes data;
};

// Where a request goes: the node and how it is reached.
struct Target {
    std::uint8_t station = 0;  // station byte of the node
    std::uint8_t port = 0;     // device port (first byte of the device route)
    std::uint8_t deviceRoute[6] = {};
    std::uint8_t nodeRoute[6] = {};
    std::uint8_t commAddress[6] = {};  // u32 address, address kind, reserved
    int linkKind = 0;
    std::uint32_t ipv4 = 0;  // Ethernet: the node's address, first octet most significant
    bool ethernet = false;
};

// How a request ended, as the transport saw it.
enum class Fault : std::uint8_t {
    None = 0,       // the reply is valid (its status may still be a device error)
    Timeout,        // no reply within the time-out
    SendFailed,     // the request could not be sent (link down, write error)
    ReceiveFailed,  // the connection broke while waiting
    BadReply,       // a reply came that could not be decoded
    NoNode,         // nothing at that address / no session
    Cancelled,      // dropped because its window cancelled or the link closed
};

struct Outcome {
    Fault fault = Fault::None;
    Reply reply;
    std::string detail;  // for diagnostics only
};

const char* FaultName(Fault f);

}  // namespace kt::wire
