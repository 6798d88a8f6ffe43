/*
 * Reads a device's language codes and its current code, and writes a new one. Read asks for the
 * list; a list that isn't empty leads to the request for the current code, and only that answer
 * sets m_bListed. Callers work with entries, which are indexes into m_codes, while the device is
 * sent the code itself.
 */
#include "devicedlg/LanguageChain.h"

#include <algorithm>

#include "comm/CommDispatcher.h"
#include "platform/Strings.h"

namespace kt::devicedlg {

using kt::platform::LoadString;
using kt::wire::AnswerView;

std::string LanguageText(int code) {
    if (code >= 0 && code <= 9)
        return LoadString(kIdsLanguage0 + static_cast<std::uint32_t>(code));
    return kt::platform::Format(LoadString(kIdsLanguageCode).c_str(), code);
}

CDeviceLanguageChain::CDeviceLanguageChain(CDevice* device) : CDevicePageChain(device) {
    On(kTagLanguageList, [this](std::uint16_t, const std::uint8_t* r) {
        const AnswerView v(r);
        const std::size_t count = v.U8(4);
        if (count != 0) {
            // Only the codes the record really holds.
            const std::size_t held = v.Size() > 5 ? v.Size() - 5 : 0;
            // A record of 10 bytes that claims 12 codes yields 5, since the codes start at byte 5.
            const std::size_t n = std::min(count, held);
            m_codes.assign(r + 5, r + 5 + n);
            SendDevice(&CCommDispatcher::ReadProductLanguageCode, 0, kTagLanguageCode);
        }
        Changed();
    });
    On(kTagLanguageCode, [this](std::uint16_t, const std::uint8_t* r) {
        m_nCurrent = AnswerView(r).U8(4);
        m_bListed = true;
        Changed();
    });
    On(kTagLanguageWrite, [this](std::uint16_t, const std::uint8_t*) {
        if (onLanguageWritten)
            onLanguageWritten();
    });
    OnFailure({kTagLanguageList, kTagLanguageCode, kTagLanguageWrite},
              [this](std::uint16_t, const std::uint8_t* r) { CommError(kIdsReadError, r); });
}

void CDeviceLanguageChain::Read() {
    m_bListed = false;
    SendDevice(&CCommDispatcher::ReadWPLLanguageSupportList, 0, kTagLanguageList);
}

// Entry 0 is also the result for an empty list, so it isn't proof that m_codes has an element.
int CDeviceLanguageChain::CurrentEntry() const {
    const auto it = std::find(m_codes.begin(), m_codes.end(), m_nCurrent);
    return it == m_codes.end() ? 0 : static_cast<int>(it - m_codes.begin());
}

// True means only that the request was sent. m_nCurrent is left alone, and the device's consent
// arrives through onLanguageWritten.
bool CDeviceLanguageChain::Apply(int entry) {
    if (entry < 0 || entry >= static_cast<int>(m_codes.size()))
        return false;
    return SendDevice(&CCommDispatcher::WriteWPLLanguageCode, 0, kTagLanguageWrite,
                      m_codes[static_cast<std::size_t>(entry)]);
}

}  // namespace kt::devicedlg
