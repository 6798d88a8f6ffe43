#include "compare/CompareChain.h"

#include <cctype>
#include <ctime>
#include <memory>

#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"
#include "wire/Record.h"

namespace kt::compare {

using kt::platform::LoadString;

namespace {
constexpr std::uint8_t kClassParameter = 3;
constexpr std::uint8_t kAttributeValue = 9;
constexpr std::uint8_t kAttributeLink = 11;

std::uint16_t UserNumber(const std::uint8_t* r) {
    return static_cast<std::uint16_t>(kt::wire::RecordUserValue(r) & 0xFFFF);
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

// The time of the compare, on the 24-hour clock.
std::string TimeStampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}
}  // namespace

CCompareChain::CCompareChain(CDevice* device, std::uint8_t node, CCompareView& view,
                             const CBlockElementList* elements, const std::string& sourceLabel,
                             bool skipHidden)
    : CRequestChain(kCompareStopped),
      m_pDevice(device),
      m_nNode(node),
      m_view(view),
      m_pElements(elements),
      m_strSource(sourceLabel),
      m_bSkipHidden(skipHidden) {
    using R = const std::uint8_t*;
    On({tag::kReadFull, tag::kReadDefault}, [this](std::uint16_t t, R r) { OnValue(t, r); });
    On(tag::kReadBeforeLink, [this](std::uint16_t, R r) { OnBeforeLink(r); });
    On(tag::kReadLink, [this](std::uint16_t, R r) { OnLink(r); });
    On({tag::kFileValueText, tag::kDeviceValueText, tag::kDefaultDeviceText, tag::kDefaultText},
       [this](std::uint16_t t, R r) { OnText(t, r); });
    OnFailure({tag::kReadFull, tag::kReadDefault, tag::kReadBeforeLink, tag::kReadLink},
              [this](std::uint16_t, R r) { OnReadFailed(r); });
    OnFailure(
        {tag::kFileValueText, tag::kDeviceValueText, tag::kDefaultDeviceText, tag::kDefaultText},
        [this](std::uint16_t, R) { OnTextFailed(); });
    m_continue = [](std::uint16_t number) {
        const std::string text =
            kt::platform::Format(LoadString(IDS_COMPARE_READ_ERROR).c_str(), int(number));
        return kt::platform::KtMessageBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
               IDYES;
    };
}

CCompareChain::~CCompareChain() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

std::string CCompareChain::SourceLabel(const std::string& path, int port, int instance,
                                       const std::string& instanceName) {
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        cut = path.find_last_of(':');
    std::string label = cut == std::string::npos ? path : path.substr(cut + 1);
    if (instance >= 0)
        label +=
            kt::platform::Format(" - %d:%d:%s", port, instance, TrimRight(instanceName).c_str());
    return label;
}

std::string CCompareChain::ViewName(std::uint8_t node, std::uint8_t port,
                                    const std::string& deviceName, bool defaults,
                                    const std::string& sourceLabel) {
    std::string name = kt::platform::Format("%d:%d [", int(node), int(port)) +
                       TrimRight(deviceName.substr(0, 16)) + "]";
    if (defaults)
        return name + LoadString(IDS_COMPARE_TO_DEFAULTS);
    return name + " " + LoadString(IDS_COMPARE_TO) + " [" + sourceLabel + "]";
}

std::uint32_t CCompareChain::CheckTextHeader(const std::string& text, bool product) {
    std::size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string::npos || text[pos] != '[')
        return IDS_COMPARE_MISSING_TAG;
    const auto tagged = [&](const std::string& name) {
        const std::string word = text.substr(pos + 1, name.size() + 1);
        if (word.size() != name.size() + 1 || word.back() != ']')
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(word[i])) !=
                std::tolower(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    if (tagged("Product"))
        return product ? 0 : IDS_COMPARE_ADAPTER_TO_PRODUCT_FILE;
    if (tagged("Peripheral"))
        return product ? IDS_COMPARE_PRODUCT_TO_ADAPTER_FILE : 0;
    return IDS_COMPARE_MISSING_TAG;
}

std::uint32_t CCompareChain::CheckTextFile(const CBlockElementList& file, const CDevice& device) {
    constexpr std::uint8_t kAnyFamily = 254;
    if (file.m_nFamily != kAnyFamily && file.m_nFamily != device.m_nFamily)
        return IDS_COMPARE_FAMILY_MISMATCH;
    return 0;
}

void CCompareChain::OnStart() {
    CDevice* dev = m_pDevice.Get();
    if (!dev) {
        End(kCompareFailed);
        return;
    }
    m_deviceGone = CDeviceTree::WhenGone(dev, [this]() {
        m_pDevice = nullptr;
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
        End(kCompareFailed);
    });
    m_view.SetTimeStamp(TimeStampNow());
    m_view.SetName(
        ViewName(m_nNode, dev->GetPort(), dev->GetDeviceName(), IsDefaultsCompare(), m_strSource));
    Next();
}

void CCompareChain::Status(std::uint32_t id, std::uint16_t number) {
    Progress(kt::platform::Format(LoadString(id).c_str(), int(number)));
}

void CCompareChain::Next() {
    if (HasEnded())
        return;
    const bool sent = IsDefaultsCompare() ? NextDefault() : NextElement();
    if (!sent) {
        m_bFinished = true;
        FinishIfDone();
    }
}

bool CCompareChain::NextDefault() {
    CDevice* dev = m_pDevice.Get();
    const int count = dev ? dev->GetParmCount() : 0;
    while (m_nIndex < count) {
        const CParmRecord* r = dev->GetParmByDisplayIndex(m_nIndex++);
        if (!r)
            continue;
        m_nNumber = r->m_nNumber;
        Status(IDS_COMPARING_PARAMETER, m_nNumber);
        dev->RequestParmFull(GetSafeHwnd(), m_nNumber, tag::kReadDefault, m_nNumber);
        return true;
    }
    return false;
}

bool CCompareChain::NextElement() {
    CDevice* dev = m_pDevice.Get();
    if (!dev)
        return false;
    const bool links = dev->IsProduct() && dev->SupportsLinks();
    while (m_nIndex < m_pElements->GetSize()) {
        const CBlockElement* e = m_pElements->GetElement(m_nIndex++);
        if (!e || e->m_nClass != kClassParameter || e->m_nNumber == 0)
            continue;
        const bool link = e->m_nAttribute == kAttributeLink;
        if (e->m_nAttribute != kAttributeValue && !(link && links))
            continue;
        m_nNumber = e->m_nNumber;
        // Up to four bytes stand in the value, eight in the element's text bytes.
        if (e->m_nSize > 4 && e->m_nSize <= 8)
            m_nFileValue = static_cast<std::int64_t>(
                kt::wire::GetU32(e->GetValuePtr()) |
                (std::uint64_t{kt::wire::GetU32(e->GetValuePtr() + 4)} << 32));
        else
            m_nFileValue = static_cast<std::int64_t>(e->GetValue32());
        Status(link ? IDS_COMPARING_LINK : IDS_COMPARING_PARAMETER, m_nNumber);
        dev->RequestParmFull(GetSafeHwnd(), m_nNumber, link ? tag::kReadBeforeLink : tag::kReadFull,
                             m_nNumber);
        return true;
    }
    return false;
}

bool CCompareChain::Skipped(const CParmRecord& r) const {
    return m_bSkipHidden && r.IsHidden();
}

void CCompareChain::RecordValue(const CParmRecord& r, std::int64_t other, bool defaults) {
    auto item = std::make_unique<CCompareItem>(0u);
    r.CopyTo(item->m_Parm);
    item->m_Parm.m_nNumber = r.m_nNumber;
    item->m_nParmNumber = r.m_nNumber;
    item->m_nSecondValue = other;
    CParmRecord& copy = item->m_Parm;
    if (copy.IsEnum()) {
        CDevice* dev = m_pDevice.Get();
        const auto deviceValue = static_cast<std::uint16_t>(copy.m_nValue);
        const auto otherValue = static_cast<std::uint16_t>(other);
        if (!copy.HasEnumText(deviceValue)) {
            ++m_nPending;
            dev->RequestParmEnumText(GetSafeHwnd(), r.m_nNumber,
                                     defaults ? tag::kDefaultDeviceText : tag::kDeviceValueText,
                                     r.m_nNumber, deviceValue);
        }
        if (!copy.HasEnumText(otherValue) && otherValue != deviceValue) {
            ++m_nPending;
            dev->RequestParmEnumText(GetSafeHwnd(), r.m_nNumber,
                                     defaults ? tag::kDefaultText : tag::kFileValueText,
                                     r.m_nNumber, otherValue);
        }
    }
    m_view.AddItem(std::move(item));
}

void CCompareChain::OnValue(std::uint16_t t, const std::uint8_t* r) {
    CDevice* dev = m_pDevice.Get();
    // An answer for another parameter is passed over; the one asked for
    // still comes (or fails) and moves the compare on.
    if (!dev || UserNumber(r) != m_nNumber)
        return;
    CParmRecord* parm = dev->SetParmFull(m_nNumber, r);
    if (parm) {
        ++m_nCompared;
        if (t == tag::kReadDefault) {
            if (!Skipped(*parm) && parm->IsWritable() && parm->m_nValue != parm->m_nDefault)
                RecordValue(*parm, parm->m_nDefault, true);
        } else if (!Skipped(*parm)) {
            std::int64_t fileValue = 0;
            const auto raw = static_cast<std::uint64_t>(m_nFileValue);
            if (m_bAsRead || !parm->ExtendValue(static_cast<std::uint32_t>(raw),
                                                static_cast<std::uint32_t>(raw >> 32), fileValue))
                fileValue = m_nFileValue;
            if (parm->m_nValue != fileValue)
                RecordValue(*parm, fileValue, false);
        }
    }
    Next();
}

void CCompareChain::OnBeforeLink(const std::uint8_t* r) {
    CDevice* dev = m_pDevice.Get();
    if (!dev || UserNumber(r) != m_nNumber)
        return;
    CParmRecord* parm = dev->SetParmFull(m_nNumber, r);
    if (!parm || (parm->m_nFlags & parmflag::kNotLinkSink)) {
        Next();
        return;
    }
    dev->RequestParmLink(GetSafeHwnd(), m_nNumber, tag::kReadLink, m_nNumber);
}

void CCompareChain::OnLink(const std::uint8_t* r) {
    CDevice* dev = m_pDevice.Get();
    if (!dev || UserNumber(r) != m_nNumber)
        return;
    ++m_nCompared;
    const std::uint16_t source = kt::wire::AnswerView(r).U16(4);
    const auto fileSource = static_cast<std::uint16_t>(m_nFileValue);
    // The record of the difference is the one of that parameter number.
    if (CParmRecord* parm = dev->GetParmByNumber(m_nNumber); parm && source != fileSource) {
        parm->m_nLinkSource = source;
        auto item = std::make_unique<CCompareItem>(1u);
        parm->CopyTo(item->m_Parm);
        item->m_Parm.m_nNumber = m_nNumber;
        item->m_nParmNumber = m_nNumber;
        item->m_nSecondValue = fileSource;
        m_view.AddItem(std::move(item));
    }
    Next();
}

void CCompareChain::OnText(std::uint16_t t, const std::uint8_t* r) {
    const std::uint16_t number = UserNumber(r);
    CDevice* dev = m_pDevice.Get();
    if (CCompareItem* item = m_view.FindItemByParmNum(number); item && dev) {
        const bool deviceSide = t == tag::kDeviceValueText || t == tag::kDefaultDeviceText;
        const auto index =
            static_cast<std::uint16_t>(deviceSide ? item->m_Parm.m_nValue : item->m_nSecondValue);
        if (CParmRecord* parm = dev->SetParmEnumText(number, index, r);
            parm && index < parm->GetTextCount())
            item->m_Parm.SetEnumText(index, parm->GetEnumText(index));
    }
    OnTextFailed();
}

void CCompareChain::OnTextFailed() {
    if (m_nPending > 0)
        --m_nPending;
    FinishIfDone();
}

void CCompareChain::OnReadFailed(const std::uint8_t* r) {
    if (UserNumber(r) != m_nNumber || !m_pDevice.Get())
        return;
    if (!m_continue || !m_continue(m_nNumber)) {
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
        End(kCompareStopped);
        return;
    }
    ++m_nSkipped;
    Next();
}

void CCompareChain::FinishIfDone() {
    if (m_bFinished && m_nPending == 0 && !HasEnded())
        End(m_nSkipped ? kCompareIncomplete : kCompareComplete);
}

}  // namespace kt::compare
