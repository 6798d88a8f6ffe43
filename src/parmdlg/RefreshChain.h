// The chain of "Updating Values Before Print": reads every parameter of one
// device in number order, with the text of an enumerated value not known
// yet. In the hidden-parameter mode it also builds the device's display
// order from the parameters that are not hidden (the exploration uses that
// mode).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/ItemRef.h"

class CDevice;

class CParmRefreshChain : public kt::chain::CRequestChain {
  public:
    // Finds the device when the chain starts (null: nothing to read).
    using DeviceLookup = std::function<CDevice*()>;

    // kind: 2 peripheral, 3 product.
    CParmRefreshChain(DeviceLookup findDevice, std::uint8_t kind, int hiddenMode);

    const std::string& GetTitle() const { return m_strTitle; }
    int GetLow() const { return 0; }
    int GetHigh() const { return m_nHigh; }
    int GetPosition() const { return m_nPosition; }
    CDevice* GetDevice() const { return m_pDevice; }

  protected:
    void OnStart() override;
    // An answer of any other tag: a message, and the chain ends with IDCANCEL.
    void OnOtherAnswer(std::uint16_t tag, const std::uint8_t* record) override;
    // A failed read stops the chain; the user ends the dialog with Cancel.

  private:
    void OnDescriptor(const std::uint8_t* record);
    void OnValueText(const std::uint8_t* record);
    // Reads the parameter at this array index, or ends when there is none.
    void ReadFrom(int index);
    void Finish();
    // False (and the chain ended) when the device has gone meanwhile.
    bool DeviceStillThere();

    DeviceLookup m_findDevice;
    // Null once the device has left the tree: the chain then ends.
    DeviceHandle m_pDevice;
    std::uint8_t m_nKind;
    int m_bHiddenMode;
    std::uint16_t m_nDescriptorTag;
    std::uint16_t m_nTextTag;
    bool m_bTextPending = false;
    bool m_bFinishPending = false;
    int m_nHigh = 0;
    int m_nPosition = 0;
    std::string m_strTitle;
};
