// The custom view file: the bytes written, reading them back, the files of
// older versions with the defaults of their missing columns, and the refusal
// of damaged files without touching the view.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "comm/CommDispatcher.h"
#include "customview/CustomView.h"
#include "customview/ViewFile.h"
#include "platform/Strings.h"

using namespace kt::customview;

namespace {

// Writes views to text and to files, reads them back, and feeds the reader old, odd and damaged
// texts. The version in the header decides which columns a line must have, and missing ones are
// filled from defaults, from the interface in use or from other columns. The Ethernet marker must
// agree with the interface the reader is told about. Entries reach the view only when the whole
// text is accepted, so an error leaves it as it was. This helper uses the node as the router node
// too and fixes the remaining routing fields.
std::unique_ptr<CCustomViewItem> Entry(std::uint8_t kind, std::uint16_t number, std::uint8_t node,
                                       std::uint8_t port, std::uint8_t type,
                                       std::uint32_t netAddress) {
    CParmRecord record;
    record.m_nRecordKind = kind;
    record.m_nNumber = number;
    return std::make_unique<CCustomViewItem>(record, node, port, 7, 1, 2, 0x1234, 3, node, type,
                                             netAddress, 1);
}

std::string Header(long version, bool enet = false) {
    return "[View]\t" + std::to_string(version) + (enet ? "\tENET_COMM" : "") + "\r\n" +
           "ViewName = Line 3 pumps\r\n" + ";Dev\tNode\r\n";
}

}  // namespace

TEST(ViewFile, WritesTheTextAndReadsItBack) {
    CCustomView view("Line 3 pumps");
    // The custom field 0x1234 from the helper is written in decimal, as 4660, and the address
    // 0xC0A80003 as 3232235523.
    view.AddItem(Entry(0, 5, 3, 0, 0, 0xC0A80003), true);
    view.AddItem(Entry(1, 12, 5, 100, 0, 0xC0A80005), true);
    const std::string text = FormatViewFile(view, true);
    EXPECT_EQ(text,
              "[View]\t40205\tENET_COMM\r\n"
              "ViewName = Line 3 pumps\r\n"
              ";Dev\tNode\tPort\tFam\tInst\tNetPort\tRtrNode\tDevType\tVend\tCnfg\tCust\tNetAddr\t"
              "NetSize\r\n"
              "0\t3\t0\t7\t5\t3\t3\t0\t1\t2\t4660\t3232235523\t1\r\n"
              "1\t5\t100\t7\t12\t3\t5\t0\t1\t2\t4660\t3232235525\t1\r\n");

    QTemporaryDir dir;
    const std::string path = dir.filePath("pumps.ktv").toStdString();
    // Saved while the program talks over Ethernet: the file says so.
    g_CommDispatcher.m_nConnectionKind = 1;
    view.SetModified(true);
    const std::uint32_t written = view.WriteToFile(path);
    // The global is put back before the first ASSERT, because a failed ASSERT leaves the test at
    // once and later tests would inherit the Ethernet setting.
    g_CommDispatcher.m_nConnectionKind = 0;
    ASSERT_EQ(written, 0u);
    EXPECT_FALSE(view.IsModified());
    CCustomView back;
    ViewReadOptions options;
    // Without this the marker just written would not match and the file would be refused.
    options.ethernet = true;
    const ViewReadResult r = ReadViewFile(path, &back, options);
    ASSERT_EQ(r.error, 0u);
    EXPECT_EQ(back.GetViewName(), "Line 3 pumps");
    ASSERT_EQ(back.EntryCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(back.GetItem(i)->SameEntry(*view.GetItem(i))) << i;
    EXPECT_TRUE(back.IsCurrentVersion());
    EXPECT_FALSE(back.IsModified());
    EXPECT_EQ(FormatViewFile(back, true), text);
}

TEST(ViewFile, OlderVersionsGetTheDefaultsOfTheirMissingColumns) {
    struct Case {
        long version;
        std::string line;
        std::uint32_t interfaceCode;
        std::uint8_t netPort, router, type, vendor, config;
        // The address default depends on the device type: type 0 takes the router node and the
        // other types take the node. The line with router 9 and type 0 therefore gets 9, and the
        // same line with type 3 gets 4. With five columns and interface code 1 the type is 2 for
        // the first line and 3 for the one with Dev 1 and Port 2.
        std::uint32_t custom, netAddress, netSize;
    } cases[] = {
        // Before the routing columns the device type follows the interface.
        {20200, "0\t4\t0\t7\t5", 139, 0, 0, 0, 1, 0, 0, 0, 1},
        {20200, "0\t4\t0\t7\t5", 1, 0, 0, 2, 1, 0, 0, 4, 1},
        {20200, "1\t4\t2\t7\t5", 1, 0, 0, 3, 1, 0, 0, 4, 1},
        {20201, "0\t4\t0\t7\t5\t2\t9\t3", 1, 2, 9, 3, 1, 0, 0, 4, 1},
        {20201, "0\t4\t0\t7\t5\t2\t9\t0", 1, 2, 9, 0, 1, 0, 0, 9, 1},
        {30106, "0\t4\t0\t7\t5\t2\t9\t3\t8\t6\t0x10", 1, 2, 9, 3, 8, 6, 16, 4, 1},
        {30110, "0\t4\t0\t7\t5\t2\t9\t3\t8\t6\t16\t0xC0A80004\t2", 1, 2, 9, 3, 8, 6, 16, 0xC0A80004,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SCOPED_TRACE(c.line);
        CCustomView view;
        ViewReadOptions options;
        options.interfaceCode = c.interfaceCode;
        // Answering yes keeps a question about the old version from ending the read.
        options.confirmOldFile = [] { return true; };
        const ViewReadResult r = ReadViewText(Header(c.version) + c.line + "\r\n", &view, options);
        ASSERT_EQ(r.error, 0u);
        ASSERT_EQ(view.EntryCount(), 1u);
        const CCustomViewItem& e = *view.GetItem(0);
        EXPECT_EQ(e.m_nNode, 4);
        EXPECT_EQ(e.m_Parm.m_nNumber, 5);
        EXPECT_EQ(e.m_nFamily, 7);
        EXPECT_EQ(e.m_nNetPort, c.netPort);
        EXPECT_EQ(e.m_nRouterNode, c.router);
        EXPECT_EQ(e.m_nDeviceType, c.type);
        EXPECT_EQ(e.m_nVendor, c.vendor);
        EXPECT_EQ(e.m_nConfig, c.config);
        EXPECT_EQ(e.m_nCustom, c.custom);
        EXPECT_EQ(e.m_nNetAddress, c.netAddress);
        EXPECT_EQ(e.m_nNetSize, c.netSize);
        EXPECT_FALSE(view.IsCurrentVersion());
        // Reading does not look for the device, so an entry starts as found.
        EXPECT_EQ(e.m_bFound, 1u);
    }
}

TEST(ViewFile, BeforeTheRouterFixAnEthernetEntryTakesThePreviousAddress) {
    CCustomView view;
    // The lines end in router node and device type: 9 and 0, 1 and 0, 2 and 3. The second entry
    // has type 0, so its router 1 is replaced by the 9 before it, and its address follows. The
    // first has nothing before it and the third has type 3, so both keep their own router.
    const std::string text = Header(20205) +
                             "0\t4\t0\t7\t5\t0\t9\t0\r\n"
                             "0\t5\t0\t7\t6\t0\t1\t0\r\n"
                             "0\t6\t0\t7\t7\t0\t2\t3\r\n";
    ASSERT_EQ(ReadViewText(text, &view, {}).error, 0u);
    ASSERT_EQ(view.EntryCount(), 3u);
    EXPECT_EQ(view.GetItem(0)->m_nRouterNode, 9);
    EXPECT_EQ(view.GetItem(1)->m_nRouterNode, 9);
    EXPECT_EQ(view.GetItem(1)->m_nNetAddress, 9u);
    EXPECT_EQ(view.GetItem(2)->m_nRouterNode, 2);
}

TEST(ViewFile, DamagedOrMismatchingFilesGiveTheirMessageAndLeaveTheView) {
    // This line has the 13 columns that version 40205 requires, with values that are all in range.
    // The damaged lines below differ from it in one place.
    const std::string entry = "0\t4\t0\t7\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n";
    std::string tooMany = Header(40205);
    for (int i = 0; i < 4097; ++i)
        tooMany += entry;
    std::string justEnough = Header(40205);
    for (int i = 0; i < 4096; ++i)
        justEnough += entry;
    struct Case {
        const char* what;
        std::string text;
        bool ethernet;
        std::uint32_t error;
        unsigned long line;
    } cases[] = {
        {"no header", "ViewName = x\r\n0\t1\t0\t7\t5\r\n", false, IDS_FILE_MISSING_INFO, 2},
        {"marker, serial now", Header(40205, true) + entry, false, IDS_VIEW_OTHER_INTERFACE, 1},
        {"no marker, Ethernet now", Header(40205) + entry, true, IDS_VIEW_OTHER_INTERFACE, 1},
        {"no name", "[View]\t40205\r\n" + entry, false, IDS_FILE_MISSING_INFO, 2},
        {"missing column", Header(40205) + "0\t4\t0\t7\t5\t2\t9\t3\t8\t6\t16\t4\r\n", false,
         IDS_FILE_MISSING_INFO, 4},
        {"text in a column", Header(40205) + "0\t4\tx\t7\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n", false,
         IDS_FILE_MISSING_INFO, 4},
        {"Dev 4", Header(40205) + entry + "4\t4\t0\t7\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n", false,
         IDS_FILE_INCORRECT_DATA, 5},
        {"Port 9", Header(40205) + "0\t4\t9\t7\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n", false,
         IDS_FILE_INCORRECT_DATA, 4},
        {"Fam 256", Header(40205) + "0\t4\t0\t256\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n", false,
         IDS_FILE_INCORRECT_DATA, 4},
        {"Node 256", Header(40205) + "0\t256\t0\t7\t5\t2\t9\t3\t8\t6\t16\t4\t1\r\n", false,
         IDS_FILE_INCORRECT_DATA, 4},
        {"4097 entries", tooMany, false, IDS_FILE_TOO_MANY_ITEMS, 4100},
        {"4096 entries", justEnough, false, 0, 4099},
        {"Port 100 and the highest values",
         Header(40205) + "3\t255\t100\t255\t65535\t255\t255\t7\t255\t255\t65535\t0xFFFFFFFF\t1\r\n",
         false, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The view starts with a name and an entry of its own, so a reader that cleared it or
        // filled it too early would be caught. The Dev 4 case has a good entry before the bad one,
        // and that entry must not get in either.
        CCustomView view("kept");
        view.AddItem(Entry(0, 1, 1, 0, 0, 1), true);
        ViewReadOptions options;
        options.ethernet = c.ethernet;
        const ViewReadResult r = ReadViewText(c.text, &view, options);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.line, c.line);
        if (c.error) {
            EXPECT_EQ(view.GetViewName(), "kept");
            EXPECT_EQ(view.EntryCount(), 1u);
        }
    }
}

TEST(ViewFile, AnOldFileAsksFirstAndARefusalReadsNothing) {
    const std::string text = Header(20100) + "0\t4\t0\t7\t5\r\n";
    int asked = 0;
    ViewReadOptions options;
    // A refusal comes back as an error, with the same code as a file that lacks information, so
    // the caller cannot tell the two apart by the code.
    options.confirmOldFile = [&] {
        ++asked;
        return false;
    };
    CCustomView view;
    EXPECT_EQ(ReadViewText(text, &view, options).error, IDS_FILE_MISSING_INFO);
    EXPECT_EQ(view.EntryCount(), 0u);
    options.confirmOldFile = [&] {
        ++asked;
        return true;
    };
    EXPECT_EQ(ReadViewText(text, &view, options).error, 0u);
    EXPECT_EQ(view.EntryCount(), 1u);
    EXPECT_EQ(asked, 2);
    // A current file does not ask.
    EXPECT_EQ(
        ReadViewText(Header(40205) + "0\t4\t0\t7\t5\t0\t0\t2\t1\t0\t0\t4\t1\r\n", &view, options)
            .error,
        0u);
    EXPECT_EQ(asked, 2);
}

TEST(ViewFile, HeaderAfterOtherLinesCommentsAndHexReadAndCaseIsIgnored) {
    // Fields may be separated by blanks as well as tabs, and lines before the header are passed
    // over. Numbers follow the C prefixes: 0x1 is 1, and 010 is octal, so the node is 8 and not
    // 10.
    const std::string text =
        "junk line\r\n  [view]  40205   enet_comm\r\n\r\n; comment\r\nViewName = A\r\n"
        "\r\n;Dev\r\n 0x1  010  0  7  5  0 0 0 1 0 0 4 1\r\n";
    CCustomView view;
    ViewReadOptions options;
    options.ethernet = true;
    const ViewReadResult r = ReadViewText(text, &view, options);
    ASSERT_EQ(r.error, 0u);
    EXPECT_TRUE(r.ethernetMarker);
    ASSERT_EQ(view.EntryCount(), 1u);
    EXPECT_EQ(view.GetItem(0)->m_Parm.m_nRecordKind, 1);
    EXPECT_EQ(view.GetItem(0)->m_nNode, 8);
}

TEST(ViewFile, FailedOpenAndFailedWriteLeaveTheOldFile) {
    QTemporaryDir dir;
    CCustomView view("v");
    EXPECT_EQ(ReadViewFile(dir.filePath("none.ktv").toStdString(), &view, {}).error,
              IDS_FAILED_OPEN_FILE);
    // The file is missing here too, yet the error differs, so the null view is noticed before the
    // file is opened.
    EXPECT_EQ(ReadViewFile(dir.filePath("none.ktv").toStdString(), nullptr, {}).error,
              IDS_APPLICATION_ERROR);
    // Saving does not create missing folders.
    EXPECT_EQ(view.WriteToFile(dir.filePath("no/such/dir/v.ktv").toStdString()),
              IDS_FAILED_OPEN_FILE);

    const std::string path = dir.filePath("v.ktv").toStdString();
    view.AddItem(Entry(0, 1, 1, 0, 0, 1), true);
    ASSERT_EQ(view.WriteToFile(path), 0u);
    // The second save replaces the file instead of adding to it: reading gives 2 entries, where
    // appending would have left the first one in twice.
    view.AddItem(Entry(0, 2, 1, 0, 0, 1), true);
    ASSERT_EQ(view.WriteToFile(path), 0u);
    CCustomView back;
    ASSERT_EQ(ReadViewFile(path, &back, {}).error, 0u);
    EXPECT_EQ(back.EntryCount(), 2u);
    // Reading from a file also stores its path in the view.
    EXPECT_EQ(back.m_strPath, path);
}
