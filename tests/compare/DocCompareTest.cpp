// The Compare command on the simulated drive: a set file saved before two
// values changed gives exactly those two rows under "Compare Results", shown
// by the list's compare mode; a compare stopped after a failed read adds
// nothing and says that it was stopped.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "compare/CompareDlg.h"
#include "frame/FrameIds.h"
#include "transfer/ConfigSetDlgs.h"
#include "transferdlg/TransferFixture.h"
#include "wire/Crc16.h"

using namespace kt;
using namespace kt::test;

namespace {

class CompareModal : public TransferModal {
  public:
    int RunModal(platform::ModalDialog& dialog) override {
        if (auto* s = dynamic_cast<CCompareSelectDlg*>(&dialog)) {
            s->Choose(choice);
            return IDOK;
        }
        if (auto* c = dynamic_cast<CCompareDlg*>(&dialog)) {
            ++comparesRun;
            return c->RunHeadless(60000);
        }
        if (auto* i = dynamic_cast<CNodeInstancesDlg*>(&dialog)) {
            i->InitDialog();
            instanceRows.push_back(i->m_list1342->topLevelItemCount());
            if (instanceRow < 0)
                return IDCANCEL;
            i->m_list1342->topLevelItem(instanceRow)->setSelected(true);
            i->OnOK();
            return i->result();
        }
        return TransferModal::RunModal(dialog);
    }
    int choice = CCompareSelectDlg::kDeviceToFile;
    int comparesRun = 0;
    int instanceRow = -1;           // the row chosen in the instance choice, -1 Cancel
    std::vector<int> instanceRows;  // the rows each instance choice offered
};

class DocCompareTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        transfers = compares;
    }
    // The files a test writes, in a folder of its own: tests of this suite
    // run side by side.
    QTemporaryDir files;
    std::string OutPath(const char* name) const { return files.filePath(name).toStdString(); }
    // Uploads every value and saves the drive's instance as a set file.
    std::string SaveSetFile() {
        CTransferDlg upload([this]() -> CDevice* { return product; }, kTreeProduct,
                            transfer::kTransferUpload, &micros, nullptr, nullptr);
        EXPECT_EQ(upload.DoModal(), IDOK);
        CConfigSetFile writer(product, nodeNumber, CConfigSetFile::kProductDevice, &micros, 1);
        CTransferBlockList blocks;
        EXPECT_TRUE(writer.BuildInstance(CConfigSetFile::kBuildAll, blocks, "Set1"));
        const std::vector<std::uint8_t> bytes = writer.BuildSetFileData(*product, blocks, 1, 0, 2);
        const std::string path = OutPath("before.csf");
        std::string error;
        EXPECT_TRUE(transfer::SaveFileBytes(path, bytes, error)) << error;
        return path;
    }
    // The same file with its one instance twice, the second numbered 2.
    std::string TwoInstances(const std::string& path) {
        QFile in(QString::fromStdString(path));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray one = in.readAll();
        const QByteArray instance = one.mid(14, one.size() - 16);
        QByteArray second = instance;
        second[2] = 2;
        QByteArray two = one.left(14) + instance + second;
        two[2] = 2;
        const std::uint16_t crc =
            wire::Crc16(reinterpret_cast<const std::uint8_t*>(two.constData()),
                        static_cast<std::size_t>(two.size()));
        two.append(static_cast<char>(crc & 0xFF));
        two.append(static_cast<char>(crc >> 8));
        const std::string out = OutPath("two.csf");
        std::string error;
        EXPECT_TRUE(
            transfer::SaveFileBytes(out, std::vector<std::uint8_t>(two.begin(), two.end()), error));
        return out;
    }
    // The drive's set file with the family of its instance changed (and the
    // CRC again).
    std::string FamilyFile(std::uint8_t family) {
        QFile in(QString::fromStdString(SaveSetFile()));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // The family byte of the instance's first block.
        bytes[14 + 26 + 6] = static_cast<char>(family);
        const std::uint16_t crc =
            wire::Crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size() - 2));
        bytes[bytes.size() - 2] = static_cast<char>(crc & 0xFF);
        bytes[bytes.size() - 1] = static_cast<char>(crc >> 8);
        const std::string path = OutPath("other-family.csf");
        std::string error;
        EXPECT_TRUE(transfer::SaveFileBytes(
            path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), error))
            << error;
        return path;
    }
    std::size_t CompareViews() { return doc->m_pCompareRoot->GetChildCount(); }
    std::size_t FamilyListReads() { return CountOf({wire::Op::NetReadProductFamilyCodeList}); }
    // Clears the family code list option of the product (true) or sets it.
    void SetFamilyListOption(bool on) {
        const std::uint64_t options = product->GetOptions();
        const std::uint64_t bit = 1ull << option::kFamilyCodeList;
        const std::uint64_t changed = on ? options | bit : options & ~bit;
        product->SetOptions(static_cast<std::uint32_t>(changed),
                            static_cast<std::uint32_t>(changed >> 32));
    }

    std::shared_ptr<CompareModal> compares = std::make_shared<CompareModal>();
};

TEST_P(DocCompareTest, SetFileFromBeforeShowsTheTwoChangedValues) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    const std::string path = SaveSetFile();
    ASSERT_TRUE(node->SetParameterValue(0, 40, 60));
    ASSERT_TRUE(node->SetParameterValue(0, 41, 130));

    frame->resize(900, 500);
    frame->show();
    doc->m_pTreeView->setCurrentItem(CDrvTreeView::ItemOf(product));
    QApplication::processEvents();
    ASSERT_EQ(doc->GetSelectedDevice(), product);
    EXPECT_TRUE(doc->HasCommand(frame::ID_COMPARE));
    compares->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    ASSERT_EQ(CompareViews(), 1u);
    auto* view = dynamic_cast<CCompareView*>(doc->m_pCompareRoot->GetChild(0));
    ASSERT_TRUE(view);
    const std::string name = view->GetName();
    EXPECT_EQ(name.rfind(kt::platform::Format("%u:0 [", unsigned(nodeNumber)), 0), 0u) << name;
    // The instance of a file written without a name: port, number and no name.
    EXPECT_EQ(name.substr(name.find(']')), "] to [before.csf - 0:1:]") << name;

    // The new result is selected, and the list's compare mode shows the two rows.
    EXPECT_EQ(doc->m_pTreeView->currentItem(), CDrvTreeView::ItemOf(view));
    CDrvListView* list = doc->m_pListView;
    ASSERT_TRUE(list->IsCompareMode());
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetCellText(0, 0), "40 ");
    EXPECT_EQ(list->GetCellText(0, 2), "60");
    EXPECT_EQ(list->GetCellText(0, 3), "50");
    EXPECT_EQ(list->GetCellText(1, 0), "41 ");
    EXPECT_EQ(list->GetCellText(1, 1), "Start/Acc Boost ");  // as the drive names it
    EXPECT_EQ(list->GetCellText(1, 2), "13.0");
    EXPECT_EQ(list->GetCellText(1, 3), "11.5");
    EXPECT_EQ(list->GetCellText(1, 4), "VAC ");
    QApplication::processEvents();
    frame->grab().save(QString(KT_TEST_OUTPUT_DIR) + "/compare-results-" +
                       (Ethernet() ? "ethernet" : "serial") + ".png");
}

TEST_P(DocCompareTest, StoppedCompareAddsNothingAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    compares->choice = CCompareSelectDlg::kDeviceToDefaults;
    node->InjectFault({wire::Op::NetReadParmFull, 0, wire::kStatusDeviceError, 0, 1, 3});
    compares->AnswerMessage(IDNO);  // "Continue Compare?"
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    EXPECT_EQ(CompareViews(), 0u);
    const std::vector<std::string> texts = compares->MessageTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rfind("Error Occurred Reading - param", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1].rfind("The compare was stopped", 0), 0u) << texts[1];
}

TEST_P(DocCompareTest, FileOfTwoInstancesLetsTheUserChooseOne) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    const std::string path = TwoInstances(SaveSetFile());
    ASSERT_TRUE(node->SetParameterValue(0, 40, 60));

    // Cancel in the choice: nothing compared, nothing said.
    compares->AnswerFile(path);
    compares->ClearLog();
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    EXPECT_EQ(CompareViews(), 0u);
    EXPECT_TRUE(compares->MessageTexts().empty());

    compares->instanceRow = 1;
    compares->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    EXPECT_EQ(compares->instanceRows, (std::vector<int>{2, 2}));
    ASSERT_EQ(CompareViews(), 1u);
    auto* view = dynamic_cast<CCompareView*>(doc->m_pCompareRoot->GetChild(0));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetName().substr(view->GetName().find(']')), "] to [two.csf - 0:2:]");
    ASSERT_EQ(view->EntryCount(), 1u);
    EXPECT_EQ(view->GetItem(0)->m_nParmNumber, 40);
}

TEST_P(DocCompareTest, SetFileWithoutAnInstanceForTheDriveSaysSo) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    // A family that is neither the drive's nor in its family code list.
    ASSERT_TRUE(product->HasOption(option::kFamilyCodeList));
    const std::string path = FamilyFile(31);

    compares->ClearLog();
    compares->AnswerFile(path);
    log->Clear();
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    EXPECT_EQ(compares->MessageTexts(),
              std::vector<std::string>{"No instances for the selected device were found in this "
                                       "file.\nPlease select a different file."});
    EXPECT_EQ(CompareViews(), 0u);
    // The family code list was read, and nothing else was asked of the drive.
    EXPECT_EQ(FamilyListReads(), 1u);
    EXPECT_EQ(log->Count(), 1u);
}

TEST_P(DocCompareTest, FamilyCodeListOffersTheInstancesOfItsOtherFamilies) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    ASSERT_EQ(product->m_nFamily, 23);  // the drive lists 23 and 24
    struct Case {
        std::uint8_t family;
        bool familyList;  // the drive's option
        bool compared;
    } cases[] = {
        {24, true, true},
        {24, false, false},
        {23, true, true},
        {23, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.family) << " " << c.familyList);
        SetFamilyListOption(true);
        const std::string path = FamilyFile(c.family);
        ASSERT_TRUE(node->SetParameterValue(0, 40, 60));
        SetFamilyListOption(c.familyList);
        const std::size_t before = CompareViews();
        doc->SetTreeSelection(product);  // a new result is selected
        compares->ClearLog();
        compares->AnswerFile(path);
        log->Clear();
        doc->m_pListView->m_bMonitor = 1;
        EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
        EXPECT_EQ(FamilyListReads(), c.familyList ? 1u : 0u);
        EXPECT_EQ(doc->m_pListView->m_bMonitor, 1u);
        if (c.compared) {
            EXPECT_TRUE(compares->MessageTexts().empty());
            ASSERT_EQ(CompareViews(), before + 1);
            auto* view = dynamic_cast<CCompareView*>(doc->m_pCompareRoot->GetChild(before));
            ASSERT_TRUE(view);
            ASSERT_EQ(view->EntryCount(), 1u);
            EXPECT_EQ(view->GetItem(0)->m_nParmNumber, 40);
        } else {
            EXPECT_EQ(compares->MessageTexts(),
                      std::vector<std::string>{"No instances for the selected device were found "
                                               "in this file.\nPlease select a different file."});
            EXPECT_EQ(CompareViews(), before);
        }
        ASSERT_TRUE(node->SetParameterValue(0, 40, 50));
    }
    SetFamilyListOption(true);
}

TEST_P(DocCompareTest, CancelInTheInstanceQuestionComparesNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    const std::string path = FamilyFile(24);
    // The drive's configuration now differs from the file's: asked, and
    // Cancel ends the compare; after the family code list it says so.
    const std::uint8_t config = product->m_nConfig;
    product->m_nConfig = static_cast<std::uint8_t>(config + 1);
    compares->ClearLog();
    compares->AnswerDialog([](platform::ModalDialog& d) {
        EXPECT_TRUE(dynamic_cast<CVerifyFileInstanceDlg*>(&d));
        return 3;
    });
    compares->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    product->m_nConfig = config;
    EXPECT_EQ(compares->MessageTexts(), std::vector<std::string>{"Download cancelled!"});
    EXPECT_EQ(compares->comparesRun, 0);
    EXPECT_EQ(CompareViews(), 0u);
}

TEST_P(DocCompareTest, FailedFamilyCodeReadComparesNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    const std::string path = FamilyFile(24);
    ASSERT_TRUE(node->SetParameterValue(0, 40, 60));
    // As the simulated drive started with --fail-set-step family-codes.
    sim::Node::Fault fail;
    fail.op = *sim::ConfigSetStepOp("family-codes");
    fail.status = wire::kStatusDeviceError;
    node->InjectFault(fail);

    compares->ClearLog();
    compares->commErrors.clear();
    compares->AnswerFile(path);
    log->Clear();
    doc->m_pListView->m_bMonitor = 1;
    EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
    // "An error occured while communicating to a device."
    ASSERT_EQ(compares->commErrors.size(), 1u);
    EXPECT_EQ(compares->commErrors[0].message, 207u);
    EXPECT_TRUE(compares->MessageTexts().empty());
    EXPECT_EQ(CompareViews(), 0u);
    EXPECT_EQ(compares->comparesRun, 0);
    EXPECT_GT(FamilyListReads(), 0u);
    EXPECT_EQ(doc->m_pListView->m_bMonitor, 1u);
}

TEST_P(DocCompareTest, RefusedTextFileComparesNothing) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    doc->SetTreeSelection(product);
    struct Case {
        std::string text;
        std::vector<std::string> messages;
        std::size_t mismatches;
    } cases[] = {
        {SampleText() + "140\t4\t1 2\r\n",
         {"Bad Data in file - param 140. Compare will terminate."},
         0},
        // The mismatch dialog says it, and no message follows.
        {ReplaceLine(SampleText(), "FamilyCode", "FamilyCode = 31"), {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const std::string path = OutPath("refused.ktp");
        std::string error;
        ASSERT_TRUE(transfer::SaveFileBytes(
            path, std::vector<std::uint8_t>(c.text.begin(), c.text.end()), error));
        compares->ClearLog();
        compares->mismatches.clear();
        compares->AnswerFile(path);
        log->Clear();
        EXPECT_TRUE(doc->OnCommand(frame::ID_COMPARE));
        EXPECT_EQ(compares->MessageTexts(), c.messages);
        EXPECT_EQ(compares->mismatches.size(), c.mismatches);
        EXPECT_EQ(CompareViews(), 0u);
        // Nothing was asked of the drive.
        EXPECT_EQ(log->Count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, DocCompareTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Ethernet" : "Serial"; });

}  // namespace
