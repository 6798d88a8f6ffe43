// Where a request goes: the station, the device's route below the node, the
// node's route, the communication address and the link kind, as every device
// service of the dispatcher takes them. The value points into the item it was
// taken from (CDevice::Address, CNodeItem::Address), so it is taken right
// before the request is sent and not kept.
#pragma once

#include <cstdint>

namespace kt::comm {

struct DeviceAddress {
    std::uint8_t station = 0;
    const std::uint8_t* deviceRoute = nullptr;
    const std::uint8_t* nodeRoute = nullptr;
    const std::uint8_t* commAddress = nullptr;
    int linkKind = 0;

    // The same address under another link kind (a parameter group or a
    // dialog that sends with a kind of its own).
    DeviceAddress WithLinkKind(int kind) const {
        DeviceAddress to = *this;
        to.linkKind = kind;
        return to;
    }
};

}  // namespace kt::comm
