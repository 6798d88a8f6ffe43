// The background check of the Ethernet node list: which listed nodes answer.
//
// Over the Ethernet library each node is asked with the library's Ping (an
// identity datagram, then a bounded TCP connect to the node's EtherNet/IP
// port) on a worker thread of its own, so that the window never waits for a
// node; the result comes back to the user-interface thread as a message and
// is shown on the node's row. Over the serial library (nodes behind a
// gateway) each node gets a remote identity request through the gateway.
//
// Every result names the node by its table index (node number - 1), never by
// a row position: the rows may be added, removed and sorted while checks are
// on their way. A result for a table entry that no longer holds the address
// that was checked is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "chain/RequestChain.h"
#include "discovery/NetworkFile.h"
#include "platform/Window.h"

namespace kt::discovery {

// The tag of the serial check, and the timer of the checks.
constexpr std::uint16_t kTagNodeProbe = 87;
constexpr UINT kNodeCheckTimer = 101;
// The first check after opening, and every later one.
constexpr UINT kEthernetFirstCheckMs = 500;
constexpr UINT kSerialFirstCheckMs = 12000;
constexpr UINT kLaterCheckMs = 7000;
// Checks of the Ethernet library running at once.
constexpr std::size_t kMaxPingsInFlight = 16;

// What the check asks of the node list and tells it.
class NodeCheckRows {
  public:
    virtual ~NodeCheckRows() = default;
    // The table indexes of the first visible row and of the whole visible
    // page, top to bottom.
    virtual std::vector<int> VisibleEntries(bool firstOnly) const = 0;
    // The table entry (node 0 when free).
    virtual ENetNode Entry(int tableIndex) const = 0;
    // The node of that entry answered (true) or not.
    virtual void ShowStatus(int tableIndex, bool online) = 0;
    // A timer tick after the first: the rows' colour changes.
    virtual void ColourToggled(bool toggle) { (void)toggle; }
    // False while the window takes no input: nothing is checked then.
    virtual bool TakesInput() const { return true; }
};

class CNodeCheckChain : public kt::chain::CRequestChain {
  public:
    using PingFunction = std::function<int(std::uint32_t ipv4)>;

    // ethernet: checks with Ping; otherwise with remote identity requests to
    // the station, through the gateway port routePort.
    CNodeCheckChain(NodeCheckRows& rows, bool ethernet, std::uint8_t routePort,
                    std::uint8_t station);
    // Waits for the checks still running (each is bounded by Ping's waits).
    ~CNodeCheckChain() override;

    // The check of one node; by default the dispatcher's Ping. Called on a
    // worker thread.
    void SetPingFunction(PingFunction ping) { m_ping = std::move(ping); }

    bool IsChecking() const { return m_bChecking; }
    void SetChecking(bool on) { m_bChecking = on; }
    // Drops the pending serial checks of this window.
    void CancelPending();
    // Checks the first visible row, or the whole visible page.
    void CheckFirstVisible() { checkRows(true); }
    void CheckVisiblePage() { checkRows(false); }
    // What timer 101 does.
    void Tick();
    // Stops the timer and the checks, and ends the chain.
    void Stop();

    bool IsEthernet() const { return m_bEthernet; }
    bool ColourToggle() const { return m_bToggle; }
    bool IsFirstTick() const { return m_bFirstTick; }
    UINT TimerPeriod() const { return m_nPeriod; }
    int PingsInFlight() const;

  protected:
    // Starts the timer and checks the first visible row.
    void OnStart() override;

  private:
    // The timer and the results of the worker threads.
    class Mailbox : public kt::platform::MessageWindow {
      public:
        explicit Mailbox(CNodeCheckChain& chain) : m_chain(chain) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

      private:
        CNodeCheckChain& m_chain;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void checkRows(bool firstOnly);
    void check(int tableIndex);
    void onPinged(int tableIndex, std::uint32_t address, bool online);
    void reapWorkers(bool all);
    void startTimer(UINT ms);

    NodeCheckRows& m_rows;
    bool m_bEthernet;
    std::uint8_t m_route[6] = {};
    std::uint8_t m_nStation;
    PingFunction m_ping;
    bool m_bChecking = true;
    bool m_bFirstTick = true;
    bool m_bToggle = true;
    UINT m_nPeriod = 0;
    std::set<int> m_inFlight;  // table indexes with a check on its way
    std::vector<Worker> m_workers;
    Mailbox m_mailbox;
};

}  // namespace kt::discovery
