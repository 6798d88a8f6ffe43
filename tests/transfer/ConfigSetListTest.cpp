// The set list of a device, and the check of file instances against the
// device they are loaded into: refusals, questions, and Cancel loading
// nothing.
#include <gtest/gtest.h>

#include <vector>

#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "transfer/ConfigInstance.h"
#include "transfer/ConfigSetList.h"

using namespace kt::transfer;

// IsDeviceSet looks at an entry by itself, while CountDeviceSets depends on order. It counts the
// device sets at the front and stops at the first other set, so these four entries give 2 although
// Drive C has the same flag as Drive B.
TEST(ConfigSetList, EntriesAndDeviceSets) {
    CConfigSetList list(nullptr);
    // The flag 0x100 has a zero low byte, and the entry must still count as a device set. Only
    // User 1, whose low byte is 1, ends the run.
    list.AddEntry(1, "Drive A", 0x100);
    list.AddEntry(2, "Drive B", 0);
    list.AddEntry(3, "User 1", 0x01);
    list.AddEntry(4, "Drive C", 0);  // after an other set: not counted
    EXPECT_EQ(list.CountDeviceSets(), 2);
    EXPECT_TRUE(list.IsDeviceSet(0));
    EXPECT_FALSE(list.IsDeviceSet(2));
    // Starting from 9 proves that GetEntryFlag wrote the 1 expected below.
    std::uint8_t flag = 9;
    ASSERT_TRUE(list.GetEntryFlag(2, flag));
    EXPECT_EQ(flag, 1);
    // Indexes start at 0, while the instance number is the one given to AddEntry, so index 3
    // returns 4.
    EXPECT_EQ(list.GetEntryInstance(3), 4);
    list.SetEntryName(2, "Renamed");
    EXPECT_EQ(*list.GetEntryName(2), "Renamed");
    // With four entries the valid indexes are 0 to 3, so 4 is the first one past the end. The
    // getters answer with false, 0 or a null name, which means a caller must test the name pointer
    // before using it. SetEntryName has no result to check; it only has to return.
    for (int bad : {-1, 4, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(list.IsDeviceSet(bad));
        EXPECT_FALSE(list.GetEntryFlag(bad, flag));
        EXPECT_EQ(list.GetEntryInstance(bad), 0);
        EXPECT_EQ(list.GetEntryName(bad), nullptr);
        list.SetEntryName(bad, "x");
    }
    EXPECT_EQ(CConfigSetList(nullptr).CountDeviceSets(), 0);
}

namespace {

// The defaults equal what fillDevice writes, so a test that names one field gets an instance that
// differs from the device in that field alone. Change the two together.
struct Identity {
    std::uint16_t brand = 1;
    std::uint8_t family = 7;
    std::uint8_t config = 2;
    std::uint8_t major = 3;
    std::uint16_t customCode = 0;
    std::uint16_t customRev = 0;
};

// Only the identity and the fast download switch are set here. The custom revision of the device
// is left as constructed, so customRev in Identity has no counterpart here.
void fillDevice(CDevice& device, bool fast) {
    device.m_nBrand = 1;
    device.m_nFamily = 7;
    device.m_nConfig = 2;
    device.m_nFirmwareMajor = 3;
    device.m_nCustomCode = 0;
    device.m_bBlockDownload = fast ? 1 : 0;
}

// The caller must have called SetSize with more than index. Where no block list exists yet,
// BuildHeaderBlocks on the list is used to get one and the pointer is fetched again. The identity
// is written last, after the header blocks have been built. Instance numbers are index + 1.
void addInstance(CConfigInstanceList& list, int index, const Identity& id) {
    list.CreateInstance(index, 0, static_cast<std::uint16_t>(index + 1));
    CTransferBlockList* blocks = list.GetBlockList(index);
    if (!blocks) {
        list.BuildHeaderBlocks(index, "Set");
        blocks = list.GetBlockList(index);
    }
    blocks->BuildHeaderBlocks("Set " + std::to_string(index + 1));
    blocks->m_nBrand = id.brand;
    blocks->m_nFamily = id.family;
    blocks->m_nConfig = id.config;
    blocks->m_nFirmwareMajor = id.major;
    blocks->m_nCustomCode = id.customCode;
    blocks->m_nCustomRev = id.customRev;
}

// Records each mismatch shown and answers from a script.
struct Asker {
    std::vector<InstanceMismatch> shown;
    std::vector<int> answers;
    // The returned function holds a pointer to this Asker, so the Asker must outlive it and stay
    // where it is.
    MismatchAsker fn() {
        return [this](const InstanceMismatch& m) {
            shown.push_back(m);
            // The mismatch is recorded first, so the size is already the number of the current
            // question. With answers {3}, question 1 gets answers[0] = 3 and question 2 falls back
            // to 2, which is No.
            const int answer = shown.size() <= answers.size() ? answers[shown.size() - 1] : 2;
            return answer;
        };
    }
};

}  // namespace

TEST(InstanceCheck, FieldsInOrder) {
    struct Case {
        const char* what;
        bool product;
        bool fast;
        bool errorCheck;
        Identity id;
        // 1 is Yes, 2 is No and 3 is Cancel.
        int answer;      // to the first dialog
        // 1 accepts the instance, 0 refuses or skips it, and -1 reports Cancel.
        int expected;    // check result
        int shownField;  // -1 none
        // Set where the mismatch only informs the user: the peripheral config cases answer Yes and
        // still expect 0.
        bool errorOnly;
    };
    // A different config of a product is a question only with fast download and without error
    // check; in the other two combinations it passes unasked. For a peripheral it is refused in
    // all three. Error check also skips the major revision, which is why that case passes although
    // its scripted answer is No.
    const Case cases[] = {
        {"same identity", true, true, false, {}, 1, 1, -1, false},
        {"foreign brand", true, true, false, {.brand = 2}, 2, 0, kFieldBrand, true},
        {"other family", true, true, false, {.family = 8}, 2, 0, kFieldFamily, true},
        {"product config, yes", true, true, false, {.config = 4}, 1, 1, kFieldConfig, false},
        {"product config, no", true, true, false, {.config = 4}, 2, 0, kFieldConfig, false},
        {"product config, cancel", true, true, false, {.config = 4}, 3, -1, kFieldConfig, false},
        {"product config, no fast download", true, false, false, {.config = 4}, 1, 1, -1, false},
        {"product config, error check", true, true, true, {.config = 4}, 1, 1, -1, false},
        {"peripheral config", false, true, false, {.config = 4}, 1, 0, kFieldConfig, true},
        {"peripheral config, error check",
         false,
         true,
         true,
         {.config = 4},
         1,
         0,
         kFieldConfig,
         true},
        {"peripheral config, no fast",
         false,
         false,
         false,
         {.config = 4},
         1,
         0,
         kFieldConfig,
         true},
        {"major revision, no", true, true, false, {.major = 4}, 2, 0, kFieldMajorRev, false},
        {"major revision ignored on error check", true, true, true, {.major = 4}, 2, 1, -1, false},
        {"custom code, cancel",
         true,
         true,
         false,
         {.customCode = 5},
         3,
         -1,
         kFieldCustomCode,
         false},
        {"custom code of a peripheral ignored",
         false,
         true,
         false,
         {.customCode = 5},
         3,
         1,
         -1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProductDevice product;
        CPeripheralDevice peripheral;
        // The cast gives both branches a common type. Without it the conditional has two unrelated
        // derived classes and does not compile; with it the reference binds to the chosen object
        // without a copy.
        CDevice& device = c.product ? static_cast<CDevice&>(product) : peripheral;
        fillDevice(device, c.fast);
        CConfigInstanceList list;
        list.SetSize(1);
        addInstance(list, 0, c.id);
        Asker asker{{}, {c.answer}};
        const InstanceCheck check{c.errorCheck, false, asker.fn()};
        EXPECT_EQ(CheckFileInstance(*list.GetBlockList(0), device, 0, 1, 1, false, check),
                  c.expected);
        if (c.shownField < 0) {
            EXPECT_TRUE(asker.shown.empty());
        } else {
            // ASSERT rather than EXPECT, because the next lines read shown[0]. Exactly one entry
            // also proves that a refused field ends the check without a second dialog.
            ASSERT_EQ(asker.shown.size(), 1u);
            EXPECT_EQ(asker.shown[0].field, static_cast<std::uint32_t>(c.shownField));
            EXPECT_EQ(asker.shown[0].errorOnly, c.errorOnly);
        }
    }
}

// The same kind of brand mismatch is shown when the file holds a single instance, as in the
// foreign brand case above. With two instances both are passed over, and the caller learns it only
// from the result 0.
TEST(InstanceCheck, RefusalsOfAFileWithSeveralInstancesAreSilent) {
    CProductDevice device;
    fillDevice(device, true);
    CConfigInstanceList list;
    list.SetSize(2);
    addInstance(list, 0, {.brand = 9});
    addInstance(list, 1, {.brand = 9});
    Asker asker;
    EXPECT_EQ(FindCompatibleInstances(list, device, {false, false, asker.fn()}), 0);
    EXPECT_TRUE(asker.shown.empty());
    EXPECT_EQ(list.CountSelected(), 0);
}

// Family 8 against 7 is refused in the table above; the true argument lifts that step. The other
// fields match, so no question arises and the check can go without an asker.
TEST(InstanceCheck, FamilyAcceptedPassesTheFamilyStep) {
    CProductDevice device;
    fillDevice(device, true);
    CConfigInstanceList list;
    list.SetSize(1);
    addInstance(list, 0, {.family = 8});
    EXPECT_EQ(CheckFileInstance(*list.GetBlockList(0), device, 0, 1, 1, true, {}), 1);
}

TEST(InstanceCheck, CancelLoadsNothingFoundBefore) {
    CProductDevice device;
    fillDevice(device, true);
    CConfigInstanceList list;
    list.SetSize(3);
    addInstance(list, 0, {});
    addInstance(list, 1, {.config = 4});
    addInstance(list, 2, {});
    // Instance 0 has already matched when instance 1 raises the question, so Cancel must also drop
    // a selection that was due before it. The return value is -1 and not 0, which tells Cancel
    // from finding nothing.
    Asker asker{{}, {3}};
    EXPECT_EQ(FindCompatibleInstances(list, device, {false, false, asker.fn()}), -1);
    EXPECT_EQ(list.CountSelected(), 0);

    // No skips the instance and keeps the others.
    CConfigInstanceList again;
    again.SetSize(3);
    for (int i = 0; i < 3; ++i)
        addInstance(again, i, i == 1 ? Identity{.config = 4} : Identity{});
    // No returns 0 for instance 1 only. The search goes on to instance 2, so the count is 2 with a
    // gap in the selection.
    Asker no{{}, {2}};
    EXPECT_EQ(FindCompatibleInstances(again, device, {false, false, no.fn()}), 2);
    EXPECT_TRUE(again.IsSelected(0));
    EXPECT_FALSE(again.IsSelected(1));
    EXPECT_TRUE(again.IsSelected(2));
}
