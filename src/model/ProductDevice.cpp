#include "model/ProductDevice.h"

#include "comm/CommDispatcher.h"
#include "model/ModelServices.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {

IControlBarHost* g_pControlBarHost = nullptr;

constexpr std::uint32_t kErrorCaption = IDS_KT_UTILITIES_ERROR;  // "KT Utilities Error"
constexpr std::uint32_t kDownloadPageText =
    IDS_HELP_DOWNLOAD_URL;  // the maker's software download page

}  // namespace

void SetControlBarHost(IControlBarHost* host) {
    g_pControlBarHost = host;
}

IControlBarHost* GetControlBarHost() {
    return g_pControlBarHost;
}

CProductDevice::CProductDevice() {
    m_nKind = kTreeProduct;
    m_nSubIndex = 1;
    m_nPort = 0;
    m_Route = AddressRecord(0, 1, 0);
}

CProductDevice::~CProductDevice() = default;

CParmRecord* CProductDevice::SetParmFull(std::uint16_t number, const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (!r)
        return nullptr;
    if (IsWplLinkKind(m_nLinkKind))
        r->LoadDescriptor32(answer);
    else if (m_nLinkKind <= kLinkAdapterParms)
        r->LoadDescriptor16(answer);
    return r;
}

void CProductDevice::RequestParmFull(HWND wnd, UserValue user, std::uint16_t tag,
                                     std::uint16_t number) {
    g_CommDispatcher.ReadParmFull(wnd, user, Address(), tag, number);
}

void CProductDevice::RequestParmLink(HWND wnd, UserValue user, std::uint16_t tag,
                                     std::uint16_t number) {
    g_CommDispatcher.ReadParmLink(wnd, user, Address(), tag, number);
}

void CProductDevice::RequestParmEnumText(HWND wnd, UserValue user, std::uint16_t tag,
                                         std::uint16_t number, std::uint16_t value) {
    g_CommDispatcher.ReadParmEnum(wnd, user, Address(), tag, number, value);
}

CParmRecord* CProductDevice::StoreParmLink(std::uint16_t number, const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (r)
        r->m_nLinkSource = kt::wire::AnswerView(answer).U16(4);
    return r;
}

void CProductDevice::WriteParmLink(HWND wnd, UserValue user, std::uint16_t tag,
                                   std::uint16_t number, std::uint16_t source) {
    g_CommDispatcher.WriteParmLink(wnd, user, Address(), tag, number, source);
}

void CProductDevice::ClearAllLinks(HWND wnd, UserValue user, std::uint16_t tag) {
    g_CommDispatcher.ClearAllLinks(wnd, user, Address(), tag);
}

void CProductDevice::buildControlItems(const CControlConfig& config) {
    const std::uint8_t buttons = config.m_bPresent[kTagButtons] ? config.m_nButtonCount : 0;
    m_pControlItems = std::make_unique<CControlItemList>(config.m_nVersion, buttons);
    for (std::size_t i = 0; i < buttons; ++i) {
        const ControlButton& b = config.m_Buttons[i];
        auto item = std::make_unique<CControlItem>();
        item->m_nKind = kControlButton;
        item->m_nStyle = b.style;
        item->m_strIconFile = b.icon;
        item->m_nStateMask = b.stateMask;
        item->m_nCommandMask = b.commandMask;
        item->m_nSetBits = b.setBits;
        item->m_nAltSetBits = b.altSetBits;
        item->m_nReleaseBits = b.releaseBits;
        item->m_strText = b.text;
        item->m_strTip = b.tip;
        m_pControlItems->Add(std::move(item));
    }
    const struct {
        std::uint8_t tag;
        std::uint16_t kind;
    } features[] = {{kTagStatusText, kControlStatusText},
                    {kTagFeedback, kControlFeedback},
                    {kTagSlider, kControlSlider},
                    {kTagRunStateIcon, kControlRunStateIcon}};
    for (const auto& f : features) {
        if (!config.HasRecord(f.tag))
            continue;
        auto item = std::make_unique<CControlItem>();
        item->m_nKind = f.kind;
        m_pControlItems->Add(std::move(item));
    }
}

bool CProductDevice::LoadControlBar(std::string& errorText) {
    errorText.clear();
    IControlBarHost* host = GetControlBarHost();
    if (host && !host->GetLoadCautionFlag()) {
        bool doNotShowAgain = false;
        if (host->RunLoadCaution(doNotShowAgain) != IDOK)
            return false;
        host->SetLoadCautionFlag(doNotShowAgain);
    }
    if (!m_pControlItems) {
        std::string path;
        if (!GetControlConfigFileName(path, kt::model::kPathControlFolder) || path.empty()) {
            if (host)
                host->ShowLocatingFileError(path, kt::platform::LoadString(kDownloadPageText));
            return false;
        }
        if (!m_pControlConfig) {
            // A configuration that fails to load is dropped, so the next
            // attempt reads the file again.
            if (!loadControlFile(path, m_pControlConfig, errorText))
                return false;
        }
        buildControlItems(*m_pControlConfig);
    }
    // Buttons or any feature record: the items are built from exactly those.
    return m_pControlItems->GetSize() > 0;
}

void CProductDevice::ShowControlBar(bool on, bool quiet) {
    IControlBarHost* host = GetControlBarHost();
    if (on) {
        m_bControlBarShown = 1;
        std::string errorText;
        if (!LoadControlBar(errorText)) {
            if (!errorText.empty())
                kt::platform::KtMessageBox(errorText, MB_OK | MB_ICONSTOP,
                                           kt::platform::LoadString(kErrorCaption));
            m_bControlBarShown = 0;
            return;
        }
        if (host)
            host->ShowControlBar(*this);
        return;
    }
    if (quiet) {
        m_bControlBarShown = 0;
        if (host) {
            host->ShowCannotCreateBar();
            host->RemoveControlBar(*this);
        }
        return;
    }
    if (!host || host->RunExitCaution() == IDYES) {
        if (host) {
            host->ReleaseControl(*this);
            host->RemoveControlBar(*this);
        }
        m_bControlBarShown = 0;
    }
}

int CProductDevice::GetControlItemCount() const {
    return m_pControlItems ? m_pControlItems->GetSize() : 0;
}

int CProductDevice::GetControlItemKind(int i) const {
    return m_pControlItems ? m_pControlItems->GetItemKind(i) : 0;
}

const std::string* CProductDevice::GetControlItemText(int i) const {
    return m_pControlItems ? m_pControlItems->GetButtonText(i) : nullptr;
}

const std::string* CProductDevice::GetControlItemTip(int i) const {
    return m_pControlItems ? m_pControlItems->GetButtonTip(i) : nullptr;
}

const std::string* CProductDevice::GetControlItemIconFile(int i) const {
    return m_pControlItems ? m_pControlItems->GetIconFile(i) : nullptr;
}

int CProductDevice::GetControlButtonCount() const {
    return m_pControlItems ? m_pControlItems->m_nButtonCount : 0;
}

int CProductDevice::GetControlButtonStyle(int i) const {
    return m_pControlItems ? m_pControlItems->GetButtonStyle(i) : -1;
}
