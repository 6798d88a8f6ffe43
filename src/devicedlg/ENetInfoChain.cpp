/*
 * Reads and writes an adapter's network settings as separate requests, whose answers come back by
 * tag to the handlers set up in the constructor. A read answer stores its setting and raises
 * m_nAnswers, a write answer raises m_nWrites alone, and both end in Changed(), so a listener
 * tells them apart by the counts. The result of Read and Apply stands for the first request sent,
 * not for the answers.
 */
#include "devicedlg/ENetInfoChain.h"

#include "comm/CommDispatcher.h"

namespace kt::devicedlg {

std::uint32_t AddressOfAnswer(const std::uint8_t* record) {
    return kt::wire::AnswerView(record).U32(4);
}

CENetInfoChain::CENetInfoChain(CDevice* device) : CDevicePageChain(device) {
    On({kTagIPAddress, kTagSubnetMask, kTagGateway},
       [this](std::uint16_t tag, const std::uint8_t* r) {
           const std::uint32_t address = AddressOfAnswer(r);
           (tag == kTagIPAddress ? m_nIP : tag == kTagSubnetMask ? m_nMask : m_nGateway) = address;
           ++m_nAnswers;
           Changed();
       });
    On(kTagBootP, [this](std::uint16_t, const std::uint8_t* r) {
        m_bBootP = kt::wire::AnswerView(r).U8(4) != 0;
        ++m_nAnswers;
        Changed();
    });
    On({kTagWriteAddress, kTagWriteBootP}, [this](std::uint16_t, const std::uint8_t*) {
        ++m_nWrites;
        Changed();
    });
    OnFailure(
        {kTagIPAddress, kTagSubnetMask, kTagGateway, kTagBootP, kTagWriteAddress, kTagWriteBootP},
        [this](std::uint16_t, const std::uint8_t* r) { CommError(kIdsReadError, r); });
}

bool CENetInfoChain::Read() {
    m_nAnswers = 0;
    // The first send decides for the batch: when it fails, the other three are not tried.
    if (!SendDevice(&CCommDispatcher::ReadNetworkNodeAddress, 0, kTagIPAddress))
        return false;
    SendDevice(&CCommDispatcher::ReadNetworkMaskAddress, 0, kTagSubnetMask);
    SendDevice(&CCommDispatcher::ReadNetworkGatewayAddress, 0, kTagGateway);
    SendDevice(&CCommDispatcher::ReadBootP, 0, kTagBootP);
    return true;
}

bool CENetInfoChain::Apply(std::uint32_t ip, std::uint32_t mask, std::uint32_t gateway,
                           bool bootp) {
    m_nWrites = 0;
    if (!SendDevice(&CCommDispatcher::WriteBootP, 0, kTagWriteBootP,
                    static_cast<std::uint8_t>(bootp ? 1 : 0)))
        return false;
    // With BOOTP on, one write goes out and m_nWrites can reach 1; with it off there are four.
    if (bootp)
        return true;
    const std::uint32_t values[3] = {ip, mask, gateway};
    for (std::size_t i = 0; i < 3; ++i)
        kt::wire::PutU32(m_out[i].data(), values[i]);
    // The three writes share one tag, so their answers are counted but not told apart.
    SendDevice(&CCommDispatcher::WriteNetworkNodeAddress, 0, kTagWriteAddress, m_out[0].data());
    SendDevice(&CCommDispatcher::WriteNetworkMaskAddress, 0, kTagWriteAddress, m_out[1].data());
    SendDevice(&CCommDispatcher::WriteNetworkGatewayAddress, 0, kTagWriteAddress, m_out[2].data());
    return true;
}

}  // namespace kt::devicedlg
