/*
 * Packs numbered values into fixed-size transfer blocks and unpacks them again. CTransferBlockList
 * writes: BuildHeaderBlocks makes blocks 0 and 1, AddValue fills blocks from number 2 on, and
 * SetBlockCount then stores the total in block 0. CBlockElementList reads: ReadHeaderBlock takes
 * the identity from block 0 and ParseBlock turns a data block into elements. Both sides share one
 * byte layout, so a change to the writer needs the same change in the parser.
 */
#include "transfer/TransferBlock.h"

#include <algorithm>
#include <cstring>

using namespace kt::transfer;

namespace {

// Low byte first, whatever the host's byte order: 1000 is stored as E8 03.
void put16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Writes exactly kNameLength bytes with no terminator: a longer name is cut, a shorter one padded
// with spaces.
void putName(std::uint8_t* p, const std::string& name) {
    for (std::size_t i = 0; i < kNameLength; ++i)
        p[i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : ' ';
}

}  // namespace

// ---------------------------------------------------------------------------
// CTransferBlock

CTransferBlock::CTransferBlock(const std::uint8_t* raw) : m_nUsed(kBlockSize) {
    // A null raw copies nothing, yet the block still counts as full, as m_nUsed is kBlockSize
    // either way.
    if (raw)
        std::memcpy(m_Data.data(), raw, kBlockSize);
}

CTransferBlock::CTransferBlock(std::uint16_t brand, std::uint8_t family, std::uint8_t config,
                               std::uint8_t series, std::uint8_t major, std::uint8_t minor,
                               const std::string& name)
    : m_nUsed(kBlockSize) {
    // Block number 0. Bytes 2 and 3 hold the block count and are left for SetBlockCount.
    put16(&m_Data[0], 0);
    put16(&m_Data[4], brand);
    m_Data[6] = family;
    m_Data[7] = config;
    m_Data[8] = series;
    m_Data[9] = major;
    m_Data[10] = minor;
    m_Data[11] = 1;
    putName(&m_Data[kNameOffset], name);
}

// Number 1 is the second header block: blank text, marked full so that values go into later
// blocks. Any other number starts an empty data block whose first record begins at byte 2, after
// the number.
CTransferBlock::CTransferBlock(std::uint16_t number) {
    put16(&m_Data[0], number);
    if (number == 1) {
        std::fill(m_Data.begin() + 2, m_Data.begin() + 18, ' ');
        putName(&m_Data[kNameOffset], std::string());
        m_nUsed = kBlockSize;
    } else {
        m_nUsed = 2;
    }
}

std::uint16_t CTransferBlock::GetNumber() const {
    return get16(&m_Data[0]);
}

// Appends a value that continues the last record: just size and data, with the number implied as
// one higher. It checks no bounds, so AddValue must call FitsRun first.
void CTransferBlock::WriteRun(const std::uint8_t* data, std::uint8_t size) {
    m_Data[m_nUsed++] = size;
    std::memcpy(&m_Data[m_nUsed], data, size);
    m_nUsed += size;
    ++m_nLastNumber;
}

void CTransferBlock::WriteRecord(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                                 std::uint8_t cls, std::uint8_t attribute) {
    // The 0 ends the previous run. The parser expects a run's size at this place, and AddValue
    // refuses size 0, so the two cannot be confused.
    if (HasLastRecord())
        m_Data[m_nUsed++] = 0;
    // The class must not be 0, since ParseBlock takes a 0 here as the end of the block. Values 10
    // (AA BB) and 11 (CC DD) of one class and attribute become class, 0A 00, attribute, 02, AA BB,
    // then 02, CC DD.
    m_Data[m_nUsed++] = cls;
    put16(&m_Data[m_nUsed], number);
    m_nUsed += 2;
    m_Data[m_nUsed++] = attribute;
    m_Data[m_nUsed++] = size;
    std::memcpy(&m_Data[m_nUsed], data, size);
    m_nUsed += size;
    m_nLastNumber = number;
    m_nLastAttribute = attribute;
    m_nLastClass = cls;
}

// ---------------------------------------------------------------------------
// CTransferBlockList

CTransferBlock* CTransferBlockList::appendEmptyBlock() {
    // The number is the list size before the push, so after the two header blocks the first data
    // block gets number 2.
    m_Blocks.push_back(std::make_unique<CTransferBlock>(static_cast<std::uint16_t>(GetSize())));
    return m_Blocks.back().get();
}

// Needs BuildHeaderBlocks or AddRawBlock first, because an empty list is refused. Values go only
// into the last block, so adding them in ascending number order with equal class and attribute
// gives the most compact runs.
bool CTransferBlockList::AddValue(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                                  std::uint8_t cls, std::uint8_t attribute) {
    // Larger elements could not fit even an empty block.
    if (!data || size == 0 || size > kMaxValueSize || m_Blocks.empty())
        return false;
    CTransferBlock* block = m_Blocks.back().get();
    // The sum is computed wider than 16 bits, so number 0 after 65535 does not count as a
    // continuation.
    const bool continues = block->HasLastRecord() && number == block->m_nLastNumber + 1 &&
                           cls == block->m_nLastClass && attribute == block->m_nLastAttribute;
    if (continues) {
        // When the run does not fit, a full record is not tried in this block, as it needs even
        // more bytes. The new block opens with a full record because a run cannot cross blocks.
        if (block->FitsRun(size)) {
            block->WriteRun(data, size);
            return true;
        }
    } else if (block->FitsRecord(size)) {
        block->WriteRecord(number, data, size, cls, attribute);
        return true;
    }
    appendEmptyBlock()->WriteRecord(number, data, size, cls, attribute);
    return true;
}

// Drops all existing blocks, which invalidates pointers from GetBlockData. Set the identity fields
// before this call and the block count after the values are added.
void CTransferBlockList::BuildHeaderBlocks(const std::string& name) {
    m_Blocks.clear();
    m_Blocks.push_back(std::make_unique<CTransferBlock>(m_nBrand, m_nFamily, m_nConfig, m_nSeries,
                                                        m_nFirmwareMajor, m_nFirmwareMinor, name));
    m_Blocks.push_back(std::make_unique<CTransferBlock>(std::uint16_t{1}));
    m_strName = name;
}

void CTransferBlockList::SetBlockCount(std::uint16_t count) {
    if (!m_Blocks.empty())
        put16(m_Blocks[0]->GetData() + 2, count);
}

// Returns what block 0 claims, which need not equal GetSize(), for instance while raw blocks are
// still being added.
std::uint16_t CTransferBlockList::GetHeaderBlockCount() const {
    return m_Blocks.empty() ? 0 : get16(m_Blocks[0]->GetData() + 2);
}

// Loads the identity fields from block 0 but not the name; GetName reads that from the block.
void CTransferBlockList::ReadHeaderBlock() {
    if (m_Blocks.empty())
        return;
    const std::uint8_t* p = m_Blocks[0]->GetData();
    m_nBrand = get16(p + 4);
    m_nFamily = p[6];
    m_nConfig = p[7];
    m_nSeries = p[8];
    m_nFirmwareMajor = p[9];
    m_nFirmwareMinor = p[10];
}

void CTransferBlockList::SetName(const std::string& text) {
    m_strName = text.substr(0, kNameLength);
    if (!m_Blocks.empty())
        putName(m_Blocks[0]->GetData() + kNameOffset, m_strName);
}

std::string CTransferBlockList::GetName() const {
    if (m_Blocks.empty())
        return std::string();
    const auto* p = reinterpret_cast<const char*>(m_Blocks[0]->GetData() + kNameOffset);
    // Always kNameLength characters, trailing spaces included; callers that compare names must
    // allow for the padding.
    return std::string(p, kNameLength);
}

// The block's position comes from the order of calls; the number inside raw is not compared with
// it.
void CTransferBlockList::AddRawBlock(const std::uint8_t* raw) {
    m_Blocks.push_back(std::make_unique<CTransferBlock>(raw));
}

const std::uint8_t* CTransferBlockList::GetBlockData(int index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Blocks[static_cast<std::size_t>(index)]->GetData();
}

// ---------------------------------------------------------------------------
// CBlockElement

CBlockElement::CBlockElement(std::uint16_t number, const std::uint8_t* data, std::uint8_t size,
                             std::uint8_t cls, std::uint8_t attribute)
    : m_nNumber(number), m_nSize(size), m_nAttribute(attribute), m_nClass(cls) {
    if (!data)
        return;
    // Up to 4 bytes go to m_Value, where GetValue32 can read them, and longer data to m_Text.
    // GetValuePtr repeats this split and must stay in line with it.
    if (size <= 4)
        std::memcpy(m_Value.data(), data, size);
    else if (size <= kMaxTextSize)
        std::memcpy(m_Text.data(), data, size);
}

const std::uint8_t* CBlockElement::GetValuePtr() const {
    return m_nSize <= 4 ? m_Value.data() : m_Text.data();
}

// Reads m_Value only, low byte first: 10 27 00 00 gives 10000. For an element longer than 4 bytes
// it does not reflect the data.
std::uint32_t CBlockElement::GetValue32() const {
    return static_cast<std::uint32_t>(m_Value[0]) | (static_cast<std::uint32_t>(m_Value[1]) << 8) |
           (static_cast<std::uint32_t>(m_Value[2]) << 16) |
           (static_cast<std::uint32_t>(m_Value[3]) << 24);
}

// ---------------------------------------------------------------------------
// CBlockElementList

void CBlockElementList::AddElement(std::uint16_t number, const std::uint8_t* data,
                                   std::uint8_t size, std::uint8_t cls, std::uint8_t attribute) {
    m_Elements.push_back(std::make_unique<CBlockElement>(number, data, size, cls, attribute));
}

void CBlockElementList::ReadHeaderBlock(const std::uint8_t* block) {
    if (!block)
        return;
    m_nBrand = get16(block + 4);
    m_nFamily = block[6];
    m_nConfig = block[7];
    m_nSeries = block[8];
    m_nMajorRev = block[9];
    m_nMinorRev = block[10];
}

// Expects kBlockSize readable bytes and appends to the elements already held. On false, elements
// read before the bad record stay in the list.
bool CBlockElementList::ParseBlock(const std::uint8_t* block) {
    if (!block)
        return false;
    std::size_t pos = 2;  // the class byte of the first full record
    if (block[pos] == 0)
        return true;  // an empty block
    for (;;) {
        // A full record: class, number, attribute and size, then the data.
        if (pos + 5 > kBlockSize)
            return false;
        const std::uint8_t cls = block[pos];
        std::uint16_t number = get16(block + pos + 1);
        const std::uint8_t attribute = block[pos + 3];
        std::uint8_t size = block[pos + 4];
        std::size_t data = pos + 5;
        for (;;) {
            // Checked before the element is added, so a size reaching past the block end is never
            // read.
            if (data + size > kBlockSize)
                return false;
            AddElement(number, block + data, size, cls, attribute);
            pos = data + size;
            // A block filled to its last byte has no closing 0, so this must come before the read
            // of block[pos].
            if (pos >= kBlockSize)
                return true;
            // With 2-byte values 10 and 11 from byte 2, the first data is at 7 and pos becomes 9;
            // the size there starts the run for 11, and pos becomes 12. A 0 at 12 ends the run.
            if (block[pos] == 0)
                break;
            // A run element for the next number.
            size = block[pos];
            data = pos + 1;
            ++number;
        }
        // A 0 byte: the next full record follows, unless the block ends here.
        if (pos + 1 >= kBlockSize || block[pos + 1] == 0)
            return true;
        ++pos;
    }
}

const CBlockElement* CBlockElementList::GetElement(int index) const {
    if (index < 0 || index >= GetSize())
        return nullptr;
    return m_Elements[static_cast<std::size_t>(index)].get();
}

// An index out of range gives 0, which is also a possible element number; use GetElement to tell
// them apart.
std::uint16_t CBlockElementList::GetElementNumber(int index) const {
    const CBlockElement* e = GetElement(index);
    return e ? e->m_nNumber : 0;
}

const std::uint8_t* CBlockElementList::GetElementValue(int index) const {
    const CBlockElement* e = GetElement(index);
    return e ? e->GetValuePtr() : nullptr;
}

std::uint8_t CBlockElementList::GetElementSize(int index) const {
    const CBlockElement* e = GetElement(index);
    return e ? e->m_nSize : 0;
}

std::uint8_t CBlockElementList::GetElementAttribute(int index) const {
    const CBlockElement* e = GetElement(index);
    return e ? e->m_nAttribute : 0;
}

std::uint8_t CBlockElementList::GetElementClass(int index) const {
    const CBlockElement* e = GetElement(index);
    return e ? e->m_nClass : 0;
}

// Changes the size but moves no bytes. As GetValuePtr picks its storage by size, the new size
// should stay on the same side of 4 as the old one.
void CBlockElementList::SetElementSize(int index, std::uint8_t size) {
    if (index >= 0 && index < GetSize())
        m_Elements[static_cast<std::size_t>(index)]->m_nSize = size;
}

// The marker is an element with number 0 and may stand anywhere in the list.
bool CBlockElementList::IsCondensed() const {
    return std::any_of(m_Elements.begin(), m_Elements.end(), [](const auto& e) {
        return e->m_nNumber == 0 && e->m_nClass == kParmClass &&
               e->m_nAttribute == kCondensedAttribute && e->GetValue32() == kCondensedValue;
    });
}

// Removes the first match and leaves any duplicates. Later elements move down one index, so a loop
// by index must allow for that; value is untouched when nothing matches.
bool CBlockElementList::TakeElement(std::uint8_t cls, std::uint8_t attribute, std::uint16_t number,
                                    std::uint32_t& value) {
    auto it = std::find_if(m_Elements.begin(), m_Elements.end(), [&](const auto& e) {
        return e->m_nNumber == number && e->m_nClass == cls && e->m_nAttribute == attribute;
    });
    if (it == m_Elements.end())
        return false;
    value = (*it)->GetValue32();
    m_Elements.erase(it);
    return true;
}
