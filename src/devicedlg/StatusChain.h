// The requests of the status and feedback page of a drive on the newer
// interface: the feedback's descriptor once, then the logic status word and
// the feedback value on every poll tick. A tick reads one after the other
// and is skipped while a read is in flight; a failed read pauses the poll
// until the page is shown again, so one failure shows one message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedlg/DevicePageChain.h"
#include "model/ControlConfig.h"
#include "model/ParmRecord.h"

namespace kt::devicedlg {

enum StatusTag : std::uint16_t {
    kTagStatusWord = 16,
    kTagFeedback = 17,
    kTagStatusParmNumber = 22,
    kTagFeedbackParmNumber = 23,
    kTagRefFbkInfo = 93,
    kTagControlStatus = 110,
    kTagProductFeedback = 113,
};

// The options bit of a device whose reference and feedback information is
// read by instance (the port of its adapter route).
constexpr int kOptionInstanceRefFbk = 58;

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

// What the status pages' chains share: the poll state, the status and
// feedback reads so far, and the one message of a failed read, after which
// the poll pauses until the page is shown again.
class CStatusPollChain : public CDevicePageChain {
  public:
    using CDevicePageChain::CDevicePageChain;

    // The page is shown again: a paused poll resumes.
    void Resume() { m_bError = false; }
    bool Paused() const { return m_bError; }
    bool Busy() const { return m_bInFlight; }

    bool HasStatus() const { return m_bHasStatus; }
    bool HasFeedback() const { return m_bHasFeedback; }
    std::string FeedbackText() const;
    std::string FeedbackUnits() const { return m_feedback.m_strUnits; }
    int Reads() const { return m_nReads; }

  protected:
    // The feedback's descriptor from a reference and feedback information
    // answer.
    void LoadFbkInfo(const std::uint8_t* record);
    // A feedback value came: the tick's reads are over.
    void FeedbackRead(std::uint32_t raw);
    // Pauses the poll; only the first failure shows its message.
    void Failed(const std::uint8_t* record);

    CParmRecord m_feedback;
    bool m_bError = false;
    bool m_bInFlight = false;
    bool m_bHasStatus = false;
    bool m_bHasFeedback = false;
    int m_nReads = 0;
};

// The chain of the newer interface's page.
class CWplStatusChain : public CStatusPollChain {
  public:
    explicit CWplStatusChain(CDevice* device);

    // Reads the feedback's descriptor; false without a device.
    bool Begin();
    // One poll tick; false when nothing was sent.
    bool Tick();
    bool Polls() const { return m_bInfo; }

    std::uint16_t Status() const { return m_nStatus; }

  private:
    bool m_bInfo = false;
    std::uint16_t m_nStatus = 0;
};

// The status and feedback page of a product on the older bus: the numbers of
// its status and feedback parameters first, then both parameters on every
// poll tick, one read after the other. A failed read pauses the poll with one
// message until the page is shown again.
class CStatusChain : public CStatusPollChain {
  public:
    explicit CStatusChain(CDevice* device);

    // Reads the two parameter numbers; false without a device.
    bool Begin();
    bool Tick();
    // The status parameter is known: the boxes are enabled and the poll runs.
    bool Polls() const { return m_bPolls; }
    bool BoxesEnabled() const { return m_bEnabled; }

    std::uint32_t Status() const { return m_nStatus; }
    std::uint16_t StatusParm() const { return m_nStatusParm; }
    std::uint16_t FeedbackParm() const { return m_nFeedbackParm; }

  private:
    bool ReadFeedback();

    std::uint16_t m_nStatusParm = 0;
    std::uint16_t m_nFeedbackParm = 0;
    std::uint32_t m_nStatus = 0;
    bool m_bPolls = false;
    bool m_bEnabled = false;
};

// The status and feedback page of a drive whose control configuration holds
// product-specific status records: the control status word and the feedback
// value on every poll tick. A drive that refuses the control status read is
// asked with the multi-drive reads from then on, without a message; any
// other failed read pauses the poll with one message.
class CProdSpecStatusChain : public CStatusPollChain {
  public:
    explicit CProdSpecStatusChain(CDevice* device);

    bool Begin();
    bool Tick();
    bool MultiDrive() const { return m_bMultiDrive; }

    std::uint16_t Status() const { return m_nStatus; }

  private:
    bool ReadStatus();
    bool ReadFeedback();
    // The device's address with its adapter route in place of its own.
    kt::chain::DeviceAddress AdapterAddress() const;
    std::uint8_t Port() const;

    bool m_bMultiDrive = false;
    std::uint16_t m_nStatus = 0;
};

// The sixteen lines of the product-specific status records for a status
// word ("" for a record without a mask).
std::vector<std::string> ProductStatusLines(const CControlConfig* config, std::uint32_t status);

}  // namespace kt::devicedlg
