#include "support/Receiver.h"

namespace kt::test {

namespace {
// Copies live in a record-shaped buffer so AnswerView bounds them correctly.
struct Copies {
    std::vector<std::uint8_t*> records;
    ~Copies() {
        for (auto* r : records)
            wire::FreeRecord(r);
    }
};
Copies& copies() {
    static Copies c;
    return c;
}
}  // namespace

wire::AnswerView Received::View() const {
    std::uint8_t* r = wire::AllocRecord(bytes.size() > 4 ? bytes.size() - 4 : 0, user);
    std::copy(bytes.begin(), bytes.end(), r);
    copies().records.push_back(r);
    return wire::AnswerView(r);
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
