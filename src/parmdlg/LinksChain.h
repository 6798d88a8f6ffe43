// The links of a product: first every parameter's descriptor is made sure of
// (by number), then the link of every sink in the list is read, row by row.
// Afterwards the chain stays open: a link write reads back its own row, and
// clearing all links reads every row again. Source names are kept by
// parameter number, so a row's source is named right whatever the display
// order leaves out. The chain ends when its window closes, or as failed
// (IDABORT) when the product leaves the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chain/RequestChain.h"
#include "model/ItemRef.h"
#include "model/ProductDevice.h"
#include "wire/Record.h"

class CLinksChain : public kt::chain::CRequestChain {
  public:
    using ProductLookup = std::function<CProductDevice*()>;
    // A failed link write over Ethernet: the error block, ready to show.
    using CommErrorHandler =
        std::function<void(const kt::wire::ErrorBlock& block, std::uint32_t messageId)>;

    enum class Phase { kLoading, kReading, kIdle };

    explicit CLinksChain(ProductLookup findProduct);

    Phase GetPhase() const { return m_phase; }
    CProductDevice* GetDevice() const { return static_cast<CProductDevice*>(m_pDevice.Get()); }
    bool IsLocked() const;
    std::string GetTitle() const { return m_strTitle; }

    // The rows: the sink parameters of the list, in display order.
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    std::uint16_t GetRowParm(int row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    std::uint16_t GetRowLink(int row) const;
    int GetCurrentRow() const { return m_nCurrentRow; }
    // "%u  %s" of the sink, and of its source ("No link", "Unknown Link").
    std::string SinkText(int row) const;
    std::string LinkText(int row) const;
    // The name of a source parameter by number; empty when unknown.
    std::string SourceName(std::uint16_t number) const;
    // The highest parameter number that has a name.
    std::uint16_t GetSourceCount() const { return m_nSourceCount; }

    int GetProgressHigh() const { return m_nProgressHigh; }
    int GetProgressPos() const { return m_nProgressPos; }

    // Links row to parameter source (0 clears it); nothing while the product
    // is locked, is gone or the chain is not idle.
    bool WriteLink(int row, std::uint16_t source);
    // Clears every link of the product (the caller has asked the user).
    bool ClearAll();
    // The window closes: pending requests are dropped, the chain ends.
    void Close();

    // Told whenever rows or links change.
    std::function<void()> m_changed;
    CommErrorHandler m_showCommError;

  protected:
    void OnStart() override;

  private:
    bool DeviceStillThere();
    void LoadFrom(std::uint16_t number);
    void BuildRows();
    void ReadNextLink();
    void OnDescriptor(const std::uint8_t* record);
    void OnLink(const std::uint8_t* record);
    void OnWritten(const std::uint8_t* record);
    void OnCleared();
    void OnWriteFailed(const std::uint8_t* record);
    void Changed() {
        if (m_changed)
            m_changed();
    }

    ProductLookup m_findProduct;
    DeviceHandle m_pDevice;
    Phase m_phase = Phase::kLoading;
    std::vector<std::uint16_t> m_rows;
    std::map<std::uint16_t, std::string> m_names;
    std::uint16_t m_nSourceCount = 0;
    int m_nCurrentRow = 0;
    bool m_bReRead = false;
    int m_nProgressHigh = 0;
    int m_nProgressPos = 0;
    std::string m_strTitle;
};
