// The clipboard text of parameter rows byte for byte, paste reading it back
// whatever the widths, and the printed row of a parameter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customview/CustomView.h"
#include "customview/RowText.h"

using namespace kt::customview;

namespace {

// Takes rows through the clipboard text and back, checks the printed form of a parameter, and
// exercises the custom view's bookkeeping. Copying pads fields to fixed widths, while pasting
// splits them again without relying on those widths. A view entry becomes a row and then an entry
// again, but its value stays behind. The view remembers the node it last connected to and whether
// an entry of an older version was ever added, so those tests depend on the order of calls. This
// helper varies the number and the value and keeps the other fields constant.
ClipboardRow Row(std::uint32_t number, std::int32_t value) {
    ClipboardRow r;
    r.node = 3;
    r.port = 0;
    r.family = 7;
    r.recordKind = 0;
    r.number = number;
    r.value = value;
    r.nodeRoute = 1;
    r.station = 2;
    r.linkKind = 0;
    r.vendor = 1;
    r.config = 4;
    r.custom = 0;
    r.commAddress = 0xC0A80003;
    r.addressKind = 1;
    return r;
}

}  // namespace

TEST(ClipboardText, ThreeRowsAreAHeaderAndThreeFixedLines) {
    const std::vector<ClipboardRow> rows = {Row(1, 0), Row(5, -1500), Row(300, 123456)};
    const std::string text = FormatClipboardText(rows);
    // The header is 8 characters for the version, a tab, 4 for the row count and the line end, 15
    // in total. The row offsets below rest on that.
    ASSERT_EQ(text.substr(0, 15), "   40205\t   3\r\n");
    const std::string first =
        "   3\t   0\t   7\t   0\t       1\t         0\t   1\t   2\t   0\t   1\t   4\t   0\t"
        "3232235523\t   1\r\n";
    // Each field is padded on the left and followed by a tab, except the last, which is followed
    // by the line end. The address is written as unsigned decimal, so 0xC0A80003 appears as
    // 3232235523 and fills its 10 characters exactly.
    ASSERT_EQ(first.size(), 87u);
    ASSERT_EQ(text.size(), 15u + 3 * 87u);
    EXPECT_EQ(text.substr(15, 87), first);
    EXPECT_EQ(text.substr(15 + 87, 87).substr(0, 45),
              "   3\t   0\t   7\t   0\t       5\t     -1500\t   1\t");

    std::vector<ClipboardRow> back;
    ASSERT_TRUE(ParseClipboardText(text, back));
    EXPECT_EQ(back, rows);
}

TEST(ClipboardText, PasteReadsLineByLineAndRefusesABadHeader) {
    // A value wider than its field makes a longer line; it still reads.
    ClipboardRow wide = Row(65535, -2147483647 - 1);
    wide.custom = 123456789;
    const std::string text = FormatClipboardText({wide, Row(2, 7)});
    std::vector<ClipboardRow> back;
    ASSERT_TRUE(ParseClipboardText(text, back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], wide);

    // A bad header fails the whole paste. Behind a good header a bad row is just dropped and the
    // paste still succeeds, so callers have to look at the number of rows as well as the result.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        std::size_t rows;
    } cases[] = {
        {"empty", "", false, 0},
        {"text header", "hello\r\n", false, 0},
        {"count missing", "   40205\r\n", false, 0},
        {"three fields", "   40205\t   3\t 4\r\n", false, 0},
        {"negative count", "   40205\t  -3\r\n", false, 0},
        {"fewer rows than announced", FormatClipboardText({Row(1, 1)}).substr(0, 15 + 87), true, 1},
        {"a damaged row is left out",
         "   40205\t   2\r\n1 2 3\r\n" + FormatClipboardText({Row(9, 9)}).substr(15), true, 1},
        {"no more rows than announced",
         "   40205\t   1\r\n" + FormatClipboardText({Row(1, 1), Row(2, 2)}).substr(15), true, 1},
        {"a row cut short", text.substr(0, text.size() - 10), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ClipboardRow> rows;
        EXPECT_EQ(ParseClipboardText(c.text, rows), c.ok);
        EXPECT_EQ(rows.size(), c.rows);
    }
}

TEST(ClipboardText, AViewEntryGoesThroughTheClipboardWhole) {
    CParmRecord record;
    record.m_nRecordKind = 1;
    record.m_nNumber = 44;
    record.m_nValue = 99;
    // The fields mostly hold different numbers, so two that were swapped on the way would show up
    // in the comparison.
    const CCustomViewItem entry(record, 5, 2, 9, 3, 4, 77, 6, 8, 1, 0xC0A80005, 1);
    std::vector<ClipboardRow> rows;
    ASSERT_TRUE(ParseClipboardText(FormatClipboardText({RowOfEntry(entry)}), rows));
    ASSERT_EQ(rows.size(), 1u);
    const CCustomViewItem pasted = EntryOfRow(rows[0]);
    // The value went from 99 to 0 and the entries still count as the same, so the comparison
    // leaves the value out.
    EXPECT_TRUE(pasted.SameEntry(entry));
    EXPECT_EQ(pasted.m_Parm.m_nValue, 0);  // the next monitoring sweep reads it
}

TEST(PrintRow, MarksNumbersNamesValuesAndUnits) {
    CParmRecord record;
    record.m_nNumber = 5;
    record.m_strName = "Accel Time";
    record.m_strUnits = "Secs";
    record.m_nFlags = parmflag::kWritable | 3;  // 16-bit signed
    record.m_nValue = 25;
    // The value text comes from the record itself, so the test fixes the layout of the row and not
    // the number format.
    const std::string value = record.FormatValue(25);
    // "1: 0.5" and its tab are 7 characters, so a second tab brings the name into line with longer
    // rows. The star marks a writable parameter and R one that is not. Port 100 prints as x.
    EXPECT_EQ(FormatPrintRow(record, 1, 0), "*\t1: 0.5\t\tAccel Time\t" + value + "\t\tSecs\t");
    EXPECT_EQ(FormatPrintRow(record, 1, 100), "*\t1: x.5\t\tAccel Time\t" + value + "\t\tSecs\t");
    record.m_nFlags = 3;
    record.m_nNumber = 1234;
    // "12: 3.1234\t" is longer than 8 characters: no extra tab before the name.
    EXPECT_EQ(FormatPrintRow(record, 12, 3), "R\t12: 3.1234\tAccel Time\t" + value + "\t\tSecs\t");
}

TEST(CustomView, EthernetReconnectsOnlyWhenTheNodeChanges) {
    CCustomView view("v");
    // The nodes 3, 3, 5, 3 need a connection at the first, third and fourth entry. Going back to 3
    // counts again because just the latest node is remembered.
    for (std::uint8_t node : {3, 3, 5, 3}) {
        CParmRecord record;
        view.AddItem(
            std::make_unique<CCustomViewItem>(record, node, 0, 7, 1, 0, 0, 0, node, 0, node, 1),
            true);
    }
    int connects = 0;
    // Asking also records the node as connected, so each entry is asked once and in order. A
    // second call for the same entry would answer differently.
    for (std::size_t i = 0; i < view.EntryCount(); ++i)
        connects += view.NeedsReconnect(i, true) ? 1 : 0;
    EXPECT_EQ(connects, 3);
    EXPECT_EQ(view.LastConnectedNode(), 3);
    // Over a serial link nothing is reconnected.
    CCustomView serial("s");
    serial.AddItem(std::make_unique<CCustomViewItem>(), true);
    serial.GetItem(0)->m_nNode = 4;
    EXPECT_FALSE(serial.NeedsReconnect(0, false));
}

TEST(CustomView, EntriesFoundFlagsAndTheCurrentVersion) {
    CCustomView view("this name is longer than fifty characters and is cut at fifty");
    EXPECT_EQ(view.GetViewName().size(), 50u);
    EXPECT_EQ(view.GetKind(), kTreeCustomView);
    EXPECT_EQ(view.GetItem(0), nullptr);
    EXPECT_EQ(view.GetItemParm(0), nullptr);
    for (int i = 0; i < 3; ++i)
        view.AddItem(std::make_unique<CCustomViewItem>(), true);
    EXPECT_TRUE(view.IsCurrentVersion());
    // New entries start as found, which is why entry 2 is the next one found without being set.
    view.GetItem(0)->m_bFound = 0;
    view.GetItem(1)->m_bFound = 0;
    EXPECT_EQ(view.NextFoundItem(0), 2);
    EXPECT_EQ(view.MissingCount(), 2u);
    view.GetItem(2)->m_bFound = 0;
    EXPECT_EQ(view.NextFoundItem(0), -1);

    // One entry added as not current marks the whole view, and the current one added after it does
    // not clear the mark.
    view.AddItem(std::make_unique<CCustomViewItem>(), false);
    view.AddItem(std::make_unique<CCustomViewItem>(), true);
    EXPECT_FALSE(view.IsCurrentVersion());  // for good

    // Removing hands the entry over to the caller, and inserting gives it back. Index 99 is past
    // the end, so the entry is appended as number 4. Its cleared found flag shows that it is the
    // one that was taken out.
    auto taken = view.RemoveItem(0);
    ASSERT_NE(taken, nullptr);
    view.InsertItem(99, std::move(taken));
    EXPECT_EQ(view.GetItem(4)->m_bFound, 0u);
    EXPECT_EQ(view.RemoveItem(5), nullptr);
}
