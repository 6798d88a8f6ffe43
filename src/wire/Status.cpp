#include "wire/Status.h"

namespace kt::wire {

DeviceError ClassifyReply(const Reply& reply) {
    DeviceError e;
    switch (reply.status) {
        case kStatusDeviceError:
            e.code = static_cast<std::uint8_t>(reply.extStatus);
            break;
        case kStatusExtended:
            e.kind = DeviceError::Extended;
            e.code = static_cast<std::uint8_t>(reply.extStatus);
            break;
        case kStatusServiceUnsupported:
            e.code = 1;
            break;
        case kStatusPathUnknown:
        case kStatusObjectMissing:
            e.code = 4;
            break;
        case kStatusAttributeUnsupported:
            e.code = 5;
            break;
        case kStatusInvalidValue:
        case kStatusNotEnoughData:
        case kStatusTooMuchData:
            e.code = 6;
            break;
        case kStatusStateConflict:
            e.code = 7;
            break;
        default:
            e.code = 2;  // service not valid
            break;
    }
    return e;
}

void FillAddressing(const Job& job, ErrorBlock& block) {
    block.SetNode(job.target.station);
    block.SetPort(job.target.port);
    if (job.op == Op::NetReadFGEParmInstance || job.op == Op::NetReadFGEParmFull) {
        block.SetFileElement(true);
        block.SetClassOrFile(static_cast<std::uint16_t>(job.args.a));
        block.SetInstanceOrElement(static_cast<std::uint16_t>(job.args.c));
        return;
    }
    block.SetClassOrFile(job.request.cls);
    block.SetInstanceOrElement(static_cast<std::uint16_t>(job.request.instance));
    block.SetAttribute(job.request.attribute);
}

}  // namespace kt::wire
