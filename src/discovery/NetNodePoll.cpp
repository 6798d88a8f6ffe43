#include "discovery/NetNodePoll.h"

#include <algorithm>

#include "model/ModelTypes.h"

namespace kt::discovery {
namespace {

constexpr std::uint16_t kTags[3] = {kTagPollSingle, kTagPollRangeStart, kTagPollRangeEnd};
constexpr std::uint32_t kMaxNodeByte = 255;

}  // namespace

TypedNode ReadTypedNode(const std::string& text, std::uint32_t minimum, std::uint32_t maximum) {
    TypedNode t;
    const std::uint32_t high = std::min(maximum, kMaxNodeByte);
    const std::uint32_t low = std::min(minimum, high);
    std::uint64_t n = 0;
    bool digits = false;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        digits = true;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 31);
    }
    if (!digits)
        return t;
    t.empty = false;
    if (n < low || n > high) {
        t.clamped = true;
        n = n < low ? low : high;
    }
    t.node = static_cast<std::uint8_t>(n);
    return t;
}

CNetNodePollChain::CNetNodePollChain(const NetworkRecord& network, std::uint8_t station)
    : CRequestChain(IDCANCEL), m_network(network), m_nStation(station), m_timer(*this) {
    const AddressRecord route(network.port, network.addressSize, 0);
    std::copy(std::begin(route.bytes), std::end(route.bytes), m_route);
    for (PollField f : {PollField::Single, PollField::RangeStart, PollField::RangeEnd}) {
        On(kTags[index(f)], [this, f](std::uint16_t, const std::uint8_t*) { setOnline(f, true); });
        // A failed poll leaves the status as it is.
        OnFailure(kTags[index(f)], [](std::uint16_t, const std::uint8_t*) {});
    }
}

CNetNodePollChain::~CNetNodePollChain() {
    m_timer.KillTimer(kNodePollTimer);
}

void CNetNodePollChain::OnStart() {
    m_timer.SetTimer(kNodePollTimer, kNodePollMs);
}

void CNetNodePollChain::Stop() {
    m_timer.KillTimer(kNodePollTimer);
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(IDCANCEL);
}

TypedNode CNetNodePollChain::OnEntryChanged(PollField field, const std::string& text) {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    setOnline(field, false);
    const TypedNode t = ReadTypedNode(text, m_network.minimum, m_network.maximum);
    m_hasValue[index(field)] = !t.empty;
    if (t.empty)
        return t;
    m_values[index(field)] = t.node;
    Poll(field);
    return t;
}

void CNetNodePollChain::Poll(PollField field) {
    if (HasEnded() || !m_hasValue[index(field)])
        return;
    const AddressRecord comm(m_values[index(field)], 1, 0);
    g_CommDispatcher.RequestRemoteID(GetSafeHwnd(), 0, m_nStation, m_route, comm.bytes,
                                     kTags[index(field)]);
}

void CNetNodePollChain::Tick() {
    if (HasEnded())
        return;
    if (m_bRange) {
        Poll(PollField::RangeStart);
        Poll(PollField::RangeEnd);
    } else {
        Poll(PollField::Single);
    }
}

std::uint8_t CNetNodePollChain::RangeFirst() const {
    return std::min(Value(PollField::RangeStart), Value(PollField::RangeEnd));
}

std::uint8_t CNetNodePollChain::RangeLast() const {
    return std::max(Value(PollField::RangeStart), Value(PollField::RangeEnd));
}

void CNetNodePollChain::setOnline(PollField field, bool online) {
    if (m_online[index(field)] == online)
        return;
    m_online[index(field)] = online;
    if (m_listener)
        m_listener(field);
}

LRESULT CNetNodePollChain::Timer::WindowProc(UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_TIMER && wParam == kNodePollTimer)
        m_chain.Tick();
    return 0;
}

}  // namespace kt::discovery
