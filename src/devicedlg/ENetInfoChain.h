// The requests of the Ethernet settings page: an adapter's IP address,
// subnet mask, gateway and BOOTP setting read on every activation, and
// written with Apply: BOOTP first, then (BOOTP off) the three addresses.
// Addresses travel as four bytes, last octet first.
#pragma once

#include <array>
#include <cstdint>

#include "devicedlg/DevicePageChain.h"

namespace kt::devicedlg {

enum ENetTag : std::uint16_t {
    kTagIPAddress = 97,
    kTagSubnetMask = 142,
    kTagGateway = 143,
    kTagBootP = 144,
    kTagWriteAddress = 145,
    kTagWriteBootP = 148,
};

// The address of an answer: the four bytes at 4, last octet first.
std::uint32_t AddressOfAnswer(const std::uint8_t* record);

class CENetInfoChain : public CDevicePageChain {
  public:
    explicit CENetInfoChain(CDevice* device);

    // Reads the four settings; false without a node.
    bool Read();
    // Writes the settings; false without a node.
    bool Apply(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway, bool bootp);

    std::uint32_t IP() const { return m_nIP; }
    std::uint32_t Mask() const { return m_nMask; }
    std::uint32_t Gateway() const { return m_nGateway; }
    bool BootP() const { return m_bBootP; }
    // Settings answered since the last Read.
    int Answers() const { return m_nAnswers; }
    int Writes() const { return m_nWrites; }

  private:
    std::uint32_t m_nIP = 0, m_nMask = 0, m_nGateway = 0;
    bool m_bBootP = false;
    int m_nAnswers = 0;
    int m_nWrites = 0;
    // The bytes of the address writes live until they are sent.
    std::array<std::array<std::uint8_t, 4>, 3> m_out{};
};

}  // namespace kt::devicedlg
