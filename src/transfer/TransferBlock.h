// The 66-byte configuration transfer block, the blocks of one instance, and
// the elements decoded from blocks or read from a text parameter file.
//
// Block 0 carries the instance's identity and name, block 1 is fixed, and the
// blocks from 2 on carry element records:
//   full record: class, number (u16), attribute, size, then size data bytes;
//   run element: size and data, for the number one above the previous one,
//                with the record's class and attribute;
//   a 0 byte stands before every further full record of the block.
// Every multi-byte number is little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kt::transfer {
constexpr std::size_t kBlockSize = 66;
constexpr std::uint8_t kParmClass = 3;
constexpr std::uint8_t kValueAttribute = 9;
constexpr std::uint8_t kLinkAttribute = 11;
// The element that marks a condensed instance: number 0, class 3, attribute 2, value 3.
constexpr std::uint8_t kCondensedAttribute = 2;
constexpr std::uint32_t kCondensedValue = 3;
constexpr std::size_t kNameLength = 16;
constexpr std::size_t kNameOffset = 34;
// The most data bytes one element can carry into a block.
constexpr std::uint8_t kMaxValueSize = 8;
}  // namespace kt::transfer

class CTransferBlock {
  public:
    // A block from raw bytes. Nothing is appended to it.
    explicit CTransferBlock(const std::uint8_t* raw);
    // Header block 0.
    CTransferBlock(std::uint16_t brand, std::uint8_t family, std::uint8_t config,
                   std::uint8_t series, std::uint8_t major, std::uint8_t minor,
                   const std::string& name);
    // An empty block: block 1 gets its fixed content, any other number an
    // empty record area.
    explicit CTransferBlock(std::uint16_t number);
    virtual ~CTransferBlock() = default;

    const std::uint8_t* GetData() const { return m_Data.data(); }
    std::uint8_t* GetData() { return m_Data.data(); }
    std::uint16_t GetNumber() const;
    bool HasLastRecord() const { return m_nLastNumber >= 0; }

    // Room checks and writes of the packing (the list decides which).
    bool FitsRun(std::uint8_t size) const {
        return m_nUsed + size + 1u <= kt::transfer::kBlockSize;
    }
    bool FitsRecord(std::uint8_t size) const {
        return m_nUsed + size + 6u <= kt::transfer::kBlockSize;
    }
    void WriteRun(const std::uint8_t* data, std::uint8_t size);
    void WriteRecord(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                     std::uint8_t cls, std::uint8_t attribute);

    std::array<std::uint8_t, kt::transfer::kBlockSize> m_Data{};
    std::uint32_t m_nUsed = 0;
    // The last full record written into the block; -1 when none.
    std::int32_t m_nLastNumber = -1;
    std::int32_t m_nLastAttribute = -1;
    std::int32_t m_nLastClass = -1;
};

// The blocks of one instance (block i at index i) and the instance's identity.
class CTransferBlockList {
  public:
    CTransferBlockList() = default;
    virtual ~CTransferBlockList() = default;
    CTransferBlockList(const CTransferBlockList&) = delete;
    CTransferBlockList& operator=(const CTransferBlockList&) = delete;

    // Appends one element to the last block, packing it as a run element
    // when it continues the block's last record. False (nothing added) for a
    // size outside 1 to 8 or a list without blocks.
    bool AddValue(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                  std::uint8_t cls, std::uint8_t attribute);
    // Replaces the blocks by block 0 (identity and name) and block 1.
    void BuildHeaderBlocks(const std::string& name);
    // Bytes 2-3 of block 0.
    void SetBlockCount(std::uint16_t count);
    std::uint16_t GetHeaderBlockCount() const;
    // Identity fields from bytes 4-10 of block 0.
    void ReadHeaderBlock();
    // The name in block 0: blank-padded or cut to 16 characters.
    void SetName(const std::string& text);
    std::string GetName() const;

    void AddRawBlock(const std::uint8_t* raw);
    // The 66 bytes of block `index`; null outside the list.
    const std::uint8_t* GetBlockData(int index) const;
    int GetSize() const { return static_cast<int>(m_Blocks.size()); }
    void RemoveAll() { m_Blocks.clear(); }

    std::uint8_t m_nSeries = 0;
    std::uint8_t m_nFamily = 0;
    std::uint8_t m_nConfig = 0;
    std::uint8_t m_nFirmwareMajor = 0;
    std::uint8_t m_nFirmwareMinor = 0;
    std::uint16_t m_nBrand = 0;
    std::uint16_t m_nCustomCode = 0;
    std::uint16_t m_nCustomRev = 0;
    std::string m_strName;
    std::uint32_t m_nInstanceType = 0xFFFFFFFFu;  // not set

  private:
    CTransferBlock* appendEmptyBlock();
    std::vector<std::unique_ptr<CTransferBlock>> m_Blocks;
};

// One element: a parameter's value or link, or the condensed marker.
class CBlockElement {
  public:
    static constexpr std::size_t kMaxTextSize = 16;

    CBlockElement(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                  std::uint8_t cls, std::uint8_t attribute);
    virtual ~CBlockElement() = default;

    // The value bytes for sizes up to 4, the text bytes otherwise.
    const std::uint8_t* GetValuePtr() const;
    // The first four value bytes, little-endian.
    std::uint32_t GetValue32() const;

    std::uint16_t m_nNumber = 0;
    std::array<std::uint8_t, 8> m_Value{};
    std::uint8_t m_nSize = 0;
    std::uint8_t m_nAttribute = 0;
    std::uint8_t m_nClass = 0;
    std::array<std::uint8_t, kMaxTextSize + 1> m_Text{};
};

// The section of a text parameter file (kind byte of the lists).
enum SectionKind : std::uint8_t {
    kSectionProduct = 0,
    kSectionPeripheral = 1,
    kSectionLinks = 2,
};

// How a text file gave its revision (0 for decoded blocks).
enum HeaderKey : std::uint8_t {
    kHeaderKeyNone = 0,
    kHeaderKeyProdRev = 2,
    kHeaderKeyNumMicros = 3,
};

// Elements in order, with the identity of the instance or file they came from.
class CBlockElementList {
  public:
    CBlockElementList() = default;
    virtual ~CBlockElementList() = default;
    CBlockElementList(const CBlockElementList&) = delete;
    CBlockElementList& operator=(const CBlockElementList&) = delete;

    // Sizes up to 4 keep their bytes in the value, larger ones in the text.
    void AddElement(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                    std::uint8_t cls, std::uint8_t attribute);
    // Brand, family, configuration code, series and revision from block 0.
    void ReadHeaderBlock(const std::uint8_t* block);
    // Appends the elements of one block of records. False when a record
    // claims bytes beyond the block's 66 (the elements before it stay); the
    // decoder never reads past the block.
    bool ParseBlock(const std::uint8_t* block);

    int GetSize() const { return static_cast<int>(m_Elements.size()); }
    const CBlockElement* GetElement(int index) const;
    // Accessors by index: 0 or null outside the list.
    std::uint16_t GetElementNumber(int index) const;
    const std::uint8_t* GetElementValue(int index) const;
    std::uint8_t GetElementSize(int index) const;
    std::uint8_t GetElementAttribute(int index) const;
    std::uint8_t GetElementClass(int index) const;
    void SetElementSize(int index, std::uint8_t size);

    bool IsCondensed() const;
    // Removes the first element with that class, attribute and number and
    // gives its first four value bytes; false when there is none.
    bool TakeElement(std::uint8_t cls, std::uint8_t attribute, std::uint16_t number,
                     std::uint32_t& value);
    void RemoveAll() { m_Elements.clear(); }

    std::uint8_t m_nNode = 0;
    std::uint8_t m_nPort = 0;
    std::uint8_t m_nSeries = 0;
    std::uint8_t m_nFamily = 0;
    std::uint8_t m_nConfig = 0;
    std::uint8_t m_nSectionKind = kSectionProduct;
    std::uint32_t m_nCustomCode = 0;
    std::uint32_t m_nCustomRev = 0;
    std::uint32_t m_nDataVersion = 0;
    std::uint16_t m_nMajorRev = 0;
    std::uint16_t m_nMinorRev = 0;
    std::uint8_t m_nHeaderKey = kHeaderKeyNone;
    std::uint16_t m_nBrand = 0;
    std::uint8_t m_bFileData = 0;
    std::string m_strName;
    std::uint16_t m_nInstance = 0;

  private:
    std::vector<std::unique_ptr<CBlockElement>> m_Elements;
};
