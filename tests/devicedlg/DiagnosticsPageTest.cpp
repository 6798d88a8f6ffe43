// The Diagnostics page and its report: the report's bytes, and against the
// simulated drive the rows read in a chain, a device without items, the
// editor's Next and Previous, Save to File, and failed reads.
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "devicedlg/DiagnosticsPage.h"
#include "discovery/ExploreFixture.h"
#include "parmdlg/ParmEditOpen.h"
#include "parmdlg/ParmEditSheet.h"
#include "parmdlg/RefreshChain.h"
#include "platform/Strings.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using kt::devicedlg::PageKind;

namespace {

// Gives false when the limit of 10000 is reached before the predicate holds, so callers wrap it in
// ASSERT_TRUE.
bool Pump(const std::function<bool()>& done) {
    return platform::PumpUntil(done, 10000);
}

// Item 12 "Accel Time", writable, 10.0 Secs.
CParmRecord AccelTime() {
    CParmRecord r;
    r.m_nNumber = 12;
    r.m_strName = "Accel Time";
    r.m_strUnits = "Secs";
    // The decimals shift puts a 1 into the flags, so the raw value 100 is shown as 10.0.
    r.m_nFlags = 3 | parmflag::kWritable | (1u << parmflag::kDecimalsShift);
    r.m_nValue = 100;
    r.m_bLoaded = 1;
    return r;
}

}  // namespace

TEST(DiagnosticsReport, TheReportByteForByte) {
    const CParmRecord accel = AccelTime();
    EXPECT_EQ(CParmRefreshChain::DiagnosticsLine(accel, 5, 0),
              "\r\n\t*\t 5: 0.12\t\tAccel Time\t10.0\t\tSecs\t");
    CParmRecord readOnly = AccelTime();
    readOnly.m_nFlags &= ~parmflag::kWritable;
    // Without the writable flag the mark is R in place of the asterisk. The first 12 characters
    // end in the middle of the item number: 2.1 is the start of 2.12.
    EXPECT_EQ(CParmRefreshChain::DiagnosticsLine(readOnly, 1, 2).substr(0, 12), "\r\n\tR\t 1: 2.1");

    CParmArray items;
    items.CreateRecords(1, kRecordProduct);
    *items.GetAt(0) = accel;
    CParmRefreshChain::ReportHeader h;
    h.appName = "KT Utilities";
    h.time = "12:34:56";
    h.date = "07/05/03";
    h.name = "Line 3 Drive";
    h.family = "Standard Drive";
    h.series = 'B';
    // The integer 405 is printed as 4.05. With the newer interface set further down, the firmware
    // text is printed in its place.
    h.revision = 405;
    const std::string expected =
        "\r\nKT Utilities\t\t\t\t\t12:34:56\t\t07/05/03\r\n\r\n"
        "Product Diagnostics Parameters \r\n\r\n"
        "Line 3 Drive Standard Drive\r\n"
        "Series: B   Rev. 4.05\r\n"
        "\r\n\t*\t 5: 0.12\t\tAccel Time\t10.0\t\tSecs\t";
    EXPECT_EQ(CParmRefreshChain::DiagnosticsReport(h, items, 5, 0), expected);
    h.newerInterface = true;
    h.firmware = "4.005";
    EXPECT_NE(
        CParmRefreshChain::DiagnosticsReport(h, items, 5, 0).find("Series: B   Rev. 4.005\r\n"),
        std::string::npos);
    // Characters a file name cannot hold, and trailing blanks, are left out.
    EXPECT_EQ(CParmRefreshChain::ReportFileName("Pump/1: A   ", "Std<Drive>"),
              "Diagnostics - Pump1 A StdDrive.txt");
}

TEST(DiagnosticsRows, TheChainCyclesOverTheRowsInView) {
    // A case gives the row just read, the top row in view, the rows per page, the number of items,
    // and the row expected next.
    struct Case {
        int row, top, perPage, count, next;
    };
    // The cases fit one rule: take row + 1 if it lies between top and top + perPage and is below
    // count, otherwise go to top. For row 9 that gives 10, still within 0 + 10. For row 10 it
    // gives 11, so the chain returns to 0.
    const Case cases[] = {
        {0, 0, 10, 13, 1},   // the next row in view
        {9, 0, 10, 13, 10},  // the row just below the page is still taken
        {10, 0, 10, 13, 0},  // past the page: back to the top row in view
        {12, 5, 10, 13, 5},  // the last row: back to the top row
        {0, 5, 10, 13, 5},   // scrolled away: the chain goes on at the top row
        {3, 0, 10, 4, 0},    // a short list wraps at its end
        {0, 0, 10, 1, 0},    // one item is read again and again
    };
    for (const Case& c : cases)
        EXPECT_EQ(devicedlg::NextVisibleRow(c.row, c.top, c.perPage, c.count), c.next)
            << "row " << c.row << " top " << c.top << " count " << c.count;
}

// Runs over Ethernet only, where the drive is node 0. Open is separate from SetUp so that a
// derived fixture can start with a changed device.
class DiagnosticsPageTest : public ExploreTest {
  protected:
    void Open(std::shared_ptr<sim::Node> node) {
        MakeFrame();
        OpenLink(true, {std::move(node)});
        ASSERT_EQ(ExploreEthernet(), IDOK);
        doc->m_selection.node = 0;
        doc->m_selection.port = 0;
        doc->m_selection.kind = kTreeProduct;
        sheet = std::make_unique<CDevicePropertySheet>(
            devicedlg::kIdsCaptionDeviceSheet, 0, kTreeProduct, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        page = dynamic_cast<CDeviceDiagnosticsPage*>(sheet->FindPage(PageKind::Diagnostics));
        ASSERT_TRUE(page);
        sheet->show();
        // The page reads only while it is shown, so its tab is made current before the wait for
        // the chain to start.
        sheet->Tabs()->setCurrentWidget(page);
        ASSERT_TRUE(Pump([&] { return page->Chain().Started(); }));
    }
    void SetUp() override {
        Open(LoadNode(sim::StandardDevicePath()));
        count = static_cast<int>(nodes[0]->FindDevice(0)->diagnostics.size());
    }
    // The sheet holds pointers into the document, so it is destroyed here, while the base
    // fixture's objects still exist. The page pointer must not be used afterwards.
    void TearDown() override { sheet.reset(); }

    std::string Cell(int row, int column) const {
        QTreeWidgetItem* item = page->List()->topLevelItem(row);
        // A missing row gives a text that no real cell holds, so a comparison fails with a
        // readable message and no null pointer is followed.
        return item ? item->text(column).toStdString() : std::string("<no row>");
    }
    // Rows count from 0 and the item numbers shown from 1, so callers add 1 when they need the
    // number. Gives -1 for an unknown name.
    int RowNamed(const std::string& name) const {
        const auto& d = nodes[0]->FindDevice(0)->diagnostics;
        for (std::size_t i = 0; i < d.size(); ++i)
            if (d[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    // Stops the page's own reads, so that a fault meets the request it is for.
    void QuietPage() {
        page->OnPageActivate(false);
        ASSERT_TRUE(Pump([&] { return !page->Chain().Busy(); }));
    }

    std::unique_ptr<CDevicePropertySheet> sheet;
    CDeviceDiagnosticsPage* page = nullptr;
    int count = 0;
};

TEST_F(DiagnosticsPageTest, TheRowsInViewAreReadOneAfterTheOtherWithTheirTexts) {
    ASSERT_EQ(page->List()->topLevelItemCount(), count);
    const int state = RowNamed("Drive State");
    ASSERT_GE(state, 0);
    ASSERT_TRUE(Pump([&] { return Cell(state, 3) == "Stopped"; }));
    EXPECT_EQ(Cell(state, 1), std::to_string(state + 1));
    EXPECT_EQ(Cell(state, 2), "Drive State");
    // The chain goes round again and follows the running drive.
    nodes[0]->SetRunning(true);
    // Twenty steps of 0.5 move the simulation on by 10, enough for the value in row 0 to leave
    // 0.0.
    for (int i = 0; i < 20; ++i)
        nodes[0]->Tick(0.5);
    ASSERT_TRUE(Pump([&] { return Cell(0, 3) != "0.0"; }));
    EXPECT_EQ(Cell(0, 4), "Hz");
    // One item read at a time, and none while the page is hidden.
    page->OnPageActivate(false);
    ASSERT_TRUE(Pump([&] { return !page->Chain().Busy(); }));
    // The count is taken only after the last read has been answered. The predicate below never
    // holds, so the loop runs for the full 300 and a stray read would show up.
    const int reads = page->Chain().ItemReads();
    platform::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(page->Chain().ItemReads(), reads);
    page->OnSetActive();
    ASSERT_TRUE(Pump([&] { return page->Chain().ItemReads() > reads; }));
}

TEST_F(DiagnosticsPageTest, SaveToFileReadsEveryItemAndWritesTheReport) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("diag.txt").toStdString();
    // A fixed raw value makes the report line predictable: 1015 with three decimals is printed as
    // 1.015.
    nodes[0]->FindDevice(0)->diagnostics[static_cast<std::size_t>(RowNamed("Calib Gain"))].value =
        1015;
    modal->AnswerFile(path);
    page->OnSaveToFile();
    const std::string report = ReadText(path);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.rfind("\r\nKT Utilities\t\t\t\t\t", 0), 0u);
    EXPECT_NE(report.find("\r\n\r\nProduct Diagnostics Parameters \r\n\r\n"), std::string::npos);
    const std::string calib = platform::Format("\r\n\t*\t 0: 0.%d\t\tCalib Gain\t1.015\t\t\t",
                                               RowNamed("Calib Gain") + 1);
    EXPECT_NE(report.find(calib), std::string::npos) << report;
    EXPECT_NE(report.find("\t\tDrive State\tStopped\t\t\t"), std::string::npos);
    // One line per item, and no line end after the last.
    std::size_t lines = 0;
    // Each item line begins with a line end and a tab, and the header lines do not, so counting
    // this sequence counts the items.
    for (std::size_t at = report.find("\r\n\t"); at != std::string::npos;
         at = report.find("\r\n\t", at + 1))
        ++lines;
    EXPECT_EQ(lines, static_cast<std::size_t>(count));
    EXPECT_NE(report.substr(report.size() - 2), "\r\n");
}

TEST_F(DiagnosticsPageTest, AFailureDuringSaveEndsItNamingTheItemAndSavesNothing) {
    // The page's own reads would use up the fault's skip count, so they are stopped before it is
    // set.
    QuietPage();
    QTemporaryDir dir;
    const std::string path = dir.filePath("diag.txt").toStdString();
    modal->AnswerFile(path);
    sim::Node::Fault f;
    f.op = wire::Op::NetReadDiagnosticItem;
    f.status = wire::kStatusDeviceError;
    f.extStatus = 10;
    // The first three reads pass and the fourth fails, which is why the message must name item 4.
    f.skip = 3;
    nodes[0]->InjectFault(f);
    page->OnSaveToFile();
    const auto texts = modal->MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Error Updating Print Values."), std::string::npos);
    EXPECT_NE(texts[0].find("diagnostic item 4 could not be read"), std::string::npos) << texts[0];
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    // No file was asked for: the report is only named once every value is in.
    for (const auto& asked : modal->Log())
        EXPECT_NE(asked.kind, "file");
}

TEST_F(DiagnosticsPageTest, AFailedReadShowsOneMessageAndStopsUntilShownAgain) {
    nodes[0]->InjectFault({wire::Op::NetReadDiagnosticItem, {}, wire::kStatusDeviceError, 10, -1});
    ASSERT_TRUE(Pump([&] { return page->Chain().Stopped(); }));
    // The extra wait gives the chain time to go on wrongly. One message at the end of it shows
    // that the failure really stopped the reading.
    platform::PumpUntil([] { return false; }, 300);
    ASSERT_EQ(modal->commErrors.size(), 1u);
    EXPECT_EQ(modal->commErrors[0].message, devicedlg::kIdsReadError);
    EXPECT_FALSE(page->Chain().Busy());
    nodes[0]->ClearFaults();
    const int reads = page->Chain().ItemReads();
    page->OnSetActive();
    ASSERT_TRUE(Pump([&] { return page->Chain().ItemReads() > reads; }));
    EXPECT_EQ(modal->commErrors.size(), 1u);
}

TEST_F(DiagnosticsPageTest, TheEditorMovesToTheNextAndPreviousItemAndWraps) {
    const int last = count - 1;
    // Next wraps to row 0 and is checked without pumping, so that item must have been loaded
    // beforehand.
    ASSERT_TRUE(Pump([&] { return page->Chain().Item(0)->m_bLoaded != 0; }));
    std::vector<std::uint16_t> shown;
    modal->AnswerHelp(true);
    // This function runs inside OnEditRow, in place of the user. It returns a value, so it cannot
    // use ASSERT macros, and the missing editor is handled with an explicit return.
    modal->AnswerDialog([&](platform::ModalDialog&) {
        CParmEditSheet* editor = GetOpenParmEditor();
        EXPECT_TRUE(editor);
        if (!editor)
            return IDCANCEL;
        shown.push_back(editor->Parameter()->m_nNumber);
        // Next on the last row: row 0, loaded already.
        sheet->EditNextDiagnosticItem(last);
        shown.push_back(editor->Parameter()->m_nNumber);
        // Previous on row 0: the last row, read first when it is not loaded.
        page->Chain().Item(last)->m_bLoaded = 0;
        sheet->EditPreviousDiagnosticItem(0);
        EXPECT_TRUE(Pump([&] { return editor->Parameter() == page->Chain().Item(last); }));
        shown.push_back(editor->Parameter()->m_nNumber);
        EXPECT_EQ(page->SelectedRow(), last);
        editor->OnHelp();
        return IDCANCEL;
    });
    page->OnEditRow(last);
    const auto n = static_cast<std::uint16_t>(count);
    EXPECT_EQ(shown, (std::vector<std::uint16_t>{n, 1, n}));
    bool helped = false;
    for (const auto& asked : modal->Log())
        if (asked.kind == "help") {
            helped = true;
            // The help id is 0x30000 plus the item number. With 13 items, for example, the last
            // one asks for 0x3000D.
            EXPECT_EQ(asked.id, 0x30000u + n);
        }
    EXPECT_TRUE(helped);
}

// Replaces the base SetUp, so count stays 0. Open still waits for the chain to start, which
// therefore has to happen for an empty list too.
class DiagnosticsWithoutItemsTest : public DiagnosticsPageTest {
  protected:
    void SetUp() override {
        Open(LoadNode(sim::StandardDevicePath(), [](nlohmann::json& j) {
            DeviceAt(j, 0)["diagnostics"] = nlohmann::json::array();
        }));
    }
};

TEST_F(DiagnosticsWithoutItemsTest, AnEmptyListAndNothingMoreIsAskedFor) {
    platform::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_FALSE(page->Chain().Busy());
    EXPECT_EQ(page->Chain().ItemReads(), 0);
    EXPECT_TRUE(modal->commErrors.empty());
    // Showing the page again and saving are the two actions that normally start reads. With no
    // items neither may begin one, and the save must end before it asks for a file.
    page->OnSetActive();
    page->OnSaveToFile();
    EXPECT_FALSE(page->Chain().Busy());
    for (const auto& asked : modal->Log())
        EXPECT_NE(asked.kind, "file");
}
