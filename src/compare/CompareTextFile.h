// The reading of a text parameter file for a compare with a device: the
// header and every keyed identity line are checked one by one, each with its
// own message, and the data lines become the elements the compare reads.
// The whole file is read before the first request goes out, so a bad line
// anywhere stops the compare before any result is taken from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "transfer/TransferBlock.h"

class CDevice;

namespace kt::compare {

// The mismatch dialog for an identity value of the file that differs from
// the device's: `caution` set when the user may go on. True to go on.
using TextMismatchAsker = std::function<bool(std::uint16_t caution, std::uint16_t field,
                                             std::uint32_t fileValue, std::uint32_t deviceValue)>;

// Fields the mismatch dialog is given.
enum TextMismatchField : std::uint16_t {
    kTextFieldFamily = 0,
    kTextFieldConfig = 1,
    kTextFieldCustomRev = 5,
    kTextFieldCustomCode = 6,
    kTextFieldMajorRev = 7,
};

struct TextFileCheck {
    std::uint32_t messageId = 0;  // the message that refuses the file, 0 none
    int number = 0;               // the parameter of a bad later data line
    bool refused = false;         // refused (after a message or the mismatch dialog)
    // The text of the message; empty when the mismatch dialog has said it.
    std::string Message() const;
};

// Reads the bytes of a text parameter file for a compare with `device` (a
// product or a peripheral); every value element goes into `out` (class 3,
// attribute 9, the value as read in eight bytes).
TextFileCheck ReadCompareTextFile(const std::string& bytes, const CDevice& device, bool product,
                                  const TextMismatchAsker& ask, CBlockElementList& out);

}  // namespace kt::compare
