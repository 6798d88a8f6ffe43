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
// The exploration's tags, with the dialog's own window.
enum ExploreTag : std::uint16_t {
    // Identification.
    kWhoConnect = 50,
    kIdentify = 51,
    kFinish = 52,
    kRemoteConnect = 94,
    // Verification.
    kVerifyPeriphFamily = 80,
    kVerifyProductFamily = 81,
    kVerifyWho = 82,
    kVerifyProductConfig = 83,
    kVerifyPeriphConfig = 84,
    // The product.
    kVendor = 74,
    kFamilyText = 4,
    kFamilyCode = 3,
    kConfigText = 6,
    kConfigCode = 5,
    kLanguage = 120,
    kSeries = 7,
    kOptions = 66,
    kRevision = 65,
    kMicroFirmware = 43,
    kLink = 37,
    kCustomCode = 57,
    kCustomRev = 58,
    kParmCount = 8,
    kWriteProtect = 157,
    kFileCount = 9,
    // Files and groups: product / peripheral.
    kFileDescriptor = 149,
    kPeriphFileDescriptor = 151,
    kFileText = 10,
    kPeriphFileText = 132,
    kGroupCount = 11,
    kPeriphGroupCount = 133,
    kGroupDescriptor = 150,
    kPeriphGroupDescriptor = 152,
    kGroupText = 12,
    kPeriphGroupText = 134,
    kElementCount = 13,
    kPeriphElementCount = 135,
    // The adapter stage and the peripherals.
    kProductFastDownload = 125,
    kPeers = 46,
    kPeriphFamilyText = 67,
    kPeriphFamilyCode = 68,
    kPeriphConfigText = 85,
    kPeriphConfigCode = 69,
    kPeriphVendor = 70,
    kPeriphOptions = 90,
    kPeriphNetworkInstances = 100,
    kPeriphSeries = 71,
    kPeriphRevision = 72,
    kPeriphFastDownload = 124,
    kPeriphParmCount = 73,
    kPeriphFileCount = 131,
    // The Tamlink adapter.
    kAdapterIdentity = 23,
    kAdapterFirmware = 45,
    kAdapterSeries = 63,
    kAdapterParmCount = 2,
    kAdapterPort = 21,
};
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
