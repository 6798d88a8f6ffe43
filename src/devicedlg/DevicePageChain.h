// The base of the device property pages' request chains. A page's chain
// holds its device by handle and stops (drops its pending requests and
// reads nothing more) when the device leaves the tree or the page closes.
// Requests go to the device with its own addressing; failures that the page
// shows are handed to onCommError with the error block made to name the
// device, so the chain itself needs no window on screen.
//
// A new page: derive from CDevicePageChain, register the page's tags in the
// constructor with On/OnFailure, send with SendDevice(&CCommDispatcher::Op,
// user, tag, extras...), keep what the page shows in plain fields and call
// Changed() after each change; the page widget reads the fields in its
// onChanged handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "wire/Record.h"

namespace kt::devicedlg {

// The message of the pages' read failures.
constexpr std::uint32_t kIdsReadError = 208;

// Removes trailing blanks (and tabs).
std::string TrimRight(const std::string& text);

class CDevicePageChain : public kt::chain::CRequestChain {
  public:
    explicit CDevicePageChain(CDevice* device);
    ~CDevicePageChain() override;

    // Null once the device has left the tree.
    CDevice* GetDevice() const { return m_device.Get(); }
    // The number of the device's node (0 without one).
    std::uint8_t NodeNumber() const;
    // The page has closed or the device has gone: nothing is sent or read
    // any more.
    void Stop();
    bool IsStopped() const { return HasEnded(); }

    // Something the page shows changed.
    std::function<void()> onChanged;
    // The device left the tree (after the chain stopped).
    std::function<void()> onGone;
    // A failure to show: the message id and the error block.
    std::function<void(std::uint32_t messageId, const kt::wire::ErrorBlock& block)> onCommError;

  protected:
    void OnStart() override {}

    // The device's addressing (the device must be there).
    kt::chain::DeviceAddress Address() const;

    // Sends an operation to the device; false (nothing sent) when the chain
    // has stopped or the device has gone.
    template <class... Extra, class... Args>
    bool SendDevice(void (CCommDispatcher::*op)(HWND, kt::wire::UserValue,
                                                const kt::chain::DeviceAddress&, std::uint16_t,
                                                Extra...),
                    kt::wire::UserValue user, std::uint16_t tag, Args&&... args) {
        CDevice* device = GetDevice();
        if (IsStopped() || !device || !device->m_pNode)
            return false;
        Start();
        Send(op, Address(), user, tag, std::forward<Args>(args)...);
        return true;
    }

    void Changed();
    // Hands a failure record to onCommError. replaceNode: the block names the
    // device's node and port; always when the block's address kind is 2 or
    // more (a failure over Ethernet) and onlyEthernet is set.
    void CommError(std::uint32_t messageId, const std::uint8_t* record, bool onlyEthernet = false);

  private:
    DeviceHandle m_device;
    CDeviceTree::Watch m_gone;
};

}  // namespace kt::devicedlg
