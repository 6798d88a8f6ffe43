#include "devicedlg/StatusChain.h"

#include "comm/CommDispatcher.h"
#include "platform/Strings.h"

namespace kt::devicedlg {

using kt::platform::LoadString;

const std::uint16_t kStatusBoxBits[kStatusBoxes] = {
    0x1, 0x2, 0x4, 0x8, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000};
const char* const kStatusBoxTexts[kStatusBoxes] = {
    "Ready",          "Active",         "Command Fwd",    "Rotating Fwd",   "Faulted",
    "Alarm",          "Flash Mode",     "Port 1 Control", "Port 2 Control", "Port 3 Control",
    "Port 4 Control", "Port 5 Control", "Port 6 Control"};

std::string LocalControlText(std::uint32_t status, int shift) {
    return LoadString(IDS_STATUS_LOCAL_0 + ((status >> shift) & 7u));
}

std::string ReferenceSelectText(std::uint32_t status) {
    return LoadString(IDS_STATUS_REF_SELECT_0 + ((status >> 12) & 15u));
}

namespace {

int Shift(std::uint16_t mask) {
    int shift = 0;
    while (shift < 16 && !((mask >> shift) & 1))
        ++shift;
    return shift;
}

}  // namespace

std::uint32_t StatusRecordValue(std::uint16_t mask, std::uint32_t status) {
    const int shift = Shift(mask);
    return (status >> shift) & (static_cast<std::uint32_t>(mask) >> shift);
}

std::string StatusRecordLine(std::uint16_t mask, std::uint32_t status, const std::string& text) {
    const std::uint32_t shifted = static_cast<std::uint32_t>(mask) >> Shift(mask);
    const int width = shifted == 1 ? 1 : shifted == 3 ? 2 : shifted == 7 ? 3 : 4;
    const std::uint32_t value = StatusRecordValue(mask, status);
    std::string line(static_cast<std::size_t>(2 * (4 - width)), ' ');
    for (int bit = width - 1; bit >= 0; --bit)
        line.push_back(((value >> bit) & 1) ? '1' : '0');
    return line + " - " + text;
}

CWplStatusChain::CWplStatusChain(CDevice* device) : CDevicePageChain(device) {
    On(kTagRefFbkInfo, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView v(r);
        if (v.Size() > 4)
            m_feedback.LoadFbkInfo(r + 4, v.Size() - 4);
        m_bInfo = true;
        m_bInFlight = false;
        Changed();
        Tick();
    });
    On(kTagStatusWord, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatus = kt::wire::AnswerView(r).U16(4);
        m_bHasStatus = true;
        ++m_nReads;
        Changed();
        if (!SendDevice(&CCommDispatcher::ReadFeedbackParmFull, 0, kTagFeedback))
            m_bInFlight = false;
    });
    On(kTagFeedback, [this](std::uint16_t, const std::uint8_t* r) {
        std::int64_t value = 0;
        if (m_feedback.ExtendValue(kt::wire::AnswerView(r).U32(8), 0, value))
            m_feedback.m_nValue = value;
        m_bHasFeedback = true;
        m_bInFlight = false;
        ++m_nReads;
        Changed();
    });
    OnFailure({kTagRefFbkInfo, kTagStatusWord, kTagFeedback},
              [this](std::uint16_t, const std::uint8_t* r) { Failed(r); });
}

bool CWplStatusChain::Begin() {
    m_bError = false;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadRefFbkInfo, 0, kTagRefFbkInfo);
    return m_bInFlight;
}

bool CWplStatusChain::Tick() {
    if (!m_bInfo || m_bError || m_bInFlight)
        return false;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadCommonLogicStatus, 0, kTagStatusWord);
    return m_bInFlight;
}

void CWplStatusChain::Failed(const std::uint8_t* record) {
    m_bInFlight = false;
    // The poll pauses while the message is up and after it, until the page
    // is shown again.
    const bool first = !m_bError;
    m_bError = true;
    if (first)
        CommError(kIdsReadError, record);
}

std::string CWplStatusChain::FeedbackText() const {
    return m_bHasFeedback ? m_feedback.FormatValue(m_feedback.m_nValue) : std::string();
}

}  // namespace kt::devicedlg
