// The 66-byte transfer block: the header blocks, the packing of full records
// and run elements, and the decoder, which must stop inside the block.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "transfer/TransferBlock.h"

using namespace kt::transfer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A null block pointer becomes an empty vector, so a comparison with 66 expected bytes fails as a
// test instead of reading through null.
Bytes blockBytes(const CTransferBlockList& list, int index) {
    const std::uint8_t* p = list.GetBlockData(index);
    return p ? Bytes(p, p + kBlockSize) : Bytes();
}

// A block of 66 bytes: its number, then `records` from byte 2, zeros after.
Bytes makeBlock(std::uint16_t number, const Bytes& records) {
    Bytes b(kBlockSize, 0);
    // The number is stored low byte first: 0x0203 gives 0x03, then 0x02. The records must fit in
    // the 64 bytes that remain, because the copy does not check.
    b[0] = static_cast<std::uint8_t>(number);
    b[1] = static_cast<std::uint8_t>(number >> 8);
    std::copy(records.begin(), records.end(), b.begin() + 2);
    return b;
}

bool add(CTransferBlockList& list, std::uint16_t number, const Bytes& data,
         std::uint8_t attribute = kValueAttribute) {
    Bytes eight = data;
    // AddValue gets eight readable bytes whatever the size, while the size passed on is still that
    // of `data`, which callers keep to eight or fewer.
    eight.resize(8, 0);
    return list.AddValue(number, eight.data(), static_cast<std::uint8_t>(data.size()), kParmClass,
                         attribute);
}

// Decodes a block from a buffer of exactly 66 bytes, so that any read past
// its end is caught.
bool parse(const Bytes& block, CBlockElementList& out) {
    auto exact = std::make_unique<std::uint8_t[]>(kBlockSize);
    std::copy(block.begin(), block.begin() + kBlockSize, exact.get());
    return out.ParseBlock(exact.get());
}

}  // namespace

TEST(TransferBlock, HeaderBlocksCarryIdentityAndName) {
    CTransferBlockList list;
    list.m_nBrand = 0x0102;
    list.m_nFamily = 7;
    list.m_nConfig = 9;
    list.m_nSeries = 3;
    list.m_nFirmwareMajor = 4;
    list.m_nFirmwareMinor = 5;
    // The identity fields must be set before this call, which copies them into block 0.
    // SetBlockCount then fills in bytes 2 and 3 of the block already built.
    list.BuildHeaderBlocks("Pump");
    list.SetBlockCount(0x0203);
    ASSERT_EQ(list.GetSize(), 2);

    Bytes block0(kBlockSize, 0);
    // Two-byte fields are low byte first: the count 0x0203 at bytes 2 and 3, the brand 0x0102 at 4
    // and 5.
    block0[2] = 0x03;
    block0[3] = 0x02;
    block0[4] = 0x02;
    block0[5] = 0x01;
    block0[6] = 7;
    block0[7] = 9;
    block0[8] = 3;
    block0[9] = 4;
    block0[10] = 5;
    block0[11] = 1;
    const std::string name = "Pump            ";
    std::copy(name.begin(), name.end(), block0.begin() + 34);
    EXPECT_EQ(blockBytes(list, 0), block0);

    Bytes block1(kBlockSize, 0);
    block1[0] = 1;
    std::fill(block1.begin() + 2, block1.begin() + 18, ' ');
    std::fill(block1.begin() + 34, block1.begin() + 50, ' ');
    EXPECT_EQ(blockBytes(list, 1), block1);

    EXPECT_EQ(list.GetHeaderBlockCount(), 0x0203);
    EXPECT_EQ(list.GetName(), name);
    // Brand and family are wiped first, so their old values can only come back from the bytes of
    // block 0.
    list.m_nBrand = 0;
    list.m_nFamily = 0;
    list.ReadHeaderBlock();
    EXPECT_EQ(list.m_nBrand, 0x0102);
    EXPECT_EQ(list.m_nFamily, 7);
    EXPECT_EQ(list.m_nFirmwareMinor, 5);
}

TEST(TransferBlock, SetNameCutsOrPadsToSixteen) {
    CTransferBlockList list;
    EXPECT_EQ(list.GetName(), "");
    EXPECT_EQ(list.GetHeaderBlockCount(), 0);
    list.BuildHeaderBlocks("");
    list.SetName("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(list.GetName(), "ABCDEFGHIJKLMNOP");
    // The shorter name must overwrite all sixteen bytes; otherwise the letters from D to P of the
    // name before would remain behind it.
    list.SetName("abc");
    EXPECT_EQ(list.GetName(), "abc" + std::string(13, ' '));
    // Nothing else of block 0 moves.
    EXPECT_EQ(list.GetBlockData(0)[50], 0);
    EXPECT_EQ(list.GetBlockData(0)[11], 1);
}

TEST(TransferBlock, ConsecutiveNumbersPackAsRunElements) {
    CTransferBlockList list;
    list.BuildHeaderBlocks("");
    ASSERT_TRUE(add(list, 10, {0x11, 0x12}));
    ASSERT_TRUE(add(list, 11, {0x21, 0x22}));
    ASSERT_TRUE(add(list, 12, {0x31, 0x32}));
    ASSERT_EQ(list.GetSize(), 3);  // the first element opens block 2
    // A full record is class, number (low byte first), attribute, size and data: five bytes
    // besides the data. A run element is only size and data: its number is the one before plus 1,
    // and class and attribute carry over from the full record.
    EXPECT_EQ(blockBytes(list, 2), makeBlock(2, {3, 10, 0, 9, 2, 0x11, 0x12,  // full record
                                                 2, 0x21, 0x22,               // run: 11
                                                 2, 0x31, 0x32}));            // run: 12

    // A link of the next number breaks the run: a 0 byte and a full record.
    ASSERT_TRUE(add(list, 13, {0x05, 0x00, 0x00}, kLinkAttribute));
    // The run ends at byte 14, so the 0 goes to byte 15 and the link's record fills bytes 16 to
    // 23. The 0 stands where a run size would be, which tells the reader that a class byte
    // follows.
    EXPECT_EQ(blockBytes(list, 2),
              makeBlock(2, {3, 10, 0,  9, 2,  0x11, 0x12, 2,    0x21, 0x22, 2, 0x31, 0x32,  //
                            0, 3,  13, 0, 11, 3,    0x05, 0x00, 0x00}));
    // A gap in the numbers also starts a full record.
    ASSERT_TRUE(add(list, 20, {0x07}, kLinkAttribute));
    EXPECT_EQ(list.GetBlockData(2)[24], 0);
    EXPECT_EQ(list.GetBlockData(2)[25], 3);
    EXPECT_EQ(list.GetBlockData(2)[26], 20);
}

TEST(TransferBlock, PackingLimitAtSixtySixBytes) {
    // Four full records of 8 data bytes use bytes 2 to 56 of block 2.
    const auto fourRecords = [](CTransferBlockList& list) {
        list.BuildHeaderBlocks("");
        // The gaps of 100 prevent runs. Each record takes 5 + 8 = 13 bytes and three 0 bytes
        // separate the four: 52 + 3 = 55 bytes.
        for (std::uint16_t n : {100, 200, 300, 400})
            ASSERT_TRUE(add(list, n, Bytes(8, 0xAA)));
        ASSERT_EQ(list.GetSize(), 3);
    };
    struct Case {
        const char* what;
        std::uint16_t number;
        std::size_t size;
        int blocks;  // after the element
    };
    // Byte 57 is the next free one. A full record needs the 0 there, its header in 58 to 62 and
    // data from 63, so three data bytes end at 65 and a fourth does not fit. A run of eight needs
    // only its size at 57 and data in 58 to 65.
    const Case cases[] = {
        {"record ending at byte 66 stays", 500, 3, 3},
        {"record ending at byte 67 moves", 500, 4, 4},
        {"run ending at byte 66 stays", 401, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTransferBlockList list;
        fourRecords(list);
        ASSERT_TRUE(add(list, c.number, Bytes(c.size, 0x55)));
        EXPECT_EQ(list.GetSize(), c.blocks);
        if (c.blocks == 3) {
            EXPECT_EQ(list.GetBlockData(2)[65], 0x55);
        } else {
            // A new block starts with a full record and no 0 byte before it.
            EXPECT_EQ(blockBytes(list, 3),
                      makeBlock(3, {3, 0xF4, 0x01, 9, 4, 0x55, 0x55, 0x55, 0x55}));
        }
    }

    // A run that no longer fits continues as a full record in a new block.
    CTransferBlockList list;
    fourRecords(list);
    // Number 401 fills block 2 to its last byte. 402 follows on, but a new block has no element to
    // count from, so the number must be written out: 0x0192, low byte first.
    ASSERT_TRUE(add(list, 401, Bytes(8, 0x66)));
    ASSERT_TRUE(add(list, 402, {0x77}));
    ASSERT_EQ(list.GetSize(), 4);
    EXPECT_EQ(blockBytes(list, 3), makeBlock(3, {3, 0x92, 0x01, 9, 1, 0x77}));
    // And the run goes on there.
    ASSERT_TRUE(add(list, 403, {0x78}));
    EXPECT_EQ(blockBytes(list, 3), makeBlock(3, {3, 0x92, 0x01, 9, 1, 0x77, 1, 0x78}));
}

TEST(TransferBlock, AddValueRefusesWhatCannotBePacked) {
    CTransferBlockList empty;
    EXPECT_FALSE(add(empty, 1, {1, 2}));  // no header blocks yet
    CTransferBlockList list;
    list.BuildHeaderBlocks("");
    const std::uint8_t nine[9] = {};
    EXPECT_FALSE(list.AddValue(1, nine, 9, kParmClass, kValueAttribute));
    // A size of 0 cannot be packed, because a 0 in the place of a run size ends the run.
    EXPECT_FALSE(list.AddValue(1, nine, 0, kParmClass, kValueAttribute));
    EXPECT_FALSE(list.AddValue(1, nullptr, 2, kParmClass, kValueAttribute));
    EXPECT_EQ(list.GetSize(), 2);
}

TEST(TransferBlock, DecoderReadsWhatThePackerWrites) {
    CTransferBlockList list;
    list.BuildHeaderBlocks("");
    std::vector<std::pair<std::uint16_t, Bytes>> values;
    for (std::uint16_t n = 1; n <= 60; ++n) {
        // Sizes 1, 2 and 4 with gaps, so both record kinds and several blocks appear.
        const std::size_t size = n % 3 == 0 ? 4 : (n % 3 == 1 ? 1 : 2);
        // Skipping multiples of 7 breaks the numbering: 8 comes after 6 and needs a full record.
        if (n % 7 == 0)
            continue;
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = static_cast<std::uint8_t>(n * 3 + i);
        values.emplace_back(n, data);
        ASSERT_TRUE(add(list, n, data));
    }
    ASSERT_GT(list.GetSize(), 4);
    // One list takes all blocks in turn. ParseBlock adds to what is there, so the elements come
    // out in packing order and can be compared by index.
    CBlockElementList elements;
    for (int i = 2; i < list.GetSize(); ++i)
        ASSERT_TRUE(parse(blockBytes(list, i), elements)) << "block " << i;
    ASSERT_EQ(elements.GetSize(), static_cast<int>(values.size()));
    for (int i = 0; i < elements.GetSize(); ++i) {
        const auto& [number, data] = values[static_cast<std::size_t>(i)];
        EXPECT_EQ(elements.GetElementNumber(i), number);
        ASSERT_EQ(elements.GetElementSize(i), data.size());
        EXPECT_EQ(Bytes(elements.GetElementValue(i), elements.GetElementValue(i) + data.size()),
                  data);
        EXPECT_EQ(elements.GetElementClass(i), kParmClass);
        EXPECT_EQ(elements.GetElementAttribute(i), kValueAttribute);
    }
}

TEST(TransferBlock, DecoderStopsWhereTheBlockSays) {
    struct Case {
        const char* what;
        Bytes records;
        bool ok;
        std::vector<std::uint16_t> numbers;
    };
    // `numbers` lists what is decoded before the stop, also on failure. In the third case 10 has
    // data 5, the run element of size 1 becomes 11, the 0 ends the run and 20 is a full record. In
    // the last case 10 stays in the list although the size of 100 makes the parse fail.
    const Case cases[] = {
        {"empty block", {0, 10, 0, 9, 2, 1, 1}, true, {}},
        {"class 0 after a 0 byte ends it", {3, 10, 0, 9, 1, 5, 0, 0, 11, 0, 9, 1, 6}, true, {10}},
        {"run then record", {3, 10, 0, 9, 1, 5, 1, 6, 0, 3, 20, 0, 11, 1, 7}, true, {10, 11, 20}},
        {"record claiming data past byte 66", {3, 10, 0, 9, 200}, false, {}},
        {"run claiming data past byte 66", {3, 10, 0, 9, 1, 5, 100}, false, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockElementList elements;
        EXPECT_EQ(parse(makeBlock(2, c.records), elements), c.ok);
        ASSERT_EQ(elements.GetSize(), static_cast<int>(c.numbers.size()));
        for (std::size_t i = 0; i < c.numbers.size(); ++i)
            EXPECT_EQ(elements.GetElementNumber(static_cast<int>(i)), c.numbers[i]);
    }

    // Records that reach the last bytes of the block.
    Bytes full = makeBlock(2, {3, 1, 0, 9, 58});  // data bytes 7 to 64
    full[65] = 1;                                 // a run size with no room for its data
    CBlockElementList a;
    EXPECT_FALSE(parse(full, a));
    full[65] = 0;  // a 0 byte at 65 ends the block
    CBlockElementList b;
    // No byte is left for a class after the 0, and that counts as a normal end.
    EXPECT_TRUE(parse(full, b));
    EXPECT_EQ(b.GetSize(), 1);
    Bytes header = makeBlock(2, {3, 1, 0, 9, 54});  // data up to byte 60
    header[61] = 0;
    header[62] = 3;  // a full record whose header would pass byte 65
    // Class at 62, number at 63 and 64 and attribute at 65 still fit, but the size would be byte
    // 66, so the record is refused.
    header[63] = 5;
    CBlockElementList c;
    EXPECT_FALSE(parse(header, c));
    EXPECT_FALSE(c.ParseBlock(nullptr));
}

TEST(TransferBlock, ElementsKeepSmallValuesAndLargerTexts) {
    CBlockElementList list;
    const std::uint8_t data[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    list.AddElement(1, data, 2, kParmClass, kValueAttribute);
    list.AddElement(2, data, 6, kParmClass, kValueAttribute);
    // Seventeen bytes are too many for either store: the element is still added, but its text
    // stays empty and its value 0.
    list.AddElement(3, data, 17, kParmClass, kValueAttribute);
    const CBlockElement* small = list.GetElement(0);
    EXPECT_EQ(small->GetValue32(), 0x0201u);
    EXPECT_EQ(small->GetValuePtr(), small->m_Value.data());
    const CBlockElement* text = list.GetElement(1);
    EXPECT_EQ(text->GetValuePtr(), text->m_Text.data());
    EXPECT_EQ(Bytes(text->GetValuePtr(), text->GetValuePtr() + 6), Bytes(data, data + 6));
    EXPECT_EQ(text->GetValue32(), 0u);
    const CBlockElement* tooLarge = list.GetElement(2);
    EXPECT_EQ(tooLarge->m_Text[0], 0);
    EXPECT_EQ(tooLarge->GetValue32(), 0u);

    // Outside the list: 0 or null, and nothing changes.
    EXPECT_EQ(list.GetElementNumber(3), 0);
    EXPECT_EQ(list.GetElementValue(-1), nullptr);
    // Index 3 is one past the three elements and is ignored; index 0 exists, and its size changes
    // from 2 to 1.
    list.SetElementSize(3, 1);
    list.SetElementSize(0, 1);
    EXPECT_EQ(list.GetElementSize(0), 1);
}

TEST(TransferBlock, CondensedMarkerAndTakeElement) {
    CBlockElementList list;
    const std::uint8_t three[4] = {3, 0, 0, 0};
    const std::uint8_t two[4] = {2, 0, 0, 0};
    list.AddElement(0, two, 4, kParmClass, kCondensedAttribute);
    EXPECT_FALSE(list.IsCondensed());
    // The marker counts only with the value 3. The one with value 2 is still ahead of it in the
    // list, so the search must not stop there.
    list.AddElement(0, three, 4, kParmClass, kCondensedAttribute);
    EXPECT_TRUE(list.IsCondensed());

    const std::uint8_t v[2] = {0x34, 0x12};
    list.AddElement(5, v, 2, kParmClass, kValueAttribute);
    list.AddElement(5, v, 2, kParmClass, kLinkAttribute);
    std::uint32_t value = 0;
    EXPECT_FALSE(list.TakeElement(kParmClass, kValueAttribute, 6, value));
    // Taking an element returns its value and removes it, so four become three and a second call
    // for the link fails. The value element of the same number stays, because the attribute must
    // match too.
    EXPECT_TRUE(list.TakeElement(kParmClass, kLinkAttribute, 5, value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(list.GetSize(), 3);
    EXPECT_FALSE(list.TakeElement(kParmClass, kLinkAttribute, 5, value));
    EXPECT_TRUE(list.TakeElement(kParmClass, kValueAttribute, 5, value));
}

TEST(TransferBlock, ElementListReadsTheHeaderBlock) {
    CTransferBlockList blocks;
    blocks.m_nBrand = 0x0304;
    blocks.m_nFamily = 8;
    blocks.m_nConfig = 2;
    blocks.m_nSeries = 1;
    blocks.m_nFirmwareMajor = 6;
    blocks.m_nFirmwareMinor = 12;
    blocks.BuildHeaderBlocks("x");
    CBlockElementList list;
    // This class reads the raw bytes that the other one packed, so both must keep to the same
    // layout of block 0.
    list.ReadHeaderBlock(blocks.GetBlockData(0));
    EXPECT_EQ(list.m_nBrand, 0x0304);
    EXPECT_EQ(list.m_nFamily, 8);
    EXPECT_EQ(list.m_nConfig, 2);
    EXPECT_EQ(list.m_nSeries, 1);
    EXPECT_EQ(list.m_nMajorRev, 6);
    EXPECT_EQ(list.m_nMinorRev, 12);
}
