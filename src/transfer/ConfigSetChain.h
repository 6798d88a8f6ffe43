// Reads the configuration sets of a device: their count, then the descriptor
// and name of each, then (when asked) the block count of the chosen set.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "transfer/ConfigSetList.h"

class CConfigSetChain : public kt::chain::CRequestChain {
  public:
    // Picks the set to upload: an index into the list, -1 to stop.
    using SetChooser = std::function<int(CConfigSetList&)>;

    // Without a chooser the chain ends once the sets are known.
    CConfigSetChain(CDevice* device, SetChooser choose);
    ~CConfigSetChain() override;

    CConfigSetList& Sets() { return *m_pSets; }
    int GetChosen() const { return m_nChosen; }
    std::uint16_t GetBlockCount() const { return m_nBlockCount; }
    CDevice* GetDevice() const { return m_pDevice.Get(); }
    // A request failed (the chain ended with IDABORT).
    bool HasFailed() const { return m_bFailed; }

  protected:
    void OnStart() override;

  private:
    void RequestDescriptor(std::uint16_t instance);
    void ChooseSet();

    ItemRef<CDevice> m_pDevice;
    SetChooser m_choose;
    std::unique_ptr<CConfigSetList> m_pSets;
    std::uint16_t m_nCount = 0;
    std::uint32_t m_nDescriptor = 0;
    int m_nChosen = -1;
    std::uint16_t m_nBlockCount = 0;
    bool m_bFailed = false;
    CDeviceTree::Watch m_deviceGone;
};
