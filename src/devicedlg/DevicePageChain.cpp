/*
 * Ties a request chain to one device of the tree. When the device leaves, the watch stops the
 * chain first and then tells the page through onGone. Failure records are turned into error blocks
 * that name the device before onCommError gets them.
 */
#include "devicedlg/DevicePageChain.h"

#include "model/TreeItem.h"

namespace kt::devicedlg {

std::string TrimRight(const std::string& text) {
    const std::size_t end = text.find_last_not_of(" \t");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

CDevicePageChain::CDevicePageChain(CDevice* device) : CRequestChain(0), m_device(device) {
    m_gone = CDeviceTree::WhenGone(device, [this] {
        Stop();
        if (onGone)
            onGone();
    });
}

CDevicePageChain::~CDevicePageChain() = default;

std::uint8_t CDevicePageChain::NodeNumber() const {
    CDevice* device = GetDevice();
    return device && device->m_pNode ? device->m_pNode->m_nNodeNumber : 0;
}

void CDevicePageChain::Stop() {
    // A chain that has sent nothing yet is started first, so Cancel acts on a started chain.
    if (!HasStarted())
        Start();
    Cancel();
}

kt::chain::DeviceAddress CDevicePageChain::Address() const {
    return GetDevice()->Address();
}

void CDevicePageChain::Changed() {
    if (onChanged)
        onChanged();
}

void CDevicePageChain::CommError(std::uint32_t messageId, const std::uint8_t* record,
                                 bool onlyEthernet) {
    kt::wire::ErrorBlock block = kt::wire::FailureView(record).Block();
    CDevice* device = GetDevice();
    // With onlyEthernet set, a block whose address kind is below 2 is passed on unchanged.
    if (device && (!onlyEthernet || block.AddressKind() >= 2)) {
        block.SetNode(NodeNumber());
        if (!onlyEthernet)
            block.SetPort(device->GetPort());
    }
    if (onCommError)
        onCommError(messageId, block);
}

}  // namespace kt::devicedlg
