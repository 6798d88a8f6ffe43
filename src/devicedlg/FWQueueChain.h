// The requests of the fault, alarm and adapter event queue pages: the
// number of entries, the entries of the rows in view read one after the
// other, the faulted or alarmed state, the fault trip index, and the
// commands that clear an entry, empty the queue or reset the product.
//
// A poll tick reads its requests one after the other and a tick that finds
// the last one still in flight is skipped, so a slow link never gathers a
// backlog of reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedlg/DevicePageChain.h"

namespace kt::devicedlg {

// The page's tags.
enum QueueTag : std::uint16_t {
    kTagFaultCount = 0,
    kTagFaultEntry = 1,
    kTagFaultCommand = 2,
    kTagAlarmCount = 3,
    kTagAlarmCommand = 4,
    kTagAlarmEntry = 5,
    kTagStatusParmNum = 6,
    kTagStatusParm = 7,
    kTagTripIndex = 8,
    kTagLogicStatus = 9,
};

// The queue commands.
constexpr std::uint16_t kQueueClearEntry = 1;
constexpr std::uint16_t kQueueClearAll = 2;
constexpr std::uint16_t kQueueReset = 3;

// The options bit of a product that can be reset over the link.
constexpr int kOptionRemoteReset = 51;

// A real-time-clock stamp, eight bytes least significant first: "12:34:56  05/07/2003".
std::string FormatClockStamp(std::uint64_t stamp);
// Elapsed milliseconds: "1:02:03".
std::string FormatElapsedStamp(std::uint32_t ms);

struct QueueRow {
    std::string label;  // "node:entry"
    std::string code;
    std::string text;
    std::string time;
};

class CFWQueueChain : public CDevicePageChain {
  public:
    // queue: 0 faults, 1 alarms, 2 adapter events.
    CFWQueueChain(CDevice* device, int queue);

    int Queue() const { return m_nQueue; }
    // Reads the number of entries (and where the link needs it, the number
    // of the status parameter); false without a device.
    bool Begin();
    // One poll tick over the rows topRow .. topRow + rows - 1 (0-based);
    // false when nothing was sent (nothing to poll, or a read of the last
    // tick is still outstanding).
    bool Tick(int topRow, int rows);
    bool Busy() const { return !m_steps.empty() || m_bInFlight; }

    void ClearEntry() { Command(kQueueClearEntry); }
    void ClearQueue() { Command(kQueueClearAll); }
    void Reset() { Command(kQueueReset); }

    // The count was read (or its read failed).
    bool Counted() const { return m_bCounted; }
    bool Supported() const { return m_bSupported; }
    // Entries were read: rows exist and the poll runs.
    bool Polls() const { return m_bCounted && m_bSupported && !m_rows.empty(); }
    const std::vector<QueueRow>& Rows() const { return m_rows; }
    // 0 without a time column, else the column title's string id.
    std::uint32_t TimeColumn() const { return m_nTimeColumn; }
    const std::string& StatusText() const { return m_status; }
    const std::string& TripIndex() const { return m_trip; }
    // The next entry to read, 1-based.
    int NextEntry() const { return m_nNext; }
    // Entries answered so far.
    int EntryReads() const { return m_nEntryReads; }

  private:
    void Command(std::uint16_t command);
    void SendStep();
    void StepDone();
    void ShowStatus(std::uint32_t word, bool statusParm);
    void OnEntry(const std::uint8_t* record);

    int m_nQueue;
    bool m_bCounted = false;
    bool m_bSupported = true;
    std::uint16_t m_nStatusParm = 0;
    std::vector<QueueRow> m_rows;
    std::uint32_t m_nTimeColumn = 0;
    std::string m_status = " ";
    std::string m_trip;
    int m_nNext = 1;
    int m_nTop = 0;
    int m_nRowsInView = 1;
    int m_nEntryReads = 0;
    std::vector<std::uint16_t> m_steps;  // the rest of this tick's reads
    bool m_bInFlight = false;
    int m_nFaulted = -1;  // -1 not known yet
    bool m_bRecount = false;
};

}  // namespace kt::devicedlg
