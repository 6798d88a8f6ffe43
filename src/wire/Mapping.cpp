// Provisional mapping: every service as a vendor request carrying its op code.
#include "wire/Mapping.h"

namespace kt::wire {

Request Encode(Op op, std::uint8_t port, const Args& args) {
    Request r;
    r.port = port;
    r.service = 0x4B;
    r.cls = 0x64;
    r.instance = static_cast<std::uint16_t>(op);
    r.data = {static_cast<std::uint8_t>(args.a), static_cast<std::uint8_t>(args.a >> 8)};
    r.data.insert(r.data.end(), args.bytes.begin(), args.bytes.end());
    return r;
}

Bytes AnswerPayload(Op, const Request&, const Reply& reply) {
    return reply.data;
}

}  // namespace kt::wire
