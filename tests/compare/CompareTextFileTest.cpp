// The text parameter file of a device compare, read key by key: every
// missing or malformed line has its own message, a file of another kind or
// family is refused before any value is read, and the values are taken as
// the file writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/CompareTextFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "wire/Record.h"

using kt::compare::ReadCompareTextFile;
using kt::compare::TextFileCheck;

namespace {

// A product file of version 20101 (values with their size) that the device
// below accepts; each case replaces or removes one of its lines.
const std::vector<std::string> kLines = {
    "[Product]\t20101\t12:00:00\t01/02/03",
    "Node = 1",
    "PortNum = 0",
    "SeriesNum = 1",
    "FamilyCode = 7",
    "ConfigCode = 2",
    "NumMicros = 1",
    "Firmware = 304",
    "Language = 1",
    "CustCode = 5",
    "CustRev = 6",
    "; values",
    "40\t2\t50",
    "41\t4\t4294967295",
};

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

// The base file with line `index` replaced (an empty `with` removes it).
std::string With(std::size_t index, const std::string& with) {
    std::vector<std::string> lines = kLines;
    if (with.empty())
        lines.erase(lines.begin() + static_cast<long>(index));
    else
        lines[index] = with;
    return Join(lines);
}

CProductDevice& Product() {
    static CProductDevice device;
    device.m_nFamily = 7;
    device.m_nConfig = 2;
    device.m_nCustomCode = 5;
    device.SetCustomRev(6);
    return device;
}

struct Asked {
    std::uint16_t caution, field;
    std::uint32_t file, device;
    bool operator==(const Asked&) const = default;
};

TEST(CompareTextFileTest, EachBadOrMissingLineHasItsMessage) {
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {With(0, "[Peripheral]\t20101"),
         "Can't compare a product to an adapter file. Compare will terminate."},
        {With(0, "Node = 1"), "Missing Product or Peripheral tag in file. Compare will terminate."},
        {With(1, ""), "Missing Node in File. Compare will terminate."},
        {With(1, "Node = x"), "Bad Data in File - Node line. Compare will terminate."},
        {With(1, "Node = 1 2"), "Bad Data in File - Node line. Compare will terminate."},
        {With(2, ""), "Missing Port Num in File. Compare will terminate."},
        {With(2, "PortNum = 0x"), "Bad Data in File - Port # line. Compare will terminate."},
        {With(3, ""), "Missing SeriesNum in File. Compare will terminate."},
        {With(3, "SeriesNum = ;"), "Bad Data in File - SeriesNum line. Compare will terminate."},
        {With(4, ""), "Missing Family Code in File. Compare will terminate."},
        {With(4, "FamilyCode = 7a"), "Bad Data in File - Fam. Code line. Compare will terminate."},
        {With(5, ""), "Missing Prod. Code in File. Compare will terminate."},
        {With(5, "ConfigCode = two"),
         "Bad Data in File - Prod. Code line. Compare will terminate."},
        {With(6, ""), "Missing Product Revision in File. Compare will terminate."},
        {With(6, "NumMicros = 1 1"), "Bad Data in File - # Micros line. Compare will terminate."},
        {With(6, "ProdRev = 3"), "Bad Data in File - Prod. Code line. Compare will terminate."},
        {With(7, ""), "Missing Firmware # in File. Compare will terminate."},
        {With(7, "Firmware = 3.04"), "Bad Data in File - firmware line. Compare will terminate."},
        {With(8, ""), "Missing lang # in File. Compare will terminate."},
        {With(8, "Language = -"), "Bad Data in File - lang line. Compare will terminate."},
        {With(9, ""), "Missing custom code # in File. Compare will terminate."},
        {With(10, ""), "Missing custom rev # in File. Compare will terminate."},
        {With(12, "40\t2"), "Bad Data in file - Parameters. Compare will terminate."},
        {With(13, "41\t4\t1 ; one"), ""},
        {With(13, "41\t4\t1 2"), "Bad Data in file - param 41. Compare will terminate."},
        {With(13, "41\t4\t" + std::string(60, '1')),
         "Bad Data in file - param 41. Compare will terminate."},
        {Join({kLines.begin(), kLines.begin() + 12}),
         "No Parameters in file. Compare will terminate."},
        // A brand code line stands in files above version 30106.
        {With(0, "[Product]\t30107"), "Missing Brand Code in File. Compare will terminate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CBlockElementList out;
        const TextFileCheck check = ReadCompareTextFile(c.text, Product(), true, {}, out);
        EXPECT_EQ(check.Message(), c.message);
        EXPECT_EQ(check.refused, !c.message.empty());
    }
}

TEST(CompareTextFileTest, PeripheralFileForAProductIsRefusedBeforeAnyKey) {
    CPeripheralDevice adapter;
    CBlockElementList out;
    // Not one key line: the tag alone decides.
    EXPECT_EQ(ReadCompareTextFile("[Product]\t20101\r\n", adapter, false, {}, out).Message(),
              "Can't compare an adapter to a product file. Compare will terminate");
    EXPECT_EQ(ReadCompareTextFile("[peripheral]\r\n", Product(), true, {}, out).Message(),
              "Can't compare a product to an adapter file. Compare will terminate.");
}

TEST(CompareTextFileTest, ValuesAreTakenAsWritten) {
    CBlockElementList out;
    const TextFileCheck check =
        ReadCompareTextFile(With(4, "FamilyCode = *"), Product(), true, {}, out);
    ASSERT_FALSE(check.refused) << check.Message();
    ASSERT_EQ(out.GetSize(), 2);
    const CBlockElement* wide = out.GetElement(1);
    EXPECT_EQ(wide->m_nNumber, 41);
    EXPECT_EQ(wide->m_nAttribute, 9);
    // 4294967295 stays unsigned: the high word is zero, not the sign.
    EXPECT_EQ(kt::wire::GetU32(wide->GetValuePtr()), 0xFFFFFFFFu);
    EXPECT_EQ(kt::wire::GetU32(wide->GetValuePtr() + 4), 0u);
    EXPECT_EQ(kt::wire::GetU32(out.GetElement(0)->GetValuePtr()), 50u);
}

TEST(CompareTextFileTest, IdentityMismatchesAskTheMismatchDialog) {
    struct Case {
        std::string text;
        bool answer;
        std::vector<Asked> asked;
        bool refused;
    } cases[] = {
        // Another family: asked once and refused whatever the answer.
        {With(4, "FamilyCode = 9"), true, {{0, 0, 9, 7}}, true},
        // Another configuration of a product is a caution the user may pass.
        {With(5, "ConfigCode = 3"), true, {{1, 1, 3, 2}}, false},
        {With(5, "ConfigCode = 3"), false, {{1, 1, 3, 2}}, true},
        {With(9, "CustCode = 8"), false, {{1, 6, 8, 5}}, true},
        {With(10, "CustRev = 9"), true, {{1, 5, 9, 6}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Asked> asked;
        const auto ask = [&](std::uint16_t caution, std::uint16_t field, std::uint32_t file,
                             std::uint32_t device) {
            asked.push_back({caution, field, file, device});
            return c.answer;
        };
        CBlockElementList out;
        const TextFileCheck check = ReadCompareTextFile(c.text, Product(), true, ask, out);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(check.refused, c.refused);
        // The dialog has said why; no message follows it.
        EXPECT_EQ(check.Message(), "");
    }
}

}  // namespace
