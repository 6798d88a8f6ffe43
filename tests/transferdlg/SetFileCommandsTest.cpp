// Upload and Save into a configuration-set file and the download of one of
// its instances back into the simulated drive: as a block transfer after the
// run-state question, refused for a damaged file or a foreign brand, and
// Cancel in the mismatch question loading nothing.
#include <QFile>
#include <QTemporaryDir>

#include "frame/FrameIds.h"
#include "transfer/ConfigSetDlgs.h"
#include "transferdlg/TransferFixture.h"

using namespace kt;
using namespace kt::test;
using frame::ID_DOWNLOAD;
using frame::ID_DOWNLOAD_BLOCK;
using frame::ID_UPLOAD;
using frame::ID_UPLOAD_BLOCK;

namespace {

// Message numbers are compared in the order they were shown, so these constants also pin the
// sequence of prompts in the tests below.
constexpr std::uint32_t kIdsSetupMayChange = 40167;
constexpr std::uint32_t kIdsStopDriveFirst = 40287;
constexpr std::uint32_t kIdsCrcNotValid = 61261;
constexpr std::uint32_t kIdsNoInstances = 61251;
constexpr std::uint32_t kIdsDownloadCancelled = 61215;

// Gives an empty vector both for a file that cannot be opened and for one of zero length, so one
// emptiness check in SaveSet catches either failure.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    return {data.begin(), data.end()};
}

// WriteOnly truncates the old content, so writing back a shortened vector really shortens the
// file. A failed open ends only this helper, not the calling test.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// Fixture for a round trip through the menu commands: a set is uploaded to a file, the drive or
// the file is altered, and the file is downloaded again. The path must be set, by SaveSet or by
// the test, before DownloadSet uses it.
class SetFileTest : public TransferTest {
  protected:
    QTemporaryDir dir;
    std::string path;

    // Uploads every value of the product into a .csf.
    void SaveSet() {
        path = dir.filePath("drive.csf").toStdString();
        doc->SetTreeSelection(product);
        transfers->saveChoice = CSaveParmsDlg::kResultAll;
        transfers->AnswerFile(path);
        EXPECT_TRUE(doc->OnCommand(ID_UPLOAD));
        ASSERT_FALSE(FileBytes(path).empty());
        // Dropping the messages and traffic of the upload lets later checks count only what the
        // download causes.
        transfers->ClearLog();
        log->Clear();
    }
    // Answers are queued before the command because its dialogs come up while OnCommand runs. Only
    // ID_DOWNLOAD gets the setup answer here; a test that expects the run-state question queues
    // that answer itself.
    void DownloadSet(UINT command = ID_DOWNLOAD) {
        if (command == ID_DOWNLOAD)
            transfers->AnswerMessage(IDYES);  // setup values may change
        transfers->AnswerFile(path);
        EXPECT_TRUE(doc->OnCommand(command));
    }
};

}  // namespace

TEST_P(SetFileTest, AnUploadedSetReadsBackAndRestoresTheDrive) {
    Connect();
    ASSERT_TRUE(node->SetParameterValue(0, 22, 4321));
    SaveSet();
    CConfigInstanceList list;
    MicroRevisionRecord record;
    CConfigSetFile reader(product, nodeNumber, CConfigSetFile::kProductDevice, &record, 0);
    ASSERT_EQ(reader.ReadSetFile(path, list, -1), 0u);
    ASSERT_EQ(list.GetSize(), 1);

    ASSERT_TRUE(product->m_bBlockDownload);
    ASSERT_TRUE(product->m_bRunStateCheck);
    // As a block transfer, and value by value into a drive without block
    // support. The drive is stopped: its run state is read before a block
    // download, and no question is asked.
    struct Case {
        UINT command;
        bool blocks;
    };
    for (const Case c :
         {Case{ID_DOWNLOAD, true}, Case{ID_DOWNLOAD_BLOCK, true}, Case{ID_DOWNLOAD, false}}) {
        // The offset of 1000 tells the two ID_DOWNLOAD passes apart in a failure trace.
        SCOPED_TRACE(c.command + (c.blocks ? 0 : 1000));
        // Overwriting the value on each pass means that 4321 can only come from this pass's
        // download, not from the one before.
        ASSERT_TRUE(node->SetParameterValue(0, 22, 1111));
        product->m_bBlockDownload = c.blocks ? 1 : 0;
        transfers->ClearLog();
        log->Clear();
        DownloadSet(c.command);
        EXPECT_EQ(Value(22), 4321u);
        const auto ids = transfers->MessageIds();
        EXPECT_EQ(std::find(ids.begin(), ids.end(), kIdsStopDriveFirst), ids.end());
        // Both counts follow the block flag: the value-by-value pass must neither read the run
        // state nor write a block, yet still restore parameter 22.
        EXPECT_EQ(CountOf({wire::Op::NetReadCommonLogicStatus}) > 0, c.blocks);
        EXPECT_EQ(CountOf({wire::Op::WPLWriteBlockData}) > 0, c.blocks);
    }
    product->m_bBlockDownload = 1;
}

TEST_P(SetFileTest, NoToTheRunStateQuestionSendsNothing) {
    Connect();
    if (!product->m_bBlockDownload)
        GTEST_SKIP() << "the drive takes no block download";
    SaveSet();
    node->SetRunning(true);
    transfers->AnswerMessage(IDNO);
    DownloadSet(ID_DOWNLOAD_BLOCK);
    // Comparing the whole list also proves that no other message came before or after the
    // question.
    EXPECT_EQ(transfers->MessageIds(), std::vector<std::uint32_t>{kIdsStopDriveFirst});
    EXPECT_EQ(Writes(), 0u);
}

TEST_P(SetFileTest, ADamagedFileNeverReachesTheDrive) {
    Connect();
    SaveSet();
    std::vector<std::uint8_t> bytes = FileBytes(path);
    // XOR flips exactly one bit whatever the byte holds, for example 0x41 becomes 0x61, and a CRC
    // detects any single-bit change.
    bytes[bytes.size() / 2] ^= 0x20;
    WriteBytes(path, bytes);
    DownloadSet();
    EXPECT_EQ(transfers->MessageIds(),
              (std::vector<std::uint32_t>{kIdsSetupMayChange, kIdsCrcNotValid}));
    EXPECT_EQ(Writes(), 0u);
    bytes.resize(20);
    WriteBytes(path, bytes);
    transfers->ClearLog();
    DownloadSet();
    // For the truncated file only the number of messages is fixed, not which one follows the setup
    // question.
    ASSERT_EQ(transfers->MessageIds().size(), 2u);
    EXPECT_EQ(Writes(), 0u);
}

TEST_P(SetFileTest, AForeignBrandIsRefusedAndCancelLoadsNothing) {
    Connect();
    SaveSet();
    // The drive now says it is another brand: the single instance is refused
    // with dialog 424 in error form, then 61251.
    const std::uint8_t brand = product->m_nBrand;
    // Changed after the upload, so the file still carries the old brand. The cast wraps 255 to 0,
    // which still differs.
    product->m_nBrand = static_cast<std::uint8_t>(brand + 1);
    bool errorForm = false;
    transfers->AnswerDialog([&](platform::ModalDialog& d) {
        // Another kind of dialog gives a null pointer here, leaving errorForm false and failing
        // the check after the download.
        auto* verify = dynamic_cast<CVerifyFileInstanceDlg*>(&d);
        errorForm = verify && verify->m_mismatch.errorOnly;
        return 2;
    });
    DownloadSet();
    EXPECT_TRUE(errorForm);
    EXPECT_EQ(transfers->MessageIds(),
              (std::vector<std::uint32_t>{kIdsSetupMayChange, kIdsNoInstances}));
    EXPECT_EQ(Writes(), 0u);
    // The brand has to match again before the next part, so that the configuration code is the
    // only difference.
    product->m_nBrand = brand;

    // A differing configuration code on a drive with block download asks;
    // Cancel loads nothing, No skips the instance.
    if (!product->m_bBlockDownload)
        return;
    const std::uint8_t config = product->m_nConfig;
    product->m_nConfig = static_cast<std::uint8_t>(config + 1);
    // 3 is Cancel and ends with the cancelled message; 2 is No, which skips the file's only
    // instance and so ends with the no-instances message.
    for (int answer : {3, 2}) {
        SCOPED_TRACE(answer);
        transfers->ClearLog();
        transfers->AnswerDialog([&](platform::ModalDialog& d) {
            auto* verify = dynamic_cast<CVerifyFileInstanceDlg*>(&d);
            EXPECT_TRUE(verify && !verify->m_mismatch.errorOnly);
            return answer;
        });
        DownloadSet();
        EXPECT_EQ(transfers->MessageIds(),
                  (std::vector<std::uint32_t>{
                      kIdsSetupMayChange, answer == 3 ? kIdsDownloadCancelled : kIdsNoInstances}));
        EXPECT_EQ(Writes(), 0u);
    }
    product->m_nConfig = config;
}

TEST_P(SetFileTest, ASetUploadedFromTheDriveKeepsItsInstanceAndDownloadsBack) {
    Connect();
    ASSERT_TRUE(product->m_bFastUpload);
    // The reference stays valid because the test adds no sets to the vector.
    sim::ConfigInstance& set = node->FindDevice(0)->configInstances.at(0);
    ASSERT_TRUE(node->SetParameterValue(0, 22, 4321));
    path = dir.filePath("set.csf").toStdString();
    doc->SetTreeSelection(product);
    transfers->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(ID_UPLOAD_BLOCK));
    CConfigInstanceList list;
    MicroRevisionRecord record;
    CConfigSetFile reader(product, nodeNumber, CConfigSetFile::kProductDevice, &record, 0);
    ASSERT_EQ(reader.ReadSetFile(path, list, -1), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    // Instance numbers start at 1, so the set at index 0 is stored as instance 1.
    EXPECT_EQ(list.GetInstanceNumber(0), 1);
    // Only the low byte of the type is compared with the descriptor; higher bits may differ.
    EXPECT_EQ(list.GetInstanceType(0) & 0xFF, set.descriptor & 0xFF);

    ASSERT_TRUE(node->SetParameterValue(0, 22, 1111));
    transfers->AnswerMessage(IDYES);  // the drive may run
    DownloadSet(ID_DOWNLOAD_BLOCK);
    EXPECT_EQ(Value(22), 4321u);
}

// Each test runs once per link, with false named Serial and true named Ethernet in the test name.
INSTANTIATE_TEST_SUITE_P(Links, SetFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Ethernet" : "Serial";
                         });
