#include "model/ControlConfig.h"

#include <bit>

#include "res/StringIds.h"

bool CCrcArchive::ReadByte(std::uint8_t& out) {
    out = 0;
    if (m_ar.Read(&out, 1) != 1)
        return false;
    UpdateCrc(out);
    return true;
}

bool CCrcArchive::ReadWord(std::uint16_t& out) {
    std::uint8_t lo, hi;
    out = 0;
    if (!ReadByte(lo) || !ReadByte(hi))
        return false;
    out = static_cast<std::uint16_t>(lo | (hi << 8));
    return true;
}

bool CCrcArchive::ReadDword(std::uint32_t& out) {
    std::uint16_t lo, hi;
    out = 0;
    if (!ReadWord(lo) || !ReadWord(hi))
        return false;
    out = lo | (static_cast<std::uint32_t>(hi) << 16);
    return true;
}

bool CCrcArchive::ReadRawWord(std::uint16_t& out) {
    std::uint8_t b[2] = {};
    out = 0;
    if (m_ar.Read(b, 2) != 2)
        return false;
    out = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool CCrcArchive::WriteByte(std::uint8_t value) {
    UpdateCrc(value);
    return m_ar.Write(&value, 1);
}

bool CCrcArchive::WriteWord(std::uint16_t value) {
    return WriteByte(static_cast<std::uint8_t>(value)) &&
           WriteByte(static_cast<std::uint8_t>(value >> 8));
}

bool CCrcArchive::WriteDword(std::uint32_t value) {
    return WriteWord(static_cast<std::uint16_t>(value)) &&
           WriteWord(static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t ControlConfigMessageId(std::uint32_t result) {
    switch (result) {
        case kControlConfigLanguage:
            return IDS_CONTROL_CONFIG_LANGUAGE_MISMATCH;
        case kControlConfigCrc:
            return IDS_CONTROL_CONFIG_CRC_NOT_VALID;
        case kControlConfigVersion:
            return IDS_CONTROL_CONFIG_VERSION_MISMATCH;
        default:
            return IDS_CONTROL_CONFIG_UNKNOWN_ERROR;
    }
}

// ---------------------------------------------------------------------------

namespace {

// A string in the archive form for 16-bit characters: 0xFF, 0xFFFE, a count
// and that many 16-bit characters, each kept as its low byte.
bool readText(CCrcArchive& ar, std::string& out) {
    std::uint8_t marker, count;
    std::uint16_t wideMarker;
    out.clear();
    if (!ar.ReadByte(marker) || !ar.ReadWord(wideMarker) || !ar.ReadByte(count))
        return false;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        std::uint16_t ch;
        if (!ar.ReadWord(ch))
            return false;
        out.push_back(static_cast<char>(ch & 0xFF));
    }
    return true;
}

bool readButton(CCrcArchive& ar, ControlButton& b) {
    return ar.ReadByte(b.style) && readText(ar, b.icon) && ar.ReadWord(b.stateMask) &&
           ar.ReadWord(b.commandMask) && ar.ReadWord(b.setBits) && ar.ReadWord(b.altSetBits) &&
           ar.ReadWord(b.releaseBits) && readText(ar, b.text) && readText(ar, b.tip);
}

// Texts of a status record: 2^k for k bits set in the mask, none for no bit
// or for 8 bits or more. Masks of 5 to 7 bits would need more texts than a
// record holds.
bool textCount(std::uint16_t mask, std::size_t& count) {
    const int k = std::popcount(mask);
    if (k == 0 || k >= 8) {
        count = 0;
        return true;
    }
    count = std::size_t{1} << k;
    return count <= ControlTextRecord::kMaxTexts;
}

}  // namespace

CControlConfig::CControlConfig() = default;

bool CControlConfig::HasBarContent() const {
    return (m_bPresent[kTagButtons] && m_nButtonCount > 0) || m_bPresent[kTagStatusText] ||
           m_bPresent[kTagFeedback] || m_bPresent[kTagSlider] || m_bPresent[kTagRunStateIcon];
}

std::uint32_t CControlConfig::Load(CArchive& archive) {
    m_nResult = kControlConfigOk;
    Serialize(archive);
    return m_nResult;
}

void CControlConfig::Serialize(CArchive& archive) {
    if (!archive.IsLoading())
        return;
    CCrcArchive ar(archive);
    m_nResult = load(ar);
}

std::uint32_t CControlConfig::load(CCrcArchive& ar) {
    if (!ar.ReadByte(m_nVersion))
        return kControlConfigCorrupt;
    if (m_nVersion != 1)
        return kControlConfigVersion;
    for (auto& b : m_HeaderBytes)
        if (!ar.ReadByte(b))
            return kControlConfigCorrupt;
    if (!ar.ReadByte(m_nLanguageFormat))
        return kControlConfigCorrupt;
    const bool languageOk = m_nLanguageFormat == 1;

    for (;;) {
        std::uint8_t tag;
        std::uint32_t length;
        if (!ar.ReadByte(tag))
            return kControlConfigCorrupt;
        if (tag == kTagEnd) {
            const std::uint16_t computed = ar.GetCrc();
            std::uint16_t stored;
            if (!ar.ReadRawWord(stored))
                return kControlConfigCorrupt;
            if (stored != computed)
                return kControlConfigCrc;
            return languageOk ? kControlConfigOk : kControlConfigLanguage;
        }
        if (!ar.ReadDword(length))
            return kControlConfigCorrupt;
        switch (tag) {
            case kTagButtons: {
                m_bPresent[kTagButtons] = 1;
                std::uint8_t count;
                if (!ar.ReadByte(count))
                    return kControlConfigCorrupt;
                if (count > kMaxButtons)
                    return kControlConfigCorrupt;
                m_nButtonCount = count;
                for (std::size_t i = 0; i < count; ++i) {
                    m_Buttons[i] = ControlButton{};
                    if (!readButton(ar, m_Buttons[i]))
                        return kControlConfigCorrupt;
                }
                break;
            }
            case kTagStatusText:
            case kTagFeedback:
            case kTagSlider:
            case kTagRunStateIcon:
                m_bPresent[tag] = 1;
                break;
            case kTagStatusRecords: {
                m_bPresent[kTagStatusRecords] = 1;
                std::uint8_t count;
                if (!ar.ReadByte(count))
                    return kControlConfigCorrupt;
                if (count > kMaxTextRecords)
                    return kControlConfigCorrupt;
                m_nTextRecordCount = count;
                for (std::size_t i = 0; i < count; ++i) {
                    ControlTextRecord& r = m_TextRecords[i];
                    r = ControlTextRecord{};
                    std::size_t texts = 0;
                    if (!ar.ReadWord(r.mask))
                        return kControlConfigCorrupt;
                    if (!textCount(r.mask, texts))
                        return kControlConfigCorrupt;
                    r.texts.resize(texts);
                    for (auto& t : r.texts)
                        if (!readText(ar, t))
                            return kControlConfigCorrupt;
                }
                break;
            }
            case kTagStatusValues:
                m_bPresent[kTagStatusValues] = 1;
                for (std::size_t i = 0; i < m_nTextRecordCount; ++i) {
                    ControlTextRecord& r = m_TextRecords[i];
                    for (std::size_t j = 0; j < r.texts.size(); ++j)
                        if (!ar.ReadDword(r.values[j]))
                            return kControlConfigCorrupt;
                }
                break;
            default:
                // A record of another kind: skipped by its length (bounded by
                // the data: a length past the end fails the read).
                for (std::uint32_t i = 0; i < length; ++i) {
                    std::uint8_t skip;
                    if (!ar.ReadByte(skip))
                        return kControlConfigCorrupt;
                }
                break;
        }
    }
}
