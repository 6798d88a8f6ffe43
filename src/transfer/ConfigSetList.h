// The configuration sets of a device, and the check of a file instance
// against the device it is to be loaded into or compared with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDevice;
class CConfigInstanceList;
class CTransferBlockList;

// One configuration set of a device: its name as the device reports it, the
// instance descriptor (its low byte is the set type: 0 a device set) and its
// 1-based instance number.
class CConfigSetEntry {
  public:
    CConfigSetEntry(std::uint32_t instance, std::string name, std::uint32_t descriptor)
        : m_strName(std::move(name)), m_nDescriptor(descriptor), m_nInstance(instance) {}
    virtual ~CConfigSetEntry() = default;

    std::string m_strName;
    std::uint32_t m_nDescriptor = 0;
    std::uint32_t m_nInstance = 0;
};

// The sets in the order the device numbers them (index = instance - 1).
// Every operation by index is safe outside the list.
class CConfigSetList {
  public:
    explicit CConfigSetList(CDevice* device) : m_pDevice(device) {}
    virtual ~CConfigSetList();
    CConfigSetList(const CConfigSetList&) = delete;
    CConfigSetList& operator=(const CConfigSetList&) = delete;

    void AddEntry(std::uint32_t instance, const std::string& name, std::uint32_t descriptor);
    int GetSize() const { return static_cast<int>(m_Entries.size()); }
    bool IsDeviceSet(int index) const;
    bool GetEntryFlag(int index, std::uint8_t& flag) const;
    std::int32_t GetEntryInstance(int index) const;
    // Null outside the list.
    const std::string* GetEntryName(int index) const;
    void SetEntryName(int index, const std::string& name);
    // The leading entries that are device sets (counting stops at the first
    // other set).
    int CountDeviceSets() const;
    CDevice* GetDevice() const { return m_pDevice; }

  private:
    const CConfigSetEntry* entry(int index) const;
    std::vector<std::unique_ptr<CConfigSetEntry>> m_Entries;
    CDevice* m_pDevice;
};

namespace kt::transfer {

// Field codes of an instance that does not match its device.
enum InstanceField : std::uint32_t {
    kFieldFamily = 0,
    kFieldConfig = 1,
    kFieldCustomRev = 5,
    kFieldCustomCode = 6,
    kFieldBrand = 8,
    kFieldMajorRev = 10,
};

// What the check tells the user about one differing field (dialog 424).
struct InstanceMismatch {
    bool errorOnly = false;  // a refusal: only Cancel
    std::uint32_t field = 0;
    std::uint32_t deviceValue = 0;
    std::uint32_t fileValue = 0;
    std::uint32_t port = 0;
    std::uint32_t instance = 0;
    std::string name;
    bool compare = false;
};

// Shows a mismatch; 1 Yes, 2 No, 3 Cancel.
using MismatchAsker = std::function<int(const InstanceMismatch&)>;

struct InstanceCheck {
    bool errorCheck = false;  // the Error Check Download
    bool compare = false;
    MismatchAsker ask;  // none: every question is answered No
};

// Checks one instance's identity against the device: 1 compatible, 0 skip
// it, -1 the user cancelled. A peripheral whose configuration differs is
// never accepted.
int CheckFileInstance(const CTransferBlockList& blocks, const CDevice& device, std::uint16_t port,
                      std::uint16_t instance, int instancesInFile, bool familyAccepted,
                      const InstanceCheck& check);

// Checks every instance in file order, clearing the selection mark of each
// one skipped. The number of compatible instances, or -1 when the user
// cancelled (then no instance stays selected: Cancel loads nothing).
int FindCompatibleInstances(CConfigInstanceList& list, const CDevice& device,
                            const InstanceCheck& check);

}  // namespace kt::transfer
