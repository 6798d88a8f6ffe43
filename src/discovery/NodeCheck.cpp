/*
 * Checks the visible rows of the node list at each timer tick and reports for every node whether
 * it answered. A tick leads through checkRows to check, which starts either a worker thread or a
 * request through the gateway. Workers never touch the chain: they post their result to the
 * mailbox window, so the set of running checks and the worker list are used on the window's thread
 * only. An index stays in that set until its result arrives, which keeps a node from being asked
 * twice at once.
 */
#include "discovery/NodeCheck.h"

#include "model/ModelTypes.h"

namespace kt::discovery {
namespace {

// A worker's result: wParam the table index, lParam the address checked in
// the low 32 bits and the answer in bit 32.
constexpr UINT WM_NODE_PINGED = WM_USER + 320;
// With a 32-bit LPARAM there would be no bit 32 for the answer.
static_assert(sizeof(LPARAM) >= 8, "the result carries an address and a flag");

// The address kind of an IPv4 address, and the route byte that goes with it.
constexpr std::uint8_t kIpv4AddressKind = 4;

}  // namespace

CNodeCheckChain::CNodeCheckChain(NodeCheckRows& rows, bool ethernet, std::uint8_t routePort,
                                 std::uint8_t station)
    : CRequestChain(IDCANCEL),
      m_rows(rows),
      m_bEthernet(ethernet),
      m_nStation(station),
      m_ping([](std::uint32_t ipv4) { return g_CommDispatcher.Ping(ipv4); }),
      m_mailbox(*this) {
    // The nodes behind the gateway are reached at its port; their addresses
    // are IPv4 addresses.
    const AddressRecord route(routePort, kIpv4AddressKind, 0);
    std::copy(std::begin(route.bytes), std::end(route.bytes), m_route);
    On(kTagNodeProbe, [this](std::uint16_t, const std::uint8_t* record) {
        const auto index = static_cast<int>(kt::wire::RecordUserValue(record));
        // Erased before the entry is looked at, so the index is free for a new check even when its
        // node has been removed meanwhile.
        m_inFlight.erase(index);
        if (m_rows.Entry(index).node != 0)
            m_rows.ShowStatus(index, true);
    });
    OnFailure(kTagNodeProbe, [this](std::uint16_t, const std::uint8_t* record) {
        const auto index = static_cast<int>(kt::wire::RecordUserValue(record));
        m_inFlight.erase(index);
        if (m_rows.Entry(index).node != 0)
            m_rows.ShowStatus(index, false);
    });
}

CNodeCheckChain::~CNodeCheckChain() {
    m_mailbox.KillTimer(kNodeCheckTimer);
    // Destroying a std::thread that is still joinable ends the program, so all workers are joined
    // here, while the mailbox they post to still exists.
    reapWorkers(true);
}

void CNodeCheckChain::OnStart() {
    startTimer(m_bEthernet ? kEthernetFirstCheckMs : kSerialFirstCheckMs);
    CheckFirstVisible();
}

void CNodeCheckChain::startTimer(UINT ms) {
    m_nPeriod = ms;
    m_mailbox.SetTimer(kNodeCheckTimer, ms);
}

// Workers still running are not waited for; onPinged drops their results once the chain has ended.
void CNodeCheckChain::Stop() {
    m_mailbox.KillTimer(kNodeCheckTimer);
    m_bChecking = false;
    CancelPending();
    End(IDCANCEL);
}

void CNodeCheckChain::CancelPending() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    // The serial checks that were dropped can be sent again.
    if (!m_bEthernet)
        m_inFlight.clear();
}

void CNodeCheckChain::Tick() {
    if (HasEnded() || !m_rows.TakesInput())
        return;
    // The first tick only switches to the later period and toggles no colour. Over Ethernet the
    // checks thus come at the start, after 0.5 s, after 7.5 s and then every 7 s.
    if (m_bFirstTick) {
        m_bFirstTick = false;
        startTimer(kLaterCheckMs);
    } else {
        m_bToggle = !m_bToggle;
        m_rows.ColourToggled(m_bToggle);
    }
    if (m_bChecking)
        CheckVisiblePage();
}

int CNodeCheckChain::PingsInFlight() const {
    // The set also holds serial requests, which are not pings, hence the 0.
    return m_bEthernet ? static_cast<int>(m_inFlight.size()) : 0;
}

void CNodeCheckChain::checkRows(bool firstOnly) {
    if (HasEnded() || !m_bChecking || !m_rows.TakesInput())
        return;
    reapWorkers(false);
    for (int index : m_rows.VisibleEntries(firstOnly))
        check(index);
}

void CNodeCheckChain::check(int tableIndex) {
    if (tableIndex < 0 || tableIndex >= static_cast<int>(kNodeTableSize))
        return;
    const ENetNode entry = m_rows.Entry(tableIndex);
    if (entry.node == 0 || m_inFlight.count(tableIndex))
        return;
    if (!m_bEthernet) {
        // The table index travels as the user value of the request; the handlers set in the
        // constructor read it back to find the entry.
        m_inFlight.insert(tableIndex);
        const AddressRecord comm(entry.address, kIpv4AddressKind, 0);
        g_CommDispatcher.RequestRemoteID(GetSafeHwnd(),
                                         static_cast<kt::wire::UserValue>(tableIndex), m_nStation,
                                         m_route, comm.bytes, kTagNodeProbe);
        return;
    }
    // The rest of the page is checked at the next tick.
    if (m_inFlight.size() >= kMaxPingsInFlight)
        return;
    m_inFlight.insert(tableIndex);
    auto done = std::make_shared<std::atomic<bool>>(false);
    const HWND mailbox = m_mailbox.GetSafeHwnd();
    // Everything is captured by value, so the thread depends neither on the chain nor on a later
    // SetPingFunction.
    std::thread thread([ping = m_ping, address = entry.address, tableIndex, mailbox, done] {
        const bool online = ping && ping(address) != 0;
        const LPARAM result =
            static_cast<LPARAM>(address) | (online ? (static_cast<LPARAM>(1) << 32) : 0);
        kt::platform::PostMessage(mailbox, WM_NODE_PINGED, static_cast<WPARAM>(tableIndex), result);
        // Set last, so a join after seeing it waits only for the thread to return. A result may be
        // handled before this store; that worker is then collected at a later call.
        done->store(true);
    });
    m_workers.push_back(Worker{std::move(thread), std::move(done)});
}

void CNodeCheckChain::onPinged(int tableIndex, std::uint32_t address, bool online) {
    m_inFlight.erase(tableIndex);
    reapWorkers(false);
    // The node was removed, or given another address, while it was checked.
    const ENetNode entry = m_rows.Entry(tableIndex);
    if (HasEnded() || entry.node == 0 || entry.address != address)
        return;
    m_rows.ShowStatus(tableIndex, online);
}

void CNodeCheckChain::reapWorkers(bool all) {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (all || it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

LRESULT CNodeCheckChain::Mailbox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kNodeCheckTimer) {
        m_chain.Tick();
    } else if (message == WM_NODE_PINGED) {
        const auto bits = static_cast<std::uint64_t>(lParam);
        m_chain.onPinged(static_cast<int>(wParam), static_cast<std::uint32_t>(bits & 0xFFFFFFFFu),
                         (bits >> 32) != 0);
    }
    return 0;
}

}  // namespace kt::discovery
