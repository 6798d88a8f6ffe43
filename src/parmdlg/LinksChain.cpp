/*
 * Runs the link requests of one product as a sequence in which an answer starts the next request.
 * OnStart leads through LoadFrom and OnDescriptor until the descriptors are loaded; then BuildRows
 * sets up the rows, and ReadNextLink and OnLink walk them. WriteLink and ClearAll start only from
 * the idle phase and leave it until the follow-up reads end or a failure brings it back.
 * Descriptor, read and write requests carry the parameter number as user value, which is how an
 * answer finds its record.
 */
#include "parmdlg/LinksChain.h"

#include "comm/CommDispatcher.h"
#include "model/ParmRecord.h"
#include "parmdlg/DeviceDlgIds.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using namespace kt::parmdlg;

namespace {

// Strips blanks and NULs from the end only; a name made of nothing else becomes empty.
std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

}  // namespace

CLinksChain::CLinksChain(ProductLookup findProduct)
    : CRequestChain(IDCANCEL), m_findProduct(std::move(findProduct)) {
    On(kTagLinkDescriptor, [this](std::uint16_t, const std::uint8_t* r) { OnDescriptor(r); });
    On(kTagLinkRead, [this](std::uint16_t, const std::uint8_t* r) { OnLink(r); });
    On(kTagLinkWrite, [this](std::uint16_t, const std::uint8_t* r) { OnWritten(r); });
    On(kTagLinksClear, [this](std::uint16_t, const std::uint8_t*) { OnCleared(); });
    OnFailure(kTagLinkDescriptor, [this](std::uint16_t, const std::uint8_t*) {
        // The list stays as far as it came.
        m_phase = Phase::kIdle;
        Changed();
        KtMessageBox(kIdsLinksSourceError, MB_OK | MB_ICONSTOP);
    });
    OnFailure(kTagLinkRead, [this](std::uint16_t, const std::uint8_t*) {
        KtMessageBox(kIdsLinkReadError, MB_OK | MB_ICONSTOP);
        // A failed read-back concerns a single row, so the chain goes idle. In the full pass one
        // unreadable row does not stop the rest: the pass moves on to the next.
        if (m_bReRead) {
            m_bReRead = false;
            m_phase = Phase::kIdle;
            Changed();
            return;
        }
        ++m_nCurrentRow;
        ReadNextLink();
    });
    OnFailure(kTagLinkWrite, [this](std::uint16_t, const std::uint8_t* r) { OnWriteFailed(r); });
    OnFailure(kTagLinksClear, [this](std::uint16_t, const std::uint8_t*) {
        m_phase = Phase::kIdle;
        Changed();
        KtMessageBox(kIdsLinksClearError, MB_OK | MB_ICONSTOP);
    });
}

bool CLinksChain::IsLocked() const {
    const CProductDevice* d = GetDevice();
    return d && d->m_nLockState == kLockLocked;
}

// The product can leave the tree between a request and its answer. On false the chain has already
// been ended with IDABORT, so the caller must return without touching the device.
bool CLinksChain::DeviceStillThere() {
    if (m_pDevice)
        return true;
    End(IDABORT);
    return false;
}

void CLinksChain::OnStart() {
    CProductDevice* device = m_findProduct ? m_findProduct() : nullptr;
    m_pDevice = device;
    if (!device || device->GetParmCount() == 0) {
        End(IDABORT);
        return;
    }
    const std::string node = device->m_pNode ? device->m_pNode->m_strName : device->m_strName;
    m_strTitle = Format(LoadString(kIdsLinksTitle).c_str(), node.substr(0, 16).c_str(),
                        device->GetDeviceName().c_str());
    m_nProgressHigh = device->GetParmCount();
    m_nProgressPos = 0;
    Progress(LoadString(kIdsLinksCreating));
    LoadFrom(1);
}

// Requests the first descriptor not loaded yet from this number on; with
// every one loaded the link reads begin.
void CLinksChain::LoadFrom(std::uint16_t number) {
    // Relies on the caller having checked the product. With 5 parameters of which 1, 2 and 4 are
    // loaded, LoadFrom(1) requests 3; its answer calls LoadFrom(4), which requests 5, and
    // LoadFrom(6) then falls through to the link reads.
    CProductDevice* d = GetDevice();
    const int count = d->GetParmCount();
    for (int n = number; n <= count; ++n) {
        CParmRecord* r = d->GetParmByNumber(static_cast<std::uint16_t>(n));
        if (r && !r->m_bLoaded) {
            // The parameters before n are done, hence n - 1.
            m_nProgressPos = n - 1;
            d->RequestParmFull(GetSafeHwnd(), static_cast<kt::wire::UserValue>(n),
                               kTagLinkDescriptor, static_cast<std::uint16_t>(n));
            Changed();
            return;
        }
    }
    BuildRows();
    m_phase = Phase::kReading;
    m_nCurrentRow = 0;
    m_nProgressHigh = GetRowCount();
    m_nProgressPos = 0;
    Progress(LoadString(kIdsLinksReading));
    ReadNextLink();
}

// Names are taken from every loaded parameter, including those the display order hides, because a
// hidden parameter can still be the source of a link.
void CLinksChain::BuildRows() {
    CProductDevice* d = GetDevice();
    m_names.clear();
    m_rows.clear();
    m_nSourceCount = 0;
    const int count = d->GetParmCount();
    for (int n = 1; n <= count; ++n) {
        if (CParmRecord* r = d->GetParmByNumber(static_cast<std::uint16_t>(n)); r && r->m_bLoaded) {
            m_names[r->m_nNumber] = Trimmed(r->m_strName);
            // This is the highest number, not a count of names: with 1, 2 and 7 loaded it is 7,
            // and numbers 3 to 6 have no name.
            if (r->m_nNumber > m_nSourceCount)
                m_nSourceCount = r->m_nNumber;
        }
    }
    // The rows follow the list: the display order when there is one (hidden
    // parameters left out), otherwise every parameter by number.
    const CParmOrderList* order = d->GetDisplayOrder();
    const int shown = order && order->GetSize() > 0 ? order->GetSize() : count;
    for (int p = 0; p < shown; ++p) {
        // Display indexes start at 0 and parameter numbers at 1, hence p + 1 in the second case.
        CParmRecord* r = order && order->GetSize() > 0
                             ? d->GetParmByDisplayIndex(p)
                             : d->GetParmByNumber(static_cast<std::uint16_t>(p + 1));
        if (r && r->m_bLoaded && !(r->m_nFlags & parmflag::kNotLinkSink))
            m_rows.push_back(r->m_nNumber);
    }
}

void CLinksChain::ReadNextLink() {
    if (!DeviceStillThere())
        return;
    // Also the way out for a product without sinks: with no rows the chain goes idle at once and
    // sends no read.
    if (m_nCurrentRow >= GetRowCount()) {
        m_phase = Phase::kIdle;
        m_nProgressPos = m_nProgressHigh;
        Progress(std::string());
        Changed();
        return;
    }
    const std::uint16_t number = GetRowParm(m_nCurrentRow);
    m_nProgressPos = m_nCurrentRow;
    GetDevice()->RequestParmLink(GetSafeHwnd(), number, kTagLinkRead, number);
    Changed();
}

void CLinksChain::OnDescriptor(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    const auto number = static_cast<std::uint16_t>(kt::wire::RecordUserValue(record));
    GetDevice()->SetParmFull(number, record);
    LoadFrom(static_cast<std::uint16_t>(number + 1));
}

void CLinksChain::OnLink(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    const auto number = static_cast<std::uint16_t>(kt::wire::RecordUserValue(record));
    // The record is found by its number, never by its row.
    GetDevice()->StoreParmLink(number, record);
    // After a write only the written row is read again, so the chain stops here instead of
    // advancing to the next row.
    if (m_bReRead) {
        m_bReRead = false;
        m_phase = Phase::kIdle;
        Changed();
        return;
    }
    ++m_nCurrentRow;
    ReadNextLink();
}

// Gives 0, the same as an unlinked row, when the product or its record is gone. The row itself
// must be in range, since GetRowParm uses at().
std::uint16_t CLinksChain::GetRowLink(int row) const {
    const CProductDevice* d = GetDevice();
    const CParmRecord* r = d ? d->GetParmByNumber(GetRowParm(row)) : nullptr;
    return r ? r->m_nLinkSource : 0;
}

std::string CLinksChain::SourceName(std::uint16_t number) const {
    auto it = m_names.find(number);
    return it == m_names.end() ? std::string() : it->second;
}

std::string CLinksChain::SinkText(int row) const {
    const std::uint16_t number = GetRowParm(row);
    return Format("%u  %s", static_cast<unsigned>(number), SourceName(number).c_str());
}

// Link 0 reads as no link and a number without a name as unknown. Link 12 with the name "Ref"
// gives "12  Ref".
std::string CLinksChain::LinkText(int row) const {
    const std::uint16_t link = GetRowLink(row);
    if (link == 0)
        return LoadString(kIdsNoLink);
    auto it = m_names.find(link);
    if (it == m_names.end())
        return LoadString(kIdsUnknownLink);
    return Format("%u  %s", static_cast<unsigned>(link), it->second.c_str());
}

bool CLinksChain::WriteLink(int row, std::uint16_t source) {
    // DeviceStillThere comes last because it is more than a test: it ends the chain when the
    // product is gone.
    if (HasEnded() || m_phase != Phase::kIdle || IsLocked() || row < 0 || row >= GetRowCount() ||
        !DeviceStillThere())
        return false;
    const std::uint16_t number = GetRowParm(row);
    m_nCurrentRow = row;
    // Leaving idle before the request goes out keeps a second write or a clear from starting while
    // this one is pending.
    m_phase = Phase::kReading;
    GetDevice()->WriteParmLink(GetSafeHwnd(), number, kTagLinkWrite, number, source);
    Changed();
    return true;
}

void CLinksChain::OnWritten(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    const auto number = static_cast<std::uint16_t>(kt::wire::RecordUserValue(record));
    // Set before the read is requested, so that OnLink and the read failure handler treat the
    // answer as a single row. The row then shows what the device reports, not what was asked for.
    m_bReRead = true;
    GetDevice()->RequestParmLink(GetSafeHwnd(), number, kTagLinkRead, number);
}

void CLinksChain::OnWriteFailed(const std::uint8_t* record) {
    // The chain is idle and the window redrawn before a message opens, so the list is usable again
    // once the message is dismissed.
    m_phase = Phase::kIdle;
    Changed();
    kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(record);
    // For connection kind 1 the block is completed with the node's addressing before it is shown.
    // GetCommAddressRecord then returns the network address too, so both address parts come from
    // the same record. If the product is gone, the block is shown as it came.
    if (g_CommDispatcher.m_nConnectionKind == 1) {
        if (CProductDevice* d = GetDevice()) {
            block.SetNode(d->m_nNodeNumber);
            block.SetPort(0);
            if (d->m_pNode) {
                block.SetAddress(d->m_pNode->m_NetAddress.Word());
                block.SetAddressKind(d->m_pNode->GetCommAddressRecord().Byte4());
            }
        }
        if (m_showCommError)
            m_showCommError(block, kIdsLinkWriteError);
        else
            KtMessageBox(kIdsLinkWriteError, MB_OK | MB_ICONSTOP);
        return;
    }
    // Error code 7 has a message of its own; the other codes share the general one.
    KtMessageBox(block.ErrorCode() == 7 ? kIdsLinkWriteTypeError : kIdsLinkWriteError,
                 MB_OK | MB_ICONSTOP);
}

bool CLinksChain::ClearAll() {
    if (HasEnded() || m_phase != Phase::kIdle || IsLocked() || !DeviceStillThere())
        return false;
    m_phase = Phase::kReading;
    // User value 0 is enough, as OnCleared never looks at the answer.
    GetDevice()->ClearAllLinks(GetSafeHwnd(), 0, kTagLinksClear);
    Changed();
    return true;
}

void CLinksChain::OnCleared() {
    if (!DeviceStillThere())
        return;
    // The rows and names stay as built; only the links are read again, from the first row. The
    // phase remains kReading until ReadNextLink runs past the last row.
    m_nCurrentRow = 0;
    m_nProgressPos = 0;
    ReadNextLink();
}

void CLinksChain::Close() {
    // Requests still waiting for this window are cancelled before the chain ends, so their answers
    // do not reach a finished chain.
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(IDOK);
}
