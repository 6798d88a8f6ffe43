// The Input and Output Monitor pages' requests: the ten words an adapter
// exchanges with its drive, read one after the other in a cycle until a
// read fails or the page closes. The words are read with a serial-only
// service: on Ethernet nothing comes back and the rows keep their texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devicedlg/DevicePageChain.h"
#include "res/StringIds.h"

namespace kt::devicedlg {

constexpr std::uint32_t kIdsInputLabel0 = IDS_COMMAND_IN;  // ten labels of the input page
constexpr std::uint32_t kIdsNotSupportedLabel = IDS_NOT_SUPPORTED_LABEL;
constexpr std::uint32_t kIdsNotSupportedValue = IDS_NOT_SUPPORTED_VALUE;
constexpr std::uint16_t kTagIOWord = 55;
constexpr int kIOWords = 10;

// "0001 0010 0011 0100\t0x1234\t4660".
std::string FormatIOWord(std::uint16_t value);

class CIOStatusChain : public CDevicePageChain {
  public:
    CIOStatusChain(CDevice* device, bool input);

    // Sets the labels and reads the first word; false without a device.
    bool Begin();

    bool Input() const { return m_bInput; }
    const std::array<std::string, kIOWords>& Labels() const { return m_labels; }
    const std::array<std::string, kIOWords>& Values() const { return m_values; }
    // Answers read so far (for a look at the cycle).
    int Reads() const { return m_nReads; }

  private:
    void Read(int word);

    bool m_bInput;
    int m_nReads = 0;
    std::array<std::string, kIOWords> m_labels;
    std::array<std::string, kIOWords> m_values;
};

}  // namespace kt::devicedlg
