// Every command that talks to the drive stops monitoring while it works and
// leaves it running again, whether it succeeded, failed or was cancelled.
#include <QFile>
#include <QTemporaryDir>

#include "commands/CommandsFixture.h"
#include "parmdlg/ParmEditOpen.h"

using namespace kt;
using namespace kt::test;
using namespace kt::frame;

namespace {

// Runs each command of a table from a state where monitoring is on, lets it succeed, fail or be
// cancelled, and checks that monitoring is on again and values arrive. Files for the good and bad
// cases are made once, before the loop. Each row then sets its answers, files and faults, runs the
// command and clears them, so that rows do not influence one another. What happened while the
// command ran is read from monitoringDuring.
constexpr std::uint32_t kIdsSetupMayChange = 40167;

// Error comes about in two ways: downloads are given an unusable file, while uploads and compare
// meet a drive that answers with errors.
enum class Outcome { Success, Error, Cancel };

struct Case {
    const char* name;
    UINT command;
    Outcome outcome;
    // False where the user cancels before anything is asked of the drive.
    bool stops = true;
};

// The same name can stand in several rows, so the trace in the loop adds the outcome. Non-Volatile
// Memory, Linking and Go To have no error row.
const Case kCases[] = {
    {"Download", ID_DOWNLOAD, Outcome::Success},
    {"Download", ID_DOWNLOAD, Outcome::Error},
    {"Download", ID_DOWNLOAD, Outcome::Cancel},
    {"Error Check Download", ID_ERROR_CHECK_DOWNLOAD, Outcome::Success},
    {"Error Check Download", ID_ERROR_CHECK_DOWNLOAD, Outcome::Error},
    {"Error Check Download", ID_ERROR_CHECK_DOWNLOAD, Outcome::Cancel},
    {"Download Fast/Block", ID_DOWNLOAD_BLOCK, Outcome::Success},
    {"Download Fast/Block", ID_DOWNLOAD_BLOCK, Outcome::Error},
    {"Download Fast/Block", ID_DOWNLOAD_BLOCK, Outcome::Cancel},
    {"Upload and Save", ID_UPLOAD, Outcome::Success},
    {"Upload and Save", ID_UPLOAD, Outcome::Error},
    {"Upload and Save", ID_UPLOAD, Outcome::Cancel},
    {"Upload Fast/Block", ID_UPLOAD_BLOCK, Outcome::Success},
    {"Upload Fast/Block", ID_UPLOAD_BLOCK, Outcome::Error},
    {"Upload Fast/Block", ID_UPLOAD_BLOCK, Outcome::Cancel},
    {"Compare", ID_COMPARE, Outcome::Success},
    {"Compare", ID_COMPARE, Outcome::Error},
    {"Compare", ID_COMPARE, Outcome::Cancel, false},
    {"Non-Volatile Memory", ID_NVS, Outcome::Success},
    {"Non-Volatile Memory", ID_NVS, Outcome::Cancel},
    {"Linking", ID_LINKING, Outcome::Success},
    {"Linking", ID_LINKING, Outcome::Cancel},
    {"Go To", ID_GOTO, Outcome::Success},
    {"Go To", ID_GOTO, Outcome::Cancel, false},
};

class MonitorAround : public CommandsTest {};

TEST_P(MonitorAround, MonitoringRunsAgainAfterEveryEnd) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    node->SetRunning(false);
    // Linking is greyed for a product without links, and the loop requires each command to be
    // enabled.
    product->SetSupportsLinks(true);
    QTemporaryDir dir;
    const std::string set = dir.filePath("drive.csf").toStdString();
    const std::string damaged = dir.filePath("damaged.csf").toStdString();
    const std::string badText = dir.filePath("bad.ktp").toStdString();
    {
        // A real upload provides the good set, so the Fast/Block download later gets a file the
        // program wrote itself. The files opened in this block are closed at its end, before a
        // command reads them.
        commands->saveChoice = CSaveParmsDlg::kResultAll;
        commands->AnswerFile(set);
        ASSERT_TRUE(doc->OnCommand(ID_UPLOAD));
        QFile in(QString::fromStdString(set));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // Makes sure there is a middle byte to change; an empty file would have none.
        ASSERT_GT(bytes.size(), 100);
        // Flips a single bit and keeps the length, for example 0x41 becomes 0x61, so the copy
        // differs from the good set in its content alone.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        QFile out(QString::fromStdString(damaged));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        QFile text(QString::fromStdString(badText));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a parameter file\r\n");
    }
    // Replaces the parameter editor that Go To opens, so the row ends without a real sheet. The
    // hook is static and therefore cleared again at the end.
    CDrvListView::SetParmEditorOpener([this](const ParmEditorArgs&) {
        commands->Note();
        return IDOK;
    });

    for (const Case& c : kCases) {
        const char* outcome = c.outcome == Outcome::Success ? "success"
                              : c.outcome == Outcome::Error ? "error"
                                                            : "cancel";
        SCOPED_TRACE(std::string(c.name) + ", " + outcome);
        // Block download is off for the plain Download rows. The others keep it on, because
        // Fast/Block and Error Check Download are greyed without it.
        product->m_bBlockDownload = c.command == ID_DOWNLOAD ? 0 : 1;
        // A compare with differences shows its result: back to the drive.
        Select(product);
        List()->RequestNextValue();
        ASSERT_TRUE(Monitoring());
        // Emptied after monitoring has started, so what was noted for the previous row or during
        // this setup does not count for the command.
        commands->monitoringDuring.clear();

        // The file each command is given, and the answers to its questions.
        std::string file;
        // A cancelled row leaves the path empty, and that is what the file dialog then returns.
        if (c.outcome != Outcome::Cancel) {
            switch (c.command) {
                case ID_DOWNLOAD:
                case ID_ERROR_CHECK_DOWNLOAD:
                    // The error rows differ: plain Download gets a text that is no parameter file,
                    // while Error Check Download gets a path in the temporary folder where this
                    // test writes nothing.
                    file = c.outcome == Outcome::Success ? SampleFile("standard-drive.ktp")
                           : c.command == ID_DOWNLOAD    ? badText
                                                         : dir.filePath("values.txt").toStdString();
                    break;
                case ID_DOWNLOAD_BLOCK:
                    file = c.outcome == Outcome::Success ? set : damaged;
                    break;
                case ID_COMPARE:
                    break;
                default:
                    // Uploads get a usable path even in their error rows, since there the drive is
                    // what fails.
                    file = dir.filePath("up.csf").toStdString();
                    break;
            }
        }
        // True for the rows whose error must come from the drive. It selects both the injected
        // fault and the answers to questions.
        const bool fails =
            c.outcome == Outcome::Error &&
            (c.command == ID_UPLOAD || c.command == ID_UPLOAD_BLOCK || c.command == ID_COMPARE);
        commands->onFile = [file](const platform::FileDialogRequest&) { return file; };
        commands->onMessage = [fails](const platform::MessageBoxRequest& r) {
            if ((r.flags & MB_YESNO) == 0)
                return IDOK;
            // With a failing drive, yes is given to the setup question alone and no to the rest,
            // so the command ends. In other rows each question gets yes.
            return !fails || r.textId == kIdsSetupMayChange ? IDYES : IDNO;
        };
        commands->compareChoice = CCompareSelectDlg::kDeviceToDefaults;
        commands->compareSelectAnswer = c.outcome == Outcome::Cancel ? IDCANCEL : IDOK;
        commands->goToNumber = c.outcome == Outcome::Cancel ? -1 : 41;
        if (c.command == ID_NVS || c.command == ID_LINKING)
            commands->AnswerDialog([&c](platform::ModalDialog&) {
                return c.outcome == Outcome::Success ? IDOK : IDCANCEL;
            });
        // Injected after monitoring was seen running and directly before the command, so the setup
        // of the row still talks to a healthy drive.
        if (fails)
            node->InjectFault({std::nullopt, std::nullopt, wire::kStatusDeviceError, 0, 100000, 0});

        ASSERT_TRUE(Enabled(c.command));
        // True is expected for errors and cancelled commands too: the result says that the command
        // was handled, not that it succeeded.
        EXPECT_TRUE(doc->OnCommand(c.command));
        // The faults must go before values are awaited below, or monitoring could not read any
        // from the drive.
        node->ClearFaults();
        commands->onFile = {};
        commands->onMessage = {};

        EXPECT_TRUE(Monitoring());
        EXPECT_EQ(doc->m_bBusy, 0u);
        const auto& during = commands->monitoringDuring;
        // One false among the notes is enough to show that monitoring was stopped: {true, false}
        // counts as stopped, while {true} or an empty list does not. The two rows cancelled before
        // reaching the drive expect the latter.
        EXPECT_EQ(std::find(during.begin(), during.end(), false) != during.end(), c.stops);
        // Values come in again (a compare with differences shows its result
        // first, which has no values to read).
        if (List()->IsCompareMode())
            Select(product);
        // Beyond the flag checked above, this proves that monitoring really reads from the drive
        // again.
        EXPECT_TRUE(MonitorReads(2));
    }
    CDrvListView::SetParmEditorOpener({});
    List()->StopMonitor();
}

// Supplies the one parameter the body needs in order to run, so the table is walked once.
INSTANTIATE_TEST_SUITE_P(Ethernet, MonitorAround, testing::Values(true));

}  // namespace
