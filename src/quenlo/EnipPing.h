// The reachability check of a node: a ListIdentity datagram sent to the node
// alone, and when no identity comes back in time, a TCP connection attempt to
// its EtherNet/IP port. Synchronous, bounded by the two waits, and needs no
// privilege.
#pragma once

#include <cstdint>

namespace quenlo {

struct PingOptions {
    std::uint16_t port = 44818;  // UDP and TCP port of the node
    int udpWaitMs = 300;         // wait for the identity reply
    int tcpWaitMs = 1000;        // wait for the connection
};

// 1 when the node answers, 0 otherwise.
int PingNode(std::uint32_t ipv4, const PingOptions& options);

}  // namespace quenlo
