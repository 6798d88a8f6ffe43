// Instances and instance lists: safe access by index, selection, decoding
// into elements, the compatibility test and the file-to-file difference list.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "support/ScriptedModal.h"
#include "transfer/ConfigSetFile.h"

using namespace kt::transfer;

namespace {

// Blocks of one instance with the given values (number, 2-byte value).
void fillInstance(CConfigInstanceList& list, int index, std::uint16_t port, std::uint16_t number,
                  const std::vector<std::pair<std::uint16_t, std::uint16_t>>& values,
                  std::uint8_t attribute = kValueAttribute) {
    list.CreateInstance(index, port, number);
    list.SetSeries(index, 1);
    list.SetBrand(index, 1);
    list.SetFamilyCode(index, 7);
    list.SetConfigCode(index, 3);
    list.SetFirmwareMajor(index, 2);
    list.SetFirmwareMinor(index, 5);
    list.BuildHeaderBlocks(index, "Set " + std::to_string(number));
    for (const auto& [n, v] : values) {
        const std::uint8_t data[8] = {static_cast<std::uint8_t>(v),
                                      static_cast<std::uint8_t>(v >> 8)};
        ASSERT_TRUE(list.AddValue(index, n, data, 2, kParmClass, attribute));
    }
    list.SetBlockCount(index, static_cast<std::uint16_t>(list.GetBlockList(index)->GetSize()));
}

struct Difference {
    std::uint8_t attribute;
    std::uint16_t number;
    std::int64_t first;
    std::int64_t second;
    bool inSecond;
    bool onlyInSecond;
    bool operator==(const Difference&) const = default;
};

struct Differences : CompareRecordSink {
    std::vector<Difference> items;
    bool condensed1 = false;
    bool condensed2 = false;
    void SetCondensed(bool first, bool second) override {
        condensed1 = first;
        condensed2 = second;
    }
    void AddRecord(std::uint8_t, std::uint8_t attribute, std::uint16_t number, std::int64_t first,
                   std::int64_t second, bool inSecond, bool onlyInSecond) override {
        items.push_back({attribute, number, first, second, inSecond, onlyInSecond});
    }
};

}  // namespace

TEST(ConfigInstance, IndexesOutsideTheListAreHarmless) {
    CConfigInstanceList list;
    list.SetSize(2);
    ASSERT_TRUE(list.CreateInstance(0, 1, 4));
    EXPECT_FALSE(list.CreateInstance(2, 1, 4));
    for (int index : {-1, 1, 2}) {  // 1 is a slot not created yet
        SCOPED_TRACE(index);
        list.Deselect(index);
        list.SetFamilyAccepted(index);
        list.SetBrand(index, 5);
        list.SetSeries(index, 5);
        list.SetId(index, 9);
        list.AddRawBlock(index, nullptr);
        EXPECT_FALSE(list.IsSelected(index));
        EXPECT_FALSE(list.IsFamilyAccepted(index));
        EXPECT_EQ(list.GetBlockList(index), nullptr);
        EXPECT_EQ(list.GetPort(index), 0);
        EXPECT_EQ(list.GetInstanceNumber(index), 0);
        EXPECT_EQ(list.GetFirmwareMajor(index), 0);
        EXPECT_EQ(list.GetBlockCount(index), 0);
        std::string name = "x";
        EXPECT_FALSE(list.GetName(index, name));
        EXPECT_EQ(name, "");
    }
    EXPECT_EQ(list.FindById(9), -1);
    EXPECT_EQ(list.CountSelected(), 1);

    // Setters that need a block list do nothing without one; the others make it.
    list.SetBrand(0, 5);
    EXPECT_EQ(list.GetBlockList(0), nullptr);
    list.SetCustomCode(0, 77);
    ASSERT_NE(list.GetBlockList(0), nullptr);
    list.SetBrand(0, 5);
    EXPECT_EQ(list.GetBrand(0), 5);
    EXPECT_EQ(list.GetCustomCode(0), 77);
    list.SetId(0, 9);
    EXPECT_EQ(list.FindById(9), 0);
}

TEST(ConfigInstance, SelectionMarks) {
    CConfigInstanceList list;
    list.SetSize(3);
    for (int i = 0; i < 3; ++i)
        fillInstance(list, i, 0, static_cast<std::uint16_t>(i + 1), {{1, 1}});
    EXPECT_EQ(list.CountSelected(), 3);
    list.Deselect(0);
    int index = -1;
    EXPECT_EQ(list.GetFirstSelected(index), list.GetBlockList(1));
    EXPECT_EQ(index, 1);
    list.Deselect(1);
    list.Deselect(2);
    EXPECT_EQ(list.GetFirstSelected(index), nullptr);
    EXPECT_FALSE(list.IsFamilyAccepted(2));
    list.SetFamilyAccepted(2);
    EXPECT_TRUE(list.IsFamilyAccepted(2));
}

TEST(ConfigInstance, DecodeGivesIdentityAndElements) {
    CConfigInstanceList list;
    list.SetSize(2);
    fillInstance(list, 0, 0x0105, 2, {{10, 0x1234}, {11, 0xFFFF}, {40, 7}});
    fillInstance(list, 1, 3, 9, {{5, 5}});
    list.SetCustomCode(0, 33);
    list.SetCustomRev(0, 44);

    for (std::uint32_t type : {2u, 1u}) {
        SCOPED_TRACE(type);
        list.SetInstanceType(0, type);
        CBlockElementList elements;
        elements.m_nCustomCode = 99;
        elements.m_nCustomRev = 99;
        ASSERT_TRUE(list.DecodeInstance(elements, 0));
        EXPECT_EQ(elements.m_nDataVersion, 40205u);
        EXPECT_EQ(elements.m_strName, "Set 2");
        EXPECT_EQ(elements.m_nPort, 5);  // the low 8 bits
        EXPECT_EQ(elements.m_nInstance, 2);
        EXPECT_EQ(elements.m_nHeaderKey, 0);
        EXPECT_EQ(elements.m_nFamily, 7);
        EXPECT_EQ(elements.m_nConfig, 3);
        EXPECT_EQ(elements.m_nMajorRev, 2);
        EXPECT_EQ(elements.m_nMinorRev, 5);
        // An instance of type 1 has no custom code or revision.
        EXPECT_EQ(elements.m_nCustomCode, type == 1 ? 0u : 33u);
        EXPECT_EQ(elements.m_nCustomRev, type == 1 ? 0u : 44u);
        ASSERT_EQ(elements.GetSize(), 3);
        EXPECT_EQ(elements.GetElementNumber(1), 11);
        EXPECT_EQ(elements.GetElement(1)->GetValue32(), 0xFFFFu);
        EXPECT_EQ(elements.GetElementNumber(2), 40);
    }

    // -1: the first selected instance, without asking.
    list.Deselect(0);
    CBlockElementList first;
    ASSERT_TRUE(list.DecodeInstance(first, -1));
    EXPECT_EQ(first.m_nInstance, 9);
    CBlockElementList none;
    EXPECT_FALSE(list.DecodeInstance(none, 2));
}

TEST(ConfigInstance, DamagedBlockIsReportedAndRefused) {
    kt::test::ScopedModal modal;
    CConfigInstanceList list;
    list.SetSize(1);
    fillInstance(list, 0, 0, 1, {{10, 1}});
    std::uint8_t bad[kBlockSize] = {3, 0, 3, 10, 0, 9, 250};  // data far past the block
    list.AddRawBlock(0, bad);
    CBlockElementList elements;
    EXPECT_FALSE(list.DecodeInstance(elements, 0));
    ASSERT_EQ(modal->Messages().size(), 1u);
    EXPECT_EQ(modal->Messages()[0].text, "Error in File at block 3");

    CConfigInstanceList noBlocks;
    noBlocks.SetSize(1);
    noBlocks.CreateInstance(0, 0, 1);
    EXPECT_FALSE(noBlocks.DecodeInstance(elements, 0));
}

TEST(ConfigInstance, ChooseAndDecode) {
    CConfigInstanceList list;
    list.SetSize(2);
    fillInstance(list, 0, 0, 1, {{1, 1}});
    fillInstance(list, 1, 0, 2, {{1, 2}});
    CConfigSetFile file;
    CBlockElementList elements;

    int count = 1;  // fewer than two: the first selected, no question
    ASSERT_TRUE(file.ChooseAndDecodeInstance(list, elements, count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(elements.m_nInstance, 1);

    count = 2;  // no way to ask
    EXPECT_FALSE(file.ChooseAndDecodeInstance(list, elements, count));
    int asked = 0;
    file.SetInstanceChooser([&](CConfigInstanceList&) { return asked++ ? -1 : 1; });
    CBlockElementList chosen;
    ASSERT_TRUE(file.ChooseAndDecodeInstance(list, chosen, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(chosen.m_nInstance, 2);
    count = 2;
    EXPECT_FALSE(file.ChooseAndDecodeInstance(list, chosen, count));  // cancelled
}

TEST(ConfigInstance, CompatibilityOfTwoInstances) {
    struct Case {
        std::uint16_t brand1, brand2;
        std::uint8_t family1, family2, config1, config2;
        bool compatible;
        const char* text;
        std::uint32_t value1, value2;
    };
    const Case cases[] = {
        {1, 1, 7, 7, 1, 2, true, "", 0, 0},
        {1, 1, 255, 255, 1, 2, false,
         "File Instances not compatible: Configuration code values are different.", 1, 2},
        {1, 1, 0, 0, 4, 4, true, "", 0, 0},
        {1, 1, 0, 0, 4, 5, false,
         "File Instances not compatible: Configuration code values are different.", 4, 5},
        {1, 2, 7, 7, 1, 1, false, "File Instances not compatible: Brand code values are different.",
         1, 2},
        {1, 1, 7, 8, 1, 1, false,
         "File Instances not compatible: Family code values are different.", 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kt::test::ScopedModal modal;
        CTransferBlockList a;
        CTransferBlockList b;
        a.m_nBrand = c.brand1;
        b.m_nBrand = c.brand2;
        a.m_nFamily = c.family1;
        b.m_nFamily = c.family2;
        a.m_nConfig = c.config1;
        b.m_nConfig = c.config2;
        CConfigSetFile file;
        std::string text;
        EXPECT_EQ(file.CheckCompatible(&a, &b, true, text), c.compatible);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(modal->Messages().size(), c.compatible ? 0u : 1u);
        if (!c.compatible) {
            EXPECT_EQ(file.GetMismatchValue(0), c.value1);
            EXPECT_EQ(file.GetMismatchValue(1), c.value2);
            modal->ClearLog();
            EXPECT_FALSE(file.CheckCompatible(&a, &b, false, text));
            EXPECT_TRUE(modal->Messages().empty());
        }
    }
}

TEST(ConfigInstance, DifferencesOfTwoInstances) {
    CConfigInstanceList list;
    list.SetSize(2);
    fillInstance(list, 0, 0, 1, {{1, 10}, {2, 20}, {3, 0xFFFF}, {5, 50}});
    fillInstance(list, 1, 0, 1, {{1, 10}, {2, 21}, {3, 0xFFFF}, {9, 90}});
    // Links of both, and the condensed marker on the second side.
    const std::uint8_t link[8] = {4, 0, 0};
    const std::uint8_t marker[8] = {3, 0, 0, 0};
    list.GetBlockList(0)->AddValue(7, link, 3, kParmClass, kLinkAttribute);
    list.GetBlockList(1)->AddValue(0, marker, 4, kParmClass, kCondensedAttribute);
    list.GetBlockList(1)->AddValue(7, link, 3, kParmClass, kLinkAttribute);
    // Other attributes never make a record.
    list.GetBlockList(1)->AddValue(30, marker, 1, kParmClass, 4);

    CConfigSetFile file;
    Differences records;
    std::string text;
    ASSERT_TRUE(file.DecodeInstancePair(list.GetBlockList(0), list.GetBlockList(1), text, records));
    EXPECT_FALSE(records.condensed1);
    EXPECT_TRUE(records.condensed2);
    const std::vector<Difference> expected = {
        {kValueAttribute, 2, 20, 21, true, false},
        {kValueAttribute, 5, 50, 0, false, false},
        {kValueAttribute, 9, 0, 90, true, true},
    };
    EXPECT_EQ(records.items, expected);

    // A damaged block on either side.
    std::uint8_t bad[kBlockSize] = {9, 0, 3, 1, 0, 9, 200};
    list.GetBlockList(1)->AddRawBlock(bad);
    Differences none;
    EXPECT_FALSE(file.DecodeInstancePair(list.GetBlockList(0), list.GetBlockList(1), text, none));
    EXPECT_EQ(text,
              "Error in File at block " + std::to_string(list.GetBlockList(1)->GetSize() - 1));
}
