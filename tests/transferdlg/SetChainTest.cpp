// The configuration sets of the simulated drive: renaming sets in place in
// the set choice, the download into the set the user chooses, the run-state
// read before a block download, the family code list, and failing steps.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "frame/FrameIds.h"
#include "model/PeripheralDevice.h"
#include "platform/Window.h"
#include "transfer/ConfigSetCommands.h"
#include "transferdlg/TransferFixture.h"
#include "wire/Crc16.h"

using namespace kt;
using namespace kt::test;
using frame::ID_DOWNLOAD;
using frame::ID_DOWNLOAD_BLOCK;
using frame::ID_ERROR_CHECK_DOWNLOAD;
using frame::ID_UPLOAD_BLOCK;

namespace {

constexpr std::uint32_t kIdsStopDriveFirst = 40287;
constexpr std::uint32_t kIdsNoInstances = 61251;
constexpr std::uint32_t kIdsRunStateUnknown = 61390;

void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Renames an item of the other-sets list as a user would: F2, type, a key
// that ends the edit.
void Rename(CListBoxEx* list, int item, const QString& text, int endKey = Qt::Key_Return) {
    list->setCurrentRow(item);
    Key(list, Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    list->GetEdit()->setText(text);
    Key(list->GetEdit(), endKey);
}

class SetChainTest : public TransferTest {
  protected:
    QTemporaryDir dir;
    std::string path;

    sim::ConfigInstance& SimSet(int index, std::uint8_t port = 0) {
        return node->FindDevice(port)->configInstances.at(static_cast<std::size_t>(index));
    }
    std::size_t Renames() { return CountOf({wire::Op::WPLWriteInstanceName}); }

    // Uploads the device's first set into a .csf (no choice is offered).
    void UploadSet(CDevice* device) {
        path = dir.filePath("set.csf").toStdString();
        doc->SetTreeSelection(device);
        transfers->AnswerFile(path);
        EXPECT_TRUE(doc->OnCommand(ID_UPLOAD_BLOCK));
        transfers->ClearLog();
        log->Clear();
    }
    // Fast/Block download of the saved file; `choose` answers dialog 397.
    void DownloadSet(std::function<int(CUploadSetDlg&)> choose = {}) {
        transfers->onSetChoice = std::move(choose);
        transfers->AnswerFile(path);
        EXPECT_TRUE(doc->OnCommand(ID_DOWNLOAD_BLOCK));
        transfers->onSetChoice = {};
    }
    std::size_t BlockWrites() { return CountOf({wire::Op::WPLWriteBlockData}); }
};

}  // namespace

TEST_P(SetChainTest, QuickRenamesLabelTheSetsTheyWereSentFor) {
    Connect();
    // Two other sets offered on upload (the last is never offered).
    node->FindDevice(0)->configInstances.push_back({"Spare", 1, 0, {}});
    CConfigSetList sets(product);
    for (int i = 0; i < 4; ++i)
        sets.AddEntry(static_cast<std::uint32_t>(i + 1), SimSet(i).name, SimSet(i).descriptor);
    CUploadSetDlg dlg(&sets, 1, 1);
    dlg.InitDialog();
    dlg.show();
    dlg.m_otherRadio1288->setChecked(true);
    CListBoxEx* list = dlg.m_otherList1289;
    ASSERT_EQ(list->count(), 2);

    // Both sent before either answer is in.
    Rename(list, 0, " Pump ");
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->item(0)->text(), "Pump");
    Rename(list, 1, "Fan", Qt::Key_Tab);
    EXPECT_EQ(dlg.PendingRenames(), 2);
    ASSERT_TRUE(platform::PumpUntil([&] { return dlg.PendingRenames() == 0; }, 10000));
    EXPECT_EQ(*sets.GetEntryName(1), "Pump            ");
    EXPECT_EQ(*sets.GetEntryName(2), "Fan             ");
    EXPECT_EQ(SimSet(1).name, "Pump");
    EXPECT_EQ(SimSet(2).name, "Fan");
    EXPECT_EQ(Renames(), 2u);

    // Nothing is sent for the same name, an empty one or Escape.
    log->Clear();
    Rename(list, 0, "  Pump  ");
    Rename(list, 0, "   ");
    Rename(list, 0, "Other", Qt::Key_Escape);
    EXPECT_EQ(list->item(0)->text(), "Pump");
    EXPECT_EQ(Renames(), 0u);

    // A rename the drive refuses shows the set's name again; the list keeps it.
    sim::Node::Fault refuse;
    refuse.op = wire::Op::WPLWriteInstanceName;
    refuse.status = wire::kStatusDeviceError;
    node->InjectFault(refuse);
    Rename(list, 1, "Broken");
    EXPECT_EQ(list->item(1)->text(), "Broken");
    ASSERT_TRUE(platform::PumpUntil([&] { return dlg.PendingRenames() == 0; }, 10000));
    EXPECT_EQ(list->item(1)->text(), "Fan");
    EXPECT_EQ(*sets.GetEntryName(2), "Fan             ");
    EXPECT_TRUE(dlg.m_ok->isEnabled());

    // No edit while the product is locked.
    product->m_nLockState = kLockLocked;
    list->setCurrentRow(0);
    Key(list, Qt::Key_F2);
    EXPECT_FALSE(list->IsEditing());
    product->m_nLockState = kLockUnlocked;

    // OK right after a rename: the chosen set carries its new name.
    Rename(list, 0, "Blower");
    dlg.OnOK();
    EXPECT_EQ(dlg.m_nChosen, 1);
    EXPECT_EQ(*sets.GetEntryName(1), "Blower          ");
    dlg.hide();

    // Nor on download.
    CUploadSetDlg download(&sets, 0, 1);
    download.InitDialog();
    download.m_otherRadio1288->setChecked(true);
    EXPECT_FALSE(download.m_otherList1289->BeginEdit(0));
}

TEST_P(SetChainTest, ASetRenamedInTheChoiceIsUploadedUnderItsNewName) {
    Connect();
    path = dir.filePath("renamed.csf").toStdString();
    doc->SetTreeSelection(product);
    transfers->AnswerFile(path);
    transfers->onSetChoice = [](CUploadSetDlg& d) {
        d.m_otherRadio1288->setChecked(true);
        Rename(d.m_otherList1289, 0, "Pump");
        d.OnOK();
        return d.result();
    };
    EXPECT_TRUE(doc->OnCommand(ID_UPLOAD_BLOCK));
    transfers->onSetChoice = {};
    EXPECT_EQ(SimSet(1).name, "Pump");
    CConfigInstanceList list;
    CConfigSetFile reader(product, nodeNumber, CConfigSetFile::kProductDevice, &micros, 0);
    ASSERT_EQ(reader.ReadSetFile(path, list, -1), 0u);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_EQ(list.GetInstanceNumber(0), 2);
    std::string name;
    list.GetName(0, name);
    EXPECT_EQ(name.substr(0, 4), "Pump");
}

TEST_P(SetChainTest, TheSetChoiceOpensOnlyWhenThereIsAChoice) {
    struct Case {
        std::vector<std::uint32_t> descriptors;  // the drive's sets
        bool onUpload, onDownload;
    };
    const Case cases[] = {
        {{0}, false, false},
        {{0, 1}, false, true},
        {{0, 1, 1}, true, true},
        {{0, 0}, true, true},
    };
    Connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptors.size() << " sets");
        // The sets are read from the drive at each transfer.
        auto& sets = node->FindDevice(0)->configInstances;
        sets.clear();
        for (std::uint32_t d : c.descriptors)
            sets.push_back({"Set " + std::to_string(sets.size() + 1), d, 0, {}});
        UploadSet(product);
        transfers->dialogsRun.clear();
        DownloadSet();
        const auto& run = transfers->dialogsRun;
        EXPECT_EQ(std::count(run.begin(), run.end(), CUploadSetDlg::IDD), c.onDownload ? 1 : 0);
        EXPECT_GT(BlockWrites(), 0u);
        transfers->dialogsRun.clear();
        UploadSet(product);
        EXPECT_EQ(std::count(run.begin(), run.end(), CUploadSetDlg::IDD), c.onUpload ? 1 : 0);
    }
}

TEST_P(SetChainTest, ADownloadWritesTheSetChosenInTheSetChoice) {
    Connect();
    ASSERT_TRUE(node->SetParameterValue(0, 22, 4321));
    UploadSet(product);
    ASSERT_TRUE(node->SetParameterValue(0, 22, 1111));

    // The last other set: written as stored blocks, the drive's own values
    // untouched, and no question (it is the last one).
    DownloadSet([](CUploadSetDlg& d) {
        d.m_otherRadio1288->setChecked(true);
        d.m_otherList1289->setCurrentRow(d.m_otherList1289->count() - 1);
        d.OnOK();
        return d.result();
    });
    EXPECT_GT(BlockWrites(), 0u);
    EXPECT_EQ(Value(22), 1111u);
    ASSERT_FALSE(SimSet(2).blocks.empty());
    EXPECT_EQ(SimSet(2).blocks[0][2], SimSet(2).blocks.size());  // its block count
    EXPECT_TRUE(transfers->MessageIds().empty());

    // The device set: the drive takes the values.
    log->Clear();
    DownloadSet();
    EXPECT_EQ(Value(22), 4321u);

    // Cancel in the set choice sends nothing.
    log->Clear();
    DownloadSet([](CUploadSetDlg&) { return IDCANCEL; });
    EXPECT_EQ(BlockWrites(), 0u);
}

TEST_P(SetChainTest, TheRunStateDecidesTheQuestionBeforeABlockDownload) {
    Connect();
    UploadSet(product);
    struct Case {
        bool running;
        int answer;  // to 40287
        bool written;
    };
    for (const Case c : {Case{false, 0, true}, Case{true, IDYES, true}, Case{true, IDNO, false}}) {
        SCOPED_TRACE(testing::Message() << c.running << " " << c.answer);
        node->SetRunning(c.running);
        transfers->ClearLog();
        log->Clear();
        if (c.answer)
            transfers->AnswerMessage(c.answer);
        DownloadSet();
        // Asked first, once (a running drive then reports the settings it
        // refuses in run).
        const auto ids = transfers->MessageIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), kIdsStopDriveFirst), c.running ? 1 : 0);
        if (c.running)
            EXPECT_EQ(ids.front(), kIdsStopDriveFirst);
        else
            EXPECT_TRUE(ids.empty());
        EXPECT_EQ(CountOf({wire::Op::NetReadCommonLogicStatus}), 1u);
        EXPECT_EQ(BlockWrites() > 0, c.written);
    }
    node->SetRunning(false);

    // A failed run-state read stops the download with the error shown.
    sim::Node::Fault fail;
    fail.op = wire::Op::NetReadCommonLogicStatus;
    fail.status = wire::kStatusDeviceError;
    node->InjectFault(fail);
    log->Clear();
    DownloadSet();
    EXPECT_EQ(transfers->commErrors.size(), 1u);
    EXPECT_EQ(BlockWrites(), 0u);
}

TEST_P(SetChainTest, ARunStateThatCannotBeReadStopsTheBlockDownload) {
    Connect();
    ASSERT_TRUE(product->m_bRunStateCheck);
    // Not asked for the check: no read and no question.
    product->m_bRunStateCheck = 0;
    EXPECT_TRUE(transfer::ConfirmBlockDownload(product, nullptr));
    product->m_bRunStateCheck = 1;
    // On the older peripheral bus the run state is not read: refused, with
    // a message, and nothing sent.
    const std::uint8_t linkKind = product->m_nLinkKind;
    product->m_nLinkKind = 2;
    EXPECT_FALSE(transfer::ConfirmBlockDownload(product, nullptr));
    product->m_nLinkKind = linkKind;
    EXPECT_EQ(transfers->MessageIds(), std::vector<std::uint32_t>{kIdsRunStateUnknown});
    EXPECT_EQ(log->Count(), 0u);
}

TEST_P(SetChainTest, APeripheralsSetGoesToThePeripheral) {
    Connect();
    CPeripheralDevice* peripheral = doc->GetPeripheralDevice(nodeNumber, 4);
    ASSERT_TRUE(peripheral);
    peripheral->m_bFastUpload = 1;
    peripheral->m_bBlockDownload = 1;
    peripheral->m_bRunStateCheck = 1;
    UploadSet(peripheral);
    // The drive runs: asked (its run state is the product's), then the set
    // is written to the peripheral, not the product.
    node->SetRunning(true);
    transfers->AnswerMessage(IDYES);
    DownloadSet();
    EXPECT_EQ(transfers->MessageIds(), std::vector<std::uint32_t>{kIdsStopDriveFirst});
    std::size_t toPeripheral = 0;
    for (const Carried& c : log->Seen()) {
        if (c.op == wire::Op::WPLWriteBlockData) {
            EXPECT_EQ(c.request.port, 4);
            ++toPeripheral;
        }
    }
    EXPECT_GT(toPeripheral, 0u);
    node->SetRunning(false);
}

TEST_P(SetChainTest, TheFamilyCodeListAcceptsAnotherFamily) {
    Connect();
    ASSERT_TRUE(node->SetParameterValue(0, 22, 4321));
    UploadSet(product);
    // The file now holds a family the drive lists as accepted (24), with a
    // correct CRC.
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const int block0 = 14 + 26;
    ASSERT_EQ(static_cast<std::uint8_t>(bytes[block0 + 6]), product->m_nFamily);
    bytes[block0 + 6] = 24;
    const std::uint16_t crc = wire::Crc16(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<std::size_t>(bytes.size() - 2));
    bytes[bytes.size() - 2] = static_cast<char>(crc & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(crc >> 8);
    f.seek(0);
    f.write(bytes);
    f.close();

    // Error Check Download (value by value) and the Fast/Block download; a
    // device without the family code list refuses the instance.
    struct Case {
        UINT command;
        bool familyList;
    };
    for (const Case c : {Case{ID_ERROR_CHECK_DOWNLOAD, true}, Case{ID_DOWNLOAD_BLOCK, true},
                         Case{ID_ERROR_CHECK_DOWNLOAD, false}, Case{ID_DOWNLOAD_BLOCK, false}}) {
        SCOPED_TRACE(testing::Message() << c.command << " " << c.familyList);
        const std::uint64_t options = product->GetOptions();
        if (!c.familyList)
            product->SetOptions(static_cast<std::uint32_t>(options & ~(1ull << 24)),
                                static_cast<std::uint32_t>(options >> 32));
        ASSERT_TRUE(node->SetParameterValue(0, 22, 1111));
        transfers->ClearLog();
        log->Clear();
        if (c.command == ID_ERROR_CHECK_DOWNLOAD)
            transfers->AnswerMessage(IDYES);  // setup values may change
        transfers->AnswerFile(path);
        // Refused in error form (a single instance in the file).
        if (!c.familyList)
            transfers->AnswerDialog([](platform::ModalDialog&) { return 2; });
        EXPECT_TRUE(doc->OnCommand(c.command));
        product->SetOptions(static_cast<std::uint32_t>(options),
                            static_cast<std::uint32_t>(options >> 32));
        EXPECT_EQ(CountOf({wire::Op::NetReadProductFamilyCodeList}) > 0, c.familyList);
        EXPECT_EQ(Value(22), c.familyList ? 4321u : 1111u);
        if (!c.familyList) {
            const auto ids = transfers->MessageIds();
            EXPECT_NE(std::find(ids.begin(), ids.end(), kIdsNoInstances), ids.end());
            EXPECT_EQ(Writes(), 0u);
        }
    }
}

TEST_P(SetChainTest, AFailingSetStepEndsTheChainWithTheErrorShown) {
    Connect();
    UploadSet(product);
    for (const char* step : {"instances", "descriptor", "name", "family-codes"}) {
        SCOPED_TRACE(step);
        sim::Node::Fault fail;
        fail.op = sim::ConfigSetStepOp(step);
        ASSERT_TRUE(fail.op);
        fail.status = wire::kStatusDeviceError;
        node->InjectFault(fail);
        transfers->commErrors.clear();
        log->Clear();
        DownloadSet();
        EXPECT_EQ(transfers->commErrors.size(), 1u);
        EXPECT_EQ(BlockWrites(), 0u);
        node->ClearFaults();
    }
    EXPECT_FALSE(sim::ConfigSetStepOp("no-such-step"));
}

INSTANTIATE_TEST_SUITE_P(Links, SetChainTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Ethernet" : "Serial";
                         });
