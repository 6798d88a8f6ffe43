// Placeholder until the object model lands.
#include "sim/Node.h"

namespace kt::sim {
std::unique_ptr<Node> Node::LoadFile(const std::string&, std::string* error) {
    if (error)
        *error = "not built yet";
    return nullptr;
}
std::unique_ptr<Node> Node::LoadJson(const std::string&, std::string* error) {
    if (error)
        *error = "not built yet";
    return nullptr;
}
wire::Reply Node::Handle(const wire::Request&) {
    return {};
}
NodeIdentity Node::Identity() const {
    return m_identity;
}
Device* Node::FindDevice(std::uint8_t) {
    return nullptr;
}
std::optional<std::uint32_t> Node::ParameterValue(std::uint8_t, std::uint16_t) const {
    return {};
}
bool Node::SetParameterValue(std::uint8_t, std::uint16_t, std::uint32_t) {
    return false;
}
void Node::InjectFault(Fault) {}
void Node::ClearFaults() {}
std::string StandardDevicePath() {
    return std::string(KT_SIM_DATA_DIR) + "/standard-drive.json";
}
}  // namespace kt::sim
