// What the parts of the exploration chain share: the chain's tags, a copy
// of an answer record that stays readable after the record has been given
// back, and the text helpers of the chain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "discovery/ExploreChain.h"
#include "wire/Record.h"

namespace kt::discovery::tag {
// Identification.
constexpr std::uint16_t kWhoConnect = 50;
constexpr std::uint16_t kIdentify = 51;
constexpr std::uint16_t kFinish = 52;
constexpr std::uint16_t kRemoteConnect = 94;
// Verification.
constexpr std::uint16_t kVerifyPeriphFamily = 80;
constexpr std::uint16_t kVerifyProductFamily = 81;
constexpr std::uint16_t kVerifyWho = 82;
constexpr std::uint16_t kVerifyProductConfig = 83;
constexpr std::uint16_t kVerifyPeriphConfig = 84;
// The product.
constexpr std::uint16_t kVendor = 74;
constexpr std::uint16_t kFamilyText = 4;
constexpr std::uint16_t kFamilyCode = 3;
constexpr std::uint16_t kConfigText = 6;
constexpr std::uint16_t kConfigCode = 5;
constexpr std::uint16_t kLanguage = 120;
constexpr std::uint16_t kSeries = 7;
constexpr std::uint16_t kOptions = 66;
constexpr std::uint16_t kRevision = 65;
constexpr std::uint16_t kMicroFirmware = 43;
constexpr std::uint16_t kLink = 37;
constexpr std::uint16_t kCustomCode = 57;
constexpr std::uint16_t kCustomRev = 58;
constexpr std::uint16_t kParmCount = 8;
constexpr std::uint16_t kWriteProtect = 157;
constexpr std::uint16_t kFileCount = 9;
// Files and groups: product / peripheral.
constexpr std::uint16_t kFileDescriptor = 149;
constexpr std::uint16_t kPeriphFileDescriptor = 151;
constexpr std::uint16_t kFileText = 10;
constexpr std::uint16_t kPeriphFileText = 132;
constexpr std::uint16_t kGroupCount = 11;
constexpr std::uint16_t kPeriphGroupCount = 133;
constexpr std::uint16_t kGroupDescriptor = 150;
constexpr std::uint16_t kPeriphGroupDescriptor = 152;
constexpr std::uint16_t kGroupText = 12;
constexpr std::uint16_t kPeriphGroupText = 134;
constexpr std::uint16_t kElementCount = 13;
constexpr std::uint16_t kPeriphElementCount = 135;
// The adapter stage and the peripherals.
constexpr std::uint16_t kProductFastDownload = 125;
constexpr std::uint16_t kPeers = 46;
constexpr std::uint16_t kPeriphFamilyText = 67;
constexpr std::uint16_t kPeriphFamilyCode = 68;
constexpr std::uint16_t kPeriphConfigText = 85;
constexpr std::uint16_t kPeriphConfigCode = 69;
constexpr std::uint16_t kPeriphVendor = 70;
constexpr std::uint16_t kPeriphOptions = 90;
constexpr std::uint16_t kPeriphNetworkInstances = 100;
constexpr std::uint16_t kPeriphSeries = 71;
constexpr std::uint16_t kPeriphRevision = 72;
constexpr std::uint16_t kPeriphFastDownload = 124;
constexpr std::uint16_t kPeriphParmCount = 73;
constexpr std::uint16_t kPeriphFileCount = 131;
// The Tamlink adapter.
constexpr std::uint16_t kAdapterIdentity = 23;
constexpr std::uint16_t kAdapterFirmware = 45;
constexpr std::uint16_t kAdapterSeries = 63;
constexpr std::uint16_t kAdapterParmCount = 2;
constexpr std::uint16_t kAdapterPort = 21;
}  // namespace kt::discovery::tag

// A copy of an answer record's bytes; reads outside it give 0.
class CExploreChain::Answer {
  public:
    explicit Answer(const std::uint8_t* record) {
        if (record && kt::wire::IsLiveRecord(record))
            m_bytes.assign(record, record + kt::wire::RecordSize(record));
    }
    std::uint8_t U8(std::size_t off) const { return off < m_bytes.size() ? m_bytes[off] : 0; }
    std::uint16_t U16(std::size_t off) const {
        return static_cast<std::uint16_t>(U8(off) | (U8(off + 1) << 8));
    }
    std::uint32_t U32(std::size_t off) const {
        return static_cast<std::uint32_t>(U16(off)) |
               (static_cast<std::uint32_t>(U16(off + 2)) << 16);
    }
    // The text at off up to its terminator, at most maxLen characters.
    std::string Text(std::size_t off, std::size_t maxLen) const {
        std::string out;
        for (std::size_t i = off; i < m_bytes.size() && out.size() < maxLen && m_bytes[i] != 0; ++i)
            out.push_back(static_cast<char>(m_bytes[i]));
        return out;
    }

  private:
    std::vector<std::uint8_t> m_bytes;
};

namespace kt::discovery {

// Texts of the devices are 16 characters at most.
constexpr std::size_t kDeviceTextLength = 16;

inline std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

inline std::string TrimBoth(const std::string& s) {
    std::size_t first = 0;
    while (first < s.size() && s[first] == ' ')
        ++first;
    return TrimRight(s.substr(first));
}

}  // namespace kt::discovery
