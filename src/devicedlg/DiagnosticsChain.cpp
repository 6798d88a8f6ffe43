/*
 * Polls the diagnostic items as a loop of requests and answers. Begin asks for the count, that
 * answer asks for the enumeration offset, and the offset answer reads row 0; from then on an item
 * or text answer picks the next row. The handlers share m_nRow, m_bInFlight and m_bFailed, which
 * decide where the loop goes on and whether it does. Reads for the editor run beside the loop
 * under their own tag.
 */
#include "devicedlg/DiagnosticsChain.h"

#include "comm/CommDispatcher.h"

namespace kt::devicedlg {

// The upper bound takes in top + perPage itself, so a row partly showing below the last whole one
// is read too. With top 5, perPage 10 and count 40 the cycle is rows 5 to 15, then 5 again; after
// scrolling away from row 30 it also restarts at 5.
int NextVisibleRow(int row, int top, int perPage, int count) {
    const int next = row + 1;
    if (next >= top && next <= top + perPage && next < count)
        return next;
    return top;
}

CDiagnosticsChain::CDiagnosticsChain(CDevice* device) : CDevicePageChain(device) {
    On(kTagDiagCount, [this](std::uint16_t, const std::uint8_t* r) {
        const int count = kt::wire::AnswerView(r).U16(4);
        m_items.CreateRecords(count, kRecordProduct);
        m_nRow = 0;
        m_bCounted = true;
        if (onRowChanged)
            onRowChanged(-1);
        Changed();
        m_bInFlight = SendDevice(&CCommDispatcher::ReadDiagnosticEnumOffset, 0, kTagDiagEnumOffset);
    });
    On(kTagDiagEnumOffset, [this](std::uint16_t, const std::uint8_t* r) {
        m_nEnumOffset = kt::wire::AnswerView(r).U16(4);
        m_bInFlight = false;
        m_bStarted = true;
        // No items: nothing to ask for.
        if (m_items.GetCount() > 0 && m_bActive)
            ReadRow(0);
        Changed();
    });
    On(kTagDiagItem, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        CParmRecord* item = m_items.GetAt(m_nRow);
        if (!item)
            return;
        item->ReloadDescriptor32(r);
        ++m_nReads;
        if (onRowChanged)
            onRowChanged(m_nRow);
        // A value whose text is not known costs one more request before the loop moves on. With an
        // offset of 100, row 2 asks for the text of parameter 103.
        if (item->IsEnum() && !item->HasEnumText(static_cast<std::uint16_t>(item->m_nValue))) {
            m_bInFlight = SendDevice(&CCommDispatcher::ReadParmEnum, 0, kTagDiagText,
                                     static_cast<std::uint16_t>(m_nEnumOffset + m_nRow + 1),
                                     static_cast<std::uint16_t>(item->m_nValue));
            return;
        }
        ReadNext();
    });
    On(kTagDiagText, [this](std::uint16_t, const std::uint8_t* r) {
        m_bInFlight = false;
        if (CParmRecord* item = m_items.GetAt(m_nRow)) {
            item->SetEnumText(static_cast<std::uint16_t>(item->m_nValue),
                              kt::wire::AnswerView(r).Text(4));
            if (onRowChanged)
                onRowChanged(m_nRow);
        }
        ReadNext();
    });
    On(kTagDiagEditItem, [this](std::uint16_t, const std::uint8_t* r) {
        // The row travels in the request's user value, because the loop may have moved m_nRow
        // before this answer comes. m_bInFlight stays untouched, as it belongs to the loop's own
        // request.
        const auto row = static_cast<int>(kt::wire::RecordUserValue(r));
        CParmRecord* item = m_items.GetAt(row);
        if (!item)
            return;
        item->ReloadDescriptor32(r);
        if (onRowChanged)
            onRowChanged(row);
        if (onEditLoaded)
            onEditLoaded(row);
    });
    OnFailure({kTagDiagCount, kTagDiagEnumOffset, kTagDiagItem, kTagDiagText},
              [this](std::uint16_t, const std::uint8_t* r) {
                  m_bInFlight = false;
                  Failed(r);
              });
    OnFailure(kTagDiagEditItem, [this](std::uint16_t, const std::uint8_t* r) { Failed(r); });
}

bool CDiagnosticsChain::Begin() {
    m_bFailed = false;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadNumDiagnosticParms, 0, kTagDiagCount);
    return m_bInFlight;
}

void CDiagnosticsChain::SetVisibleRows(int top, int perPage) {
    m_nTop = top < 0 ? 0 : top;
    m_nPerPage = perPage < 1 ? 1 : perPage;
}

void CDiagnosticsChain::Resume() {
    m_bActive = true;
    m_bFailed = false;
    // Before the offset answer there is no loop to resume, since that answer starts it. With a
    // request still out, its answer carries on; another read here would set two loops going.
    if (!m_bStarted || m_bInFlight || m_items.GetCount() == 0)
        return;
    ReadNext();
}

bool CDiagnosticsChain::ReadForEditor(int row) {
    CParmRecord* item = m_items.GetAt(row);
    if (!item)
        return false;
    return SendDevice(&CCommDispatcher::ReadDiagnosticItem, static_cast<kt::wire::UserValue>(row),
                      kTagDiagEditItem, static_cast<std::uint16_t>(row + 1));
}

void CDiagnosticsChain::ReadRow(int row) {
    if (!m_items.GetAt(row))
        return;
    // The item answer carries no row, so its handler finds the record through m_nRow. Items are
    // numbered from 1 in the request: row 0 asks for item 1.
    m_nRow = row;
    m_bInFlight = SendDevice(&CCommDispatcher::ReadDiagnosticItem, 0, kTagDiagItem,
                             static_cast<std::uint16_t>(row + 1));
}

void CDiagnosticsChain::ReadNext() {
    if (!m_bActive || m_bFailed || m_items.GetCount() == 0)
        return;
    ReadRow(NextVisibleRow(m_nRow, m_nTop, m_nPerPage, m_items.GetCount()));
}

void CDiagnosticsChain::Failed(const std::uint8_t* record) {
    // One message; the reads stop until the page is shown again.
    const bool first = !m_bFailed;
    m_bFailed = true;
    if (first)
        CommError(kIdsReadError, record);
}

}  // namespace kt::devicedlg
