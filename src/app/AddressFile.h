// The command-line address file: its first line is "IP_ADDRESS = " followed by
// a dotted IPv4 address that the program connects to at start.
#pragma once

#include <cstdint>
#include <string>

namespace kt::app {

struct AddressFileResult {
    enum Status {
        kAddress,     // address holds the IPv4 address, first octet most significant
        kOpenFailed,  // systemError holds the system's reason
        kInvalid,     // the first line gives no valid address
    };
    Status status = kInvalid;
    std::uint32_t address = 0;
    std::string systemError;
};

// The first line of the file (at most 100 characters, without its CR LF).
AddressFileResult ReadAddressFile(const std::string& path);

// The first 13 characters of the line hold the key and are not examined. The
// rest, blanks at either end aside, must be four decimal numbers from 0 to
// 255 separated by dots; anything else (a short line included) is refused,
// so that a mistyped address never reaches some other device.
bool ParseAddressLine(const std::string& line, std::uint32_t& address);

}  // namespace kt::app
