// The Details page's requests: the firmware components and their flash
// objects read into a tree (kept flat, in tree order, with each item's
// depth), the text report of that tree, and the messages of a flash update
// carried between the flash-update control and the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedlg/DevicePageChain.h"
#include "devicedlg/FlashUpdate.h"
#include "res/StringIds.h"

namespace kt::devicedlg {

constexpr std::uint32_t kIdsDetailsReport = IDS_DETAILS_REPORT;
constexpr std::uint32_t kIdsFirmwareChanged = IDS_FIRMWARE_CHANGED;
constexpr std::uint32_t kIdsFirmwareChangedCaption = IDS_FIRMWARE_CHANGED_CAPTION;

constexpr std::uint16_t kTagNumComponents = 9;
constexpr std::uint16_t kTagSerial = 23;
constexpr std::uint16_t kTagComponentRev = 24;
constexpr std::uint16_t kTagComponentName = 25;
constexpr std::uint16_t kTagHardwareChange = 26;
constexpr std::uint16_t kTagNumFlashObjects = 27;
constexpr std::uint16_t kTagFirstFlashObject = 28;
constexpr std::uint16_t kTagFlashObjectName = 29;
constexpr std::uint16_t kTagFlashObjectRev = 30;
constexpr std::uint16_t kTagFlashObjectChecksum = 31;
constexpr std::uint16_t kTagFlashObjectBuild = 32;
constexpr std::uint16_t kTagCipMessage = 255;

// Whether the page offers Flash Update: hidden when the device has no flash
// update, disabled when it is blocked.
struct FlashUpdateState {
    bool supported = false;
    bool blocked = false;
};
FlashUpdateState FlashUpdateStateOf(const CDevice& device);

class CDeviceDetailsChain : public CDevicePageChain, public IFlashUpdateEvents {
  public:
    struct Item {
        int depth = 0;  // 0 the root
        std::string text;
    };

    explicit CDeviceDetailsChain(CDevice* device);
    ~CDeviceDetailsChain() override;

    // Empties the tree and reads it again.
    void ReadAll();
    bool Reading() const { return m_bReading; }
    const std::vector<Item>& Items() const { return m_items; }
    std::uint32_t SerialNumber() const { return m_nSerial; }

    // The report of the tree as its file holds it.
    std::string Report(const std::string& appName, const std::string& time,
                       const std::string& date) const;
    // The default file name of the report (without extension).
    std::string ReportFileName() const;

    // The flash update: the control the page hosts (not owned).
    void SetFlashControl(IFlashUpdateControl* control);
    void StartFlashUpdate();
    bool FlashRunning() const { return m_bFlashRunning; }
    // The sheet's part in a flash update.
    std::function<void()> suspendMonitoring;
    std::function<void()> resumeMonitoring;
    // The user chose to explore the node again: the sheet closes.
    std::function<void()> reconnectDevice;

    // The control's events.
    bool OnFlashPendingMessage(std::int16_t id) override;
    bool OnFlashMessage(std::int16_t p1, std::int16_t p2, std::int16_t p3, std::int16_t p4,
                        std::int16_t p5, std::int16_t p6) override;
    bool OnFlashMessageWithData(std::int16_t p1, std::int16_t p2, std::int16_t p3, std::int16_t p4,
                                std::int16_t p5, std::int16_t p6, std::int32_t l1, std::int32_t l2,
                                std::int32_t l3) override;
    bool OnFlashMessageWithBuffer(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                  std::int16_t p4, std::int16_t p5, std::int16_t p6,
                                  std::int32_t l7, std::int16_t length) override;
    bool OnFlashMessageThenReconnect(std::int16_t p1, std::int16_t p2, std::int16_t p3,
                                     std::int16_t p4, std::int16_t p5) override;
    bool OnFlashDone(std::int16_t code) override;

  private:
    void Insert(int depth, const std::string& text);
    void ReadComponent();
    void NextComponent();
    void ReadFlashObject();
    void SendCip(std::uint16_t v1, std::uint8_t b1, std::uint16_t v2, std::uint8_t b2,
                 std::size_t length, const std::uint8_t* data);
    void AnswerControl(const std::uint8_t* record, bool failed);
    void ReconnectLink();
    bool Ethernet() const;

    std::vector<Item> m_items;
    bool m_bReading = false;
    std::uint32_t m_nSerial = 0;
    int m_nComponents = 0;
    int m_nComponent = 0;
    int m_nFlashCount = 0;
    int m_nFirstFlash = 0;
    int m_nFlash = 0;
    std::uint8_t m_nRevMajor = 0;
    std::uint8_t m_nRevMinor = 0;

    IFlashUpdateControl* m_pFlash = nullptr;
    bool m_bFlashRunning = false;
    bool m_bReconnectBeforeNext = false;
    std::uint32_t m_nSavedTimeout = 0;
    std::int16_t m_nPendingId = -1;
    std::uint16_t m_nEcho = 0xFFFF;
};

}  // namespace kt::devicedlg
