// The devices that sit on the serial line itself rather than behind it, each
// a small node of its own: the local serial converter (port 100) of a
// point-to-point line, and the serial-to-network adapter of a gateway
// (station 255), which has parameters of its own.
#pragma once

#include <memory>
#include <string>

namespace kt::sim {
class Node;
}

namespace kt::sim::df1 {

// A node whose port 100 is the local serial converter with its seven
// parameters.
std::shared_ptr<Node> MakeLocalConverter(std::string* error = nullptr);
// A node that is only the gateway's adapter: family 0, configuration 5,
// identified by Who, with a parameter file read as 16-bit descriptors.
std::shared_ptr<Node> MakeGatewayAdapter(std::string* error = nullptr);

}  // namespace kt::sim::df1
