// The compare of the simulated drive with a file taken before a change and
// with its defaults, over either link: exactly the changed values and link
// become rows, a read-only parameter never differs from its default, and a
// compare stopped after a failed read ends as stopped.
#include <set>

#include "compare/CompareChain.h"
#include "compare/CompareTextFile.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "transferdlg/TransferFixture.h"

using namespace kt;
using namespace kt::test;
using kt::compare::CCompareChain;

namespace {

// Compares the simulated drive with an element list or with its own defaults and checks the rows
// that come out. A test connects first, gets its list from TakeFile or from text, and changes
// drive values only after that, because TakeFile copies the drive's state at that moment and an
// earlier change would stand on both sides. The chain fills a CCompareView, which Rows flattens
// into strings, and its result code tells complete, incomplete, stopped and failed apart.
constexpr std::uint8_t kValue = 9;
constexpr std::uint8_t kLink = 11;

class CompareChainTest : public TransferTest {
  protected:
    // The file "from before": the drive's values of these parameters now,
    // and the link of each link parameter as it is now.
    void TakeFile(std::initializer_list<std::uint16_t> values,
                  std::initializer_list<std::uint16_t> links) {
        for (std::uint16_t n : values) {
            // The value goes in as four bytes, low byte first, whatever the parameter's own size:
            // 60 becomes 3C 00 00 00.
            const std::uint32_t v = Value(n);
            const std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8),
                                           std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
            file.AddElement(n, bytes, 4, 3, kValue);
        }
        for (std::uint16_t n : links) {
            // Parameter numbers start at 1 and the index at 0, so link parameter 44 is found at
            // index 43.
            const std::uint16_t source = node->FindDevice(0)->parameters[n - 1].linkSource;
            const std::uint8_t bytes[2] = {std::uint8_t(source), std::uint8_t(source >> 8)};
            file.AddElement(n, bytes, 2, 3, kLink);
        }
    }
    int Run(CCompareChain& chain) { return chain.RunHeadless(60000); }
    // Joins number, drive value and second value; name and units (columns 1 and 4) are left out.
    // The set makes a check independent of row order. The link flag can be ignored because a
    // link's number text already starts with L.
    std::set<std::string> Rows(const CCompareView& view) {
        std::set<std::string> rows;
        for (std::uint16_t i = 0; i < view.EntryCount(); ++i) {
            bool link = false;
            rows.insert(view.CellText(i, 0, link) + "|" + view.CellText(i, 2, link) + "|" +
                        view.CellText(i, 3, link));
        }
        return rows;
    }

    // Fixture members outlive the chain, which is a local of the test and is given the address of
    // this list.
    CBlockElementList file;
    CCompareView view;
};

TEST_P(CompareChainTest, FileFromBeforeShowsExactlyTheChanges) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(product->SupportsLinks());
    // Five values and two links make the 7 that ComparedCount must report. Parameter 41 is in both
    // lists, so its value and its link count separately.
    TakeFile({39, 40, 41, 43, 46}, {41, 44});
    ASSERT_TRUE(node->SetParameterValue(0, 40, 60));
    ASSERT_TRUE(node->SetParameterValue(0, 46, 1));  // an enumeration: "Hz" to "RPM"
    node->FindDevice(0)->parameters[44 - 1].linkSource = 3;

    CCompareChain chain(product, nodeNumber, view, &file,
                        CCompareChain::SourceLabel("/tmp/a.csf", 0, 1, "Set1"), false);
    ASSERT_EQ(Run(chain), kt::compare::kCompareComplete);
    // Enumeration texts as the drive gives them, 16 characters.
    const std::string rpm = "RPM" + std::string(13, ' '), hz = "Hz" + std::string(14, ' ');
    // Each row reads number, drive now, file: 40 was taken at 50 and then set to 60. Values 39, 41
    // and 43 and link 41 were not touched and must not appear.
    EXPECT_EQ(Rows(view),
              (std::set<std::string>{"40 |60|50", "46 |" + rpm + "|" + hz, "L44 |3 |0 "}));
    // Only the part from the closing bracket on is compared, which keeps the node number and
    // product name out of the check.
    EXPECT_EQ(view.GetName().substr(view.GetName().find(']')), "] to [a.csf - 0:1:Set1]");
    EXPECT_EQ(view.GetTimeStamp().size(), 8u);  // hh:mm:ss on the 24-hour clock
    EXPECT_EQ(chain.ComparedCount(), 7);
}

TEST_P(CompareChainTest, DefaultsPassOverReadOnlyParameters) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_TRUE(node->SetParameterValue(0, 40, 60));
    // A null list with an empty label makes the chain compare with the defaults.
    CCompareChain chain(product, nodeNumber, view, nullptr, {}, false);
    ASSERT_EQ(Run(chain), kt::compare::kCompareComplete);
    EXPECT_EQ(view.GetName().substr(view.GetName().find(']')), "] to [Defaults]");
    bool sawChange = false;
    for (std::uint16_t i = 0; i < view.EntryCount(); ++i) {
        const CParmRecord& r = view.GetItem(i)->m_Parm;
        EXPECT_TRUE(r.IsWritable()) << r.m_nNumber;
        EXPECT_NE(r.m_nNumber, 8) << "Drive Temp is read-only";
        // The second value is the default side: 40 defaults to 50 while the drive holds 60.
        sawChange |= r.m_nNumber == 40 && view.GetItem(i)->m_nSecondValue == 50;
    }
    EXPECT_TRUE(sawChange);
    // Read-only parameters yield no row but still count as compared.
    EXPECT_EQ(chain.ComparedCount(), product->GetParmCount());
}

TEST_P(CompareChainTest, FailedReadStopsOrGoesOnAtTheUsersWord) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TakeFile({39, 40, 41}, {});
    ASSERT_TRUE(node->SetParameterValue(0, 41, 130));
    // The same failure is met twice, with the question answered no and then yes. Each round has
    // its own view, so no row carries over.
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn);
        node->InjectFault({wire::Op::NetReadParmFull, 0, wire::kStatusDeviceError, 0, 1, 0});
        CCompareView results;
        CCompareChain chain(product, nodeNumber, results, &file, "a.ktp", false);
        std::vector<std::uint16_t> asked;
        chain.SetContinueQuestion([&](std::uint16_t n) {
            asked.push_back(n);
            return goOn;
        });
        const int result = chain.RunHeadless(60000);
        // The fault hits the first full read, which is 39, and the question is put once.
        ASSERT_EQ(asked, std::vector<std::uint16_t>{39});
        if (!goOn) {
            // Nothing after the failed read was compared: never "no differences".
            EXPECT_EQ(result, kt::compare::kCompareStopped);
            EXPECT_EQ(results.EntryCount(), 0u);
        } else {
            // 39 was never compared, so the result stays incomplete although the rest was read. 40
            // is equal, which leaves 41 as the one row.
            EXPECT_EQ(result, kt::compare::kCompareIncomplete);
            EXPECT_EQ(Rows(results), std::set<std::string>{"41 |13.0|11.5"});
        }
        node->ClearFaults();
    }
}

TEST_P(CompareChainTest, TextFileIsCheckedAgainstTheDeviceAndReadUnsigned) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // An empty line means the sample text unchanged; otherwise the line with that key is replaced.
    // The last field is the expected message id, 0 for accepted.
    struct Case {
        std::string line, with;
        std::uint32_t refused;
    };
    const Case cases[] = {
        {"", "", 0},
        {"FamilyCode", "FamilyCode = *", 0},
        {"FamilyCode", "FamilyCode = 31", IDS_COMPARE_FAMILY_MISMATCH},
    };
    // The tag comes first, before anything is read.
    EXPECT_EQ(CCompareChain::CheckTextHeader("[Peripheral]\t40205\r\n", true),
              IDS_COMPARE_PRODUCT_TO_ADAPTER_FILE);
    // The second argument says whether the device is a product. The tag is recognised in either
    // case and after leading blanks.
    EXPECT_EQ(CCompareChain::CheckTextHeader("[product]\t40205", false),
              IDS_COMPARE_ADAPTER_TO_PRODUCT_FILE);
    EXPECT_EQ(CCompareChain::CheckTextHeader("  [Product]\t40205", true), 0u);
    EXPECT_EQ(CCompareChain::CheckTextHeader("[Links]\t40205", true), IDS_COMPARE_MISSING_TAG);
    EXPECT_EQ(CCompareChain::CheckTextHeader("", true), IDS_COMPARE_MISSING_TAG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.with);
        const std::string text =
            c.line.empty() ? SampleText() : ReplaceLine(SampleText(), c.line, c.with);
        CBlockElementList list;
        // Reading and checking are separate steps: text with a foreign family still parses, and
        // CheckTextFile is what refuses it.
        ASSERT_EQ(ReadText(text, list), 0u);
        EXPECT_EQ(CCompareChain::CheckTextFile(list, *product), c.refused);
    }

    // The largest 32-bit value is not taken for -1.
    CBlockElementList list;
    const std::string text = SampleText() + "140\t4\t4294967295\r\n";
    ASSERT_EQ(ReadText(text, list), 0u);
    CCompareChain chain(product, nodeNumber, view, &list, "a.ktp", false);
    ASSERT_EQ(Run(chain), kt::compare::kCompareComplete);
    const CCompareItem* item = view.FindItemByParmNum(140);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_nSecondValue, 4294967295LL);
}

TEST_P(CompareChainTest, TextFileReadKeyByKeyIsComparedAsWritten) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    int asked = 0;
    // Answering false would refuse the file at the first mismatch, so passing with a count of 0
    // shows that no question came up.
    const auto ask = [&](std::uint16_t, std::uint16_t, std::uint32_t, std::uint32_t) {
        ++asked;
        return false;
    };
    // The drive's own sample file passes every key; the last value is the
    // largest 32-bit one, not -1.
    CBlockElementList list;
    const kt::compare::TextFileCheck check = kt::compare::ReadCompareTextFile(
        SampleText() + "140\t4\t4294967295\r\n", *product, true, ask, list);
    ASSERT_FALSE(check.refused) << check.Message();
    EXPECT_EQ(asked, 0);
    CCompareChain chain(product, nodeNumber, view, &list, "a.ktp", false);
    // Set before the run, because ReadCompareTextFile stores a wide value with a zero upper word
    // and not with a sign.
    chain.SetFileValuesAsRead(true);
    ASSERT_EQ(Run(chain), kt::compare::kCompareComplete);
    const CCompareItem* item = view.FindItemByParmNum(140);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->m_nSecondValue, 4294967295LL);
    EXPECT_EQ(chain.ComparedCount(), list.GetSize());
}

TEST_P(CompareChainTest, DeviceGoneEndsAsFailed) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    TakeFile({39, 40, 41}, {});
    CCompareChain chain(product, nodeNumber, view, &file, "a.ktp", false);
    chain.Start();
    // The chain is started but not run to its end, so the node vanishes under a compare in
    // progress. The chain must have ended by the next line, with no wait in between.
    doc->Tree().Remove(doc->Tree().FindNode(nodeNumber));
    EXPECT_TRUE(chain.HasEnded());
    EXPECT_EQ(chain.Result(), kt::compare::kCompareFailed);
}

// Bool yields false and true, so each test runs twice, named Serial and Ethernet.
INSTANTIATE_TEST_SUITE_P(Links, CompareChainTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

}  // namespace
