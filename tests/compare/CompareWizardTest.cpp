// The compare of two set-file instances through its pages: what the results
// page shows for equal, differing and incompatible instances, the saved
// "Compare Results.txt" byte for byte, going back and forth between the
// pages, and the printout read back from a PDF.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "compare/CompareSetFiles.h"
#include "compare/CompareWizardDlgs.h"
#include "support/ScriptedModal.h"
#include "transfer/ConfigSetFile.h"

using namespace kt;
using namespace kt::test;
using kt::compare::CompareWizardPages;

namespace {

// What the results page showed.
struct Shown {
    // True when the list of differences is visible, false when the page gives a message instead.
    bool results = false;
    std::vector<std::string> rows;  // "number|File 1|File 2"
    // The tests check these only when no list is shown; they then hold the reason and the label of
    // each instance.
    std::string message, file1, file2;
};

// Runs the wizard without a user. A test writes its set files, queues one answer for each page in
// the order the pages will open, and then calls Run, during which the answers are used up. Every
// test has its own temporary folder, so file names can repeat between tests.
class CompareWizardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The call hands back the service it replaces. It is kept for TearDown, since otherwise
        // this fixture's scripted answers would stay installed for later tests.
        previous = platform::SetModalService(modal);
    }
    void TearDown() override { platform::SetModalService(previous); }
    std::string Path(const char* name) { return dir.filePath(name).toStdString(); }

    // Page 426 answered with the two files.
    void AnswerFiles(const std::string& file1, const std::string& file2) {
        // The paths are captured by value because the answer runs later, inside Run, when the
        // parameters of this method are gone.
        modal->AnswerDialog([file1, file2](platform::ModalDialog& d) {
            // The cast to a reference throws when another page opened, so a page out of order
            // cannot pass unnoticed.
            auto& page = dynamic_cast<CSelectCompareFilesDlg&>(d);
            page.InitDialog();
            page.m_edit1362->setText(QString::fromStdString(file1));
            page.m_edit1358->setText(QString::fromStdString(file2));
            // The page's own handler sets the result, so its checks on the two fields run as they
            // would for a user.
            page.OnOK();
            return page.result();
        });
    }
    // Page 428 looked at, then closed (or left with its handler's result).
    void AnswerResults(Shown& shown, std::function<int(CCompareResultsDlg&)> then = {}) {
        // The caller's Shown is held by reference and must live until Run has returned; the
        // handler is copied.
        modal->AnswerDialog([&shown, then](platform::ModalDialog& d) {
            auto& page = dynamic_cast<CCompareResultsDlg&>(d);
            page.InitDialog();
            // isHidden looks at the list's own state, whereas isVisible would also be false
            // whenever the page itself is not on screen.
            shown.results = !page.m_list1367->isHidden();
            shown.rows.clear();
            for (int r = 0; r < page.m_list1367->topLevelItemCount(); ++r) {
                const QTreeWidgetItem* row = page.m_list1367->topLevelItem(r);
                shown.rows.push_back(
                    (row->text(1) + "|" + row->text(2) + "|" + row->text(3)).toStdString());
            }
            shown.message = page.m_message1036->text().toStdString();
            shown.file1 = page.m_edit1357->text().toStdString();
            shown.file2 = page.m_edit1358->text().toStdString();
            // Closing the page with IDCANCEL is a normal end: Run still returns IDOK.
            return then ? then(page) : IDCANCEL;
        });
    }
    int Run() {
        CConfigSetFile file(1);
        CCompareWizardDialogs pages(nullptr);
        return file.CompareInstances(pages);
    }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedModal> modal = std::make_shared<ScriptedModal>();
    std::shared_ptr<platform::ModalService> previous;
};

TEST_F(CompareWizardTest, ResultsPageShowsWhatDiffersOrWhyNothingIsListed) {
    const SetInstance base{0, 1, "Set1", 1, 7, 2, {{40, 50}, {41, 115}}};
    SetInstance changed = base;
    changed.name = "Set2";
    // The name differs as well, but only the value may give a row: 40|50|60.
    changed.values[0].value = 60;
    SetInstance condensed = changed;
    condensed.condensed = true;
    // The values equal those of the base, so the family is the one possible reason for the
    // refusal.
    SetInstance otherFamily = base;
    otherFamily.family = 8;
    struct Case {
        const char* what;
        SetInstance second;
        bool results;
        std::vector<std::string> rows;
        std::string message, file1, file2;
    } cases[] = {
        {"equal",
         base,
         false,
         {},
         "There Were No Differences Found Between the File Instances.",
         "1.csf -0 : 1 : Set1",
         "2.csf -0 : 1 : Set1"},
        {"one value differs", changed, true, {"40|50|60"}, "", "", ""},
        {"incompatible",
         otherFamily,
         false,
         {},
         "File Instances not compatible: Family code values are different.",
         "1.csf -0 : 1 : Set1 (7)",
         "2.csf -0 : 1 : Set1 (8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSetFile(Path("1.csf"), {base});
        WriteSetFile(Path("2.csf"), {c.second});
        Shown shown;
        AnswerFiles(Path("1.csf"), Path("2.csf"));
        AnswerResults(shown);
        // Empties the log of messages shown, so that those of an earlier case are not counted
        // here; the answers queued above stay in place.
        modal->ClearLog();
        EXPECT_EQ(Run(), IDOK);
        // Only a condensed instance is told about before its results.
        const auto messages = modal->Messages();
        EXPECT_EQ(messages.size(), c.second.condensed ? 1u : 0u);
        if (!messages.empty()) {
            EXPECT_EQ(messages[0].id, IDS_COMPARE_FILES_CONDENSED);
        }
        EXPECT_EQ(shown.results, c.results);
        EXPECT_EQ(shown.rows, c.rows);
        if (!c.results) {
            // The labels carry the full path, and the temporary folder is known only at run time,
            // so it is put in front here.
            const std::string folder = dir.path().toStdString() + "/";
            EXPECT_EQ(shown.message, c.message);
            EXPECT_EQ(shown.file1, folder + c.file1);
            EXPECT_EQ(shown.file2, folder + c.file2);
        }
    }
}

TEST_F(CompareWizardTest, SavedResultsAreTheTextByteForByte) {
    // The two files cover a changed value (40), negative values (41), a value only in File 1 (7),
    // a changed link (44) and a value only in File 2 (6).
    WriteSetFile(Path("1.csf"),
                 {{0, 1, "Set1", 1, 7, 2, {{40, 50}, {41, -100000}, {7, 3}, {44, 0, true}}}});
    WriteSetFile(Path("2.csf"),
                 {{0, 1, "Set2", 1, 7, 2, {{40, 60}, {41, -99999}, {44, 3, true}, {6, 7}}}});
    Shown shown;
    AnswerFiles(Path("1.csf"), Path("2.csf"));
    AnswerResults(shown, [](CCompareResultsDlg& page) {
        page.OnSave();
        return IDCANCEL;
    });
    // OnSave asks for a file name while the results page is still open and is given this path.
    modal->AnswerFile(Path("Compare Results.txt"));
    EXPECT_EQ(Run(), IDOK);
    // Rows follow the order of File 1, not the numbers, and what only File 2 has comes last. A
    // dash stands for a missing side.
    EXPECT_EQ(shown.rows, (std::vector<std::string>{"40|50|60", "41|-100000|-99999", "7|3|-",
                                                    "L44|0|3", "6|-|7"}));

    QFile saved(dir.filePath("Compare Results.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const std::string text = saved.readAll().toStdString();
    // The head line: the program, the time on the 24-hour clock and the date.
    const QRegularExpression head(
        "^\r\nKT Utilities\t\t([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\t\t"
        "[01][0-9]/[0-3][0-9]/[0-9][0-9]\r\n\r\n");
    // The time of saving cannot be known beforehand, so the head is matched by a pattern and
    // everything after it is compared exactly.
    const auto match = head.match(QString::fromStdString(text));
    ASSERT_TRUE(match.hasMatch()) << text;
    const std::string expected =
        "Compare Results for:\r\n\r\n"
        "File 1 :   " +
        Path("1.csf") +
        " - 0 : 1 : Set1\r\n\r\n"
        "File 2 :   " +
        Path("2.csf") +
        " - 0 : 1 : Set2\r\n\r\n"
        "\r\n\r\nParm/Link #\tFile 1 Value\t\tFile 2 Value\r\n\r\n"
        "40\t\t50\t\t\t60\r\n"
        "41\t\t-100000\t\t\t-99999\r\n"
        "7\t\t3\t\t\t-\r\n"
        "L44\t\t0\t\t\t3\r\n"
        "6\t\t-\t\t\t7\r\n";
    // The head is plain ASCII, so the length of the match in characters is also its length in
    // bytes.
    EXPECT_EQ(text.substr(static_cast<std::size_t>(match.capturedLength())), expected);
}

TEST_F(CompareWizardTest, SaveThatCannotBeWrittenLeavesNoFile) {
    WriteSetFile(Path("1.csf"), {{0, 1, "Set1", 1, 7, 2, {{40, 50}}}});
    WriteSetFile(Path("2.csf"), {{0, 1, "Set2", 1, 7, 2, {{40, 60}}}});
    Shown shown;
    AnswerFiles(Path("1.csf"), Path("2.csf"));
    AnswerResults(shown, [](CCompareResultsDlg& page) {
        page.OnSave();
        return IDCANCEL;
    });
    // The folder "missing" is not created, so the file cannot be opened for writing.
    const std::string target = Path("missing/Compare Results.txt");
    modal->AnswerFile(target);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
    const auto messages = modal->Messages();
    ASSERT_EQ(messages.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with these words and may end in any way.
    EXPECT_EQ(messages[0].text.rfind("Could not", 0), 0u) << messages[0].text;
}

// File 1 has three instances; of File 2's three, two fit it. <Back from the
// results and from File 1's page and forward again keeps each chosen row.
TEST_F(CompareWizardTest, GoingBackKeepsTheChosenRows) {
    WriteSetFile(Path("1.csf"), {{0, 1, "A", 1, 7, 2, {{40, 1}}},
                                 {0, 2, "B", 1, 7, 2, {{40, 2}}},
                                 {0, 3, "C", 1, 7, 2, {{40, 3}}}});
    // Y has family 9 and does not fit File 1's family 7, so it is not offered. Z is therefore row
    // 1 of the list, not row 2.
    WriteSetFile(Path("2.csf"), {{0, 1, "X", 1, 7, 2, {{40, 10}}},
                                 {0, 2, "Y", 1, 9, 2, {{40, 20}}},
                                 {0, 3, "Z", 1, 7, 2, {{40, 30}}}});
    std::vector<std::string> seen;
    // "Select files to compare !" while File 2 is empty; then both.
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto& page = dynamic_cast<CSelectCompareFilesDlg&>(d);
        page.InitDialog();
        page.m_edit1362->setText(QString::fromStdString(Path("1.csf")));
        page.OnOK();
        // A result of 0 means the page is still open, so the same page can be completed and
        // confirmed again below.
        EXPECT_EQ(page.result(), 0);
        page.m_edit1358->setText(QString::fromStdString(Path("2.csf")));
        page.OnOK();
        return page.result();
    });
    // Queues one visit to an instance page. The first argument is the row that must be selected on
    // opening, -1 for none; the second is the row to choose, -1 to leave it; the third picks the
    // button.
    const auto instancePage = [&](int expectedRow, int pick, int result) {
        // The three numbers are copied because the helper has returned by the time the page opens;
        // the list of pages seen is shared by reference and outlives Run.
        modal->AnswerDialog([&, expectedRow, pick, result](platform::ModalDialog& d) {
            auto& page = dynamic_cast<CSelectInstanceDlg&>(d);
            page.InitDialog();
            std::string rows = page.m_static1041->text().toStdString();
            for (int r = 0; r < page.RowCount(); ++r)
                rows += " " + page.m_list1364->topLevelItem(r)->text(3).toStdString();
            seen.push_back(rows);
            EXPECT_EQ(page.m_nSelectedRow, expectedRow);
            // A remembered row enables the button at once, while a first visit has to choose a row
            // before going on.
            EXPECT_EQ(page.m_next->isEnabled(), expectedRow >= 0);
            if (pick >= 0)
                page.SelectRow(pick);
            if (result == CompareWizardPages::kBack)
                page.OnBack();
            else
                page.OnOK();
            return page.result();
        });
    };
    Shown shown;
    instancePage(-1, 1, IDOK);  // File 1: B
    instancePage(-1, 1, IDOK);  // File 2: Z
    AnswerResults(shown, [](CCompareResultsDlg&) { return CompareWizardPages::kBack; });
    instancePage(1, -1, CompareWizardPages::kBack);  // File 2 again, back
    instancePage(1, -1, CompareWizardPages::kBack);  // File 1 again, back
    AnswerFiles(Path("1.csf"), Path("2.csf"));       // the same files
    instancePage(1, 2, IDOK);                        // File 1: C now
    instancePage(-1, 0, IDOK);                       // File 2's row starts over: X
    Shown last;
    AnswerResults(last);
    EXPECT_EQ(Run(), IDOK);
    // First pass, B against Z: 2 and 30. After going back the second pass compares C with X and
    // gives 3 and 10.
    EXPECT_EQ(shown.rows, (std::vector<std::string>{"40|2|30"}));
    EXPECT_EQ(last.rows, (std::vector<std::string>{"40|3|10"}));
    // The six visits in order, which also shows that File 2's list is the same each time it is
    // opened and never has Y.
    EXPECT_EQ(seen, (std::vector<std::string>{"File 1 : A B C", "File 2 : X Z", "File 2 : X Z",
                                              "File 1 : A B C", "File 1 : A B C", "File 2 : X Z"}));
}

TEST_F(CompareWizardTest, PrintoutToPdfHoldsTheHeadRowsAndPageFooters) {
    const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    std::vector<SetValue> first, second;
    // Enough rows for a second page. Every value differs by 1000, so each number gives a row, the
    // last being 150, 150 and 1150.
    for (std::uint16_t n = 1; n <= 150; ++n) {
        first.push_back({n, n});
        second.push_back({n, n + 1000});
    }
    // A link that only File 1 has, which must print as L200 with a dash for File 2.
    first.push_back({200, 5, true});
    WriteSetFile(Path("1.csf"), {{0, 1, "Set1", 1, 7, 2, first}});
    WriteSetFile(Path("2.csf"), {{0, 1, "Set2", 1, 7, 2, second}});
    const std::string pdf = Path("results.pdf");
    Shown shown;
    AnswerFiles(Path("1.csf"), Path("2.csf"));
    AnswerResults(shown, [this, pdf](CCompareResultsDlg& page) {
        modal->AnswerDialog([pdf](platform::ModalDialog& d) {
            // The print dialog's answer redirects the printer to a PDF file, so the test needs no
            // real printer.
            QPrinter& printer = dynamic_cast<CComparePrintDlg&>(d).Printer();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return IDOK;
        });
        // Close and <Back wait while the pages are printed; the printout
        // serves waiting events between its pages.
        bool triedDuring = false;
        // A zero timer fires as soon as events are served, which first happens inside OnPrint. The
        // local flag may be captured by reference because OnPrint returns before it goes out of
        // scope.
        QTimer::singleShot(0, &page, [&page, &triedDuring] {
            // Stays false if the timer fires outside the printing, in which case the check after
            // OnPrint fails instead of passing without having tried anything.
            triedDuring = page.m_bPrinting;
            page.OnCancel();
            page.OnBack();
        });
        page.OnPrint();
        EXPECT_TRUE(triedDuring);
        // Neither Cancel nor Back took effect during the printing, so the page has no result yet.
        // The page counter is back at 1 for another printout.
        EXPECT_EQ(page.result(), 0);
        EXPECT_FALSE(page.m_bPrinting);
        EXPECT_EQ(page.m_nPage, 1);
        return IDCANCEL;
    });
    EXPECT_EQ(Run(), IDOK);

    QProcess process;
    // The layout option keeps the columns of a row on one line, which the patterns below rely on;
    // the final dash sends the text to standard output.
    process.start(pdftotext, {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(text.contains("Compare Results for:")) << text.toStdString();
    EXPECT_TRUE(text.contains("File 1 :")) << text.toStdString();
    EXPECT_TRUE(text.contains("Set2")) << text.toStdString();
    // The word boundary keeps the first 150 from matching inside 1150, and the number of blanks
    // between the columns is left open.
    EXPECT_TRUE(text.contains(QRegularExpression("\\b150\\s+150\\s+1150\\b")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("L200\\s+5\\s+-"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Page 1"));
    EXPECT_TRUE(text.contains("Page 2"));
    // Every page starts with the column headings.
    EXPECT_GE(text.count("Parm/Link #"), 2);
}

}  // namespace
