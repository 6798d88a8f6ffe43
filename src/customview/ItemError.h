// The text that tells the user which custom-view entry failed and how, for
// the custom-view warning dialog.
#pragma once

#include <cstdint>
#include <string>

class CCustomViewItem;

namespace kt::customview {

// The text of a failed request to the entry's device: by the STS, EXT STS,
// Tamlink and object error codes (the entry's node, port and parameter
// number lead it). `interfaceClass` is the program's interface class (139:
// the newer peripheral interface). Empty when the codes say nothing.
std::string FormatMonitorItemError(std::uint16_t sts, std::uint16_t extSts, std::uint16_t tamlink,
                                   std::uint16_t object, const CCustomViewItem& entry,
                                   unsigned interfaceClass);

// "Error Locating Item # node : port : number": the entry's device was not
// the one the entry was made from, or did not answer.
std::string FormatLocatingError(const CCustomViewItem& entry);

}  // namespace kt::customview
