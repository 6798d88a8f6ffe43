// The Upload/Download All dialog with the program's node-load engine
// against the simulated drive: Upload, five values changed across the
// product and a peripheral, Download, and every one is back with a summary
// of no errors.
#include <QPlainTextEdit>
#include <QPushButton>

#include "devdlg/DevDlgFixture.h"
#include "transfer/UploadDownloadAllDlg.h"

using namespace kt;
using namespace kt::test;

namespace {

using UploadDownloadAll = DriveSim;

// Uploads every value from the simulated drive, changes five of them behind the dialog's back and
// downloads, so that each should return to what it was. The actions are steps run inside the modal
// dialog, and a later one waits until the chain has stopped and a summary is there. A second test
// only creates the dialog, with a control name that is not known, and reads the summary.
TEST_F(UploadDownloadAll, UploadChangeDownloadRestoresEveryValue) {
    nodeItem.m_nConnectionKind = kConnEthernet;
    CUploadDownloadAllDlg dlg(&nodeItem, "Line 3 conveyor", true, nullptr);
    const struct {
        std::uint8_t port;
        std::uint16_t number;
        std::uint32_t changed;
    } changes[] = {{0, 71, 250}, {0, 24, 99}, {0, 56, 321}, {4, 9, 15000}, {4, 10, 5000}};
    std::vector<std::uint32_t> before;
    // Finds a parameter by port and number; numbers start at 1, so 71 is element 70.
    auto P = [this](std::uint8_t port, std::uint16_t n) -> sim::Parameter& {
        return node->FindDevice(port)->parameters[n - 1];
    };
    bool buttonsOffWhileRunning = false;
    auto idleWithSummary = [&] { return !dlg.Chain().IsRunning() && !dlg.SummaryLines().empty(); };
    // The first step is ready at once, because there is no summary before the first upload.
    RunSteps(dlg, {{[] { return true; },
                    [&] {
                        dlg.OnUpload();
                        // Looked at straight after OnUpload, before control is back in the event
                        // loop, so the transfer is still running.
                        for (auto* b : dlg.GetWindow()->findChildren<QPushButton*>())
                            if (b->text() == "Upload")
                                buttonsOffWhileRunning = !b->isEnabled();
                    }},
                   {idleWithSummary,
                    [&] {
                        EXPECT_EQ(dlg.SummaryLines().back(), "No errors occurred.");
                        for (const auto& c : changes) {
                            // Kept before the change and in the order of the table, so both share
                            // an index in the final comparison.
                            before.push_back(P(c.port, c.number).value);
                            P(c.port, c.number).value = c.changed;
                        }
                        dlg.OnDownload();
                    }},
                   {idleWithSummary, [&] {
                        SavePng(dlg.GetWindow(), "upload-download-all-dialog.png");
                        dlg.OnClose();
                    }}});
    EXPECT_TRUE(buttonsOffWhileRunning);
    // If the second step never ran, this list is empty and must not be indexed.
    ASSERT_EQ(before.size(), std::size(changes));
    for (std::size_t i = 0; i < std::size(changes); ++i)
        EXPECT_EQ(P(changes[i].port, changes[i].number).value, before[i]) << i;
    EXPECT_EQ(dlg.SummaryLines().back(), "No errors occurred.");
}

TEST_F(UploadDownloadAll, AnUnknownControlIsSaidSo) {
    CUploadDownloadAllDlg dlg(&nodeItem, "Line 3", false, nullptr, "{no-such-control}");
    // The dialog is never run: the constructor alone must leave the text, and the first line is
    // read next.
    ASSERT_FALSE(dlg.SummaryLines().empty());
    EXPECT_NE(dlg.SummaryLines()[0].find("not installed"), std::string::npos);
}

}  // namespace
