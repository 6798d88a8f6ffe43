/*
 * Keeps a device's configuration sets as entries addressed by position, and decides which
 * instances of a read file fit a device. FindCompatibleInstances walks the file's instance list
 * and hands each one to CheckFileInstance, which compares brand, family, configuration, firmware
 * and custom values in that order and stops at the first difference that is refused or not
 * accepted. The outcome goes back through the list's selection marks, so the marks are to be read
 * after the check.
 */
#include "transfer/ConfigSetList.h"

#include "model/Device.h"
#include "transfer/ConfigInstance.h"
#include "transfer/TransferBlock.h"

CConfigSetList::~CConfigSetList() {
    while (!m_Entries.empty())
        m_Entries.pop_back();
}

// The entry goes to the end whatever its instance number, so sets must be added in instance order
// for index and number to agree.
void CConfigSetList::AddEntry(std::uint32_t instance, const std::string& name,
                              std::uint32_t descriptor) {
    m_Entries.push_back(std::make_unique<CConfigSetEntry>(instance, name, descriptor));
}

const CConfigSetEntry* CConfigSetList::entry(int index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Entries[static_cast<std::size_t>(index)].get();
}

// False also outside the list. Only the low byte counts: 0x0300 is a device set, 0x0301 is not.
bool CConfigSetList::IsDeviceSet(int index) const {
    const CConfigSetEntry* e = entry(index);
    return e && (e->m_nDescriptor & 0xFF) == 0;
}

// Outside the list, flag keeps the caller's value.
bool CConfigSetList::GetEntryFlag(int index, std::uint8_t& flag) const {
    const CConfigSetEntry* e = entry(index);
    if (!e)
        return false;
    flag = static_cast<std::uint8_t>(e->m_nDescriptor & 0xFF);
    return true;
}

std::int32_t CConfigSetList::GetEntryInstance(int index) const {
    const CConfigSetEntry* e = entry(index);
    return e ? static_cast<std::int32_t>(e->m_nInstance) : 0;
}

// The pointer stays good while more entries are added, since each entry has its own allocation.
const std::string* CConfigSetList::GetEntryName(int index) const {
    const CConfigSetEntry* e = entry(index);
    return e ? &e->m_strName : nullptr;
}

void CConfigSetList::SetEntryName(int index, const std::string& name) {
    if (index >= 0 && index < GetSize())
        m_Entries[static_cast<std::size_t>(index)]->m_strName = name;
}

// Types 0, 0, 1, 0 give 2.
int CConfigSetList::CountDeviceSets() const {
    int count = 0;
    while (count < GetSize() && IsDeviceSet(count))
        ++count;
    return count;
}

namespace kt::transfer {

namespace {

enum Verdict { kNext, kCompatible, kSkip, kCancelled };

}  // namespace

int CheckFileInstance(const CTransferBlockList& blocks, const CDevice& device, std::uint16_t port,
                      std::uint16_t instance, int instancesInFile, bool familyAccepted,
                      const InstanceCheck& check) {
    const bool fast = device.m_bBlockDownload != 0;
    // A compare asks even with errorCheck set; a download asks only when the device has block
    // download and errorCheck is off. Otherwise the firmware and custom checks are passed over.
    const bool asking = check.compare || (!check.errorCheck && fast);
    InstanceMismatch shown;
    shown.port = port;
    shown.instance = instance;
    shown.name = blocks.GetName();
    shown.compare = check.compare;
    auto describe = [&](std::uint32_t field, std::uint32_t deviceValue, std::uint32_t fileValue,
                        bool errorOnly) {
        shown.field = field;
        shown.deviceValue = deviceValue;
        shown.fileValue = fileValue;
        shown.errorOnly = errorOnly;
    };
    // A refusal is explained only when the file has nothing else to offer.
    auto refuse = [&](std::uint32_t field, std::uint32_t deviceValue, std::uint32_t fileValue) {
        if (instancesInFile == 1 && check.ask) {
            describe(field, deviceValue, fileValue, true);
            check.ask(shown);
        }
        return kSkip;
    };
    // Yes goes on to the next field, so one instance can raise several questions. No, or no asker,
    // skips just this instance.
    auto question = [&](std::uint32_t field, std::uint32_t deviceValue, std::uint32_t fileValue) {
        describe(field, deviceValue, fileValue, false);
        const int answer = check.ask ? check.ask(shown) : 2;
        if (answer == 1)
            return kNext;
        return answer == 3 ? kCancelled : kSkip;
    };
    auto result = [](Verdict v) {
        switch (v) {
            case kCancelled:
                return -1;
            case kSkip:
                return 0;
            default:
                return 1;
        }
    };

    if (blocks.m_nBrand != device.m_nBrand)
        return result(refuse(kFieldBrand, device.m_nBrand, blocks.m_nBrand));
    // familyAccepted lets a different family through; brand has no such exception.
    if (blocks.m_nFamily != device.m_nFamily && !familyAccepted)
        return result(refuse(kFieldFamily, device.m_nFamily, blocks.m_nFamily));
    if (blocks.m_nConfig != device.m_nConfig) {
        // Another configuration of a peripheral is another device.
        if (!device.IsProduct())
            return result(refuse(kFieldConfig, device.m_nConfig, blocks.m_nConfig));
        // Without questions, a product with another configuration is accepted as it is.
        if (!asking)
            return 1;
        const Verdict v = question(kFieldConfig, device.m_nConfig, blocks.m_nConfig);
        if (v != kNext)
            return result(v);
    }
    if (!asking)
        return 1;
    const int linkKind = device.Address().linkKind;
    // Firmware number 1203 gives major 12.
    const std::uint32_t major = linkKind <= 1
                                    ? device.GetFirmwareMajor()
                                    : static_cast<std::uint32_t>(device.m_nFirmwareNumber / 100);
    if (blocks.m_nFirmwareMajor != major) {
        const Verdict v = question(kFieldMajorRev, major, blocks.m_nFirmwareMajor);
        if (v != kNext)
            return result(v);
    }
    // Custom code and revision are compared for products only; a peripheral that got this far is
    // compatible.
    if (device.IsProduct()) {
        if (blocks.m_nCustomCode != device.m_nCustomCode) {
            const Verdict v =
                question(kFieldCustomCode, device.m_nCustomCode, blocks.m_nCustomCode);
            if (v != kNext)
                return result(v);
        }
        if (blocks.m_nCustomRev != device.GetCustomRev()) {
            const Verdict v = question(kFieldCustomRev, device.GetCustomRev(), blocks.m_nCustomRev);
            if (v != kNext)
                return result(v);
        }
    }
    return 1;
}

int FindCompatibleInstances(CConfigInstanceList& list, const CDevice& device,
                            const InstanceCheck& check) {
    int count = 0;
    const int size = list.GetSize();
    for (int i = 0; i < size; ++i) {
        const CTransferBlockList* blocks = list.GetBlockList(i);
        // The whole list size goes in, so a refusal in a file of several instances is silent even
        // when the others were skipped.
        const int verdict =
            blocks ? CheckFileInstance(*blocks, device, list.GetPort(i), list.GetInstanceNumber(i),
                                       size, list.IsFamilyAccepted(i), check)
                   : 0;
        if (verdict < 0) {
            // Cancel loads nothing, not even what was found before it.
            for (int j = 0; j < size; ++j)
                list.Deselect(j);
            return -1;
        }
        if (verdict == 0)
            list.Deselect(i);
        else
            ++count;
    }
    return count;
}

}  // namespace kt::transfer
