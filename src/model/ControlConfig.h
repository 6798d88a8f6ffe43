// A drive's control configuration file: the buttons of its control bar, the
// further elements the bar shows, and the product-specific status texts.
//
// The file is a header, tagged records and an end tag followed by a CRC-16 of
// every byte before it. Loading never throws: the result code says how it
// went.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/File.h"
#include "wire/Crc16.h"

// The file's check is the program's one CRC-16.
using kt::wire::Crc16;
using kt::wire::Crc16Update;

// Reads or writes an archive's bytes little-endian while it keeps the CRC of
// every byte that passes. The reads return false at the end of the data.
class CCrcArchive {
  public:
    explicit CCrcArchive(CArchive& archive) : m_ar(archive) {}

    bool ReadByte(std::uint8_t& out);
    bool ReadWord(std::uint16_t& out);
    bool ReadDword(std::uint32_t& out);
    // A read that does not pass through the CRC (the stored CRC itself).
    bool ReadRawWord(std::uint16_t& out);
    bool WriteByte(std::uint8_t value);
    bool WriteWord(std::uint16_t value);
    bool WriteDword(std::uint32_t value);
    void UpdateCrc(std::uint8_t byte) { m_crc = Crc16Update(m_crc, byte); }

    std::uint16_t GetCrc() const { return m_crc; }
    CArchive& GetArchive() { return m_ar; }

  private:
    CArchive& m_ar;
    std::uint16_t m_crc = 0;
};

// Load results.
enum ControlConfigResult : std::uint32_t {
    kControlConfigOk = 0,
    kControlConfigLanguage = 1,  // language format not 1 (message 104)
    kControlConfigCrc = 2,       // stored CRC differs (message 102)
    kControlConfigVersion = 3,   // format version not 1 (message 103)
    kControlConfigCorrupt = 4,   // truncated, or counts beyond what the file may hold (339)
};

// The message id the callers show for a load result.
std::uint32_t ControlConfigMessageId(std::uint32_t result);

// Record tags of the file.
enum ControlConfigTag : std::uint8_t {
    kTagButtons = 0,
    kTagStatusText = 1,
    kTagFeedback = 2,
    kTagSlider = 3,
    kTagStatusRecords = 4,
    kTagStatusValues = 5,
    kTagRunStateIcon = 6,
    kTagEnd = 255,
};

struct ControlButton {
    std::uint8_t style = 0;  // 0 push button with text, 1 separator, 2 check button
    std::string icon;        // icon file, relative to the control folder
    std::uint16_t stateMask = 0;
    std::uint16_t commandMask = 0;
    std::uint16_t setBits = 0;
    std::uint16_t altSetBits = 0;
    std::uint16_t releaseBits = 0;
    std::string text;
    std::string tip;
};

// One product-specific status record: a mask of status word bits and a text
// (and a value) for each value of those bits.
struct ControlTextRecord {
    static constexpr std::size_t kMaxTexts = 16;
    std::uint16_t mask = 0;
    std::vector<std::string> texts;
    std::array<std::uint32_t, kMaxTexts> values{};
};

class CControlConfig {
  public:
    static constexpr std::size_t kMaxButtons = 10;
    static constexpr std::size_t kMaxTextRecords = 16;
    static constexpr std::size_t kPresenceCount = 7;

    CControlConfig();

    // Loads a file's contents; returns the result code (ControlConfigResult).
    std::uint32_t Load(CArchive& archive);
    // The serialization entry: only loading is used.
    void Serialize(CArchive& archive);

    bool HasRecord(std::uint8_t tag) const { return tag < kPresenceCount && m_bPresent[tag]; }
    // True when the bar has something to show: buttons or a feature record.
    bool HasBarContent() const;
    // The status-records flag (tag 4 present).
    bool HasStatusRecords() const { return HasRecord(kTagStatusRecords); }

    std::uint8_t m_nVersion = 1;
    std::array<std::uint8_t, 5> m_HeaderBytes{1, 1, 1, 1, 0};
    std::uint8_t m_nLanguageFormat = 1;
    std::array<std::uint32_t, kPresenceCount> m_bPresent{};
    std::uint8_t m_nButtonCount = 0;
    std::array<ControlButton, kMaxButtons> m_Buttons;
    std::uint8_t m_nTextRecordCount = 0;
    std::array<ControlTextRecord, kMaxTextRecords> m_TextRecords;
    std::uint32_t m_nResult = kControlConfigOk;

  private:
    std::uint32_t load(CCrcArchive& ar);
};
