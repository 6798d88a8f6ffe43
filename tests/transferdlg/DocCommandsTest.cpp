// The document's transfer commands: their enable rules, Download of the
// sample file for the simulated drive and of one made for another family,
// and Upload and Save.
#include "frame/FrameIds.h"
#include "transferdlg/TransferFixture.h"

using namespace kt;
using namespace kt::test;
using frame::ID_DOWNLOAD;
using frame::ID_ERROR_CHECK_DOWNLOAD;
using frame::ID_UPLOAD;

namespace {

bool Enabled(CArvntDoc& doc, UINT id) {
    CCmdUI ui(id);
    doc.OnUpdateCommand(id, ui);
    return ui.m_bEnabled;
}

}  // namespace

TEST_P(TransferTest, TheCommandsFollowTheSelectionLockAndBootMode) {
    Connect();
    doc->SetTreeSelection(product);
    EXPECT_TRUE(doc->HasCommand(ID_DOWNLOAD));
    EXPECT_TRUE(Enabled(*doc, ID_DOWNLOAD));
    EXPECT_TRUE(Enabled(*doc, ID_UPLOAD));
    EXPECT_EQ(Enabled(*doc, ID_ERROR_CHECK_DOWNLOAD), product->m_bBlockDownload != 0);

    product->m_nLockState = kLockLocked;
    EXPECT_FALSE(Enabled(*doc, ID_DOWNLOAD));
    EXPECT_FALSE(Enabled(*doc, ID_ERROR_CHECK_DOWNLOAD));
    EXPECT_TRUE(Enabled(*doc, ID_UPLOAD));
    product->m_nLockState = kLockUnlocked;
    product->m_bBootMode = 1;
    EXPECT_FALSE(Enabled(*doc, ID_DOWNLOAD));
    EXPECT_FALSE(Enabled(*doc, ID_UPLOAD));
    product->m_bBootMode = 0;

    // Nothing selected that stands for a device.
    doc->SetTreeSelection(doc->m_pDevicesRoot);
    EXPECT_FALSE(Enabled(*doc, ID_DOWNLOAD));
    EXPECT_FALSE(Enabled(*doc, ID_UPLOAD));
    EXPECT_FALSE(Enabled(*doc, ID_ERROR_CHECK_DOWNLOAD));
}

TEST_P(TransferTest, DownloadTakesTheSampleFileAndRefusesAnotherFamily) {
    Connect();
    // As the run command starts it: running, so only settings that may
    // change in run are in the sample file.
    node->SetRunning(true);
    doc->SetTreeSelection(product);
    // A drive with block download takes its configuration-set download;
    // text files go to one without.
    const std::uint32_t block = product->m_bBlockDownload;
    product->m_bBlockDownload = 0;
    for (auto [number, value] : {std::pair{39, 300}, {40, 70}, {41, 140}})
        ASSERT_TRUE(node->SetParameterValue(0, static_cast<std::uint16_t>(number),
                                            static_cast<std::uint32_t>(value)));

    transfers->AnswerMessage(IDYES);
    transfers->AnswerFile(SampleFile("standard-drive.ktp"));
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    EXPECT_EQ(Value(39), 250u);
    EXPECT_EQ(Value(40), 60u);
    EXPECT_EQ(Value(41), 130u);

    // A file of another family: its dialog, and the drive stays as it is.
    ASSERT_TRUE(node->SetParameterValue(0, 39, 300));
    log->Clear();
    transfers->AnswerMessage(IDYES);
    transfers->AnswerFile(SampleFile("other-family.ktp"));
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    EXPECT_EQ(transfers->familyErrors, std::vector<std::uint16_t>{31});
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(Value(39), 300u);

    // No at the question, and a file of the wrong kind, send nothing.
    log->Clear();
    transfers->AnswerMessage(IDNO);
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    transfers->ClearLog();
    product->m_bBlockDownload = block;
    transfers->AnswerMessage(IDYES);
    transfers->AnswerFile("/tmp/values.txt");
    EXPECT_TRUE(doc->OnCommand(ID_ERROR_CHECK_DOWNLOAD));
    EXPECT_EQ(doc->m_bErrorCheck, 0u);
    EXPECT_EQ(transfers->MessageTexts().back(), "Not a valid file type!");
    EXPECT_EQ(Writes(), 0u);
}
