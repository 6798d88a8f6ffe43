// How every service maps onto the request model, and how a reply becomes the
// payload of the answer record. Both links and the simulated node use this one
// mapping; docs/wire.md describes it.
#pragma once

#include "wire/Ops.h"
#include "wire/Request.h"

namespace kt::wire {

// The request of one service to the device on `port`.
Request Encode(Op op, std::uint8_t port, const Args& args);

// The answer payload (the bytes from offset 4 of the answer record) of a
// successful reply. Most services pass the reply data through unchanged.
Bytes AnswerPayload(Op op, const Request& request, const Reply& reply);

}  // namespace kt::wire
