// How the Ethernet library fills a failure record.
#pragma once

#include "wire/Engine.h"

namespace quenlo {

constexpr std::uint8_t kAddressKindIpv4 = 2;

void FillEthernetFailure(const kt::wire::Job& job, const kt::wire::Outcome& outcome,
                         std::uint8_t* record);

}  // namespace quenlo
