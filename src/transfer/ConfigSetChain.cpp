#include "transfer/ConfigSetChain.h"

#include "app/FrameTags.h"
#include "comm/CommDispatcher.h"
#include "wire/Record.h"

namespace tag = settag;

CConfigSetChain::CConfigSetChain(CDevice* device, SetChooser choose)
    : CRequestChain(IDCANCEL),
      m_pDevice(device),
      m_choose(std::move(choose)),
      m_pSets(std::make_unique<CConfigSetList>(device)) {
    On(tag::kInstanceCount, [this](std::uint16_t, const std::uint8_t* r) {
        m_nCount = kt::wire::AnswerView(r).U16(4);
        // A device that reports no instance still has its first one.
        RequestDescriptor(1);
    });
    On(tag::kInstanceDescriptor, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView a(r);
        m_nDescriptor = a.U32(4);
        CDevice* d = m_pDevice.Get();
        if (!d) {
            End(IDCANCEL);
            return;
        }
        Send(&CCommDispatcher::ReadInstanceName, d->Address(), a.User(), tag::kInstanceName,
             static_cast<std::uint16_t>(a.User()));
    });
    On(tag::kInstanceName, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView a(r);
        const auto instance = static_cast<std::uint16_t>(a.User());
        // The answer names the set it belongs to.
        m_pSets->AddEntry(instance, a.Text(4, 16), m_nDescriptor);
        if (instance < m_nCount)
            RequestDescriptor(static_cast<std::uint16_t>(instance + 1));
        else
            ChooseSet();
    });
    On(tag::kBlockCount, [this](std::uint16_t, const std::uint8_t* r) {
        m_nBlockCount = kt::wire::AnswerView(r).U16(4);
        End(IDOK);
    });
    OnFailure({tag::kInstanceCount, tag::kInstanceDescriptor, tag::kInstanceName, tag::kBlockCount},
              [this](std::uint16_t, const std::uint8_t*) {
                  m_bFailed = true;
                  End(IDABORT);
              });
}

CConfigSetChain::~CConfigSetChain() = default;

void CConfigSetChain::OnStart() {
    CDevice* d = m_pDevice.Get();
    if (!d) {
        End(IDCANCEL);
        return;
    }
    m_deviceGone = CDeviceTree::WhenGone(d, [this]() {
        m_pDevice = nullptr;
        End(IDCANCEL);
    });
    Send(&CCommDispatcher::ReadNumberOfInstances, d->Address(), 0, tag::kInstanceCount);
}

void CConfigSetChain::RequestDescriptor(std::uint16_t instance) {
    CDevice* d = m_pDevice.Get();
    if (!d) {
        End(IDCANCEL);
        return;
    }
    Send(&CCommDispatcher::ReadInstanceDescriptor, d->Address(), instance, tag::kInstanceDescriptor,
         instance);
}

void CConfigSetChain::ChooseSet() {
    if (!m_choose) {
        End(IDOK);
        return;
    }
    const int deviceSets = m_pSets->CountDeviceSets();
    const int otherSets = m_pSets->GetSize() - deviceSets;
    m_nChosen = deviceSets <= 1 && otherSets <= 1 ? 0 : m_choose(*m_pSets);
    CDevice* d = m_pDevice.Get();
    if (m_nChosen < 0 || m_nChosen >= m_pSets->GetSize() || !d) {
        End(IDCANCEL);
        return;
    }
    Send(&CCommDispatcher::ReadConfigObjectNumberOfBlocks, d->Address(),
         static_cast<kt::wire::UserValue>(m_pSets->GetEntryInstance(m_nChosen)), tag::kBlockCount,
         static_cast<std::uint16_t>(m_pSets->GetEntryInstance(m_nChosen)));
}
