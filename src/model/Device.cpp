#include "model/Device.h"

#include "comm/CommDispatcher.h"
#include "model/AVFile.h"
#include "model/ModelServices.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {

constexpr std::uint32_t kMissingLanguageFileText = IDS_CONTROL_CONFIG_NOT_FOUND;

// A string-table text with its first "%s" replaced; the inserted text is
// never read as a format.
std::string insertText(std::uint32_t id, const std::string& insert) {
    std::string text = kt::platform::LoadString(id);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, insert);
    return text;
}

}  // namespace

const CParmOrderEntry* CParmOrderList::GetAt(int position) const {
    if (position < 0 || position >= GetSize())
        return nullptr;
    return &m_Entries[static_cast<std::size_t>(position)];
}

CDevice::CDevice() : m_pOrder(std::make_unique<CParmOrderList>(&m_Parms)) {}

CDevice::~CDevice() = default;

CParmRecord* CDevice::SetParmFull(std::uint16_t, const std::uint8_t*) {
    return nullptr;
}

void CDevice::RequestParmFull(HWND, UserValue, std::uint16_t, std::uint16_t) {}

void CDevice::RequestParmValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number) {
    g_CommDispatcher.ReadParmValue(wnd, user, Address(), tag, number);
}

void CDevice::RequestParmLink(HWND, UserValue, std::uint16_t, std::uint16_t) {}

void CDevice::RequestParmEnumText(HWND, UserValue, std::uint16_t, std::uint16_t, std::uint16_t) {}

void CDevice::SetCustomRev(std::uint32_t) {}

std::uint32_t CDevice::GetCustomRev() const {
    return 0;
}

std::uint8_t CDevice::GetInterfaceClass() const {
    return 0;
}

bool CDevice::IsProduct() const {
    return false;
}

void CDevice::SetSupportsLinks(bool) {}

bool CDevice::SupportsLinks() const {
    return false;
}

void CDevice::WriteParmValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                             std::uint8_t size, const std::uint8_t* bytes) {
    g_CommDispatcher.WriteParmValue(wnd, user, Address(), tag, number, size, bytes);
}

void CDevice::WriteFileDataValue(HWND wnd, UserValue user, std::uint16_t tag, std::uint16_t number,
                                 std::uint8_t size, const std::uint8_t* bytes, std::uint8_t x1,
                                 std::uint8_t x2) {
    g_CommDispatcher.WriteFileDataValue(wnd, user, Address(), tag, number, size, bytes, x1, x2);
}

CParmRecord* CDevice::GetParmByNumber(std::uint16_t number) const {
    return number >= 1 ? m_Parms.GetAt(number - 1) : nullptr;
}

CParmRecord* CDevice::GetParmByDisplayIndex(int position) const {
    if (position < 0 || position >= GetParmCount())
        return nullptr;
    const CParmOrderEntry* e = m_pOrder->GetAt(position);
    if (!e || e->m_nIndex >= static_cast<std::uint32_t>(GetParmCount()))
        return nullptr;
    return m_Parms.GetAt(static_cast<int>(e->m_nIndex));
}

int CDevice::GetArrayIndex(int position) const {
    const CParmOrderEntry* e = m_pOrder->GetAt(position);
    return e ? static_cast<int>(e->m_nIndex) : position;
}

int CDevice::FindDisplayIndex(std::uint16_t number) const {
    const int n = m_pOrder->GetSize();
    for (int pos = 0; pos < n; ++pos) {
        const CParmOrderEntry* e = m_pOrder->GetAt(pos);
        const CParmRecord* r = e ? m_Parms.GetAt(static_cast<int>(e->m_nIndex)) : nullptr;
        if (r && r->m_nNumber == number)
            return pos;
    }
    return -1;
}

void CDevice::InitDisplayOrder(std::uint16_t count) {
    m_pOrder->Reserve(static_cast<std::size_t>(m_pOrder->GetSize()) + count);
    for (std::uint32_t i = 0; i < count; ++i)
        m_pOrder->Add(i);
}

void CDevice::AddDisplayOrderEntry(std::uint32_t index) {
    m_pOrder->Add(index);
}

CParmRecord* CDevice::StoreParmValue(std::uint16_t number, const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (!r)
        return nullptr;
    const kt::wire::AnswerView view(answer);
    r->SetValue(IsWplLinkKind(m_nLinkKind) ? view.U32(4) : view.U16(4));
    return r;
}

CParmRecord* CDevice::StoreValueText(std::uint16_t number, const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (!r)
        return nullptr;
    r->SetEnumText(static_cast<std::uint16_t>(r->m_nValue), kt::wire::AnswerView(answer).Text(4));
    return r;
}

CParmRecord* CDevice::SetParmEnumText(std::uint16_t number, std::uint16_t index,
                                      const std::uint8_t* answer) {
    CParmRecord* r = GetParmByNumber(number);
    if (!r)
        return nullptr;
    r->SetEnumText(index, kt::wire::AnswerView(answer).Text(4));
    return r;
}

void CDevice::FormatFirmwareRev(std::string& text) const {
    text = kt::platform::Format("%d.%03d", m_nFirmwareMajor, m_nFirmwareMinor);
}

std::string CDevice::FormatFirmwareRev() const {
    std::string text;
    FormatFirmwareRev(text);
    return text;
}

void CDevice::SetRoute(const std::uint8_t* route) {
    if (route)
        m_Route = AddressRecord::FromBytes(route);
}

void CDevice::SetPort(std::uint8_t port) {
    m_nPort = port;
    m_Route.SetWord(port);
}

const std::uint8_t* CDevice::GetCommAddress() const {
    return m_pNode ? m_pNode->GetCommAddress() : nullptr;
}

std::uint8_t CDevice::GetStation() const {
    return m_pNode ? m_pNode->m_Address.m_nStation : 0;
}

const std::uint8_t* CDevice::GetNodeRoute() const {
    return m_pNode ? m_pNode->m_Address.m_Route.data() : nullptr;
}

kt::comm::DeviceAddress CDevice::Address() const {
    return {GetStation(), GetRoute(), GetNodeRoute(), GetCommAddress(), m_nLinkKind};
}

std::uint8_t CDevice::GetNodeRouteByte() const {
    return m_pNode ? m_pNode->m_Address.m_Route.bytes[0] : 0;
}

void CDevice::SetStation(std::uint8_t station) {
    if (m_pNode)
        m_pNode->m_Address.m_nStation = station;
}

void CDevice::SetNodeRoute(const AddressRecord& route) {
    if (m_pNode)
        m_pNode->SetNodeRoute(route);
}

bool CDevice::GetHelpFileName(std::string& text) const {
    std::string folder;
    if (!kt::model::GetCommonPath(folder, kt::model::kPathHelpFolder)) {
        text = folder;
        return false;
    }
    const unsigned primary = kt::model::UserDefaultLanguageId() & 0x3FF;
    const unsigned language = primary == 0x0A ? 0x080A : 0x0400 + primary;
    const unsigned config = m_nFamily != 0 ? 0 : m_nConfig;
    text = kt::platform::Format("%s%04x%02x%02x%02x%04x.chm", folder.c_str(), language, m_nBrand,
                                m_nFamily, config, m_nCustomCode);
    return true;
}

bool CDevice::GetControlConfigFileName(std::string& text, std::uint16_t selector) const {
    std::string folder;
    if (!kt::model::GetCommonPath(folder, selector)) {
        text.clear();
        return false;
    }
    const unsigned revision =
        IsWplLinkKind(m_nLinkKind) ? m_nFirmwareMajor : m_nFirmwareNumber / 100u;
    const auto name = [&](unsigned language) {
        return kt::platform::Format("%s%02x%02x%02x%02x%02x.bin", folder.c_str(), language,
                                    m_nBrand, m_nFamily, m_nSeries, revision);
    };
    text = name(m_nLanguage);
    if (FileExists(text))
        return true;
    if (m_nLanguage == 0)
        return false;
    if (selector != kt::model::kPathControlFolderQuiet)
        kt::platform::KtMessageBox(insertText(kMissingLanguageFileText, text), MB_OK);
    text = name(0);
    return FileExists(text);
}

bool CDevice::GetControlPath(std::string& text) const {
    return kt::model::GetCommonPath(text, kt::model::kPathControlFolder);
}

bool CDevice::loadControlFile(const std::string& path, std::unique_ptr<CControlConfig>& config,
                              std::string& errorText) const {
    config.reset();
    CFile file;
    CFileException error;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary, &error)) {
        GetFileErrorText(error, errorText);
        return false;
    }
    auto loaded = std::make_unique<CControlConfig>();
    CArchive archive(&file, CArchive::load, 4096);
    const std::uint32_t result = loaded->Load(archive);
    if (result != kControlConfigOk) {
        errorText = kt::platform::LoadString(ControlConfigMessageId(result));
        return false;
    }
    config = std::move(loaded);
    return true;
}

bool CDevice::LoadControlConfig() {
    std::string path;
    if (!GetControlConfigFileName(path, kt::model::kPathControlFolderQuiet))
        return false;
    // A configuration of an earlier attempt is never kept: the device holds
    // exactly what this load gave, or nothing.
    m_pControlConfig.reset();
    std::string errorText;
    if (!loadControlFile(path, m_pControlConfig, errorText)) {
        kt::platform::KtMessageBox(errorText, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

void CDevice::CreateControlConfig() {
    m_pControlConfig = std::make_unique<CControlConfig>();
}
