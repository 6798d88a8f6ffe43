// The texts that name a failed custom-view entry in the warning window.
#include <gtest/gtest.h>

#include "customview/CustomView.h"
#include "customview/ItemError.h"

namespace {

using kt::customview::FormatLocatingError;
using kt::customview::FormatMonitorItemError;

// Builds one entry, shown as node 3, port 2, parameter 41, and compares the message for each
// combination of error codes with the exact text, blanks and line breaks included. An empty text
// means that there is nothing to report.
TEST(ItemError, TextFollowsTheCodeThatFailed) {
    CParmRecord record;
    record.m_nNumber = 41;
    const CCustomViewItem entry(record, 3, 2, 23, 1, 2, 0, 0, 3, 0, 0x7F000001, 4);
    struct Case {
        std::uint16_t sts, extSts, tamlink, object;
        unsigned interfaceClass;
        // The object code is reported with interface class 139 and the Tamlink code with 135. An
        // STS of 0xF0 with an EXT STS gives the longer text that ends in a question, and codes are
        // printed in lower-case hex, so 0x1E reads 0x1e.
        std::string text;
    } cases[] = {
        {0x10, 0, 0, 0, 139, "Item 3:2.41 - Communication Error - STS 0x10, Node may be offline."},
        {0xF0, 0x1E, 0, 0, 139,
         "Item 3:2.41\nCommunication Error - EXT STS 0x1e\nNode may be offline.\n\nContinue "
         "monitoring other items?"},
        {0, 0, 0, 0x5, 139,
         "Item 3:2.41 - Communication Object Error - 0x5,  Node may be offline or local "
         "connection has moved."},
        {0, 0, 0x7, 0, 135,
         "Item 3:2.41 - Communication Tamlink Error - 0x7,  Node may be offline."},
        // The other interface's code says nothing, nor does an EXT STS alone.
        {0, 0, 0x7, 0, 139, ""},
        {0, 0, 0, 0x5, 135, ""},
        {0, 0x1E, 0, 0, 139, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FormatMonitorItemError(c.sts, c.extSts, c.tamlink, c.object, entry, c.interfaceClass),
            c.text)
            << c.sts << " " << c.tamlink << " " << c.object;
    EXPECT_EQ(FormatLocatingError(entry), "Error Locating Item # 3 : 2 : 41");
}

}  // namespace
