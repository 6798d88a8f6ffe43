#include "comm/CommErrorText.h"

#include <cstdio>

#include "platform/Strings.h"
#include "vexlink/SerialFailure.h"

namespace kt::comm {
namespace {

using platform::LoadString;

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%#x", v);
    return buf;
}

std::string dec(long long v) {
    return std::to_string(v);
}

// Descriptions shared by the Tamlink and object error classes: 1 to 7 are
// strings 385 to 391.
std::string serviceDescription(unsigned code) {
    if (code >= 1 && code <= 7)
        return LoadString(IDS_SERVICE_NOT_SUPPORTED - 1 + code);
    return {};
}

}  // namespace

CommErrorTexts DecodeCommError(const wire::ErrorBlock& block) {
    CommErrorTexts t;
    t.node = dec(block.Node());
    t.port = dec(block.Port() == 255 ? 0 : block.Port());

    const std::uint32_t a = block.Address();
    if (block.AddressKind() <= 1) {
        t.address = std::to_string(a);
    } else {
        t.address = platform::Format("%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF,
                                     (a >> 8) & 0xFF, a & 0xFF);
    }

    if (!block.IsFileElement()) {
        t.classLabel = "Class:";
        t.classValue = hex(block.ClassOrFile());
        t.instanceLabel = "Instance:";
        t.instanceValue = dec(block.InstanceOrElement());
        t.attributeShown = true;
        t.attributeValue = dec(block.Attribute());
    } else {
        t.classLabel = LoadString(IDS_FILE_LABEL);
        t.classValue = dec(block.ClassOrFile());
        t.instanceLabel = LoadString(IDS_ELEMENT_LABEL);
        t.instanceValue = dec(block.InstanceOrElement());
        t.attributeShown = false;
    }

    const unsigned code = block.ErrorCode();
    // Not " " + hex(code): GCC 12 reports that as an overlapping copy (-Wrestrict).
    const std::string codeText = std::string(" ").append(hex(code));
    switch (block.ErrorClass()) {
        case wire::kErrSts:
            t.errorCode = LoadString(IDS_COMM_STS) + codeText;
            if (code == 2 || code == 5)
                t.description = LoadString(IDS_TIMEOUT);
            else if (code == 16)
                t.description = LoadString(IDS_ILLEGAL_COMMAND);
            else if (code == 48)
                t.description = LoadString(IDS_PRODUCT_NOT_RESPONDING);
            break;
        case wire::kErrExtSts:
            t.errorCode = LoadString(IDS_COMM_EXT_STS) + codeText;
            if (code == 18)
                t.description = LoadString(IDS_DATA_OUT_RANGE);
            else if (code == 31)
                t.description = LoadString(IDS_OBJECT_STATE_CONFLICT);
            break;
        case wire::kErrTamlink:
            t.errorCode = LoadString(IDS_COMM_TAMLINK_ERROR) + codeText;
            t.description = serviceDescription(code);
            break;
        case wire::kErrObject:
            t.errorCode = LoadString(IDS_COMM_OBJECT_ERROR) + codeText;
            if (code >= 10 && code <= 12)
                t.description = LoadString(IDS_DEVICE_DID_NOT_RESPOND - 10 + code);
            else
                t.description = serviceDescription(code);
            break;
        case wire::kErrCip:
            t.errorCode = "CIP Error" + codeText;
            break;
        case wire::kErrEnet:
            // The library's own three codes keep their number beside the
            // text like every other code, so that a report names it exactly.
            t.errorCode = "Enet Error" + codeText;
            if (code == wire::kEnetSendError)
                t.description = "Send - Comm. Error";
            else if (code == wire::kEnetReceiveError)
                t.description = "Rcv - Comm. Error";
            else if (code == wire::kEnetReplyError)
                t.description = "Bad Response SendRRData";
            else
                t.description = "CIP service error";
            break;
        default:
            t.errorCode = "Unknown Error" + codeText;
            break;
    }
    return t;
}

bool IsLinkFailure(const wire::ErrorBlock& block) {
    switch (block.ErrorClass()) {
        case wire::kErrEnet:
            return true;
        case wire::kErrSts:
            switch (block.ErrorCode()) {
                case vexlink::kStsNoAck:
                case vexlink::kStsTimeout:
                case vexlink::kStsNoNode:
                    return true;
                default:
                    return false;
            }
        default:
            return false;
    }
}

}  // namespace kt::comm
