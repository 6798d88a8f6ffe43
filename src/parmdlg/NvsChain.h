// The non-volatile memory commands of one device: save its values, recall
// the saved ones, or load the factory defaults. The chain reads the family
// and configuration texts for the title first, then waits for the window's
// buttons; every command is asked for (the caller runs the caution dialog)
// before it is sent. It ends when the window closes, or as failed (IDABORT)
// when the device leaves the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/ItemRef.h"

class CNvsChain : public kt::chain::CRequestChain {
  public:
    enum Command : std::uint16_t { kSave = 1, kRecall = 2, kDefaults = 3 };

    using DeviceLookup = std::function<CDevice*()>;
    // Asked before each command with its caution text id; true sends it.
    using Confirm = std::function<bool(std::uint32_t cautionId, const std::string& title)>;

    CNvsChain(DeviceLookup findDevice, Confirm confirm);

    // Which buttons the device allows (link kinds 0 and 1 by the option
    // bits, every one otherwise).
    bool CanSave() const;
    bool CanRecall() const;
    bool CanDefaults() const { return static_cast<bool>(m_pDevice); }
    // The title: "Non-Volatile Memory - " with the family and configuration
    // texts once both are read.
    const std::string& GetTitle() const { return m_strTitle; }
    bool IsBusy() const { return m_nPending != 0; }
    CDevice* GetDevice() const { return m_pDevice.Get(); }

    // A button: asks, then sends. False when nothing was sent.
    bool Run(Command command);
    void Close();

    // Told when the title or the buttons change.
    std::function<void()> m_changed;

    // The caution text id, the tag and the success text id of each command.
    static std::uint32_t CautionOf(Command command);
    static std::uint16_t TagOf(Command command);
    static std::uint32_t SuccessOf(Command command);

  protected:
    void OnStart() override;
    // Every failure, the text reads included: message 177.
    void OnOtherFailure(std::uint16_t tag, const std::uint8_t* record) override;

  private:
    kt::chain::DeviceAddress Address() const;
    bool DeviceStillThere();
    void Changed() {
        if (m_changed)
            m_changed();
    }

    DeviceLookup m_findDevice;
    Confirm m_confirm;
    DeviceHandle m_pDevice;
    std::string m_strTitle;
    std::string m_strPendingTitle;
    int m_nPending = 0;
};
