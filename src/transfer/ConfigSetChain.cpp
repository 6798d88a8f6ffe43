/*
 * Talks to a device through chains of requests in which the handler of one answer sends the next
 * request or ends the chain. Answers are matched to handlers by tag, and the instance number
 * travels along as the user value, so a handler learns from the record which set it concerns. The
 * reading chains share a watched device reference and one failure path, and they check the device
 * again before each request because it can leave the tree between answers. The rename chain stays
 * open instead, and pairs each answer with the oldest name still queued for that instance.
 */
#include "transfer/ConfigSetChain.h"

#include "app/FrameTags.h"
#include "comm/CommDispatcher.h"
#include "wire/Record.h"

namespace tag = settag;

CSetReadChain::CSetReadChain(CDevice* device) : CRequestChain(IDCANCEL), m_pDevice(device) {}

void CSetReadChain::Failed(const std::uint8_t* record) {
    // The flag and error block are stored before End, so code that runs when the chain ends can
    // already read them.
    m_bFailed = true;
    m_failure = kt::wire::FailureView(record).Block();
    End(IDABORT);
}

CDevice* CSetReadChain::WatchDevice(std::function<void()> gone) {
    CDevice* d = m_pDevice.Get();
    if (!d) {
        End(IDCANCEL);
        return nullptr;
    }
    // The reference is cleared before gone runs, so whatever gone calls already sees a null
    // device. The callback captures this, so the watch is kept as a member of the chain.
    m_deviceGone = CDeviceTree::WhenGone(d, [this, gone = std::move(gone)]() {
        m_pDevice = nullptr;
        gone();
    });
    return d;
}

// The handlers form a loop: count, then descriptor and name for instance 1, the same for instance
// 2 and so on, then the choice and the block count. A failure of any of the four requests ends the
// chain.
CConfigSetChain::CConfigSetChain(CDevice* device, SetChooser choose)
    : CSetReadChain(device),
      m_choose(std::move(choose)),
      m_pSets(std::make_unique<CConfigSetList>(device)) {
    On(tag::kInstanceCount, [this](std::uint16_t, const std::uint8_t* r) {
        m_nCount = kt::wire::AnswerView(r).U16(4);
        // A device that reports no instance still has its first one.
        RequestDescriptor(1);
    });
    On(tag::kInstanceDescriptor, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView a(r);
        // One field is enough to carry the descriptor over to the name handler, because the next
        // descriptor is requested only after this instance's name has arrived.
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
        // With a count of 3, instances 1 and 2 each request the next one and instance 3 goes on to
        // the choice. With a count of 0, instance 1 is still read and the loop stops there. Since
        // instance is below the count here, adding 1 can't overflow 16 bits.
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
              [this](std::uint16_t, const std::uint8_t* r) { Failed(r); });
}

CConfigSetChain::~CConfigSetChain() = default;

void CConfigSetChain::OnStart() {
    CDevice* d = WatchDevice([this]() { End(IDCANCEL); });
    if (!d)
        return;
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
    // Without a chooser the chain ends successfully with the chosen index still -1 and the block
    // count still 0.
    if (!m_choose) {
        End(IDOK);
        return;
    }
    const int deviceSets = m_pSets->CountDeviceSets();
    const int otherSets = m_pSets->GetSize() - deviceSets;
    // The chooser is asked only when either kind has more than one set. One device set plus one
    // other set takes index 0 without asking; two device sets lead to a question.
    m_nChosen = deviceSets <= 1 && otherSets <= 1 ? 0 : m_choose(*m_pSets);
    // The device is fetched after the chooser has returned, so one that left in the meantime shows
    // up as null. The range check also catches an empty list, where index 0 is not below size 0.
    CDevice* d = m_pDevice.Get();
    if (m_nChosen < 0 || m_nChosen >= m_pSets->GetSize() || !d) {
        End(IDCANCEL);
        return;
    }
    Send(&CCommDispatcher::ReadConfigObjectNumberOfBlocks, d->Address(),
         static_cast<kt::wire::UserValue>(m_pSets->GetEntryInstance(m_nChosen)), tag::kBlockCount,
         static_cast<std::uint16_t>(m_pSets->GetEntryInstance(m_nChosen)));
}

// Only one of the two requests is ever sent, depending on the step, so either answer ends the
// chain.
CSetStepChain::CSetStepChain(CDevice* device, Step step) : CSetReadChain(device), m_step(step) {
    On(tag::kRunState, [this](std::uint16_t, const std::uint8_t* r) {
        m_nStatus = kt::wire::AnswerView(r).U16(4);
        End(IDOK);
    });
    On(tag::kFamilyCodeList, [this](std::uint16_t, const std::uint8_t* r) {
        const kt::wire::AnswerView a(r);
        // A count, then one byte per code; never past the record.
        const std::size_t count = a.U8(4);
        // The codes start at offset 5. If the count says 3 but a.Size() is 7, offsets 5 and 6 are
        // read and the loop stops with two codes.
        for (std::size_t i = 0; i < count && 5 + i < a.Size(); ++i)
            m_familyCodes.push_back(a.U8(5 + i));
        End(IDOK);
    });
    OnFailure({tag::kRunState, tag::kFamilyCodeList},
              [this](std::uint16_t, const std::uint8_t* r) { Failed(r); });
}

CSetStepChain::~CSetStepChain() = default;

void CSetStepChain::OnStart() {
    CDevice* d = WatchDevice([this]() { Cancel(); });
    if (!d)
        return;
    if (m_step == Step::kRunState)
        Send(&CCommDispatcher::ReadCommonLogicStatus, d->Address(), 0, tag::kRunState);
    else
        Send(&CCommDispatcher::ReadProductFamilyCodeList, d->Address(), 0, tag::kFamilyCodeList);
}

// The chain starts itself here and sends nothing until Rename is called. Success and failure share
// Finish, so done hears about both.
CSetRenameChain::CSetRenameChain(CDevice* device, Done done)
    : CRequestChain(IDCANCEL), m_pDevice(device), m_done(std::move(done)) {
    On(kTagRename, [this](std::uint16_t, const std::uint8_t* r) { Finish(r, true); });
    OnFailure(kTagRename, [this](std::uint16_t, const std::uint8_t* r) { Finish(r, false); });
    Start();
}

CSetRenameChain::~CSetRenameChain() {
    // Nothing may be answered to this window once it is gone.
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

bool CSetRenameChain::Rename(std::uint32_t instance, const std::string& padded) {
    CDevice* d = m_pDevice.Get();
    // Instance 0 is refused like a missing device: nothing is queued or sent, and done is not
    // called.
    if (!d || instance == 0)
        return false;
    std::string name = padded;
    // The name becomes exactly 16 characters: a 4-character name gains 12 spaces and a
    // 20-character one loses its last 4.
    name.resize(16, ' ');
    // The 17th byte stays 0, so the 16 characters are followed by a terminator.
    std::uint8_t bytes[17] = {};
    std::copy(name.begin(), name.end(), bytes);
    // Queued before the request is sent, so its answer always finds an entry. The padded name is
    // kept, and that is what done receives.
    m_pending[instance].push_back(name);
    Send(&CCommDispatcher::WriteInstanceName, d->Address(), instance, kTagRename,
         static_cast<std::uint16_t>(instance), static_cast<const std::uint8_t*>(bytes));
    return true;
}

int CSetRenameChain::Pending(std::uint32_t instance) const {
    const auto it = m_pending.find(instance);
    return it == m_pending.end() ? 0 : static_cast<int>(it->second.size());
}

int CSetRenameChain::Pending() const {
    int n = 0;
    for (const auto& [instance, names] : m_pending)
        n += static_cast<int>(names.size());
    return n;
}

void CSetRenameChain::Finish(const std::uint8_t* record, bool ok) {
    // The user value is the instance number the request was sent for.
    const auto instance = static_cast<std::uint32_t>(kt::wire::AnswerView(record).User());
    // An answer with no queued name is ignored and done is not called.
    const auto it = m_pending.find(instance);
    if (it == m_pending.end() || it->second.empty())
        return;
    // Answers for one instance are taken in sending order: after renames to A and then B, the
    // first answer reports A and leaves B pending. The copy is needed because pop_front destroys
    // the stored string.
    const std::string name = it->second.front();
    it->second.pop_front();
    if (it->second.empty())
        m_pending.erase(it);
    // Called after the queue is updated, so Pending no longer counts this rename when done asks
    // for it.
    if (m_done)
        m_done(instance, name, ok);
}
