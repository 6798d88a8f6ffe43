// Control configuration files: the CRC, the header checks, every record kind
// and the refusal of counts beyond what the file may hold.
#include <gtest/gtest.h>

#include "ModelSupport.h"
#include "model/ControlConfig.h"

using kt::test::ReadFixture;

namespace {

std::uint32_t loadBytes(const std::vector<std::uint8_t>& bytes, CControlConfig& config) {
    CFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    CArchive archive(&file, CArchive::load, 4096);
    return config.Load(archive);
}

std::uint32_t loadFixture(const std::string& name, CControlConfig& config) {
    return loadBytes(ReadFixture(name), config);
}

}  // namespace

TEST(ControlConfig, Crc16OfTheCheckString) {
    const std::string check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xBB3D);
    EXPECT_EQ(Crc16(nullptr, 0), 0);
}

TEST(ControlConfig, CrcArchiveReadsLittleEndianThroughTheCrc) {
    const std::vector<std::uint8_t> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xBB};
    CFile file;
    file.OpenMemory(bytes.data(), bytes.size());
    CArchive archive(&file, CArchive::load, 2);  // a buffer smaller than a word
    CCrcArchive ar(archive);
    std::uint8_t b;
    std::uint16_t w;
    std::uint32_t d;
    ASSERT_TRUE(ar.ReadByte(b));
    ASSERT_TRUE(ar.ReadWord(w));
    ASSERT_TRUE(ar.ReadDword(d));
    EXPECT_EQ(b, 0x01);
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0x12345678u);
    EXPECT_EQ(ar.GetCrc(), Crc16(bytes.data(), 7));
    ASSERT_TRUE(ar.ReadRawWord(w));  // not through the CRC
    EXPECT_EQ(w, 0xBBAA);
    EXPECT_EQ(ar.GetCrc(), Crc16(bytes.data(), 7));
    EXPECT_FALSE(ar.ReadByte(b));  // the end of the data
}

TEST(ControlConfig, CrcArchiveWritesWhatItReads) {
    CFile file;
    file.OpenMemory(nullptr, 0);
    {
        CArchive archive(&file, CArchive::store, 3);
        CCrcArchive ar(archive);
        ASSERT_TRUE(ar.WriteByte(7));
        ASSERT_TRUE(ar.WriteWord(0xBEEF));
        ASSERT_TRUE(ar.WriteDword(0x01020304));
        const std::vector<std::uint8_t> written = {7, 0xEF, 0xBE, 4, 3, 2, 1};
        EXPECT_EQ(ar.GetCrc(), Crc16(written.data(), written.size()));
    }
    EXPECT_EQ(file.GetMemory(), (std::vector<std::uint8_t>{7, 0xEF, 0xBE, 4, 3, 2, 1}));
}

TEST(ControlConfig, BeforeLoading) {
    const CControlConfig c;
    EXPECT_EQ(c.m_nVersion, 1);
    EXPECT_EQ(c.m_HeaderBytes, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 0}));
    EXPECT_EQ(c.m_nLanguageFormat, 1);
    for (std::uint8_t tag = 0; tag < CControlConfig::kPresenceCount; ++tag)
        EXPECT_FALSE(c.HasRecord(tag));
    EXPECT_FALSE(c.HasBarContent());
}

TEST(ControlConfig, LoadsEveryRecordOfAGoodFile) {
    CControlConfig c;
    ASSERT_EQ(loadFixture("cc_good.bin", c), kControlConfigOk);
    EXPECT_EQ(c.m_HeaderBytes, (std::array<std::uint8_t, 5>{1, 1, 1, 1, 0}));
    for (std::uint8_t tag : {0, 1, 2, 3, 4, 5, 6})
        EXPECT_TRUE(c.HasRecord(tag)) << int(tag);
    ASSERT_EQ(c.m_nButtonCount, 3);
    const ControlButton& start = c.m_Buttons[0];
    EXPECT_EQ(start.style, 0);
    EXPECT_EQ(start.icon, "start.ico");
    EXPECT_EQ(start.stateMask, 0x0001);
    EXPECT_EQ(start.commandMask, 0x0003);
    EXPECT_EQ(start.setBits, 0x0002);
    EXPECT_EQ(start.altSetBits, 0x0002);
    EXPECT_EQ(start.releaseBits, 0x0000);
    EXPECT_EQ(start.text, "Start");
    EXPECT_EQ(start.tip, "Start the drive");
    EXPECT_EQ(c.m_Buttons[1].style, 1);
    EXPECT_EQ(c.m_Buttons[2].style, 2);
    EXPECT_EQ(c.m_Buttons[2].text, "Jog");  // 16-bit characters kept as their low bytes
    // Status records: mask 0x0003 has 4 texts, mask 0 none, mask 0x0300 four;
    // the tag-5 values follow them text by text. The record with tag 9 in
    // between was skipped by its length.
    ASSERT_EQ(c.m_nTextRecordCount, 3);
    EXPECT_EQ(c.m_TextRecords[0].mask, 0x0003);
    EXPECT_EQ(c.m_TextRecords[0].texts,
              (std::vector<std::string>{"Stopped", "Running", "Faulted", "Alarm"}));
    EXPECT_TRUE(c.m_TextRecords[1].texts.empty());
    EXPECT_EQ(c.m_TextRecords[2].texts.size(), 4u);
    EXPECT_EQ(c.m_TextRecords[0].values[3], 40u);
    EXPECT_EQ(c.m_TextRecords[2].values[0], 1u);
    EXPECT_EQ(c.m_TextRecords[2].values[3], 4u);
    EXPECT_TRUE(c.HasStatusRecords());
    EXPECT_TRUE(c.HasBarContent());
}

TEST(ControlConfig, ResultCodes) {
    struct Case {
        const char* file;
        std::uint32_t result;
        std::uint32_t message;
    };
    const Case cases[] = {
        {"cc_good.bin", kControlConfigOk, 339},
        {"cc_bad_crc.bin", kControlConfigCrc, 102},
        {"cc_version2.bin", kControlConfigVersion, 103},
        {"cc_language0.bin", kControlConfigLanguage, 104},
        {"cc_language0_bad_crc.bin", kControlConfigCrc, 102},  // the CRC wins
        {"cc_11_buttons.bin", kControlConfigCorrupt, 339},
        {"cc_17_records.bin", kControlConfigCorrupt, 339},
        {"cc_mask_5_bits.bin", kControlConfigCorrupt, 339},
        {"cc_truncated.bin", kControlConfigCorrupt, 339},
        {"cc_huge_skip.bin", kControlConfigCorrupt, 339},
        {"cc_mask_8_bits.bin", kControlConfigOk, 339},  // eight bits or more: no texts
        {"cc_empty.bin", kControlConfigOk, 339},
    };
    for (const Case& c : cases) {
        CControlConfig config;
        const std::uint32_t result = loadFixture(c.file, config);
        EXPECT_EQ(result, c.result) << c.file;
        EXPECT_EQ(config.m_nResult, c.result) << c.file;
        if (result != kControlConfigOk) {
            EXPECT_EQ(ControlConfigMessageId(result), c.message) << c.file;
        }
    }
}

TEST(ControlConfig, WrongVersionReadsNothingElse) {
    CControlConfig c;
    ASSERT_EQ(loadFixture("cc_version2.bin", c), kControlConfigVersion);
    EXPECT_EQ(c.m_nVersion, 2);
    EXPECT_EQ(c.m_nButtonCount, 0);
    EXPECT_FALSE(c.HasRecord(kTagButtons));
}

TEST(ControlConfig, FeatureRecordsAloneMakeABar) {
    CControlConfig slider;
    ASSERT_EQ(loadFixture("cc_slider_only.bin", slider), kControlConfigOk);
    EXPECT_TRUE(slider.HasRecord(kTagSlider));
    EXPECT_TRUE(slider.HasBarContent());
    CControlConfig empty;
    ASSERT_EQ(loadFixture("cc_empty.bin", empty), kControlConfigOk);
    EXPECT_FALSE(empty.HasBarContent());
}

TEST(ControlConfig, EveryTruncationIsRefused) {
    const auto good = ReadFixture("cc_good.bin");
    for (std::size_t n = 0; n < good.size(); ++n) {
        CControlConfig c;
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + n);
        EXPECT_EQ(loadBytes(cut, c), kControlConfigCorrupt) << n;
    }
}
