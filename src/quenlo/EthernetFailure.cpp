#include "quenlo/EthernetFailure.h"

#include "wire/Status.h"

namespace quenlo {

using namespace kt::wire;

void FillEthernetFailure(const Job& job, const Outcome& outcome, std::uint8_t* record) {
    ErrorBlock block;
    FillAddressing(job, block);
    block.SetAddress(job.target.ipv4);
    block.SetAddressKind(kAddressKindIpv4);
    switch (outcome.fault) {
        case Fault::None:
            if (outcome.reply.status == kStatusDeviceError) {
                // The device's own object error, as the serial library reports it.
                const std::uint8_t code = static_cast<std::uint8_t>(outcome.reply.extStatus);
                record[8] = code;
                block.SetErrorClass(kErrObject);
                block.SetErrorCode(code);
            } else {
                block.SetErrorClass(kErrCip);
                block.SetErrorCode(outcome.reply.status);
            }
            break;
        case Fault::SendFailed:
        case Fault::NoNode:
            block.SetErrorClass(kErrEnet);
            block.SetErrorCode(kEnetSendError);
            break;
        case Fault::BadReply:
            block.SetErrorClass(kErrEnet);
            block.SetErrorCode(kEnetReplyError);
            break;
        default:
            block.SetErrorClass(kErrEnet);
            block.SetErrorCode(kEnetReceiveError);
            break;
    }
    block.WriteTo(record);
}

}  // namespace quenlo
