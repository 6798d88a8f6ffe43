// The General page's requests and rows: the device's identity, revisions,
// serial number or micro revisions, custom code and text, the status text
// polled while the page is visible, and the adapter's 16-character user
// text, read and written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devicedlg/DevicePageChain.h"
#include "res/StringIds.h"

namespace kt::devicedlg {

constexpr std::uint32_t kIdsNotSupported = IDS_NOT_SUPPORTED;
constexpr std::uint32_t kIdsMicroRev = IDS_MICRO_REV;
constexpr std::uint32_t kIdsMicro1 = IDS_MICRO_1;
constexpr std::uint32_t kIdsLocalAdapter = IDS_LOCAL_ADAPTER;
constexpr std::uint32_t kIdsUnknownAdapter = IDS_UNKNOWN_ADAPTER;
constexpr std::uint32_t kIdsAdapterType0 =
    IDS_SERIAL_TO_DRIVE_BUS_CONVERTER;  // six adapter-type names follow

constexpr std::uint16_t kTagInfoSeries = 2;
constexpr std::uint16_t kTagInfoRevision = 3;
constexpr std::uint16_t kTagInfoStatus = 8;
constexpr std::uint16_t kTagInfoMicros = 9;
constexpr std::uint16_t kTagInfoMicroRev = 10;   // 10 to 13
constexpr std::uint16_t kTagInfoMicroText = 14;  // 14 to 17
constexpr std::uint16_t kTagInfoCustomText = 18;
constexpr std::uint16_t kTagInfoCustomCode = 19;
constexpr std::uint16_t kTagInfoCustomRev = 20;
constexpr std::uint16_t kTagInfoPort = 21;
constexpr std::uint16_t kTagInfoSerial = 23;
constexpr std::uint16_t kTagInfoWriteUserText = 47;
constexpr std::uint16_t kTagInfoReadUserText = 48;

constexpr int kUserTextSize = 16;
// The page has four micro rows; a device with more shows the first four.
constexpr int kMaxMicros = 4;

class CDeviceInfoChain : public CDevicePageChain {
  public:
    enum Row {
        kStatus,
        kSeries,
        kRevision,
        kPort,
        kMicro1,
        kMicro2,
        kMicro3,
        kMicro4,
        kCustomCode,
        kCustomRev,
        kRowCount
    };
    struct RowText {
        std::string label;
        std::string value;
    };

    // captionId: 129 (a communication adapter) or 130.
    CDeviceInfoChain(CDevice* device, std::uint32_t captionId, bool locked);

    // Fills the header rows and sends the first requests; false without a
    // device or node. pollStatus comes back true when the page polls.
    bool Init(bool& pollStatus);
    // The page became active: reads the user text (or hides its row).
    void Activate();
    // Timer tick while the page is visible.
    void Poll();
    // Writes the edit's text (at most 16 characters, blank-padded). The
    // changed flag stays set until the device has taken it.
    bool ApplyUserText(const std::string& text);
    void SetUserTextChanged(bool changed) { m_bUserTextChanged = changed; }

    const std::array<RowText, kRowCount>& Rows() const { return m_rows; }
    const std::string& Title() const { return m_strTitle; }
    const std::string& CustomText() const { return m_strCustomText; }
    const std::string& UserText() const { return m_strUserText; }
    bool UserTextVisible() const { return m_bUserTextVisible; }
    bool UserTextChanged() const { return m_bUserTextChanged; }
    bool Locked() const { return m_bLocked; }
    bool StatusOutstanding() const { return m_bStatusOutstanding; }
    // The micro count the device reported (rows show at most four).
    int ReportedMicros() const { return m_nReportedMicros; }
    std::uint32_t CaptionId() const { return m_nCaptionId; }

    // The user text was written (the sheet clears its changes flag).
    std::function<void()> onUserTextWritten;

  private:
    void AdapterHeader(bool adapterForm);
    void TamlinkHeader();
    void AdapterTypeHeader();
    std::string SeriesLetter(int offset) const;
    void SerialNotSupported();
    void OnMicros(const std::uint8_t* record);

    std::uint32_t m_nCaptionId;
    bool m_bLocked;
    bool m_bStatusOutstanding = false;
    bool m_bUserTextVisible = false;
    bool m_bUserTextChanged = false;
    int m_nReportedMicros = 0;
    std::array<std::uint16_t, kMaxMicros> m_microRev{};
    std::array<RowText, kRowCount> m_rows;
    std::string m_strTitle;
    std::string m_strCustomText;
    std::string m_strUserText;
};

}  // namespace kt::devicedlg
