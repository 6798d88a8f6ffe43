// The configuration-set instances of one file or one upload: each instance is
// a port and instance number with its blocks, a selection mark and a mark for
// a family the device accepts from its family code list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transfer/TransferBlock.h"

class CConfigInstance {
  public:
    CConfigInstance(std::uint16_t port, std::uint16_t instance)
        : m_nPort(port), m_nInstance(instance) {}
    virtual ~CConfigInstance() = default;

    // The block list; created on first use when `create` is set.
    CTransferBlockList* GetBlockList(bool create);

    std::unique_ptr<CTransferBlockList> m_pBlocks;
    std::uint16_t m_nPort = 0;
    std::uint16_t m_nInstance = 0;
    std::uint8_t m_bSelected = 1;
    std::uint8_t m_bFamilyAccepted = 0;
    std::int32_t m_nId = -1;
};

// Every operation by index is safe for an index outside the list (or a slot
// not created yet): setters do nothing, getters give 0, null or false.
class CConfigInstanceList {
  public:
    CConfigInstanceList() = default;
    virtual ~CConfigInstanceList() = default;
    CConfigInstanceList(const CConfigInstanceList&) = delete;
    CConfigInstanceList& operator=(const CConfigInstanceList&) = delete;

    // Sizes the list; new slots are empty until CreateInstance fills them.
    void SetSize(int count);
    int GetSize() const { return static_cast<int>(m_Instances.size()); }
    CConfigInstance* GetInstance(int index) const;

    // Puts a new instance into a slot of a list already sized to hold it.
    bool CreateInstance(int index, std::uint16_t port, std::uint16_t instance);
    // Appends a block built from raw bytes (the block list is created when missing).
    void AddRawBlock(int index, const std::uint8_t* raw);
    // Reads block 0 into the instance's identity fields.
    void ReadHeaderBlock(int index);

    void Deselect(int index);
    int CountSelected() const;
    // The block list of the first selected instance and its index; null when none.
    CTransferBlockList* GetFirstSelected(int& index) const;
    bool IsSelected(int index) const;
    bool IsFamilyAccepted(int index) const;
    void SetFamilyAccepted(int index);

    CTransferBlockList* GetBlockList(int index) const;
    std::uint16_t GetPort(int index) const;
    std::uint16_t GetInstanceNumber(int index) const;
    std::uint8_t GetFirmwareMajor(int index) const;
    std::uint8_t GetFirmwareMinor(int index) const;
    std::uint16_t GetCustomCode(int index) const;
    std::uint16_t GetCustomRev(int index) const;
    std::uint8_t GetSeries(int index) const;
    std::uint16_t GetBrand(int index) const;
    std::uint8_t GetFamilyCode(int index) const;
    std::uint8_t GetConfigCode(int index) const;
    std::uint32_t GetInstanceType(int index) const;
    // The 16 characters of block 0's name; empty without block 0.
    bool GetName(int index, std::string& text) const;
    void SetId(int index, std::int32_t id);
    int FindById(std::int32_t id) const;

    // Series, custom code, custom revision and type create the block list
    // when missing; the other setters need one.
    void SetSeries(int index, std::uint8_t value);
    void SetBrand(int index, std::uint16_t value);
    void SetFamilyCode(int index, std::uint8_t value);
    void SetConfigCode(int index, std::uint8_t value);
    void SetFirmwareMajor(int index, std::uint8_t value);
    void SetFirmwareMinor(int index, std::uint8_t value);
    void SetCustomCode(int index, std::uint16_t value);
    void SetCustomRev(int index, std::uint16_t value);
    void SetInstanceType(int index, std::uint32_t value);

    // The block operations on the instance's list (created when missing).
    void BuildHeaderBlocks(int index, const std::string& name);
    void SetBlockCount(int index, std::uint16_t count);
    std::uint16_t GetBlockCount(int index) const;
    bool AddValue(int index, std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                  std::uint8_t cls, std::uint8_t attribute);

    // Decodes an instance (-1: the first selected one) into an element list:
    // identity from block 0, elements from blocks 2 and later. False for no
    // such instance, no block list, or a damaged block (then "Error in File
    // at block %d" is shown).
    bool DecodeInstance(CBlockElementList& target, int index) const;

    void RemoveAll() { m_Instances.clear(); }

    std::uint32_t m_nFileVersion = 0;
    std::string m_strFileTitle;
    std::uint8_t m_nKind = 0;  // SectionKind of a text file

  private:
    CTransferBlockList* blocks(int index, bool create) const;
    std::vector<std::unique_ptr<CConfigInstance>> m_Instances;
};
