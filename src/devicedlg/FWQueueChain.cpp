/*
 * Keeps the rows and status text of one queue up to date by polling. Begin asks for the number of
 * entries, whose answer builds empty rows; from then on each Tick lists its reads in m_steps and
 * SendStep sends them one at a time. Each answer or failure ends in StepDone, which sends the next
 * step, so a handler that left it out would stall the poll. m_bInFlight and m_steps together make
 * the chain busy, and m_nNext carries the entry to read from one tick to the next.
 */
#include "devicedlg/FWQueueChain.h"

#include <algorithm>

#include "comm/CommDispatcher.h"
#include "model/ParmRecord.h"
#include "platform/Strings.h"

namespace kt::devicedlg {

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

// Entry answers: the serial library lays an entry out with its text
// terminated, the Ethernet library as the device sends it.
constexpr std::size_t kSerialEntryRecord = 4 + 38;
constexpr std::uint16_t kStampPresent = 0x01;
constexpr std::uint16_t kStampClock = 0x02;
constexpr std::uint32_t kFaultedBit = 0x80;

bool WplLink(int link) {
    return link == kLinkWplLocal || link == kLinkWplRemote;
}

bool StatusParmLink(int link) {
    return link == kLinkTamlinkDirect || link == kLinkTamlinkRemote || link == kLinkTamlinkAdapter;
}

}  // namespace

// Byte 7 counts years from 1972, so 31 gives 2003. Bytes 0 and 1 are not shown.
std::string FormatClockStamp(std::uint64_t stamp) {
    auto byte = [stamp](int i) { return static_cast<unsigned>((stamp >> (8 * i)) & 0xFF); };
    return Format("%02u:%02u:%02u  %02u/%02u/%4u", byte(4), byte(3), byte(2), byte(6), byte(5),
                  byte(7) + 1972u);
}

// 3723000 ms gives 1 hour, a rest of 123000 gives 2 minutes and a rest of 3000 gives 3 seconds:
// "1:02:03". Hours are not wrapped into days; the largest value shows 1193 of them.
std::string FormatElapsedStamp(std::uint32_t ms) {
    return Format("%u:%02u:%02u", ms / 3600000u, ms % 3600000u / 60000u,
                  ms % 3600000u % 60000u / 1000u);
}

CFWQueueChain::CFWQueueChain(CDevice* device, int queue)
    : CDevicePageChain(device), m_nQueue(queue) {
    // The rows start over with labels alone and reading restarts at entry 1. A count of 0 leaves
    // no rows, so Polls() is false and Tick sends nothing.
    On({kTagFaultCount, kTagAlarmCount}, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        m_bCounted = true;
        m_bSupported = true;
        const int count = kt::wire::AnswerView(r).U8(4);
        m_rows.clear();
        for (int i = 1; i <= count; ++i)
            m_rows.push_back({Format("%u:%u", NodeNumber(), static_cast<unsigned>(i)), "", "", ""});
        m_nNext = 1;
        Changed();
    });
    // A failed count is taken as a queue the device does not have: Counted() becomes true with
    // Supported() false, which keeps the poll from running.
    OnFailure({kTagFaultCount, kTagAlarmCount}, [this](std::uint16_t, const std::uint8_t*) {
        m_bInFlight = false;
        m_bCounted = true;
        m_bSupported = false;
        m_rows.clear();
        m_status = LoadString(IDS_QUEUE_NOT_SUPPORTED);
        m_trip.assign(1, ' ');  // not = " ": GCC 12 warns falsely (-Wrestrict)
        Changed();
    });
    // Leaves m_bInFlight alone, since this read goes out beside the count and is not a step of a
    // tick.
    On(kTagStatusParmNum, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatusParm = kt::wire::AnswerView(r).U16(4);
    });
    On({kTagFaultEntry, kTagAlarmEntry}, [this](std::uint16_t, const std::uint8_t* r) {
        // OnEntry comes before StepDone because it moves m_nNext, which SendStep reads when it
        // sends.
        OnEntry(r);
        StepDone();
    });
    On(kTagStatusParm, [this](std::uint16_t, const std::uint8_t* r) {
        CDevice* d = GetDevice();
        if (d) {
            CParmRecord* parm = d->SetParmFull(m_nStatusParm, r);
            if (parm)
                ShowStatus(static_cast<std::uint32_t>(parm->m_nValue), true);
        }
        // Reached without a device or parameter too, so that the rest of the tick's reads still go
        // out.
        StepDone();
    });
    On(kTagTripIndex, [this](std::uint16_t, const std::uint8_t* r) {
        m_trip = Format("%d", kt::wire::AnswerView(r).U8(4));
        Changed();
        StepDone();
    });
    On(kTagLogicStatus, [this](std::uint16_t, const std::uint8_t* r) {
        ShowStatus(kt::wire::AnswerView(r).U16(4), false);
        StepDone();
    });
    // A poll read that fails is read again at a later tick.
    OnFailure({kTagFaultEntry, kTagAlarmEntry, kTagStatusParm, kTagTripIndex, kTagLogicStatus},
              [this](std::uint16_t, const std::uint8_t*) { StepDone(); });
    // Nothing to undo: m_nStatusParm stays 0, Tick leaves the status read out, and the next Begin
    // asks again.
    OnFailure(kTagStatusParmNum, [](std::uint16_t, const std::uint8_t*) {});
    // After a command the queue is counted and read again.
    On({kTagFaultCommand, kTagAlarmCommand}, [this](std::uint16_t, const std::uint8_t*) {
        m_bInFlight = false;
        Begin();
    });
    OnFailure({kTagFaultCommand, kTagAlarmCommand}, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        CommError(kIdsReadError, r, true);
    });
}

bool CFWQueueChain::Begin() {
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode)
        return false;
    // Steps left from an earlier tick belong to the old rows and are dropped.
    m_steps.clear();
    m_bInFlight = true;
    const int link = d->m_nLinkKind;
    if (m_nQueue == 1)
        SendDevice(&CCommDispatcher::ReadNumWarningQueueEntries, 0, kTagAlarmCount);
    else
        SendDevice(&CCommDispatcher::ReadNumFaultQueueEntries, 0, kTagFaultCount);
    const bool statusParm = m_nQueue == 2
                                ? (link == kLinkLocalConverter || link == kLinkAdapterRemote)
                                : StatusParmLink(link);
    // Once known, the number is kept, and later recounts do not ask for it again.
    if (statusParm && m_nStatusParm == 0)
        SendDevice(&CCommDispatcher::ReadCommonLogicStatusParmNum, 0, kTagStatusParmNum);
    return true;
}

bool CFWQueueChain::Tick(int topRow, int rows) {
    CDevice* d = GetDevice();
    if (!d || !d->m_pNode || Busy() || !Polls())
        return false;
    // The view is clamped to start at row 0 or later and to hold at least one row, so OnEntry has
    // an entry to go back to.
    m_nTop = std::max(0, topRow);
    m_nRowsInView = std::max(1, rows);
    const int link = d->m_nLinkKind;
    const std::uint16_t entry = m_nQueue == 1 ? kTagAlarmEntry : kTagFaultEntry;
    if (WplLink(link)) {
        if (m_nQueue != 2)
            m_steps.push_back(kTagLogicStatus);
        m_steps.push_back(entry);
    } else if (StatusParmLink(link)) {
        if (m_nStatusParm != 0)
            m_steps.push_back(kTagStatusParm);
        // With 4 rows the trip index is read in ticks where entry 4 is next. It goes ahead of the
        // entry read, whose answer would move m_nNext on.
        if (m_nNext == static_cast<int>(m_rows.size()))
            m_steps.push_back(kTagTripIndex);
        if (m_nQueue != 2)
            m_steps.push_back(entry);
    } else if (link == kLinkLocalConverter || link == kLinkAdapterRemote) {
        m_steps.push_back(entry);
    }
    if (m_steps.empty())
        return false;
    SendStep();
    return true;
}

void CFWQueueChain::SendStep() {
    // A step leaves the list before it is sent, and one that cannot be sent is passed over for the
    // next. The loop stops at the first that goes out; if none does, the chain is idle again.
    while (!m_steps.empty()) {
        const std::uint16_t tag = m_steps.front();
        m_steps.erase(m_steps.begin());
        bool sent = false;
        const auto next = static_cast<std::uint16_t>(m_nNext);
        switch (tag) {
            case kTagLogicStatus:
                sent = SendDevice(&CCommDispatcher::ReadCommonLogicStatus, 0, tag);
                break;
            case kTagFaultEntry:
                sent = SendDevice(&CCommDispatcher::ReadFaultQueueEntry, next, tag, next);
                break;
            case kTagAlarmEntry:
                sent = SendDevice(&CCommDispatcher::ReadWarningQueueEntry, next, tag, next);
                break;
            case kTagStatusParm:
                sent =
                    SendDevice(&CCommDispatcher::ReadParmFull, m_nStatusParm, tag, m_nStatusParm);
                break;
            case kTagTripIndex:
                sent = SendDevice(&CCommDispatcher::ReadFaultTripIndex, next, tag);
                break;
            default:
                break;
        }
        if (sent) {
            m_bInFlight = true;
            return;
        }
    }
    m_bInFlight = false;
}

void CFWQueueChain::StepDone() {
    m_bInFlight = false;
    SendStep();
    // The recount waits for the last step because Begin empties m_steps and would cut the tick
    // short.
    if (!Busy() && m_bRecount) {
        m_bRecount = false;
        Begin();
    }
}

void CFWQueueChain::Command(std::uint16_t command) {
    // The rest of the tick is dropped. If the command goes out, ticks are skipped until its answer
    // or failure clears m_bInFlight.
    m_steps.clear();
    if (m_nQueue == 1)
        m_bInFlight =
            SendDevice(&CCommDispatcher::WriteWarningCommand, 0, kTagAlarmCommand, command);
    else
        m_bInFlight = SendDevice(&CCommDispatcher::WriteFaultCommand, 0, kTagFaultCommand, command);
}

void CFWQueueChain::ShowStatus(std::uint32_t word, bool statusParm) {
    CDevice* d = GetDevice();
    if (!d)
        return;
    if (m_nQueue == 0) {
        const bool faulted = (word & kFaultedBit) != 0;
        // A new trip puts a new entry in front: the queue is counted again
        // once this tick's reads are done.
        if (faulted && m_nFaulted == 0)
            m_bRecount = true;
        m_nFaulted = faulted ? 1 : 0;
        m_status = LoadString(faulted ? IDS_QUEUE_FAULTED : IDS_QUEUE_NOT_FAULTED);
    } else {
        // The bit depends on the source of the word: 0x100 in a logic status read over a WPL link,
        // 0x40 in the value of the status parameter.
        const std::uint32_t alarmBit = WplLink(d->m_nLinkKind) && !statusParm ? 0x100 : 0x40;
        m_status = LoadString((word & alarmBit) ? IDS_QUEUE_ALARM : IDS_QUEUE_NO_ALARM);
    }
    Changed();
}

void CFWQueueChain::OnEntry(const std::uint8_t* record) {
    CDevice* d = GetDevice();
    const kt::wire::AnswerView v(record);
    // The entry number went out as the request's user value and comes back here, so the row does
    // not depend on m_nNext. The range test drops an answer for a row that a recount has removed.
    const int entry = static_cast<int>(v.User());
    if (!d || entry < 1 || entry > static_cast<int>(m_rows.size()))
        return;
    QueueRow& row = m_rows[static_cast<std::size_t>(entry - 1)];
    if (WplLink(d->m_nLinkKind)) {
        // The serial library's layout has the stamp and flags four bytes on.
        const std::size_t shift =
            g_CommDispatcher.m_nConnectionKind != 1 && v.Size() >= kSerialEntryRecord ? 8 : 0;
        row.code = Format("%u", v.U16(4));
        row.text = TrimRight(v.Text(8, 16));
        // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. With a shift of 8 the stamp is read at 32 and the flags at 40, otherwise at
        // 24 and 32.
        const std::uint64_t stamp =
            v.U32(24 + shift) | (static_cast<std::uint64_t>(v.U32(28 + shift)) << 32);
        const std::uint16_t flags = v.U16(32 + shift);
        // The first entry read settles the column title; later entries choose only their own
        // format.
        if (m_nTimeColumn == 0)
            m_nTimeColumn = (flags & kStampClock) ? IDS_QUEUE_RTC_STAMP : IDS_QUEUE_ELAPSED_STAMP;
        if (!(flags & kStampPresent))
            row.time.assign(1, ' ');
        else if (flags & kStampClock)
            row.time = FormatClockStamp(stamp);
        else
            row.time = FormatElapsedStamp(static_cast<std::uint32_t>(stamp));
    } else {
        // On the other links the code and text sit at other offsets and no stamp is read, so the
        // time column stays at 0.
        row.code = Format("%u", v.U16(30));
        row.text = TrimRight(v.Text(12, 16));
    }
    ++m_nEntryReads;
    // On to the next entry of the rows in view, back to the first of them
    // after the last.
    m_nNext = entry + 1;
    const int count = static_cast<int>(m_rows.size());
    // With the top row at 10, five rows in view and 13 entries, the reads run 11, 12, 13 and back
    // to 11. After a scroll the next entry lies outside the view and reading jumps to its first
    // row.
    if (m_nNext < m_nTop + 1 || m_nNext > m_nTop + m_nRowsInView || m_nNext > count)
        m_nNext = m_nTop + 1;
    // A view that starts past the end, such as top row 20 with 13 entries, falls back to entry 1.
    if (m_nNext > count)
        m_nNext = 1;
    Changed();
}

}  // namespace kt::devicedlg
