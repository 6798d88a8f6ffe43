// The Language page's requests: the device's language list and current
// language, and the change of language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devicedlg/DevicePageChain.h"
#include "res/StringIds.h"

namespace kt::devicedlg {

constexpr std::uint32_t kIdsLanguage0 = IDS_LANGUAGE_ENGLISH;  // texts of codes 0 to 9
constexpr std::uint32_t kIdsLanguageCode = IDS_LANGUAGE_CODE;
constexpr std::uint32_t kIdsLanguageChanged = IDS_LANGUAGE_CHANGED;
constexpr std::uint32_t kIdsLanguageChangedCaption = IDS_LANGUAGE_CHANGED_CAPTION;

constexpr std::uint16_t kTagLanguageCode = 33;
constexpr std::uint16_t kTagLanguageList = 34;
constexpr std::uint16_t kTagLanguageWrite = 35;

// The text of a language code.
std::string LanguageText(int code);

class CDeviceLanguageChain : public CDevicePageChain {
  public:
    explicit CDeviceLanguageChain(CDevice* device);

    // Reads the list and the current code again.
    void Read();
    // Writes the code of this list entry; false when nothing was sent.
    bool Apply(int entry);

    const std::vector<std::uint8_t>& Codes() const { return m_codes; }
    int CurrentCode() const { return m_nCurrent; }
    // The entry to select: the current code's, or the first.
    int CurrentEntry() const;
    // The list and the current code have been read.
    bool Listed() const { return m_bListed; }

    // The device took the new language (the page asks about exploring).
    std::function<void()> onLanguageWritten;

  private:
    std::vector<std::uint8_t> m_codes;
    int m_nCurrent = -1;
    bool m_bListed = false;
};

}  // namespace kt::devicedlg
