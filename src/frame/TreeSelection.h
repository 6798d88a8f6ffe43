// The selection record: what the device tree has selected, in six bytes.
#pragma once

#include <cstdint>

struct TreeSelection {
    std::uint8_t node = 0;    // node number (kinds 1 to 5)
    std::uint8_t port = 0;    // 0 the node's product, 1 to 6 a peripheral port
    std::uint8_t kind = 0;    // the selected item's kind
    std::uint8_t viewId = 0;  // sub-index: a view's id, 0 to 2 for the roots
    std::uint8_t file = 0;    // parameter file number (kinds 4 and 5)
    std::uint8_t group = 0;   // group number (kind 5)
};
static_assert(sizeof(TreeSelection) == 6);
