#include "model/ParmFile.h"

#include <algorithm>

#include "comm/CommDispatcher.h"
#include "model/Device.h"
#include "vexlink/Vexlink.h"

CParmFile::CParmFile(std::uint32_t ofProduct) : m_bOfProduct(ofProduct) {
    m_nKind = kTreeParmFile;
    m_nSubIndex = 0;
}

CParmGroup::CParmGroup() : CParmFile(1) {
    m_nKind = kTreeParmGroup;
}

void CParmGroup::SetElementCount(std::size_t count) {
    m_ElementMap.resize(std::min(count, kMaxGroupElements), 0);
}

std::uint16_t CParmGroup::GetElementParmNumber(int element) const {
    return inMap(element) ? m_ElementMap[static_cast<std::size_t>(element)] : 0;
}

bool CParmGroup::IsElementKnown(int element) const {
    const CDevice* d = GetDevice();
    const std::uint16_t n = GetElementParmNumber(element);
    return d && n >= 1 && n <= d->GetParmCount();
}

CParmRecord* CParmGroup::GetElementParm(int element) const {
    return IsElementKnown(element) ? GetDevice()->GetParmByNumber(GetElementParmNumber(element))
                                   : nullptr;
}

std::uint8_t CParmGroup::GetPort() const {
    const CDevice* d = GetDevice();
    return d ? d->GetPort() : 0;
}

CParmRecord* CParmGroup::SetElementValueText(int element, const std::uint8_t* answer) {
    CParmRecord* r = GetElementParm(element);
    if (r)
        r->SetEnumText(static_cast<std::uint16_t>(r->m_nValue),
                       kt::wire::AnswerView(answer).Text(4));
    return r;
}

CParmRecord* CParmGroup::SetElementLink(int element, const std::uint8_t* answer) {
    CParmRecord* r = GetElementParm(element);
    if (r)
        r->m_nLinkSource = kt::wire::AnswerView(answer).U16(4);
    return r;
}

void CParmGroup::loadDescriptor(CParmRecord&, std::uint16_t, const std::uint8_t*) const {}

CParmRecord* CParmGroup::SetElementParmFull(int element, const std::uint8_t* answer) {
    CDevice* d = GetDevice();
    if (!d || !inMap(element))
        return nullptr;
    const kt::wire::AnswerView view(answer);
    std::uint16_t& entry = m_ElementMap[static_cast<std::size_t>(element)];
    if (entry == 0) {
        if (!readsNumberWithDescriptor()) {
            // The answer of the element-instance read: the number is the u16
            // after the user value. The descriptor is read by number next.
            SetElementParmNumber(element, view.U16(4));
            return nullptr;
        }
        const std::uint16_t number = view.U16(12);
        if (number == 0 || number > d->GetParmCount())
            return nullptr;
        entry = number;
    }
    CParmRecord* r = GetElementParm(element);
    if (r)
        loadDescriptor(*r, entry, answer);
    return r;
}

CParmRecord* CParmGroup::SetParmEnumText(std::uint16_t number, std::uint16_t index,
                                         const std::uint8_t* answer) {
    CDevice* d = GetDevice();
    return d ? d->SetParmEnumText(number, index, answer) : nullptr;
}

CParmRecord* CParmGroup::SetParmFull(std::uint16_t number, const std::uint8_t* answer) {
    CDevice* d = GetDevice();
    return d ? d->SetParmFull(number, answer) : nullptr;
}

void CParmGroup::RequestElementEnumText(HWND wnd, UserValue user, std::uint16_t tag, int element,
                                        std::uint16_t value) {
    if (!IsElementKnown(element))
        return;
    const CDevice* d = GetDevice();
    g_CommDispatcher.ReadParmEnum(wnd, user, d->Address().WithLinkKind(GetLinkKind()), tag,
                                  GetElementParmNumber(element), value);
}

void CParmGroup::RequestElementFull(HWND wnd, UserValue user, std::uint16_t tag, int element) {
    const CDevice* d = GetDevice();
    if (!d || !inMap(element))
        return;
    if (IsElementKnown(element)) {
        g_CommDispatcher.ReadParmFull(wnd, user, d->Address().WithLinkKind(GetLinkKind()), tag,
                                      GetElementParmNumber(element));
    } else if (GetElementParmNumber(element) == 0) {
        g_CommDispatcher.ReadFGEParmInstance(wnd, user, d->Address().WithLinkKind(GetLinkKind()),
                                             kElementInstanceTag, m_nFileNumber, m_nGroupNumber,
                                             static_cast<std::uint8_t>(element + 1));
    }
}

AddressRecord CParmGroup::directAddress() const {
    return AddressRecord(m_nNodeNumber, 0, 0);
}

void CParmGroup::ReadElementLinkDirect(HWND wnd, UserValue user, std::uint16_t tag, int element) {
    if (IsElementKnown(element))
        ReadParmLinkDirect(wnd, user, tag, GetElementParmNumber(element));
}

void CParmGroup::ReadParmFullDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                    std::uint16_t number) {
    const CDevice* d = GetDevice();
    if (!d || !d->GetParmByNumber(number))
        return;
    const AddressRecord addr = directAddress();
    vexlink::NetReadParmFull(wnd, user, m_nNodeNumber, d->GetRoute(), d->GetNodeRoute(),
                             addr.data(), GetLinkKind(), tag, number);
}

void CParmGroup::ReadParmLinkDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                    std::uint16_t number) {
    const CDevice* d = GetDevice();
    if (!d || !d->GetParmByNumber(number))
        return;
    const AddressRecord addr = directAddress();
    vexlink::NetReadParmLink(wnd, user, m_nNodeNumber, d->GetRoute(), d->GetNodeRoute(),
                             addr.data(), GetLinkKind(), tag, number);
}

void CParmGroup::WriteParmLinkDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                     std::uint16_t number, std::uint16_t source) {
    const CDevice* d = GetDevice();
    if (!d || !d->GetParmByNumber(number))
        return;
    const AddressRecord addr = directAddress();
    vexlink::NetWriteParmLink(wnd, user, m_nNodeNumber, d->GetRoute(), d->GetNodeRoute(),
                              addr.data(), GetLinkKind(), tag, number, source);
}

void CParmGroup::WriteParmValueDirect(HWND wnd, UserValue user, std::uint16_t tag,
                                      std::uint16_t number, std::uint32_t value) {
    const CDevice* d = GetDevice();
    const CParmRecord* r = d ? d->GetParmByNumber(number) : nullptr;
    const std::uint32_t size = r ? r->GetDataSize() : 0;
    if (size == 0)
        return;
    std::uint8_t bytes[4];
    kt::wire::PutU32(bytes, value);
    const AddressRecord addr = directAddress();
    vexlink::NetWriteParmValue(wnd, user, m_nNodeNumber, d->GetRoute(), d->GetNodeRoute(),
                               addr.data(), GetLinkKind(), tag, number,
                               static_cast<std::uint8_t>(size), bytes);
}

bool CParmGroup::SetElementParmNumber(int element, std::uint16_t number) {
    const CDevice* d = GetDevice();
    if (!d || !inMap(element) || number == 0 || number > d->GetParmCount())
        return false;
    m_ElementMap[static_cast<std::size_t>(element)] = number;
    return true;
}

bool CParmGroup::IsProductGroup() const {
    return false;
}

CParmArray* CParmGroup::GetParmArray() const {
    CDevice* d = GetDevice();
    return d ? &d->m_Parms : nullptr;
}

CParmRecord* CParmGroup::GetParm(int index) const {
    const CDevice* d = GetDevice();
    return d ? d->GetParm(index) : nullptr;
}

CDevice* CParmGroup::GetDevice() const {
    return nullptr;
}

std::uint8_t CParmGroup::GetFamilyCode() const {
    const CDevice* d = GetDevice();
    return d ? d->m_nFamily : 0;
}

int CParmGroup::GetLinkKind() const {
    return 0;
}

std::uint8_t CParmGroup::GetBrandCode() const {
    const CDevice* d = GetDevice();
    return d ? d->m_nBrand : 0;
}

std::uint8_t CParmGroup::GetConfigCode() const {
    const CDevice* d = GetDevice();
    return d ? d->m_nConfig : 0;
}

std::uint32_t CParmGroup::GetCustomCode() const {
    const CDevice* d = GetDevice();
    return d ? d->m_nCustomCode : 0;
}

std::uint8_t CParmGroup::GetNodeRouteByte() const {
    const CDevice* d = GetDevice();
    return d ? d->GetNodeRouteByte() : 0;
}

std::uint8_t CParmGroup::GetStation() const {
    const CDevice* d = GetDevice();
    return d ? d->GetStation() : 0;
}

const std::uint8_t* CParmGroup::GetRoute() const {
    const CDevice* d = GetDevice();
    return d ? d->GetRoute() : nullptr;
}

bool CParmGroup::SupportsLinks() const {
    return false;
}

std::uint32_t CParmGroup::GetOptionFlag() const {
    const CDevice* d = GetDevice();
    return d ? d->m_bFastUpload : 0;
}

// ---------------------------------------------------------------------------

CPeripheralParmGroup::CPeripheralParmGroup(CDevice* device) : m_pDevice(device) {}

int CPeripheralParmGroup::GetLinkKind() const {
    return m_pDevice && m_pDevice->m_pNode ? m_pDevice->m_pNode->m_nLinkKind : 0;
}

void CPeripheralParmGroup::loadDescriptor(CParmRecord& record, std::uint16_t,
                                          const std::uint8_t* answer) const {
    record.LoadDescriptor32(answer);
}

CProductParmGroup::CProductParmGroup(CDevice* device) : m_pDevice(device) {}

int CProductParmGroup::GetLinkKind() const {
    return m_pDevice ? m_pDevice->m_nLinkKind : 0;
}

bool CProductParmGroup::SupportsLinks() const {
    return m_pDevice && m_pDevice->SupportsLinks();
}

bool CProductParmGroup::readsNumberWithDescriptor() const {
    return !IsWplLinkKind(GetLinkKind());
}

void CProductParmGroup::loadDescriptor(CParmRecord& record, std::uint16_t number,
                                       const std::uint8_t* answer) const {
    switch (GetLinkKind()) {
        case kLinkWplLocal:
        case kLinkWplRemote:
            record.LoadDescriptor32(answer);
            break;
        case kLinkTamlinkDirect:
        case kLinkTamlinkRemote:
        case kLinkTamlinkAdapter:
            record.LoadDescriptor16(answer);
            record.m_nNumber = number;
            break;
        default:
            break;
    }
}

void CProductParmGroup::RequestElementFull(HWND wnd, UserValue user, std::uint16_t tag,
                                           int element) {
    const CDevice* d = GetDevice();
    if (!d || !inMap(element))
        return;
    if (IsElementKnown(element) || IsWplLinkKind(GetLinkKind())) {
        CParmGroup::RequestElementFull(wnd, user, tag, element);
        return;
    }
    if (GetElementParmNumber(element) != 0)
        return;
    switch (GetLinkKind()) {
        case kLinkTamlinkDirect:
        case kLinkTamlinkRemote:
        case kLinkTamlinkAdapter:
            g_CommDispatcher.ReadFGEParmFull(wnd, user, d->Address().WithLinkKind(GetLinkKind()),
                                             tag, m_nFileNumber, m_nGroupNumber,
                                             static_cast<std::uint8_t>(element + 1));
            break;
        default:
            break;
    }
}
