#include "support/Receiver.h"

#include <algorithm>

namespace kt::test {

wire::AnswerView Received::View() const {
    // A record-shaped copy, so that the view bounds its reads as on a real
    // answer; it lives as long as this object and its copies.
    if (!m_copy) {
        std::uint8_t* r = wire::AllocRecord(bytes.size() > 4 ? bytes.size() - 4 : 0, user);
        std::copy(bytes.begin(), bytes.end(), r);
        m_copy.reset(r, [](std::uint8_t* p) { wire::FreeRecord(p); });
    }
    return wire::AnswerView(m_copy.get());
}

wire::ErrorBlock Received::Block() const {
    wire::ErrorBlock b;
    if (bytes.size() >= wire::kFailureRecordSize) {
        std::copy(bytes.begin() + wire::kErrorBlockOffset, bytes.begin() + wire::kFailureRecordSize,
                  b.bytes);
    }
    return b;
}

Receiver::Receiver(GiveBack giveBack) : m_giveBack(std::move(giveBack)) {}
Receiver::~Receiver() = default;

LRESULT Receiver::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMM_ANSWER && message != WM_COMM_FAILURE)
        return 0;
    std::uint8_t* rec = wire::FromLParam(lParam);
    Received r;
    r.message = message;
    r.tag = static_cast<std::uint16_t>(wParam & 0xFFFF);
    r.bytes.assign(rec, rec + wire::RecordSize(rec));
    r.user = wire::RecordUserValue(rec);
    if (m_giveBack) {
        m_giveBack(rec);
    } else {
        wire::FreeRecord(rec);
    }
    received.push_back(r);
    if (onReceive)
        onReceive(received.back());
    return 0;
}

bool Receiver::WaitFor(std::size_t count, int timeoutMs) {
    return platform::PumpUntil([&] { return received.size() >= count; }, timeoutMs);
}

}  // namespace kt::test
