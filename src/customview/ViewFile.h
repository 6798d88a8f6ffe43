// The custom view file (.ktv): a text file with a "[View]" header carrying
// the data version (and "ENET_COMM" when written over Ethernet), the view's
// name and one line of 13 numbers per entry. Older files lack the later
// columns and get their defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CCustomView;

namespace kt::customview {

// Versions at which columns were added.
constexpr long kVersionOldest = 20200;   // older: ask for the connection type
constexpr long kVersionRouting = 20201;  // network port, router node, device type
constexpr long kVersionRouterFix = 20207;
constexpr long kVersionCodes = 30106;    // vendor, configuration and custom codes
constexpr long kVersionNetwork = 30110;  // network address and size

struct ViewReadOptions {
    // The program talks over Ethernet now.
    bool ethernet = false;
    // The program's interface code: decides the device type of files older
    // than the routing columns.
    std::uint32_t interfaceCode = 0;
    // Asked for a file older than kVersionOldest (tell the user, choose the
    // connection type): false gives "incorrect or missing info".
    std::function<bool()> confirmOldFile;
};

struct ViewReadResult {
    // 0, or the string id of the message telling why the file was not read.
    std::uint32_t error = 0;
    // The line the reader stopped at (shown with "Error Line %lu").
    unsigned long line = 0;
    long version = 0;
    bool ethernetMarker = false;
};

// The text of the file for a view.
std::string FormatViewFile(const CCustomView& view, bool ethernet);
// Writes the file whole or not at all; false with the reason in `error`.
bool WriteViewFile(const std::string& path, const CCustomView& view, bool ethernet,
                   std::string& error);

// Reads a view from a file's text or from a file. The view takes the name
// and the entries only when the whole file reads; on an error it keeps what
// it had.
ViewReadResult ReadViewText(const std::string& text, CCustomView* view,
                            const ViewReadOptions& options);
ViewReadResult ReadViewFile(const std::string& path, CCustomView* view,
                            const ViewReadOptions& options);

}  // namespace kt::customview
