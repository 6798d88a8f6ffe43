// Printing the list of the tree's selection: the menu texts by what is
// selected, the text file with its header and the refreshed rows (written
// only when the refresh finished), the compare rows, and a printout to a PDF
// file read back with pdftotext.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include "compare/CompareView.h"
#include "customview/CustomView.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "frame/PrintDialogs.h"
#include "model/ParmFile.h"

namespace kt::test {
namespace {

// Checks what the print commands put out by running them on an explored drive and reading the
// finished text or PDF file back. The fixture explores one node over Ethernet, stops the list's
// monitoring, fixes the clock and selects the product, so the output is the same on each run. A
// test then scripts the answers to the file, refresh or print dialogs before it issues the
// command, since the command asks them while it runs. The results are split into lines or turned
// into text and compared with the expected layout.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // A line break at the very end adds no empty entry, while one in the middle does:
    // "a\r\n\r\nb\r\n" gives "a", "" and "b". The row counts below rely on this.
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

std::string FileText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A missing file gives a marker text rather than an empty string, so it can't be mistaken for
    // an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return "<no file>";
    return f.readAll().toStdString();
}

class PrintTest : public ExploreTest {
  protected:
    void SetUp() override {
        simNode = LoadNode(sim::StandardDevicePath());
        MakeFrame();
        // Ethernet alone is used here, which makes the node number 0 in the labels, file names and
        // headers below.
        OpenLink(true, {simNode});
        ASSERT_EQ(ExploreEthernet(), IDOK);
        product = doc->GetProductDevice(0);
        ASSERT_TRUE(product);
        // Only the refresh reads values here, so that what is printed shows
        // that it ran.
        doc->m_pListView->m_bMonitor = 0;
        // Printouts carry the time; 13:02:03 on this clock must appear as 01:02:03 PM.
        Tree()->m_printClock = [] { return QDateTime(QDate(2026, 12, 19), QTime(13, 2, 3)); };
        Select(product);
        modal->ClearLog();
    }
    void Select(CTreeItem* item) {
        Tree()->setCurrentItem(CDrvTreeView::ItemOf(item));
        // Lets work queued by the selection change run before the test goes on.
        QCoreApplication::processEvents();
    }
    std::string Path(const std::string& leaf) {
        return dir.filePath(QString::fromStdString(leaf)).toStdString();
    }
    CCmdUI Update(UINT id) {
        CCmdUI ui(id);
        // The handler fills in ui, so the returned copy holds the enabled state and the text a
        // menu would show.
        doc->OnUpdateCommand(id, ui);
        return ui;
    }
    // Counts the refresh dialogs the modal service has run, which tells a command that refreshes
    // from one that doesn't.
    int RefreshesRun() {
        return static_cast<int>(
            std::count(modal->dialogsRun.begin(), modal->dialogsRun.end(), CParmRefreshDlg::IDD));
    }

    QTemporaryDir dir;
    std::shared_ptr<sim::Node> simNode;
    CProductDevice* product = nullptr;
};

TEST_F(PrintTest, MenuTextsAndEnableFollowTheSelection) {
    CParmFile* file = doc->GetParmFile(0, 1, 0);
    ASSERT_TRUE(file);
    CParmGroup* group = doc->GetParmGroup(0, 1, 1, 0);
    ASSERT_TRUE(group);
    CViewItem* view = Tree()->NewCustomView("Line 3 pumps");
    ASSERT_TRUE(view);
    struct Case {
        CTreeItem* item;
        bool enabled;
        const char* print;
        const char* toFile;
    };
    // The last two items show that a disabled command still gets a text: a file and a node fall
    // back to the wording for all parameters.
    const Case cases[] = {
        {product, true, "&Print All Parameters ...", "Print All Parameters to a &File (*.txt) ..."},
        {group, true, "&Print Group Parameters ...",
         "Print Group Parameters to a &File (*.txt) ..."},
        {view, true, "&Print View Parameters ...", "Print View Parameters to a &File (*.txt) ..."},
        {file, false, "&Print All Parameters ...", "Print All Parameters to a &File (*.txt) ..."},
        {product->m_pNode, false, "&Print All Parameters ...",
         "Print All Parameters to a &File (*.txt) ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Label(c.item));
        Select(c.item);
        const CCmdUI print = Update(frame::ID_FILE_PRINT);
        const CCmdUI preview = Update(frame::ID_FILE_PRINT_PREVIEW);
        const CCmdUI toFile = Update(frame::ID_PRINT_TO_FILE);
        EXPECT_EQ(print.m_bEnabled, c.enabled);
        EXPECT_EQ(preview.m_bEnabled, c.enabled);
        EXPECT_EQ(toFile.m_bEnabled, c.enabled);
        EXPECT_EQ(print.m_strText, c.print);
        EXPECT_EQ(toFile.m_strText, c.toFile);
    }
    // Without a selection nothing prints.
    Tree()->setCurrentItem(nullptr);
    // Checked after the loop, when the commands have already been enabled for other items, so they
    // must really be switched off again.
    EXPECT_FALSE(Update(frame::ID_FILE_PRINT).m_bEnabled);
    EXPECT_FALSE(Update(frame::ID_PRINT_TO_FILE).m_bEnabled);
}

TEST_F(PrintTest, FileNamesComeFromTheLabelsWithoutForbiddenCharacters) {
    CParmGroup* group = doc->GetParmGroup(0, 1, 1, 0);
    ASSERT_TRUE(group);
    CViewItem* view = Tree()->NewCustomView("Line 3/4: <pumps>|\"old\"  ");
    ASSERT_TRUE(view);
    CParmFile* file = doc->GetParmFile(0, 1, 0);
    const struct {
        CTreeItem* item;
        std::string name;
    } cases[] = {
        {product, Label(product) + " @ Node 0.txt"},
        {group, Label(product) + " - " + Label(file) + " - " + Label(group) + " @ Node 0.txt"},
        {view, "Line 34 pumpsold.txt"},
    };
    for (const auto& c : cases) {
        Select(c.item);
        EXPECT_EQ(Tree()->PrintFileName(), c.name);
    }
}

TEST_F(PrintTest, PrintToFileWritesTheHeaderAndTheRefreshedRows) {
    // Changed on the drive after the exploration: only the refresh reads it.
    ASSERT_TRUE(simNode->SetParameterValue(0, 41, 130));
    const std::string path = Path("product.txt");
    // Must be set before the command, which asks for the file name while it runs.
    modal->AnswerFile(path);
    ASSERT_TRUE(doc->OnCommand(frame::ID_PRINT_TO_FILE));
    EXPECT_EQ(RefreshesRun(), 1);

    const std::vector<std::string> lines = Lines(FileText(path));
    ASSERT_GT(lines.size(), 5u);
    std::string name = product->GetDeviceName();
    // Drops the blank padding. For a name of blanks alone, npos + 1 wraps to 0 and the whole text
    // is erased.
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(lines[0], "KT Utilities\tNode 0\t" + name + " " + product->m_strConfigText + "\t");
    // Six tabs and thirteen characters make the 19 compared; the revision that follows is left
    // open.
    EXPECT_EQ(lines[1].substr(0, 19), "\t\t\t\t\t\tSeries: B   R") << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "\t01:02:03 PM  Saturday, December 19, 2026");
    EXPECT_EQ(lines[4], "");
    // Five lines come before the rows: title, series, blank, time, blank.
    const std::vector<std::string> rows(lines.begin() + 5, lines.end());
    EXPECT_EQ(static_cast<int>(rows.size()), doc->m_pListView->GetRowCount());
    // Names and units as the drive gives them, blank-padded.
    const std::string boost = "\t*\t0: 0.41\t\tStart/Acc Boost \t13.0\t\tVAC \t";
    EXPECT_NE(std::find(rows.begin(), rows.end(), boost), rows.end()) << rows[40];
    // A number text longer than eight characters gets no extra tab.
    for (const std::string& row : rows) {
        // "0: 0.100" has eight characters, so a single tab must follow it.
        if (row.find("0: 0.100\t") != std::string::npos) {
            EXPECT_EQ(row.find("0: 0.100\t\t"), std::string::npos) << row;
        }
    }
}

TEST_F(PrintTest, GroupFileNamesItsDeviceAndGroup) {
    CParmGroup* group = doc->GetParmGroup(0, 1, 1, 0);
    ASSERT_TRUE(group);
    // The refresh is answered here without reading; the group's elements are
    // parameters 1 to 14, as the refresh would find them.
    ASSERT_EQ(group->GetElementCount(), 14);
    for (int element = 0; element < 14; ++element)
        ASSERT_TRUE(group->SetElementParmNumber(element, static_cast<std::uint16_t>(element + 1)));
    Select(group);
    modal->refreshAnswer = IDOK;
    const std::string path = Path("group.txt");
    modal->AnswerFile(path);
    ASSERT_TRUE(doc->OnCommand(frame::ID_PRINT_TO_FILE));
    EXPECT_EQ(RefreshesRun(), 1);
    const std::vector<std::string> lines = Lines(FileText(path));
    ASSERT_GT(lines.size(), 5u);
    // Compared with the device name as it stands, where the product's header has the padding cut
    // off.
    EXPECT_EQ(lines[0],
              "KT Utilities\tNode 0\t" + product->GetDeviceName() + "\t" + group->m_strGroupName);
    // rfind with position 0 tests only whether the line starts with this text.
    EXPECT_EQ(lines[1].rfind("\t\t\t\t\t\tSeries: B   Rev. ", 0), 0u) << lines[1];
    // Five header lines and one row for each of the 14 elements, 19 in all.
    EXPECT_EQ(lines.size(), 5u + 14u);
    EXPECT_EQ(lines[5].rfind("\tR\t0: 0.1\t\t", 0), 0u) << lines[5];
}

TEST_F(PrintTest, PrintToFileWritesAWholeFileOrNone) {
    const std::string path = Path("kept.txt");
    {
        // The inner scope closes the file, so its text is on disk before the command runs.
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the last printout\r\n");
    }
    // A cancelled refresh leaves the old file as it was.
    modal->refreshAnswer = IDCANCEL;
    modal->AnswerFile(path);
    ASSERT_TRUE(doc->OnCommand(frame::ID_PRINT_TO_FILE));
    EXPECT_EQ(RefreshesRun(), 1);
    // The old text survives only if the target isn't opened for writing until the refresh has
    // finished.
    EXPECT_EQ(FileText(path), "the last printout\r\n");
    EXPECT_TRUE(modal->Messages().empty());

    // A file that cannot be made says why.
    modal->refreshAnswer = -1;
    // The folder doesn't exist, so opening the file fails even though the refresh was not
    // cancelled.
    modal->AnswerFile(Path("no-such-folder/product.txt"));
    ASSERT_TRUE(doc->OnCommand(frame::ID_PRINT_TO_FILE));
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Only the fixed beginning is compared, since the reason after it comes from the system.
    EXPECT_EQ(messages[0].text.rfind("Could not open file.\nFile Error: ", 0), 0u)
        << messages[0].text;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("no-such-folder/product.txt"))));
}

TEST_F(PrintTest, CompareRowsPrintWithTheirLinkMark) {
    // The records as the list shows them once read.
    CParmRefreshDlg refresh(doc.get(), 0, kTreeProduct, 0, nullptr, 0);
    // Run directly and not through the modal service, so the check further down that no refresh
    // ran still holds.
    ASSERT_EQ(refresh.RunHeadless(20000), IDOK);
    auto view = std::make_unique<CCompareView>();
    view->SetName("0:0 [Drive] to [before.csf]");
    view->SetTimeStamp("12/19/26 13:02");
    auto value = std::make_unique<CCompareItem>(0);
    // GetParm counts from 0, so index 40 is parameter 41. With one decimal, 130 shows as 13.0 and
    // 115 as 11.5.
    value->m_Parm = *product->GetParm(40);  // 41 Start/Acc Boost, one decimal
    value->m_Parm.m_nValue = 130;
    value->m_nSecondValue = 115;
    view->AddItem(std::move(value));
    auto link = std::make_unique<CCompareItem>(1);
    link->m_Parm = *product->GetParm(40);
    // In a link row the two columns hold link sources, 12 and 0, printed without decimals or unit
    // and marked with an L before the number.
    link->m_Parm.m_nLinkSource = 12;
    link->m_nSecondValue = 0;
    view->AddItem(std::move(link));
    view->SetSubIndex(doc->TakeNextViewId());
    CCompareView* shown = view.get();
    ASSERT_TRUE(Tree()->InsertTreeItem(doc->m_pCompareRoot, shown, 0));
    // The tree keeps the view from here on. Releasing it only after the insertion succeeded means
    // a failed assertion above still frees it.
    view.release();
    Select(shown);
    ASSERT_EQ(doc->m_pListView->GetRowCount(), 2);

    std::string text;
    // Starts as true, so the false expected after the first row proves that the call sets it.
    bool isLink = true;
    ASSERT_TRUE(doc->m_pListView->FormatPrintRow(0, text, isLink));
    EXPECT_EQ(text, "41\tStart/Acc Boost \t13.0\t\t\t11.5\t\t\tVAC ");
    EXPECT_FALSE(isLink);
    ASSERT_TRUE(doc->m_pListView->FormatPrintRow(1, text, isLink));
    EXPECT_EQ(text, "L41\tStart/Acc Boost \t12 \t\t\t0 \t\t\t");
    EXPECT_TRUE(isLink);
    // Row 2 is past the two that exist; the call refuses it.
    EXPECT_FALSE(doc->m_pListView->FormatPrintRow(2, text, isLink));

    // The file of a compare result: its name as the title, no revision line,
    // and no refresh.
    const std::string path = Path("compare.txt");
    modal->AnswerFile(path);
    ASSERT_TRUE(doc->OnCommand(frame::ID_PRINT_TO_FILE));
    EXPECT_EQ(RefreshesRun(), 0);
    // The rows are those of FormatPrintRow with a tab in front and a line break behind, so a
    // change to that format shows up in both places.
    EXPECT_EQ(FileText(path),
              "0:0 [Drive] to [before.csf]  @ 12/19/26 13:02\r\n\r\n"
              "\t01:02:03 PM  Saturday, December 19, 2026\r\n\r\n"
              "\t41\tStart/Acc Boost \t13.0\t\t\t11.5\t\t\tVAC \r\n"
              "\tL41\tStart/Acc Boost \t12 \t\t\t0 \t\t\t\r\n");
}

TEST(PrintPages, ExactPagesTakeNoExtraPage) {
    const struct {
        // 80 rows at 40 a page fill exactly 2 pages, and the 81st starts a third. No rows still
        // make one page, and 0 rows a page gives 1 instead of a division by zero.
        int rows, perPage, pages;
    } cases[] = {{0, 40, 1}, {1, 40, 1}, {40, 40, 1}, {80, 40, 2}, {81, 40, 3}, {5, 0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CDrvTreeView::PrintPageCount(c.rows, c.perPage), c.pages)
            << c.rows << " rows, " << c.perPage << " a page";
}

std::string PdfText(const std::string& pdf) {
    QProcess p;
    // The final "-" sends the text to standard output, and -layout keeps the columns of a printed
    // row together on one line.
    p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    // Also false when the program couldn't be started, so a machine without pdftotext ends up with
    // this marker text and a failed test.
    if (!p.waitForFinished(30000))
        return "<pdftotext did not finish>";
    return p.readAllStandardOutput().toStdString();
}

TEST_F(PrintTest, PrintsToAPdfFileAfterTheRefresh) {
    ASSERT_TRUE(simNode->SetParameterValue(0, 41, 130));
    const std::string pdf = Path("product.pdf");
    modal->AnswerDialog([pdf](platform::ModalDialog& d) {
        // Any other dialog that reaches this answer is cancelled, so only the print dialog can
        // lead to a printout.
        auto* chooser = dynamic_cast<CPrintDialogHost*>(&d);
        if (!chooser)
            return IDCANCEL;
        // Sends the output to a PDF file, so the test needs no real printer.
        chooser->Printer().setOutputFormat(QPrinter::PdfFormat);
        chooser->Printer().setOutputFileName(QString::fromStdString(pdf));
        return IDOK;
    });
    ASSERT_TRUE(doc->OnCommand(frame::ID_FILE_PRINT));
    EXPECT_EQ(RefreshesRun(), 1);
    // Monitoring was off, and stays off.
    EXPECT_EQ(doc->m_pListView->m_bMonitor, 0u);

    const std::string text = PdfText(pdf);
    // pdftotext ends each page with a form feed, so their number is the number of pages.
    const auto pages = static_cast<int>(std::count(text.begin(), text.end(), '\f'));
    ASSERT_GT(pages, 1) << text;
    EXPECT_NE(text.find("KT Utilities"), std::string::npos);
    EXPECT_NE(text.find("Node 0"), std::string::npos);
    EXPECT_NE(text.find("Series: B Rev. 4.001"), std::string::npos) << text;
    EXPECT_NE(text.find("N:P.P#"), std::string::npos);
    // pdftotext gives runs of blanks as one.
    EXPECT_NE(text.find("01:02:03 PM Saturday, December 19, 2026"), std::string::npos);
    EXPECT_NE(text.find("Page 1"), std::string::npos);
    // The last page number must be there and the next one must not, which ties the printed
    // numbering to the real page count.
    EXPECT_NE(text.find("Page " + std::to_string(pages)), std::string::npos);
    EXPECT_EQ(text.find("Page " + std::to_string(pages + 1)), std::string::npos);
    // The refreshed value, on its row.
    std::size_t boost = text.find("0: 0.41 ");
    // Must stop the test here, since substr throws when its start is npos.
    ASSERT_NE(boost, std::string::npos);
    const std::string row = text.substr(boost, text.find('\n', boost) - boost);
    EXPECT_NE(row.find("Start/Acc Boost"), std::string::npos) << row;
    EXPECT_NE(row.find("13.0"), std::string::npos) << row;
    EXPECT_NE(row.find("VAC"), std::string::npos) << row;
}

TEST_F(PrintTest, PreviewShowsThePagesWithoutRefreshing) {
    const std::string pdf = Path("preview.pdf");
    modal->AnswerDialog([pdf](platform::ModalDialog& d) {
        auto* preview = dynamic_cast<CPrintPreviewHost*>(&d);
        if (!preview)
            return IDCANCEL;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        // Draws the preview's pages onto a PDF printer of the test's own, so they can be read back
        // like a real printout.
        preview->Paint(printer);
        return IDOK;
    });
    // A different title is set first, so the check below shows that the command itself puts the
    // program's name there.
    frame->setWindowTitle("something else");
    ASSERT_TRUE(doc->OnCommand(frame::ID_FILE_PRINT_PREVIEW));
    EXPECT_EQ(RefreshesRun(), 0);
    EXPECT_EQ(frame->windowTitle(), "KT Utilities");
    const std::string text = PdfText(pdf);
    EXPECT_NE(text.find("KT Utilities"), std::string::npos) << text;
    EXPECT_NE(text.find("Page 1"), std::string::npos);

    // A cancelled print dialog prints nothing and refreshes nothing.
    EXPECT_TRUE(doc->OnCommand(frame::ID_FILE_PRINT));
    // The refresh comes only after the print dialog has been accepted, so cancelling it leaves the
    // count at 0.
    EXPECT_EQ(RefreshesRun(), 0);
}

}  // namespace
}  // namespace kt::test
