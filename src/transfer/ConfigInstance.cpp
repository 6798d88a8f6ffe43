/*
 * Keeps a fixed number of slots, each empty or owning one instance with its port, number, marks
 * and an optional block list. Callers size the list first, then fill slots, then add blocks or
 * identity fields, because nothing here grows the list or creates an instance on demand. Most
 * access by index goes through one lookup that yields null for a bad index or an empty slot, so
 * callers get a neutral value instead of a crash. Decoding is the way out: it copies one
 * instance's identity and parsed blocks into an element list supplied by the caller.
 */
#include "transfer/ConfigInstance.h"

#include "model/AVFile.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {
constexpr std::uint32_t kDataVersion = 40205;
}  // namespace

// The instance keeps ownership, so the returned pointer is good only while the instance and its
// list exist. With create false, null means that no block list was ever made.
CTransferBlockList* CConfigInstance::GetBlockList(bool create) {
    if (!m_pBlocks && create)
        m_pBlocks = std::make_unique<CTransferBlockList>();
    return m_pBlocks.get();
}

// A negative count is treated as 0. Shrinking destroys the instances in the dropped slots along
// with their blocks, while growing keeps the existing ones and adds null slots.
void CConfigInstanceList::SetSize(int count) {
    m_Instances.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
}

// Null covers two cases, an index out of range and a slot that was sized but not filled, and
// callers can't tell them apart here.
CConfigInstance* CConfigInstanceList::GetInstance(int index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Instances[static_cast<std::size_t>(index)].get();
}

// The create flag concerns the block list alone: an empty slot still gives null, even when create
// is true.
CTransferBlockList* CConfigInstanceList::blocks(int index, bool create) const {
    CConfigInstance* instance = GetInstance(index);
    return instance ? instance->GetBlockList(create) : nullptr;
}

bool CConfigInstanceList::CreateInstance(int index, std::uint16_t port, std::uint16_t instance) {
    if (index < 0 || index >= GetSize())
        return false;
    // An instance already in the slot is destroyed here together with its blocks, so pointers
    // taken from it earlier must no longer be used. The new one starts selected, with id -1 and no
    // block list.
    m_Instances[static_cast<std::size_t>(index)] =
        std::make_unique<CConfigInstance>(port, instance);
    return true;
}

void CConfigInstanceList::AddRawBlock(int index, const std::uint8_t* raw) {
    if (CTransferBlockList* list = blocks(index, true))
        list->AddRawBlock(raw);
}

// Without a block list there is nothing to read, so none is created and the call does nothing.
void CConfigInstanceList::ReadHeaderBlock(int index) {
    if (CTransferBlockList* list = blocks(index, false))
        list->ReadHeaderBlock();
}

void CConfigInstanceList::Deselect(int index) {
    if (CConfigInstance* instance = GetInstance(index))
        instance->m_bSelected = 0;
}

// Instances without a block list count too, so a result above 0 doesn't promise that
// GetFirstSelected returns a list.
int CConfigInstanceList::CountSelected() const {
    int count = 0;
    for (const auto& instance : m_Instances)
        if (instance && instance->m_bSelected)
            ++count;
    return count;
}

// The index is written only when a selected instance is found. If that instance has no block list
// the result is null although index was set, and later selected instances are not tried.
CTransferBlockList* CConfigInstanceList::GetFirstSelected(int& index) const {
    for (int i = 0; i < GetSize(); ++i) {
        if (IsSelected(i)) {
            index = i;
            return blocks(i, false);
        }
    }
    return nullptr;
}

bool CConfigInstanceList::IsSelected(int index) const {
    const CConfigInstance* instance = GetInstance(index);
    return instance && instance->m_bSelected;
}

bool CConfigInstanceList::IsFamilyAccepted(int index) const {
    const CConfigInstance* instance = GetInstance(index);
    return instance && instance->m_bFamilyAccepted;
}

void CConfigInstanceList::SetFamilyAccepted(int index) {
    if (CConfigInstance* instance = GetInstance(index))
        instance->m_bFamilyAccepted = 1;
}

CTransferBlockList* CConfigInstanceList::GetBlockList(int index) const {
    return blocks(index, false);
}

std::uint16_t CConfigInstanceList::GetPort(int index) const {
    const CConfigInstance* instance = GetInstance(index);
    return instance ? instance->m_nPort : 0;
}

std::uint16_t CConfigInstanceList::GetInstanceNumber(int index) const {
    const CConfigInstance* instance = GetInstance(index);
    return instance ? instance->m_nInstance : 0;
}

// Each getter reads one field of the block list and falls back to type{}, which is 0 for these
// integer types. A result of 0 can therefore mean either a stored 0 or a missing list.
#define KT_INSTANCE_GETTER(type, name, field)                  \
    type CConfigInstanceList::name(int index) const {          \
        const CTransferBlockList* list = blocks(index, false); \
        return list ? list->field : type{};                    \
    }

KT_INSTANCE_GETTER(std::uint8_t, GetFirmwareMajor, m_nFirmwareMajor)
KT_INSTANCE_GETTER(std::uint8_t, GetFirmwareMinor, m_nFirmwareMinor)
KT_INSTANCE_GETTER(std::uint16_t, GetCustomCode, m_nCustomCode)
KT_INSTANCE_GETTER(std::uint16_t, GetCustomRev, m_nCustomRev)
KT_INSTANCE_GETTER(std::uint8_t, GetSeries, m_nSeries)
KT_INSTANCE_GETTER(std::uint16_t, GetBrand, m_nBrand)
KT_INSTANCE_GETTER(std::uint8_t, GetFamilyCode, m_nFamily)
KT_INSTANCE_GETTER(std::uint8_t, GetConfigCode, m_nConfig)
#undef KT_INSTANCE_GETTER

std::uint32_t CConfigInstanceList::GetInstanceType(int index) const {
    // Unlike the getters above, a missing list gives 0xFFFFFFFF, which keeps it apart from a
    // stored type of 0.
    const CTransferBlockList* list = blocks(index, false);
    return list ? list->m_nInstanceType : 0xFFFFFFFFu;
}

// The text is overwritten in every case, so an old value never survives a false result.
bool CConfigInstanceList::GetName(int index, std::string& text) const {
    const CTransferBlockList* list = blocks(index, false);
    text = list ? list->GetName() : std::string();
    return list && list->GetSize() > 0;
}

void CConfigInstanceList::SetId(int index, std::int32_t id) {
    if (CConfigInstance* instance = GetInstance(index))
        instance->m_nId = id;
}

// The first match wins when ids repeat. Instances that were never given an id hold -1, so
// searching for -1 finds the first of those.
int CConfigInstanceList::FindById(std::int32_t id) const {
    for (int i = 0; i < GetSize(); ++i) {
        const CConfigInstance* instance = GetInstance(i);
        if (instance && instance->m_nId == id)
            return i;
    }
    return -1;
}

// With create false the value is silently dropped when no list exists yet, so order matters. On a
// fresh instance, SetBrand followed by SetSeries loses the brand, while SetSeries followed by
// SetBrand keeps both.
#define KT_INSTANCE_SETTER(type, name, field, create)         \
    void CConfigInstanceList::name(int index, type value) {   \
        if (CTransferBlockList* list = blocks(index, create)) \
            list->field = value;                              \
    }

KT_INSTANCE_SETTER(std::uint8_t, SetSeries, m_nSeries, true)
KT_INSTANCE_SETTER(std::uint16_t, SetBrand, m_nBrand, false)
KT_INSTANCE_SETTER(std::uint8_t, SetFamilyCode, m_nFamily, false)
KT_INSTANCE_SETTER(std::uint8_t, SetConfigCode, m_nConfig, false)
KT_INSTANCE_SETTER(std::uint8_t, SetFirmwareMajor, m_nFirmwareMajor, false)
KT_INSTANCE_SETTER(std::uint8_t, SetFirmwareMinor, m_nFirmwareMinor, false)
KT_INSTANCE_SETTER(std::uint16_t, SetCustomCode, m_nCustomCode, true)
KT_INSTANCE_SETTER(std::uint16_t, SetCustomRev, m_nCustomRev, true)
KT_INSTANCE_SETTER(std::uint32_t, SetInstanceType, m_nInstanceType, true)
#undef KT_INSTANCE_SETTER

void CConfigInstanceList::BuildHeaderBlocks(int index, const std::string& name) {
    if (CTransferBlockList* list = blocks(index, true))
        list->BuildHeaderBlocks(name);
}

void CConfigInstanceList::SetBlockCount(int index, std::uint16_t count) {
    if (CTransferBlockList* list = blocks(index, true))
        list->SetBlockCount(count);
}

std::uint16_t CConfigInstanceList::GetBlockCount(int index) const {
    const CTransferBlockList* list = blocks(index, false);
    return list ? list->GetHeaderBlockCount() : 0;
}

// False means either that the slot has no instance or that the block list refused the value.
bool CConfigInstanceList::AddValue(int index, std::uint16_t number, const std::uint8_t* data,
                                   std::uint8_t size, std::uint8_t cls, std::uint8_t attribute) {
    CTransferBlockList* list = blocks(index, true);
    return list && list->AddValue(number, data, size, cls, attribute);
}

// The target is filled step by step, so after a false result it may already hold the name, port
// and other fields and should not be used as a complete set.
bool CConfigInstanceList::DecodeInstance(CBlockElementList& target, int index) const {
    if (index == -1) {
        // The index parameter doubles as the output here: it changes from -1 to the found
        // position, and the rest of the method works on that.
        CTransferBlockList* first = GetFirstSelected(index);
        if (!first)
            return false;
    }
    const CConfigInstance* instance = GetInstance(index);
    if (!instance)
        return false;
    target.m_nDataVersion = kDataVersion;
    std::string name;
    GetName(index, name);
    AssignTrimRight(name, target.m_strName);
    // Only the low byte of the port is kept, so 0x0102 becomes 0x02.
    target.m_nPort = static_cast<std::uint8_t>(instance->m_nPort & 0xFF);
    target.m_nInstance = instance->m_nInstance;
    target.m_nHeaderKey = kHeaderKeyNone;
    const CTransferBlockList* list = instance->m_pBlocks.get();
    // This check has to come before GetBlockData(0), which needs a block 0 to exist.
    if (!list || list->GetSize() == 0)
        return false;
    // Type 1 gets custom code and revision 0 whatever the list holds; every other type copies
    // them.
    if (list->m_nInstanceType != 1) {
        target.m_nCustomCode = list->m_nCustomCode;
        target.m_nCustomRev = list->m_nCustomRev;
    } else {
        target.m_nCustomCode = 0;
        target.m_nCustomRev = 0;
    }
    target.ReadHeaderBlock(list->GetBlockData(0));
    // Block 0 was read as the header just above and block 1 is not parsed. A list of 5 blocks
    // parses 2, 3 and 4; a list of 1 or 2 blocks skips the loop and still succeeds.
    for (int i = 2; i < list->GetSize(); ++i) {
        // The first block that fails stops the decoding, and the number shown is its zero-based
        // position in the list.
        if (!target.ParseBlock(list->GetBlockData(i))) {
            kt::platform::KtMessageBox(kt::platform::Format("Error in File at block %d", i),
                                       MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    return true;
}
