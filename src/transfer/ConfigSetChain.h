// Reads the configuration sets of a device: their count, then the descriptor
// and name of each, then (when asked) the block count of the chosen set.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "transfer/ConfigSetList.h"
#include "wire/Record.h"

// What the set reads share: the device they read, watched while they run, and
// the failure of a read, which ends the chain IDABORT.
class CSetReadChain : public kt::chain::CRequestChain {
  public:
    CDevice* GetDevice() const { return m_pDevice.Get(); }
    // A request failed (the chain ended with IDABORT).
    bool HasFailed() const { return m_bFailed; }
    const kt::wire::ErrorBlock& GetFailure() const { return m_failure; }

  protected:
    explicit CSetReadChain(CDevice* device);

    // Keeps the error block of the failure record and ends IDABORT.
    void Failed(const std::uint8_t* record);
    // The device to start on, watched from now on: gone runs once it has left
    // the tree. Null (the chain ended IDCANCEL) when it has gone already.
    CDevice* WatchDevice(std::function<void()> gone);

    ItemRef<CDevice> m_pDevice;

  private:
    bool m_bFailed = false;
    kt::wire::ErrorBlock m_failure{};
    CDeviceTree::Watch m_deviceGone;
};

class CConfigSetChain : public CSetReadChain {
  public:
    // Picks the set to upload: an index into the list, -1 to stop.
    using SetChooser = std::function<int(CConfigSetList&)>;

    // Without a chooser the chain ends once the sets are known.
    CConfigSetChain(CDevice* device, SetChooser choose);
    ~CConfigSetChain() override;

    CConfigSetList& Sets() { return *m_pSets; }
    int GetChosen() const { return m_nChosen; }
    std::uint16_t GetBlockCount() const { return m_nBlockCount; }

  protected:
    void OnStart() override;

  private:
    void RequestDescriptor(std::uint16_t instance);
    void ChooseSet();

    SetChooser m_choose;
    std::unique_ptr<CConfigSetList> m_pSets;
    std::uint16_t m_nCount = 0;
    std::uint32_t m_nDescriptor = 0;
    int m_nChosen = -1;
    std::uint16_t m_nBlockCount = 0;
};

// One read a set download needs besides the sets: whether the drive runs
// (the logic status word), or the family codes the device also accepts.
// Ends IDOK with the answer, IDABORT when the read failed, IDCANCEL when the
// device went away.
class CSetStepChain : public CSetReadChain {
  public:
    enum class Step { kRunState, kFamilyCodes };

    CSetStepChain(CDevice* device, Step step);
    ~CSetStepChain() override;

    // Bit 1 of the logic status word.
    bool IsRunning() const { return (m_nStatus & 0x0002) != 0; }
    std::uint16_t GetStatus() const { return m_nStatus; }
    const std::vector<std::uint8_t>& GetFamilyCodes() const { return m_familyCodes; }

  protected:
    void OnStart() override;

  private:
    Step m_step;
    std::uint16_t m_nStatus = 0;
    std::vector<std::uint8_t> m_familyCodes;
};

// The renames of dialog 397, sent with a window of their own. Every request
// keeps the name it asked for, so that each answer labels the set it was
// sent for, however many are in flight. It never ends by itself; going away
// drops what is still pending.
class CSetRenameChain : public kt::chain::CRequestChain {
  public:
    static constexpr std::uint16_t kTagRename = 140;

    // instance, the name asked for (16 characters), whether the device took it.
    using Done = std::function<void(std::uint32_t instance, const std::string& name, bool ok)>;

    CSetRenameChain(CDevice* device, Done done);
    ~CSetRenameChain() override;

    // Writes the padded name of the set with this instance number; false
    // when there is no device to write to.
    bool Rename(std::uint32_t instance, const std::string& padded);
    // Renames of this set still waiting for their answer.
    int Pending(std::uint32_t instance) const;
    int Pending() const;

  protected:
    void OnStart() override {}

  private:
    void Finish(const std::uint8_t* record, bool ok);

    ItemRef<CDevice> m_pDevice;
    Done m_done;
    // Per instance, the names asked for in the order they were sent.
    std::map<std::uint32_t, std::deque<std::string>> m_pending;
};
