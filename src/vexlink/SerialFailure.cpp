#include "vexlink/SerialFailure.h"

#include "vexlink/Df1Transport.h"
#include "wire/Mapping.h"
#include "wire/Status.h"

namespace vexlink {

using namespace kt::wire;

void FillSerialFailure(const Job& job, const Outcome& outcome, std::uint8_t* record) {
    ErrorBlock block;
    FillAddressing(job, block);
    if (job.op == Op::NetWritePCCCFile42) {
        // The write went to element a of data-table file 42.
        block.SetFileElement(true);
        block.SetClassOrFile(42);
        block.SetInstanceOrElement(static_cast<std::uint16_t>(job.args.a));
        block.SetAttribute(0);
    }
    // The address is the node number; requests that carry no communication
    // address are addressed by their station alone.
    std::uint32_t address = GetU32(job.target.commAddress);
    if (address == 0 && job.target.commAddress[4] == 0)
        address = job.target.station;
    block.SetAddress(address);
    block.SetAddressKind(job.target.commAddress[4] > 1 ? 1 : job.target.commAddress[4]);

    std::uint8_t sts = 0, ext = 0, tamlink = 0, object = 0;
    switch (outcome.fault) {
        case Fault::None: {
            if (outcome.reply.status == kReplyLinkStatus) {
                // The link's own STS byte (a status the device's link layer
                // gave instead of an answer).
                sts = static_cast<std::uint8_t>(outcome.reply.extStatus);
                block.SetErrorClass(kErrSts);
                block.SetErrorCode(sts);
                break;
            }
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
                // Devices on the newer peripheral interface report object errors.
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
