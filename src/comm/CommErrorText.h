// Decoding of the 24-byte error block of a failure record into the texts the
// Communication Error dialog shows: node, port, address, the class / instance
// / attribute (or file / element) of the object addressed, the error code and
// its description. Pure functions: no window, no string-table side effects.
#pragma once

#include <cstdint>
#include <string>

#include "wire/Record.h"

namespace kt::comm {

struct CommErrorTexts {
    std::string node;
    std::string port;
    std::string address;
    // Labels and values of the object addressed. A file-and-element request
    // shows "File:" and "Element:" and hides the attribute.
    std::string classLabel;
    std::string classValue;
    std::string instanceLabel;
    std::string instanceValue;
    bool attributeShown = true;
    std::string attributeValue;
    std::string errorCode;
    std::string description;  // empty: none
};

CommErrorTexts DecodeCommError(const wire::ErrorBlock& block);

// True when the failure is the link's own (no reply in time, the connection
// lost, the request never sent, nothing at that node) on either link, rather
// than a device's answer refusing one object.
bool IsLinkFailure(const wire::ErrorBlock& block);

}  // namespace kt::comm
