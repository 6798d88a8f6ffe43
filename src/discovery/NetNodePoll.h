// The polls of the serial-to-network node selection: while the dialog is
// open, the chosen node (or both ends of the chosen range) is asked every
// 3 seconds, through the gateway, who it is; a node that answered is shown
// "Online" until its entry changes.
//
// A typed node outside the network's limits is put to the nearer limit, and
// the caller is told so: a number is never taken modulo 256.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "chain/RequestChain.h"
#include "discovery/NetworkDiscovery.h"
#include "platform/Window.h"

namespace kt::discovery {

constexpr UINT kNodePollTimer = 101;
constexpr UINT kNodePollMs = 3000;

// The three entries of the dialog, with the tags of their polls.
enum class PollField : int { Single = 0, RangeStart = 1, RangeEnd = 2 };
constexpr std::uint16_t kTagPollSingle = 87;
constexpr std::uint16_t kTagPollRangeStart = 99;
constexpr std::uint16_t kTagPollRangeEnd = 98;

// A node typed into an entry, read against the network's limits.
struct TypedNode {
    bool empty = true;     // nothing typed: nothing is polled
    bool clamped = false;  // the typed number lay outside the limits
    std::uint8_t node = 0;
};
// Digits only (the entries take nothing else); a number above the limits,
// however long, becomes the maximum, one below becomes the minimum. Limits
// above 255 are taken as 255: a node address on these networks is one byte.
TypedNode ReadTypedNode(const std::string& text, std::uint32_t minimum, std::uint32_t maximum);

class CNetNodePollChain : public kt::chain::CRequestChain {
  public:
    CNetNodePollChain(const NetworkRecord& network, std::uint8_t station);
    ~CNetNodePollChain() override;

    // Called whenever a status changes.
    void SetStatusListener(std::function<void(PollField)> listener) {
        m_listener = std::move(listener);
    }

    // An entry's text changed: every pending poll is dropped, the entry's
    // status is offline again, and the node is read and polled.
    TypedNode OnEntryChanged(PollField field, const std::string& text);
    // Single node (false) or a node range (true); decides what the timer polls.
    void SetRange(bool range) { m_bRange = range; }
    bool IsRange() const { return m_bRange; }
    // Polls an entry's stored node now.
    void Poll(PollField field);
    // What timer 101 does.
    void Tick();
    void Stop();

    bool IsOnline(PollField field) const { return m_online[index(field)]; }
    std::uint8_t Value(PollField field) const { return m_values[index(field)]; }
    bool HasValue(PollField field) const { return m_hasValue[index(field)]; }
    // The range in order: the first not above the last.
    std::uint8_t RangeFirst() const;
    std::uint8_t RangeLast() const;

    const NetworkRecord& Network() const { return m_network; }
    std::uint8_t Station() const { return m_nStation; }

  protected:
    void OnStart() override;

  private:
    class Timer : public kt::platform::MessageWindow {
      public:
        explicit Timer(CNetNodePollChain& chain) : m_chain(chain) {}
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

      private:
        CNetNodePollChain& m_chain;
    };
    static std::size_t index(PollField f) { return static_cast<std::size_t>(f); }
    void setOnline(PollField field, bool online);

    NetworkRecord m_network;
    std::uint8_t m_nStation;
    std::uint8_t m_route[6] = {};
    bool m_bRange = false;
    std::array<std::uint8_t, 3> m_values{};
    std::array<bool, 3> m_hasValue{};
    std::array<bool, 3> m_online{};
    std::function<void(PollField)> m_listener;
    Timer m_timer;
};

}  // namespace kt::discovery
