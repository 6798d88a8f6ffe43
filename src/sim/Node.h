// The simulated node's object model: a product at port 0 and peripherals on
// ports 1-6 (and the local serial converter at port 100 where the node has
// one), loaded from a device description file. It answers the request model
// of wire/Request.h exactly as a real node answers it over either link.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wire/Ops.h"
#include "wire/Request.h"

namespace kt::sim {

struct Parameter {
    std::uint16_t number = 0;
    std::string name;   // up to 16 characters
    std::string units;  // up to 4 characters
    std::uint32_t flags = 3;
    std::uint32_t value = 0;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t defaultValue = 0;
    std::uint16_t multiplier = 1, divisor = 1, base = 1;
    std::int16_t offset = 0;
    std::uint16_t linkSource = 0;
    std::vector<std::string> texts;  // enumeration texts by value, or bit texts by bit
};

struct Group {
    std::string name;
    bool hidden = false;
    std::vector<std::uint16_t> elements;  // parameter numbers
};

struct File {
    std::string name;
    bool hidden = false;
    std::vector<Group> groups;
};

struct Device {
    std::uint8_t port = 0;
    bool tamlink = false;  // older peripheral bus: 16-bit descriptor layout
    // Identity.
    std::uint16_t vendor = 0;
    std::uint8_t family = 0;
    std::uint8_t config = 0;
    std::uint8_t series = 0;
    std::uint8_t revMajor = 1, revMinor = 0;
    std::uint16_t customCode = 0, customRev = 0;
    std::uint8_t language = 0;
    std::uint64_t options = 0;
    std::uint32_t serialNumber = 0;
    std::string familyText, configText, customText, statusText;
    std::vector<Parameter> parameters;  // parameter i+1 at index i
    std::vector<File> files;
    // Everything else a service reads, by service name, as raw payload bytes.
    std::map<std::string, wire::Bytes> extra;
};

struct NodeIdentity {
    std::uint8_t interfaceCode = 139;  // reported by Who at byte 5 of the answer
    std::uint32_t ipv4 = 0x7F000001;
    std::uint8_t station = 1;
    bool bootMode = false;
    std::string name;  // 16 characters, blank-padded
};

class Node {
  public:
    static std::unique_ptr<Node> LoadFile(const std::string& path, std::string* error);
    static std::unique_ptr<Node> LoadJson(const std::string& text, std::string* error);

    // Answers one request. Thread-safe.
    wire::Reply Handle(const wire::Request& request);

    NodeIdentity Identity() const;
    // Direct access for tests and the command that runs the node.
    Device* FindDevice(std::uint8_t port);
    std::optional<std::uint32_t> ParameterValue(std::uint8_t port, std::uint16_t number) const;
    bool SetParameterValue(std::uint8_t port, std::uint16_t number, std::uint32_t value);

    // Fault injection: the next requests (or all, count < 0) that match are
    // answered with `status`/`extStatus` instead of their reply.
    struct Fault {
        std::optional<wire::Op> op;        // any op when empty
        std::optional<std::uint8_t> port;  // any port when empty
        std::uint8_t status = 0;
        std::uint16_t extStatus = 0;
        int count = 1;
    };
    void InjectFault(Fault fault);
    void ClearFaults();

  private:
    Node() = default;
    mutable std::mutex m_mutex;
    NodeIdentity m_identity;
    std::vector<Device> m_devices;
    std::vector<Fault> m_faults;
    friend class NodeLoader;
};

// The standard description shipped with the program (a drive with peripherals).
std::string StandardDevicePath();

}  // namespace kt::sim
