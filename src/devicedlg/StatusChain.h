// The requests of the status and feedback page of a drive on the newer
// interface: the feedback's descriptor once, then the logic status word and
// the feedback value on every poll tick. A tick reads one after the other
// and is skipped while a read is in flight; a failed read pauses the poll
// until the page is shown again, so one failure shows one message.
#pragma once

#include <cstdint>
#include <string>

#include "devicedlg/DevicePageChain.h"
#include "model/ParmRecord.h"

namespace kt::devicedlg {

enum StatusTag : std::uint16_t {
    kTagStatusWord = 16,
    kTagFeedback = 17,
    kTagRefFbkInfo = 93,
};

// The bits of the logic status word the page shows, in the order of its boxes.
constexpr int kStatusBoxes = 13;
extern const std::uint16_t kStatusBoxBits[kStatusBoxes];
extern const char* const kStatusBoxTexts[kStatusBoxes];

// "000 - Terminal Block" .. "111 - No Local Port" for the three bits at shift.
std::string LocalControlText(std::uint32_t status, int shift);
// "0000 - Reference 1" .. "1111 - Jog" of bits 12 to 15.
std::string ReferenceSelectText(std::uint32_t status);
// One product-specific status line: the bits of the mask as digits, padded
// to four columns, then " - " and the text of their value.
std::string StatusRecordLine(std::uint16_t mask, std::uint32_t status, const std::string& text);
// The value of the masked bits, shifted down.
std::uint32_t StatusRecordValue(std::uint16_t mask, std::uint32_t status);

class CWplStatusChain : public CDevicePageChain {
  public:
    explicit CWplStatusChain(CDevice* device);

    // Reads the feedback's descriptor; false without a device.
    bool Begin();
    // One poll tick; false when nothing was sent.
    bool Tick();
    // The page is shown again: a paused poll resumes.
    void Resume() { m_bError = false; }
    bool Paused() const { return m_bError; }
    bool Busy() const { return m_bInFlight; }
    bool Polls() const { return m_bInfo; }

    bool HasStatus() const { return m_bHasStatus; }
    std::uint16_t Status() const { return m_nStatus; }
    bool HasFeedback() const { return m_bHasFeedback; }
    std::string FeedbackText() const;
    std::string FeedbackUnits() const { return m_feedback.m_strUnits; }
    int Reads() const { return m_nReads; }

  private:
    void Failed(const std::uint8_t* record);

    CParmRecord m_feedback;
    bool m_bInfo = false;
    bool m_bError = false;
    bool m_bInFlight = false;
    bool m_bHasStatus = false;
    bool m_bHasFeedback = false;
    std::uint16_t m_nStatus = 0;
    int m_nReads = 0;
};

}  // namespace kt::devicedlg
