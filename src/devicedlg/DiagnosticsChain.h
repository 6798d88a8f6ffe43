// The requests of the Diagnostics page: the number of diagnostic items and
// the offset of their enumeration texts once, then the items of the rows in
// view read one after the other, each followed by the text of its value when
// that is not known yet. One item read is outstanding at a time; the reads
// stop while the page is hidden or after a failed read, and go on at the
// next row in view when the page is shown again. A device with no items is
// asked for nothing more.
#pragma once

#include <cstdint>
#include <functional>

#include "devicedlg/DevicePageChain.h"
#include "model/ParmRecord.h"

namespace kt::devicedlg {

enum DiagnosticsTag : std::uint16_t {
    kTagDiagCount = 8,
    kTagDiagItem = 30,
    kTagDiagText = 32,
    kTagDiagEditItem = 56,
    kTagDiagEnumOffset = 91,
};

// The row after `row` in the chain's cycle over the rows in view: the next
// row while it is in view and in the list, else the top row in view.
int NextVisibleRow(int row, int top, int perPage, int count);

class CDiagnosticsChain : public CDevicePageChain {
  public:
    explicit CDiagnosticsChain(CDevice* device);

    // Reads the number of items; false without a device.
    bool Begin();
    // The rows in view (0-based top row and rows per page).
    void SetVisibleRows(int top, int perPage);
    // The page is hidden: no further item is asked for.
    void Pause() { m_bActive = false; }
    // The page is shown again: the reads go on at the next row in view.
    void Resume();
    // Reads the item of a row for the editor (answered to onEditLoaded).
    bool ReadForEditor(int row);

    bool Counted() const { return m_bCounted; }
    bool Started() const { return m_bStarted; }
    bool Busy() const { return m_bInFlight; }
    bool Stopped() const { return m_bFailed; }
    int ItemCount() const { return m_items.GetCount(); }
    int CurrentRow() const { return m_nRow; }
    std::uint16_t EnumOffset() const { return m_nEnumOffset; }
    CParmArray& Items() { return m_items; }
    CParmRecord* Item(int row) const { return m_items.GetAt(row); }
    int ItemReads() const { return m_nReads; }

    // A row's record changed (-1: the whole list).
    std::function<void(int row)> onRowChanged;
    // The item of this row was read for the editor.
    std::function<void(int row)> onEditLoaded;

  private:
    void ReadRow(int row);
    void ReadNext();
    void Failed(const std::uint8_t* record);

    CParmArray m_items;
    std::uint16_t m_nEnumOffset = 0;
    int m_nRow = 0;
    int m_nTop = 0;
    int m_nPerPage = 1;
    int m_nReads = 0;
    bool m_bCounted = false;
    bool m_bStarted = false;
    bool m_bActive = true;
    bool m_bInFlight = false;
    bool m_bFailed = false;
};

}  // namespace kt::devicedlg
