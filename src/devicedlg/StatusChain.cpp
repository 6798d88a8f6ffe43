/*
 * Keeps a drive's status word and feedback value current for the status pages, and turns status
 * bits into text. Each of the three chains registers its answer handlers by tag in its
 * constructor. Begin sends the reads needed once, and Tick opens a round with the status read,
 * whose handler sends the feedback read. m_bInFlight stays set across both reads, so rounds do not
 * overlap, and every way out of a round has to clear it. m_bError blocks Tick after a reported
 * failure until Resume or Begin clears it.
 */
#include "devicedlg/StatusChain.h"

#include "comm/CommDispatcher.h"
#include "platform/Strings.h"

namespace kt::devicedlg {

using kt::platform::LoadString;

// Entry i here belongs to entry i of kStatusBoxTexts, so both arrays must change together. Bits
// 0x10, 0x20 and 0x40 have no box. A status of 0x0081 sets the boxes at index 0 and 4, Ready and
// Faulted.
const std::uint16_t kStatusBoxBits[kStatusBoxes] = {
    0x1, 0x2, 0x4, 0x8, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
const char* const kStatusBoxTexts[kStatusBoxes] = {
    "Ready",          "Active",         "Command Fwd",    "Rotating Fwd",   "Faulted",
    "Alarm",          "Flash Mode",     "Port 1 Control", "Port 2 Control", "Port 3 Control",
    "Port 4 Control", "Port 5 Control", "Port 6 Control"};

// Relies on eight consecutive string ids. Status 0x0600 with shift 9 gives 3, the fourth string.
std::string LocalControlText(std::uint32_t status, int shift) {
    return LoadString(IDS_STATUS_LOCAL_0 + ((status >> shift) & 7u));
}

// Relies on sixteen consecutive string ids; status 0x2000 picks the third.
std::string ReferenceSelectText(std::uint32_t status) {
    return LoadString(IDS_STATUS_REF_SELECT_0 + ((status >> 12) & 15u));
}

namespace {

// Position of the lowest set bit: 8 for mask 0x0700. A zero mask ends at 16, which is still a
// valid shift for the 32-bit values of the callers.
int Shift(std::uint16_t mask) {
    int shift = 0;
    while (shift < 16 && !((mask >> shift) & 1))
        ++shift;
    return shift;
}

}  // namespace

// For mask 0x0070 and status 0x0050 the shift is 4, and 5 & 7 gives 5. A zero mask gives 0.
std::uint32_t StatusRecordValue(std::uint16_t mask, std::uint32_t status) {
    const int shift = Shift(mask);
    return (status >> shift) & (static_cast<std::uint32_t>(mask) >> shift);
}

// The digit count comes from the shifted mask: 1, 3 and 7 give one, two and three digits, and any
// other shape gives four. Each missing digit is padded with two spaces. Mask 0x0030 with status
// 0x0020 gives four spaces, then "10 - " and the text.
std::string StatusRecordLine(std::uint16_t mask, std::uint32_t status, const std::string& text) {
    const std::uint32_t shifted = static_cast<std::uint32_t>(mask) >> Shift(mask);
    const int width = shifted == 1 ? 1 : shifted == 3 ? 2 : shifted == 7 ? 3 : 4;
    const std::uint32_t value = StatusRecordValue(mask, status);
    std::string line(static_cast<std::size_t>(2 * (4 - width)), ' ');
    for (int bit = width - 1; bit >= 0; --bit)
        line.push_back(((value >> bit) & 1) ? '1' : '0');
    return line + " - " + text;
}

void CStatusPollChain::LoadFbkInfo(const std::uint8_t* record) {
    const kt::wire::AnswerView v(record);
    // The descriptor starts after the first four bytes; an answer with nothing beyond them leaves
    // m_feedback as it was.
    if (v.Size() > 4)
        m_feedback.LoadFbkInfo(record + 4, v.Size() - 4);
}

// A raw value that ExtendValue rejects leaves the previous number in place, but the round ends
// either way. The flag is cleared before Changed, so a listener already sees the chain as idle.
void CStatusPollChain::FeedbackRead(std::uint32_t raw) {
    std::int64_t value = 0;
    if (m_feedback.ExtendValue(raw, 0, value))
        m_feedback.m_nValue = value;
    m_bHasFeedback = true;
    m_bInFlight = false;
    ++m_nReads;
    Changed();
}

void CStatusPollChain::Failed(const std::uint8_t* record) {
    const bool first = !m_bError;
    // Set before the message goes up, so ticks that fire while it is showing send nothing.
    m_bError = true;
    if (first)
        CommError(kIdsReadError, record);
}

std::string CStatusPollChain::FeedbackText() const {
    return m_bHasFeedback ? m_feedback.FormatValue(m_feedback.m_nValue) : std::string();
}

CWplStatusChain::CWplStatusChain(CDevice* device) : CStatusPollChain(device) {
    On(kTagRefFbkInfo, [this](std::uint16_t, const std::uint8_t* r) {
        LoadFbkInfo(r);
        m_bInfo = true;
        // Has to be cleared before Tick below, which sends nothing while a read is in flight.
        m_bInFlight = false;
        Changed();
        Tick();
    });
    On(kTagStatusWord, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatus = kt::wire::AnswerView(r).U16(4);
        m_bHasStatus = true;
        ++m_nReads;
        Changed();
        // m_bInFlight is still set from the status read and now covers this one. If the feedback
        // read cannot be sent, no answer will clear the flag, so it is done here.
        if (!SendDevice(&CCommDispatcher::ReadFeedbackParmFull, 0, kTagFeedback))
            m_bInFlight = false;
    });
    On(kTagFeedback, [this](std::uint16_t, const std::uint8_t* r) {
        FeedbackRead(kt::wire::AnswerView(r).U32(8));
    });
    // The poll pauses while the message is up and after it, until the page
    // is shown again.
    OnFailure({kTagRefFbkInfo, kTagStatusWord, kTagFeedback},
              [this](std::uint16_t, const std::uint8_t* r) {
                  // If this stayed set, Tick would keep refusing even after Resume.
                  m_bInFlight = false;
                  Failed(r);
              });
}

bool CWplStatusChain::Begin() {
    m_bError = false;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadRefFbkInfo, 0, kTagRefFbkInfo);
    return m_bInFlight;
}

// Waits for the descriptor that Begin asks for, since the raw feedback value is converted and
// formatted with it.
bool CWplStatusChain::Tick() {
    if (!m_bInfo || m_bError || m_bInFlight)
        return false;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadCommonLogicStatus, 0, kTagStatusWord);
    return m_bInFlight;
}

// ---- The older bus ----

CStatusChain::CStatusChain(CDevice* device) : CStatusPollChain(device) {
    On(kTagFeedbackParmNumber, [this](std::uint16_t, const std::uint8_t* r) {
        m_nFeedbackParm = kt::wire::AnswerView(r).U16(4);
    });
    On(kTagStatusParmNumber, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatusParm = kt::wire::AnswerView(r).U16(4);
        CDevice* d = GetDevice();
        // Parameter numbers count from 1 and GetParm from 0, so number 12 is looked up as 11. Zero
        // or an unknown number leaves the poll off.
        if (d && m_nStatusParm >= 1 && d->GetParm(m_nStatusParm - 1)) {
            m_bEnabled = true;
            m_bPolls = true;
        }
        Changed();
        Tick();
    });
    On(kTagStatusWord, [this](std::uint16_t, const std::uint8_t* r) {
        CDevice* d = GetDevice();
        // The record's user value is the parameter number that Tick passed along with the read.
        const CParmRecord* status =
            d ? d->SetParmFull(static_cast<std::uint16_t>(kt::wire::RecordUserValue(r)), r)
              : nullptr;
        if (status) {
            m_nStatus = static_cast<std::uint32_t>(status->m_nValue);
            m_bHasStatus = true;
            // A good status read enables the boxes again after a failure disabled them.
            m_bEnabled = true;
        }
        ++m_nReads;
        Changed();
        if (!ReadFeedback())
            m_bInFlight = false;
    });
    On(kTagFeedback, [this](std::uint16_t, const std::uint8_t* r) {
        CDevice* d = GetDevice();
        if (const CParmRecord* fb =
                d ? d->SetParmFull(static_cast<std::uint16_t>(kt::wire::RecordUserValue(r)), r)
                  : nullptr) {
            // The whole record is copied, so units and formatting come from the device's parameter
            // and no separate descriptor read is needed.
            m_feedback = *fb;
            m_bHasFeedback = true;
        }
        m_bInFlight = false;
        ++m_nReads;
        Changed();
    });
    // Without a status parameter number the boxes stay disabled, silently.
    OnFailure(kTagStatusParmNumber, [this](std::uint16_t, const std::uint8_t*) {
        m_bEnabled = false;
        Changed();
    });
    OnFailure({kTagFeedbackParmNumber, kTagStatusWord, kTagFeedback},
              [this](std::uint16_t, const std::uint8_t* r) {
                  m_bInFlight = false;
                  m_bEnabled = false;
                  Changed();
                  Failed(r);
              });
}

bool CStatusChain::Begin() {
    m_bError = false;
    // Sent and remembered first, so the status number is still requested when this send fails; the
    // poll depends on that one. Neither read sets m_bInFlight, because m_bPolls holds the ticks
    // back until the number is known.
    const bool sent = SendDevice(&CCommDispatcher::ReadAnalogOutParmNum, 0, kTagFeedbackParmNumber);
    return SendDevice(&CCommDispatcher::ReadCommonLogicStatusParmNum, 0, kTagStatusParmNumber) &&
           sent;
}

bool CStatusChain::Tick() {
    if (!m_bPolls || m_bError || m_bInFlight)
        return false;
    m_bInFlight =
        SendDevice(&CCommDispatcher::ReadParmFull, m_nStatusParm, kTagStatusWord, m_nStatusParm);
    return m_bInFlight;
}

// False tells the status handler to end the round. That happens when the feedback number has not
// arrived, is 0 or names no known parameter, and the status is then polled alone.
bool CStatusChain::ReadFeedback() {
    CDevice* d = GetDevice();
    if (!d || m_nFeedbackParm == 0 || !d->GetParm(m_nFeedbackParm - 1))
        return false;
    return SendDevice(&CCommDispatcher::ReadParmFull, m_nFeedbackParm, kTagFeedback,
                      m_nFeedbackParm);
}

// ---- Product-specific status bits ----

CProdSpecStatusChain::CProdSpecStatusChain(CDevice* device) : CStatusPollChain(device) {
    // Unlike the newer interface's chain, this one does not tick from here; the next Tick call
    // starts the first round.
    On(kTagRefFbkInfo, [this](std::uint16_t, const std::uint8_t* r) {
        LoadFbkInfo(r);
        m_bInFlight = false;
        Changed();
    });
    On(kTagControlStatus, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatus = kt::wire::AnswerView(r).U16(4);
        m_bHasStatus = true;
        ++m_nReads;
        Changed();
        if (!ReadFeedback())
            m_bInFlight = false;
    });
    On(kTagProductFeedback, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView v(r);
        // The two kinds of answer differ in layout: 16 bits at offset 4 from a multi-drive read,
        // 32 bits at offset 8 otherwise.
        FeedbackRead(m_bMultiDrive ? v.U16(4) : v.U32(8));
    });
    OnFailure(kTagControlStatus, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        // m_bError stays clear on this path, so the next tick repeats the status read in
        // multi-drive form. The switch is one way, and a failure after it is reported.
        if (!m_bMultiDrive) {
            // A multi-drive adapter answers only its own reads: use those.
            m_bMultiDrive = true;
            return;
        }
        Failed(r);
    });
    OnFailure({kTagRefFbkInfo, kTagProductFeedback}, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        Failed(r);
    });
}

// First byte of the device's own route. The multi-drive reads go to the adapter's address, and
// this byte is passed along to name the drive.
std::uint8_t CProdSpecStatusChain::Port() const {
    CDevice* d = GetDevice();
    return d ? d->GetRoute()[0] : 0;
}

kt::chain::DeviceAddress CProdSpecStatusChain::AdapterAddress() const {
    kt::chain::DeviceAddress to = Address();
    if (CDevice* d = GetDevice())
        to.deviceRoute = d->GetAdapterRoute().data();
    return to;
}

bool CProdSpecStatusChain::Begin() {
    m_bError = false;
    CDevice* d = GetDevice();
    if (!d)
        return false;
    if (d->HasOption(kOptionInstanceRefFbk))
        // The instance goes where the other reads have their tag.
        m_bInFlight = SendDevice(&CCommDispatcher::ReadInstanceRefFbkInfo, 0,
                                 d->GetAdapterRoute().data()[0], kTagRefFbkInfo);
    else
        m_bInFlight = SendDevice(&CCommDispatcher::ReadRefFbkInfo, 0, kTagRefFbkInfo);
    return m_bInFlight;
}

// Does not require the descriptor; Begin's read holds the first round back only while it is in
// flight.
bool CProdSpecStatusChain::Tick() {
    if (m_bError || m_bInFlight)
        return false;
    m_bInFlight = ReadStatus();
    return m_bInFlight;
}

// The multi-drive read goes straight to the dispatcher instead of through SendDevice, so the stop,
// device and node tests are made here. On that path true means only that the request was handed
// over.
bool CProdSpecStatusChain::ReadStatus() {
    CDevice* d = GetDevice();
    if (IsStopped() || !d || !d->m_pNode)
        return false;
    if (!m_bMultiDrive)
        return SendDevice(&CCommDispatcher::ReadControlStatus, 0, kTagControlStatus);
    Start();
    g_CommDispatcher.ReadZRLMDControlStatus(GetSafeHwnd(), 0, AdapterAddress(), Port(),
                                            kTagControlStatus);
    return true;
}

bool CProdSpecStatusChain::ReadFeedback() {
    CDevice* d = GetDevice();
    if (IsStopped() || !d || !d->m_pNode)
        return false;
    if (!m_bMultiDrive)
        return SendDevice(&CCommDispatcher::ReadFeedbackParmFull, 0, kTagProductFeedback);
    g_CommDispatcher.ReadZRLMDFeedbackParmFull(GetSafeHwnd(), 0, AdapterAddress(), Port(),
                                               kTagProductFeedback);
    return true;
}

// The result has kMaxTextRecords lines in any case, and line n belongs to record n, so skipped
// records leave gaps instead of moving later lines up.
std::vector<std::string> ProductStatusLines(const CControlConfig* config, std::uint32_t status) {
    std::vector<std::string> lines(CControlConfig::kMaxTextRecords);
    if (!config)
        return lines;
    for (std::size_t n = 0; n < lines.size() && n < config->m_nTextRecordCount; ++n) {
        const ControlTextRecord& r = config->m_TextRecords[n];
        if (r.mask == 0)
            continue;
        const std::uint32_t value = StatusRecordValue(r.mask, status);
        // A value beyond the record's texts still shows its digits: with three texts, mask 0x3 and
        // status 3, the line ends in "11 - " with no text after it.
        lines[n] = StatusRecordLine(r.mask, status, value < r.texts.size() ? r.texts[value] : "");
    }
    return lines;
}

}  // namespace kt::devicedlg
