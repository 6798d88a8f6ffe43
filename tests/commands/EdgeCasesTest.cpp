// The document's commands at their edges: which file dialog Download shows,
// the file types it takes, Upload and Save of selected rows, a compare
// without differences, Monitor off and on, Go To, Cut and Select All.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "commands/CommandsFixture.h"
#include "customview/CustomView.h"
#include "parmdlg/ParmEditOpen.h"
#include "platform/Strings.h"
#include "transfer/ConfigInstance.h"

using namespace kt;
using namespace kt::test;
using namespace kt::frame;

namespace {

constexpr std::uint32_t kIdsFilterValues = 40164;
constexpr std::uint32_t kIdsFilterWithLinks = 40169;
constexpr std::uint32_t kIdsNoFileDifferences = 40171;
constexpr std::uint32_t kIdsNotValidFileType = 61217;

class Edges : public CommandsTest {
  protected:
    bool IsTextFileFilter(const std::string& filter) {
        return filter == platform::LoadString(kIdsFilterValues) ||
               filter == platform::LoadString(kIdsFilterWithLinks);
    }
    std::string Copy(const std::string& from, const std::string& leaf) {
        const std::string to = dir.filePath(QString::fromStdString(leaf)).toStdString();
        QFile::remove(QString::fromStdString(to));
        EXPECT_TRUE(QFile::copy(QString::fromStdString(from), QString::fromStdString(to)));
        return to;
    }
    QTemporaryDir dir;
};

TEST_P(Edges, DownloadOnABlockDeviceSkipsTheTextFileDialog) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    product->m_bBlockDownload = 1;
    commands->AnswerMessage(IDYES);  // setup values may change
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    ASSERT_FALSE(commands->filters.empty());
    EXPECT_FALSE(IsTextFileFilter(commands->filters.front())) << commands->filters.front();

    commands->filters.clear();
    commands->AnswerMessage(IDYES);
    EXPECT_TRUE(doc->OnCommand(ID_ERROR_CHECK_DOWNLOAD));
    ASSERT_EQ(commands->filters.size(), 1u);
    EXPECT_TRUE(IsTextFileFilter(commands->filters.front())) << commands->filters.front();
    EXPECT_EQ(doc->m_bErrorCheck, 0u);
}

TEST_P(Edges, DownloadTakesUpperCaseKtpAndRefusesTxt) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    node->SetRunning(true);
    product->m_bBlockDownload = 0;
    ASSERT_TRUE(node->SetParameterValue(0, 40, 70));
    commands->AnswerMessage(IDYES);
    commands->AnswerFile(Copy(SampleFile("standard-drive.ktp"), "DRIVE.KTP"));
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    EXPECT_EQ(Value(40), 60u);

    ASSERT_TRUE(node->SetParameterValue(0, 40, 70));
    log->Clear();
    commands->ClearLog();
    commands->AnswerMessage(IDYES);
    commands->AnswerFile(Copy(SampleFile("standard-drive.ktp"), "drive.txt"));
    EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD));
    EXPECT_EQ(commands->MessageIds().back(), kIdsNotValidFileType);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(Value(40), 70u);
}

TEST_P(Edges, UploadAndSaveOfThreeSelectedRowsWritesThoseThree) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    List()->StopMonitor();
    // Three settings (values that a set file keeps).
    const std::set<std::uint16_t> wanted = {39, 40, 41};
    List()->clearSelection();
    for (std::uint16_t number : wanted)
        List()->selectionModel()->select(
            List()->model()->index(product->FindDisplayIndex(number), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::string path = dir.filePath("three.csf").toStdString();
    commands->saveChoice = CSaveParmsDlg::kResultSelected;
    commands->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(ID_UPLOAD));

    CConfigInstanceList list;
    CConfigSetFile reader;
    ASSERT_EQ(reader.ReadSetFile(path, list, -1), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    CBlockElementList elements;
    int chosen = list.GetSize();
    ASSERT_TRUE(reader.ChooseAndDecodeInstance(list, elements, chosen));
    std::set<std::uint16_t> written;
    for (int i = 0; i < elements.GetSize(); ++i)
        written.insert(elements.GetElementNumber(i));
    EXPECT_EQ(written, wanted);
}

TEST_P(Edges, CompareWithoutDifferencesAddsNothingAndTakesNoViewId) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    const std::string path = dir.filePath("now.csf").toStdString();
    commands->saveChoice = CSaveParmsDlg::kResultAll;
    commands->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(ID_UPLOAD));
    ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));

    const std::uint8_t nextId = doc->m_nNextViewId;
    commands->ClearLog();
    commands->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(ID_COMPARE));
    EXPECT_EQ(doc->m_pCompareRoot->GetChildCount(), 0u);
    EXPECT_EQ(commands->MessageIds(), std::vector<std::uint32_t>{kIdsNoFileDifferences});

    ASSERT_TRUE(node->SetParameterValue(0, 40, 70));
    commands->AnswerFile(path);
    EXPECT_TRUE(doc->OnCommand(ID_COMPARE));
    ASSERT_EQ(doc->m_pCompareRoot->GetChildCount(), 1u);
    EXPECT_EQ(doc->m_pCompareRoot->GetChild(0)->GetSubIndex(), nextId);
}

TEST_P(Edges, MonitorOffAndOnStartsAgainAtTheFirstVisibleRow) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    ASSERT_GT(List()->GetRowCount(), 60);
    List()->scrollTo(List()->model()->index(40, 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    const int top = List()->GetTopIndex();
    ASSERT_GT(top, 0);
    ASSERT_TRUE(MonitorReads(5));
    ASSERT_NE(List()->GetMonitorRow(), top);

    EXPECT_TRUE(doc->OnCommand(ID_MONITOR));
    EXPECT_FALSE(Monitoring());
    EXPECT_TRUE(doc->OnCommand(ID_MONITOR));
    EXPECT_TRUE(Monitoring());
    EXPECT_EQ(List()->GetMonitorRow(), top);
    EXPECT_TRUE(MonitorReads(2));
}

TEST_P(Edges, GoToOffersTheProductsParametersAndEditsTheOneChosen) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    std::vector<CParmRecord*> edited;
    CDrvListView::SetParmEditorOpener([&](const ParmEditorArgs& args) {
        edited.push_back(args.parm);
        return IDCANCEL;
    });
    SelectRows(2);
    commands->goToNumber = 41;
    EXPECT_TRUE(doc->OnCommand(ID_GOTO));
    platform::PumpUntil([&] { return !edited.empty(); }, 10000);
    CDrvListView::SetParmEditorOpener({});
    EXPECT_EQ(commands->goToRange, (std::pair<std::uint32_t, std::uint32_t>{
                                       1, static_cast<std::uint32_t>(product->GetParmCount())}));
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0]->m_nNumber, 41);
    // Only the row gone to stays selected.
    const int row = product->FindDisplayIndex(41);
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(List()->GetFirstSelectedRow(), row);

    // Cancel goes nowhere.
    commands->goToNumber = -1;
    EXPECT_TRUE(doc->OnCommand(ID_GOTO));
    EXPECT_EQ(List()->GetFirstSelectedRow(), row);
}

TEST_P(Edges, CutCopiesTheRowsAndTakesThemOutOfTheView) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    SelectRows(3);
    const std::string rows = List()->CopyRowsText();
    CViewItem* view = doc->m_pTreeView->NewCustomView("Cut");
    ASSERT_TRUE(view);
    Select(view);
    ASSERT_EQ(List()->PasteRowsText(rows), 0u);
    ASSERT_EQ(List()->GetRowCount(), 3);
    auto* custom = static_cast<CCustomView*>(view);
    const std::uint16_t middle = custom->GetItem(1)->m_Parm.m_nNumber;
    List()->RequestNextValue();

    List()->clearSelection();
    for (int row : {0, 2})
        List()->selectionModel()->select(List()->model()->index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const std::string cut = List()->CopyRowsText();
    EXPECT_TRUE(doc->OnCommand(ID_EDIT_CUT));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), cut);
    ASSERT_EQ(custom->EntryCount(), 1u);
    EXPECT_EQ(custom->GetItem(0)->m_Parm.m_nNumber, middle);
    EXPECT_EQ(List()->GetRowCount(), 1);
    EXPECT_TRUE(view->IsModified());
    EXPECT_TRUE(Monitoring());

    // Select All, then Cut of the last entry leaves the view empty and
    // unmodified.
    EXPECT_TRUE(doc->OnCommand(ID_SELECT_ALL));
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(doc->OnCommand(ID_EDIT_CUT));
    EXPECT_EQ(custom->EntryCount(), 0u);
    EXPECT_FALSE(view->IsModified());
    // Nothing left to cut: the command is refused.
    EXPECT_FALSE(Enabled(ID_EDIT_CUT));
}

TEST_P(Edges, SelectAllSelectsEveryRowOfTheProduct) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    EXPECT_TRUE(doc->OnCommand(ID_SELECT_ALL));
    EXPECT_EQ(List()->selectionModel()->selectedRows().size(), List()->GetRowCount());
}

// A command greyed for a locked product is refused when it is reached all
// the same (an accelerator while a menu is stale), and so is the control bar
// of a product behind an adapter of configuration code 131.
TEST_P(Edges, GreyedCommandsAreRefusedWhenReachedAnyway) {
    ASSERT_NO_FATAL_FAILURE(ConnectDrive());
    product->m_bBlockDownload = 1;
    product->m_nLockState = kLockLocked;
    commands->ClearLog();
    for (UINT id : {ID_DOWNLOAD, ID_ERROR_CHECK_DOWNLOAD, ID_NVS, ID_CONTROL_BAR}) {
        SCOPED_TRACE(id);
        frame->OnCommand(id);
        EXPECT_TRUE(doc->OnCommand(id) || id == ID_CONTROL_BAR);
    }
    EXPECT_TRUE(commands->Log().empty());
    EXPECT_EQ(product->m_bControlBarShown, 0u);
    EXPECT_EQ(Writes(), 0u);

    product->m_nLockState = kLockUnlocked;
    CPeripheralDevice* adapter = doc->GetPeripheralDevice(nodeNumber, 5);
    ASSERT_TRUE(adapter);
    const std::uint8_t config = adapter->m_nConfig;
    const AddressRecord route = product->GetAdapterRoute();
    adapter->m_nConfig = 131;
    product->SetAdapterRoute(AddressRecord(5, 0, 0));
    frame->OnCommand(ID_CONTROL_BAR);
    EXPECT_TRUE(commands->Log().empty());
    EXPECT_EQ(product->m_bControlBarShown, 0u);
    adapter->m_nConfig = config;
    product->SetAdapterRoute(route);
}

INSTANTIATE_TEST_SUITE_P(Ethernet, Edges, testing::Values(true));

}  // namespace
