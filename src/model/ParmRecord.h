// One parameter of one device, and the numbered array of them a device owns.
//
// A record is filled from a descriptor answer (32-bit layout for link kinds 0
// and 1, 16-bit layout otherwise), converts raw values to display values and
// back, and turns any value of the parameter into the text the program shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Descriptor flag word bits.
namespace parmflag {
constexpr std::uint32_t kTypeMask = 0x7;
constexpr std::uint32_t kSigned = 0x8;
constexpr std::uint32_t kHidden = 0x10;
constexpr std::uint32_t kNotLinkSink = 0x20;
constexpr std::uint32_t kNotNvsRecall = 0x40;
constexpr std::uint32_t kEnumText = 0x80;
constexpr std::uint32_t kWritable = 0x100;
constexpr std::uint32_t kNotWritableInRun = 0x200;
constexpr std::uint32_t kDecimalsMask = 0xF000;
constexpr int kDecimalsShift = 12;
constexpr std::uint32_t kTypeExtMask = 0x70000;
constexpr int kTypeExtShift = 16;
constexpr std::uint32_t kOfflineEdit = 0x80000;
constexpr std::uint32_t kFormulaLinks = 0x200000;
constexpr std::uint32_t kAccessLevelMask = 0x1C00000;
constexpr int kAccessLevelShift = 22;
constexpr std::uint32_t kWritableEnum = 0x2000000;
constexpr std::uint32_t kNotLinkSource = 0x4000000;
constexpr std::uint32_t kEnhancedBitEnum = 0x8000000;
constexpr std::uint32_t kEnhancedEnum = 0x10000000;
}  // namespace parmflag

// Data types (GetDataType).
enum ParmDataType : std::uint32_t {
    kTypeBinary8 = 0,
    kTypeBinary16 = 1,
    kTypeInt8 = 2,
    kTypeInt16 = 3,
    kTypeInt32 = 4,
    kTypeAscii = 5,
    kTypeReal32 = 6,
    kTypeRevision = 7,
    kTypeBinary32 = 15,
};

// Record kinds given by CParmArray::CreateRecords.
enum ParmRecordKind : std::uint8_t {
    kRecordProduct = 0,         // product parameter (and diagnostic items)
    kRecordPeripheral = 1,      // peripheral parameter
    kRecordLocalConverter = 2,  // row of the local serial converter's built-in table
    kRecordAdapterParms = 3,    // parameter of an adapter with its own parameter services
};

// The most texts a record keeps: text indexes are 16 bits.
constexpr std::size_t kMaxParmTexts = 65536;
// Every text FormatValue produces is shorter than this.
constexpr std::size_t kMaxValueText = 64;

// Sizes of the answers the loaders read, counted from the start of the answer
// record (the 4-byte user value included).
constexpr std::size_t kDescriptor32AnswerSize = 60;
constexpr std::size_t kDescriptor16AnswerSize = 46;
constexpr std::size_t kRefFbkInfoBlockSize = 52;

class CParmRecord {
  public:
    CParmRecord();

    // Deep copy of every field and text into another record.
    void CopyTo(CParmRecord& other) const;

    std::uint32_t GetDataType() const;
    std::uint32_t GetDataSize() const;
    bool IsEnum() const;
    bool IsBitEnum() const;
    bool IsSigned() const { return (m_nFlags & parmflag::kSigned) != 0; }
    bool IsHidden() const { return (m_nFlags & parmflag::kHidden) != 0; }
    bool IsWritable() const { return (m_nFlags & parmflag::kWritable) != 0; }
    int GetDecimals() const {
        return static_cast<int>((m_nFlags & parmflag::kDecimalsMask) >> parmflag::kDecimalsShift);
    }

    // Widens a raw word by the data type; false (and 0) for a type outside the table.
    bool ExtendValue(std::uint32_t raw, std::uint32_t high, std::int64_t& out) const;
    void SetValue(std::uint32_t raw, std::uint32_t high = 0);

    // Fill from an answer record (as posted with WM_USER+300). The sized forms
    // read from a buffer that starts like an answer record; bytes beyond
    // `size` read as 0.
    void LoadDescriptor32(const std::uint8_t* record);
    void ReloadDescriptor32(const std::uint8_t* record);
    void LoadDescriptor16(const std::uint8_t* record);
    void LoadDescriptor32(const std::uint8_t* data, std::size_t size);
    void ReloadDescriptor32(const std::uint8_t* data, std::size_t size);
    void LoadDescriptor16(const std::uint8_t* data, std::size_t size);
    // Fill a record of the local serial converter from a value answer (the
    // value as u16 at offset 4) and the converter's table row of its number.
    // False when the number has no row.
    bool LoadAdapterParm(const std::uint8_t* record);
    // Fill from the reference or the feedback half of the reference and
    // feedback information block (`block` points at the block itself).
    void LoadRefInfo(const std::uint8_t* block, std::size_t size);
    void LoadFbkInfo(const std::uint8_t* block, std::size_t size);

    // Texts of enumeration values or bits.
    void SetEnumText(std::uint16_t index, const std::string& text);
    bool HasEnumText(std::uint16_t index) const;
    std::size_t GetTextCount() const { return m_Texts.size(); }
    const std::string& GetEnumText(std::size_t index) const;

    // Scaling of the integer types.
    double RawToDisplay(std::int64_t raw) const;
    std::int64_t DisplayToRaw(double display, bool& outOfRange, bool clamp) const;
    // Scaling of the real type (raw = the bits of an IEEE single).
    double RealToDisplay(std::uint32_t bits, std::uint32_t high = 0) const;
    std::uint32_t DisplayToRealRaw(float display, bool& outOfRange, bool clamp) const;

    // The text of any value of this parameter: shorter than 64 characters,
    // except an enumeration text, which is shown as the device gave it.
    // Decimal digits are rounded half away from zero.
    std::string FormatValue(std::int64_t value) const;
    std::string FormatReal(std::int64_t value) const;

    std::uint16_t m_nNumber = 0;
    std::int64_t m_nValue = 0;
    std::uint32_t m_nFlags = 3;
    std::uint16_t m_nMultiplier = 1;
    std::uint16_t m_nDivisor = 1;
    std::uint16_t m_nBase = 1;
    std::int16_t m_nOffset = 0;
    std::string m_strName;  // at most 16 characters
    std::int64_t m_nMinimum = 0;
    std::int64_t m_nMaximum = 0;  // for bit enumerations the mask of the defined bits
    std::int64_t m_nDefault = 0;
    std::string m_strUnits;  // at most 4 characters
    std::uint16_t m_nLinkSource = 0;
    std::uint32_t m_bLoaded = 0;
    std::uint8_t m_nRecordKind = kRecordProduct;
    std::vector<std::string> m_Texts;  // empty text = not read yet

  private:
    void sizeTexts();
    void load32(const std::uint8_t* data, std::size_t size);
    std::string formatBinary(std::int64_t value, std::uint32_t type) const;
    std::string formatFixed(std::int64_t value) const;
};

// The numbered array of a device's records; record i (0-based) has number i + 1.
class CParmArray {
  public:
    // 0: the array owns its records and deletes them; other values: it only
    // refers to them.
    explicit CParmArray(std::uint32_t doesNotOwn = 0);
    ~CParmArray();
    CParmArray(const CParmArray&) = delete;
    CParmArray& operator=(const CParmArray&) = delete;

    // Replaces the contents with `count` fresh records of that kind, numbered 1 to count.
    void CreateRecords(int count, std::uint8_t recordKind, int growBy = 0);

    CParmRecord* GetAt(int index) const;
    int GetSize() const { return static_cast<int>(m_Records.size()); }
    int GetCount() const { return GetSize(); }
    bool OwnsRecords() const { return !m_bDoesNotOwn; }
    // Appends a record (owned when the array owns its records).
    int Add(CParmRecord* record);
    // Deletes owned records and empties the array.
    void RemoveAll();

  private:
    std::vector<CParmRecord*> m_Records;
    std::uint32_t m_bDoesNotOwn;
};
