#include "sim/InProcessTransport.h"

#include <asio/post.hpp>

namespace kt::sim {

void InProcessTransport::AddNode(std::shared_ptr<Node> node) {
    const NodeIdentity id = node->Identity();
    m_byStation[id.station] = node;
    m_byAddress[id.ipv4] = node;
}

bool InProcessTransport::Open(asio::io_context& io, std::string&) {
    m_io = &io;
    return true;
}

std::shared_ptr<Node> InProcessTransport::find(const wire::Target& target) const {
    if (target.ethernet) {
        auto it = m_byAddress.find(target.ipv4);
        return it == m_byAddress.end() ? nullptr : it->second;
    }
    // Station 255 is whatever device is on the local port.
    if (target.station == 255 && !m_byStation.empty())
        return m_byStation.begin()->second;
    auto it = m_byStation.find(target.station);
    return it == m_byStation.end() ? nullptr : it->second;
}

void InProcessTransport::Execute(const wire::Target& target, const wire::Request& request,
                                 Done done) {
    if (m_silent)
        return;  // the engine's time-out ends the request
    std::shared_ptr<Node> node = find(target);
    wire::Outcome outcome;
    if (!node) {
        outcome.fault = wire::Fault::NoNode;
    } else {
        outcome.reply = node->Handle(request);
    }
    asio::post(*m_io, [done = std::move(done), outcome = std::move(outcome)]() mutable {
        done(std::move(outcome));
    });
}

}  // namespace kt::sim
