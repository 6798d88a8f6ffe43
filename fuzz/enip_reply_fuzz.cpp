// Feeds arbitrary bytes to the EtherNet/IP decoders: the encapsulation header,
// SendRRData replies (to a product and to a peripheral request), ListIdentity
// replies, and the request-side decoders the simulated node uses. None may
// read past its input or crash; a decoded reply must be self-consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "quenlo/EnipCodec.h"

using namespace quenlo::enip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The decoders get exactly the bytes, in a buffer of that size, so that
    // AddressSanitizer sees any read beyond it.
    Header h;
    if (ParseHeader(data, size, h) && size > kHeaderSize) {
        const std::uint8_t* body = data + kHeaderSize;
        const std::size_t n = size - kHeaderSize;
        kt::wire::Request product;
        product.service = static_cast<std::uint8_t>(h.command & 0x7F);
        kt::wire::Request peripheral = product;
        peripheral.port = 3;
        for (const kt::wire::Request* r : {&product, &peripheral}) {
            kt::wire::Reply reply;
            if (DecodeReply(*r, body, n, reply) && reply.status != 0 && !reply.data.empty())
                std::abort();  // a failed reply carries no data
        }
        Identity id;
        if (ParseListIdentityData(body, n, id) && id.productName.size() > n)
            std::abort();
    }
    std::uint16_t version, options;
    ParseRegisterSessionData(data, size, version, options);

    CipRequestView req;
    if (ParseCipRequest(data, size, req)) {
        LogicalPath path;
        ParseLogicalPath(req.path, req.pathSize, path);
        UnconnectedSendView us;
        if (ParseUnconnectedSend(req.data, req.dataSize, us)) {
            std::vector<RouteHop> hops;
            ParseRoutePath(us.route, us.routeSize, hops);
            CipRequestView inner;
            ParseCipRequest(us.embedded, us.embeddedSize, inner);
        }
    }
    CipReply rep;
    if (ParseCipReply(data, size, rep) && rep.data.size() + 4 > size)
        std::abort();
    return 0;
}
