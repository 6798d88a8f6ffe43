// A transport that answers from simulated nodes inside the process. Tests use
// it to drive the request engine without a wire; the program never does.
#pragma once

#include <map>
#include <memory>

#include "sim/Node.h"
#include "wire/Engine.h"

namespace kt::sim {

class InProcessTransport : public wire::Transport {
  public:
    // Nodes by station number (serial) and by IPv4 address (Ethernet).
    void AddNode(std::shared_ptr<Node> node);

    bool Open(asio::io_context& io, std::string& error) override;
    void Execute(const wire::Target& target, const wire::Request& request, Done done) override;
    void Close() override {}

    // When set, requests get no reply at all (the engine's time-out ends them).
    void SetSilent(bool silent) { m_silent = silent; }

  private:
    std::shared_ptr<Node> find(const wire::Target& target) const;
    asio::io_context* m_io = nullptr;
    std::map<std::uint8_t, std::shared_ptr<Node>> m_byStation;
    std::map<std::uint32_t, std::shared_ptr<Node>> m_byAddress;
    std::atomic<bool> m_silent{false};
};

}  // namespace kt::sim
