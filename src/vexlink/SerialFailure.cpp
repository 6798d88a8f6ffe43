#include "vexlink/SerialFailure.h"

#include "wire/Mapping.h"
#include "wire/Status.h"

namespace vexlink {

using namespace kt::wire;

void FillSerialFailure(const Job& job, const Outcome& outcome, std::uint8_t* record) {
    ErrorBlock block;
    FillAddressing(job, block);
    block.SetAddress(GetU32(job.target.commAddress));
    block.SetAddressKind(job.target.commAddress[4] > 1 ? 1 : job.target.commAddress[4]);

    std::uint8_t sts = 0, ext = 0, tamlink = 0, object = 0;
    switch (outcome.fault) {
        case Fault::None: {
            const DeviceError e = ClassifyReply(outcome.reply);
            if (e.kind == DeviceError::Extended) {
                sts = kStsExtended;
                ext = e.code;
                block.SetErrorClass(kErrExtSts);
            } else if (job.target.linkKind >= 2) {
                // Devices on the older peripheral bus report Tamlink errors.
                tamlink = e.code;
                block.SetErrorClass(kErrTamlink);
            } else {
                object = e.code;
                block.SetErrorClass(kErrObject);
            }
            block.SetErrorCode(e.code);
            break;
        }
        case Fault::NoNode:
            sts = kStsNoNode;
            break;
        case Fault::SendFailed:
            sts = kStsNoAck;
            break;
        default:
            sts = kStsTimeout;
            break;
    }
    if (outcome.fault != Fault::None) {
        block.SetErrorClass(kErrSts);
        block.SetErrorCode(sts);
    }
    record[4] = sts;
    record[5] = ext;
    record[6] = tamlink;
    record[8] = object;
    block.WriteTo(record);
}

}  // namespace vexlink
