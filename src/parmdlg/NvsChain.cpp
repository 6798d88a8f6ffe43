#include "parmdlg/NvsChain.h"

#include "comm/CommDispatcher.h"
#include "model/ModelTypes.h"
#include "parmdlg/DeviceDlgIds.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using namespace kt::parmdlg;

CNvsChain::CNvsChain(DeviceLookup findDevice, Confirm confirm)
    : CRequestChain(IDCANCEL), m_findDevice(std::move(findDevice)), m_confirm(std::move(confirm)) {
    On(kTagNvsFamilyText, [this](std::uint16_t, const std::uint8_t* r) {
        --m_nPending;
        const std::string text = kt::wire::AnswerView(r).Text(4, 16);
        m_strPendingTitle = Format(LoadString(kIdsNvsTitle).c_str(), text.c_str());
    });
    On(kTagNvsConfigText, [this](std::uint16_t, const std::uint8_t* r) {
        --m_nPending;
        m_strTitle = m_strPendingTitle + kt::wire::AnswerView(r).Text(4, 16);
        Changed();
    });
    On({kTagNvsRecall, kTagNvsDefaults, kTagNvsSave}, [this](std::uint16_t tag,
                                                             const std::uint8_t*) {
        --m_nPending;
        Changed();
        const Command c = tag == kTagNvsSave ? kSave : tag == kTagNvsRecall ? kRecall : kDefaults;
        KtMessageBox(SuccessOf(c), MB_OK | MB_ICONINFORMATION);
    });
}

std::uint32_t CNvsChain::CautionOf(Command command) {
    switch (command) {
        case kSave:
            return kIdsNvsSaveCaution;
        case kRecall:
            return kIdsNvsRecallCaution;
        default:
            return kIdsNvsDefaultsCaution;
    }
}

std::uint16_t CNvsChain::TagOf(Command command) {
    switch (command) {
        case kSave:
            return kTagNvsSave;
        case kRecall:
            return kTagNvsRecall;
        default:
            return kTagNvsDefaults;
    }
}

std::uint32_t CNvsChain::SuccessOf(Command command) {
    switch (command) {
        case kSave:
            return kIdsNvsSaveDone;
        case kRecall:
            return kIdsNvsRecallDone;
        default:
            return kIdsNvsDefaultsDone;
    }
}

bool CNvsChain::CanSave() const {
    const CDevice* d = GetDevice();
    return d && (!IsWplLinkKind(d->m_nLinkKind) || d->HasOption(option::kNvsSave));
}

bool CNvsChain::CanRecall() const {
    const CDevice* d = GetDevice();
    return d && (!IsWplLinkKind(d->m_nLinkKind) || d->HasOption(option::kNvsRecall));
}

kt::chain::DeviceAddress CNvsChain::Address() const {
    const CDevice* d = GetDevice();
    return {d->GetStation(), d->GetRoute(), d->GetNodeRoute(), d->GetCommAddress(), d->m_nLinkKind};
}

bool CNvsChain::DeviceStillThere() {
    if (m_pDevice)
        return true;
    End(IDABORT);
    return false;
}

void CNvsChain::OnStart() {
    m_pDevice = m_findDevice ? m_findDevice() : nullptr;
    if (!m_pDevice || m_pDevice->GetParmCount() == 0) {
        End(IDCANCEL);
        return;
    }
    m_strTitle = Format(LoadString(kIdsNvsTitle).c_str(), "");
    Send(&CCommDispatcher::ReadProductFamilyText, Address(), 0, kTagNvsFamilyText);
    Send(&CCommDispatcher::ReadProductConfigText, Address(), 0, kTagNvsConfigText);
    m_nPending = 2;
    Changed();
}

bool CNvsChain::Run(Command command) {
    if (HasEnded() || !DeviceStillThere())
        return false;
    if ((command == kSave && !CanSave()) || (command == kRecall && !CanRecall()))
        return false;
    // The caution comes first on every path; without an answer nothing goes.
    if (!m_confirm || !m_confirm(CautionOf(command), m_strTitle))
        return false;
    if (!DeviceStillThere())
        return false;
    ++m_nPending;
    Send(&CCommDispatcher::WriteEEPROMCommand, Address(), 0, TagOf(command),
         static_cast<std::uint16_t>(command));
    Changed();
    return true;
}

void CNvsChain::OnOtherFailure(std::uint16_t, const std::uint8_t*) {
    if (m_nPending > 0)
        --m_nPending;
    Changed();
    KtMessageBox(kIdsNvsError, MB_OK | MB_ICONSTOP);
}

void CNvsChain::Close() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    End(IDCANCEL);
}
