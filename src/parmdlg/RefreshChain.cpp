#include "parmdlg/RefreshChain.h"

#include "model/Device.h"
#include "model/ModelTypes.h"
#include "model/ParmRecord.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

// Tags of the refresh's requests, with its own window.
enum RefreshTag : std::uint16_t {
    kTagPeripheralDescriptor = 24,
    kTagPeripheralText = 26,
    kTagProductDescriptor = 30,
    kTagProductText = 32,
};

}  // namespace

CParmRefreshChain::CParmRefreshChain(DeviceLookup findDevice, std::uint8_t kind, int hiddenMode)
    : CRequestChain(IDCANCEL),
      m_findDevice(std::move(findDevice)),
      m_nKind(kind),
      m_bHiddenMode(hiddenMode),
      m_nDescriptorTag(kind == kTreeProduct ? kTagProductDescriptor : kTagPeripheralDescriptor),
      m_nTextTag(kind == kTreeProduct ? kTagProductText : kTagPeripheralText),
      m_strTitle(LoadString(hiddenMode ? IDS_READING_PARAMETERS_FOR_HIDDEN_SUPPORT
                                       : IDS_UPDATING_ALL_PARAMETER_VALUES)) {
    On(m_nDescriptorTag, [this](std::uint16_t, const std::uint8_t* r) { OnDescriptor(r); });
    On(m_nTextTag, [this](std::uint16_t, const std::uint8_t* r) { OnValueText(r); });
}

void CParmRefreshChain::OnStart() {
    m_pDevice = m_findDevice ? m_findDevice() : nullptr;
    if (!m_pDevice || !m_pDevice->GetParm(0)) {
        End(IDCANCEL);
        return;
    }
    m_nHigh = m_pDevice->GetParmCount();
    m_nPosition = 0;
    CParmRecord* first = m_pDevice->GetParm(0);
    m_pDevice->RequestParmFull(GetSafeHwnd(), first->m_nNumber, m_nDescriptorTag, first->m_nNumber);
    Progress(LoadString(IDS_READING_PARAMETERS));
}

bool CParmRefreshChain::DeviceStillThere() {
    if (m_pDevice)
        return true;
    End(IDCANCEL);
    return false;
}

void CParmRefreshChain::OnDescriptor(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    const kt::wire::UserValue user = kt::wire::RecordUserValue(record);
    const auto number = static_cast<std::uint16_t>(user);
    CParmRecord* parm = m_pDevice->SetParmFull(number, record);
    if (parm && m_bHiddenMode && !parm->IsHidden())
        m_pDevice->AddDisplayOrderEntry(static_cast<std::uint32_t>(number - 1));
    if (parm && parm->IsEnum() && !parm->HasEnumText(static_cast<std::uint16_t>(parm->m_nValue))) {
        m_pDevice->RequestParmEnumText(GetSafeHwnd(), user, m_nTextTag, number,
                                       static_cast<std::uint16_t>(parm->m_nValue));
        m_bTextPending = true;
    }
    // The next parameter by number is the one at the array index of the
    // number just read.
    ReadFrom(static_cast<int>(number));
}

void CParmRefreshChain::ReadFrom(int index) {
    CParmRecord* next = m_pDevice->GetParm(index);
    if (!next) {
        Finish();
        return;
    }
    m_pDevice->RequestParmFull(GetSafeHwnd(), next->m_nNumber, m_nDescriptorTag, next->m_nNumber);
    m_nPosition = next->m_nNumber;
    Progress(LoadString(IDS_READING_PARAMETER) + Format(" %d", next->m_nNumber));
}

void CParmRefreshChain::OnValueText(const std::uint8_t* record) {
    if (!DeviceStillThere())
        return;
    m_pDevice->StoreValueText(static_cast<std::uint16_t>(kt::wire::RecordUserValue(record)),
                              record);
    m_bTextPending = false;
    if (m_bFinishPending)
        End(IDOK);
}

// The last value text still on its way ends the chain when it comes.
void CParmRefreshChain::Finish() {
    if (m_bTextPending)
        m_bFinishPending = true;
    else
        End(IDOK);
}

void CParmRefreshChain::OnOtherAnswer(std::uint16_t, const std::uint8_t*) {
    kt::platform::KtMessageBox(IDS_ERROR_UPDATING_PRINT_VALUES);
    End(IDCANCEL);
}
