// A window that records the answers and failures it receives, giving each
// record back at once (as every handler must) after copying what tests read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Window.h"
#include "wire/Record.h"

namespace kt::test {

struct Received {
    UINT message = 0;  // WM_COMM_ANSWER or WM_COMM_FAILURE
    std::uint16_t tag = 0;
    std::vector<std::uint8_t> bytes;  // the whole record
    wire::UserValue user = 0;
    wire::AnswerView View() const;  // over a copy that lives as long as this
    wire::ErrorBlock Block() const;

  private:
    mutable std::shared_ptr<std::uint8_t> m_copy;
};

class Receiver : public platform::MessageWindow {
  public:
    // Gives records back through this function (the dispatcher's by default).
    using GiveBack = std::function<void(std::uint8_t*)>;
    explicit Receiver(GiveBack giveBack = {});
    ~Receiver() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Waits (pumping messages) until `count` records have arrived.
    bool WaitFor(std::size_t count, int timeoutMs = 5000);

    std::vector<Received> received;
    std::function<void(const Received&)> onReceive;

  private:
    GiveBack m_giveBack;
};

}  // namespace kt::test
