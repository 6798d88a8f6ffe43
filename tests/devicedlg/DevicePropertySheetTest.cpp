// The device property sheet against the simulated drive on both links: the
// pages per device, the identity texts, the user text written and read
// back, the components and the details report, the language change, the
// I/O words of the local serial converter, and a device that leaves the
// tree while its sheet is open.
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstring>

#include "devicedlg/DevicePages.h"
#include "devicedlg/DevicePropertySheet.h"
#include "discovery/ExploreFixture.h"
#include "frame/FrameIds.h"
#include "model/ParmFile.h"
#include "platform/Strings.h"
#include "wire/Status.h"

using namespace kt;
using namespace kt::test;
using kt::devicedlg::CDeviceInfoChain;
using kt::devicedlg::PageKind;

namespace {

// The folder is made first because QPixmap::save does not create directories. The result of save
// is not looked at, so a picture that cannot be written does not fail a test.
void SavePicture(QWidget& w, const std::string& name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w.grab().save(QString::fromStdString(std::string(KT_TEST_OUTPUT_DIR) + "/" + name + ".png"));
}

// Runs the event loop until the predicate holds, and gives up at a limit of 10000. The predicate
// is evaluated again and again, so it should only look at state and not change it. The result goes
// into ASSERT_TRUE, which ends the test when the limit is reached.
bool Pump(const std::function<bool()>& done) {
    return platform::PumpUntil(done, 10000);
}

}  // namespace

// Each TEST_P below runs twice, with the parameter true for Ethernet and false for serial. SetUp
// leaves a document whose tree already holds the explored node, and Open builds sheets on it
// without entering a modal loop.
class SheetTest : public ExploreTest, public testing::WithParamInterface<bool> {
  protected:
    bool Ethernet() const { return GetParam(); }
    // The same simulated drive is found as node 0 over Ethernet and as node 1 over serial, so
    // lookups in the document go through Node() and not through a fixed number.
    std::uint8_t Node() const { return Ethernet() ? 0 : 1; }

    void SetUp() override {
        // The link can only be explored once the frame and the simulated node are there, hence
        // this order. A fatal failure in SetUp makes googletest skip the test body, so the tests
        // need not check the exploring again.
        MakeFrame();
        OpenLink(Ethernet(), {LoadNode(sim::StandardDevicePath())});
        ASSERT_EQ(Ethernet() ? ExploreEthernet() : ExploreSerial(), IDOK);
    }
    // Sets the document's selection before the sheet is built, as the sheet is made for the
    // selected device. InitDialog is called directly, so the sheet is ready but not shown, and a
    // test that needs real visibility calls show() itself. The caller owns the sheet. The last
    // constructor argument, 0, leaves the node unlocked.
    std::unique_ptr<CDevicePropertySheet> Open(std::uint8_t kind, std::uint8_t port = 0) {
        doc->m_selection.node = Node();
        doc->m_selection.port = port;
        doc->m_selection.kind = kind;
        auto sheet = std::make_unique<CDevicePropertySheet>(
            kind == kTreeProduct ? devicedlg::kIdsCaptionDeviceSheet
                                 : devicedlg::kIdsCaptionPeripheralSheet,
            Node(), kind, doc.get(), doc->m_pListView, 0);
        sheet->InitDialog();
        return sheet;
    }
    static std::vector<std::string> Tabs(CDevicePropertySheet& s) {
        std::vector<std::string> out;
        for (int i = 0; i < s.Tabs()->count(); ++i)
            out.push_back(s.Tabs()->tabText(i).toStdString());
        return out;
    }
    // Looks the page up by kind, because its position depends on which pages the device gets:
    // Language is tab 6 for the product but tab 4 for the keypad. Returns -1 when the sheet has no
    // such page.
    static int IndexOf(CDevicePropertySheet& s, PageKind kind) {
        for (int i = 0; i < s.Tabs()->count(); ++i) {
            if (s.GetPageKind(i) == kind)
                return i;
        }
        return -1;
    }
    static CDeviceInfoPage* Info(CDevicePropertySheet& s) {
        return dynamic_cast<CDeviceInfoPage*>(s.FindPage(PageKind::General));
    }
    // Two conditions are needed because isVisible() is true only when the sheet itself is on
    // screen. For tests that never call show(), the chain's own flag tells that the user text has
    // arrived.
    bool WaitUserText(CDeviceInfoPage& page) {
        return Pump(
            [&] { return page.UserTextEdit()->isVisible() || page.Chain().UserTextVisible(); });
    }
};

TEST_P(SheetTest, ProductAndPeripheralGetTheirPagesAndIdentity) {
    auto product = Open(kTreeProduct);
    EXPECT_EQ(Tabs(*product),
              (std::vector<std::string>{"&General", "De&tails", "&Status / Feedback", "&Alarms",
                                        "&Faults", "&Diagnostics", "&Language"}));
    CDeviceInfoPage* info = Info(*product);
    ASSERT_TRUE(info);
    product->show();
    // The values come in with later answers, so the first comparison has to wait until both the
    // micro row and the status row have been filled.
    ASSERT_TRUE(Pump([&] {
        return info->ValueLabel(CDeviceInfoChain::kMicro1)->text() != "" &&
               info->ValueLabel(CDeviceInfoChain::kStatus)->text() != "";
    }));
    EXPECT_EQ(info->RowLabel(CDeviceInfoChain::kSeries)->text().toStdString(), "Series:");
    EXPECT_EQ(info->ValueLabel(CDeviceInfoChain::kSeries)->text().toStdString(), "B");
    EXPECT_EQ(info->ValueLabel(CDeviceInfoChain::kRevision)->text().toStdString(), "4.001");
    // On this drive the first micro row holds the serial number as eight hex digits: 439041101 is
    // 1A2B3C4D, the same number the details report is checked for.
    EXPECT_EQ(info->ValueLabel(CDeviceInfoChain::kMicro1)->text().toStdString(),
              platform::Format("%08X", 439041101u));
    EXPECT_TRUE(info->Polling());
    // Only the start of the title is compared, since text may follow the device name. On Ethernet
    // that is the address in brackets after five blanks.
    const std::string title = product->windowTitle().toStdString();
    EXPECT_EQ(title.rfind("KT 700 Drive  480V 14.0A", 0), 0u) << title;
    if (Ethernet()) {
        EXPECT_NE(title.find("     (127.0.0.1)"), std::string::npos) << title;
    }
    ASSERT_TRUE(WaitUserText(*info));
    SavePicture(*product, std::string("sheet-general-") + (Ethernet() ? "enet" : "serial"));

    // Port 5 holds an adapter and port 1 a keypad. Both are opened as the same kind, so the
    // different tabs must come from the device found at the port.
    auto adapter = Open(kTreePeripheral, 5);
    EXPECT_EQ(Tabs(*adapter),
              (std::vector<std::string>{"&General", "De&tails", "Ether&net Settings",
                                        "&Adapter Events", "&Diagnostics"}));
    EXPECT_EQ(adapter->FindPage(PageKind::General)->CaptionId(),
              devicedlg::kIdsCaptionGeneralAdapter);
    auto keypad = Open(kTreePeripheral, 1);
    EXPECT_EQ(Tabs(*keypad), (std::vector<std::string>{"&General", "De&tails", "&Status / Feedback",
                                                       "&Faults", "&Language"}));
}

TEST_P(SheetTest, UserTextIsWrittenAndReadBackAfterReopening) {
    {
        // The inner block destroys this sheet before the next one is opened, so the text found
        // later cannot be left over from the first page's edit field.
        auto sheet = Open(kTreeProduct);
        CDeviceInfoPage* info = Info(*sheet);
        ASSERT_TRUE(WaitUserText(*info));
        info->UserTextEdit()->setText("Pump 7");
        // setText sends no key event, so the handler that a key would reach is called by hand to
        // mark the change.
        info->OnTargetKey();
        EXPECT_TRUE(sheet->ChangesPending());
        info->OnApply();
        // OnApply only starts the write. The pending mark falls when the write has been answered,
        // so the test has to pump before it looks at the device.
        ASSERT_TRUE(Pump([&] { return !sheet->ChangesPending(); }));
        EXPECT_FALSE(info->Chain().UserTextChanged());
    }
    // The device stores the name filled up with blanks, while the reopened page shows it without
    // them.
    EXPECT_EQ(nodes[0]->Identity().name, "Pump 7          ");
    auto again = Open(kTreeProduct);
    CDeviceInfoPage* info = Info(*again);
    ASSERT_TRUE(Pump([&] { return info->UserTextEdit()->text() == "Pump 7"; }));
}

TEST_P(SheetTest, FailedUserTextWriteShowsTheErrorAndStaysChanged) {
    auto sheet = Open(kTreeProduct);
    CDeviceInfoPage* info = Info(*sheet);
    ASSERT_TRUE(WaitUserText(*info));
    // The fault is tied to the write operation, so the reads that fill the page still succeed. It
    // must be in place before OnApply sends the request.
    nodes[0]->InjectFault(
        {wire::Op::NetWriteAdapterNodeName, {}, wire::kStatusStateConflict, 0, 1});
    info->UserTextEdit()->setText("Lost");
    info->OnTargetKey();
    info->OnApply();
    ASSERT_TRUE(Pump([&] { return !modal->commErrors.empty(); }));
    EXPECT_EQ(modal->commErrors[0].message, devicedlg::kIdsReadError);
    EXPECT_EQ(modal->commErrors[0].node, Node());
    // After a failed write the typed text has to survive, so that the user can try again: the
    // change stays marked, the field keeps "Lost", and the device keeps its former name.
    EXPECT_TRUE(sheet->ChangesPending());
    EXPECT_TRUE(info->Chain().UserTextChanged());
    EXPECT_EQ(info->UserTextEdit()->text().toStdString(), "Lost");
    EXPECT_NE(nodes[0]->Identity().name.rfind("Lost", 0), 0u);

    // Closing now asks 397: OK keeps the sheet, Cancel closes it.
    modal->AnswerMessage(IDOK);
    sheet->OnClose();
    ASSERT_EQ(modal->MessageIds().back(), kIdsChangesNotApplied);
    // The count is taken between the two attempts, so the check below proves that the second close
    // asks exactly one more question. Each answer is lined up before OnClose, which asks within
    // the call.
    const auto asked = modal->MessageIds().size();
    modal->AnswerMessage(IDCANCEL);
    sheet->OnClose();
    EXPECT_EQ(modal->MessageIds().size(), asked + 1);
    EXPECT_EQ(sheet->result(), IDCANCEL);
}

TEST_P(SheetTest, LockedNodeWritesNothingAndClosesWithoutAsking) {
    doc->m_selection = {Node(), 0, kTreeProduct, 0, 0, 0};
    // Built here and not through Open, because Open passes 0 as the lock state. The sheet lives on
    // the stack and has no list view.
    CDevicePropertySheet sheet(devicedlg::kIdsCaptionDeviceSheet, Node(), kTreeProduct, doc.get(),
                               nullptr, kLockLocked);
    sheet.InitDialog();
    CDeviceInfoPage* info = Info(sheet);
    ASSERT_TRUE(WaitUserText(*info));
    EXPECT_FALSE(info->ApplyButton()->isEnabled());
    EXPECT_TRUE(info->UserTextEdit()->isReadOnly());
    // A read-only field cannot produce a change, so the pending mark is set by force. Even then a
    // locked sheet must close without the question about changes not applied.
    sheet.SetChangesPending(true);
    const auto asked = modal->Messages().size();
    sheet.OnClose();
    EXPECT_EQ(modal->Messages().size(), asked);
    EXPECT_EQ(sheet.result(), IDCANCEL);
}

TEST_P(SheetTest, ComponentsAndTheDetailsReport) {
    auto sheet = Open(kTreeProduct);
    sheet->SetActivePage(1);
    auto* details = dynamic_cast<CDeviceDetailsPage*>(sheet->GetActivePage());
    ASSERT_TRUE(details);
    // Both conditions are needed: a chain that has not begun is not reading either, so waiting for
    // the end of reading alone could succeed before the first request.
    ASSERT_TRUE(Pump([&] { return details->Chain().HasStarted() && !details->Chain().Reading(); }));
    // isVisibleTo tells whether the button would be seen once the page is shown. isVisible would
    // be false here, because the sheet is not on screen yet.
    EXPECT_TRUE(details->FlashButton()->isVisibleTo(details));
    EXPECT_TRUE(details->FlashButton()->isEnabled());
    sheet->show();
    SavePicture(*sheet, std::string("sheet-details-") + (Ethernet() ? "enet" : "serial"));

    const std::string report = details->Chain().Report("KT Utilities", "12:34:56", "07/05/26");
    const std::string head = "\r\nKT Utilities\tProduct Details Report\t12:34:56\t07/05/26\r\n";
    ASSERT_EQ(report.substr(0, head.size()), head);
    // The underline has as many characters as the header line has bytes, with tabs and line ends
    // counted. Here the header has 57, so 57 underscores follow and the rest begins at offset 114.
    EXPECT_EQ(report.substr(head.size(), head.size()), std::string(head.size(), '_'));
    const std::string rest = report.substr(2 * head.size());
    // rfind with position 0 finds a match only at the very start, so a result of 0 means "begins
    // with". The revision number itself is left open.
    EXPECT_EQ(
        rest.rfind("\r\n\r\nKT 700 Drive 480V 14.0A\r\nSeries B\r\nRevision 4.001\r\n"
                   "Serial Number 1A2B3C4D\r\n\r\nKT 700 Drive 480V 14.0A\r\n..Main Control\r\n"
                   "....Product Revision ",
                   0),
        0u)
        << rest;
    // The dots show the depth: two before a component, four before its properties, six before the
    // firmware entries. These checks look for the lines anywhere and do not fix their order.
    EXPECT_NE(rest.find("\r\n....Hardware Change Number "), std::string::npos);
    EXPECT_NE(rest.find("\r\n......Firmware Revision "), std::string::npos);
    EXPECT_NE(rest.find("\r\n......Checksum 0x"), std::string::npos);
    EXPECT_NE(rest.find("\r\n..Option Board\r\n....Product Revision"), std::string::npos);

    // Saved through the file dialog, byte for byte what the chain wrote.
    const std::string path = folders.Path("details.txt");
    modal->AnswerFile(path);
    details->OnSaveToFile();
    const std::string saved = ReadText(path);
    // The saved report carries its own time and date in the header, so only its length is compared
    // there. Everything after the header and underline must match exactly.
    EXPECT_EQ(saved.size(), report.size());
    EXPECT_EQ(saved.substr(2 * head.size()), rest);
}

TEST_P(SheetTest, LanguageChangeOffersToExploreAgain) {
    auto sheet = Open(kTreeProduct);
    const int language = IndexOf(*sheet, PageKind::Language);
    sheet->SetActivePage(language);
    auto* page = dynamic_cast<CDeviceLanguagePage*>(sheet->GetActivePage());
    ASSERT_TRUE(page);
    // The list is empty until the device has answered, so the row count serves as the sign that it
    // may be used.
    ASSERT_TRUE(Pump([&] { return page->List()->count() == 6; }));
    EXPECT_EQ(page->List()->item(0)->text().toStdString(), "English");
    EXPECT_EQ(page->List()->currentRow(), 0);
    sheet->show();
    SavePicture(*sheet, std::string("sheet-language-") + (Ethernet() ? "enet" : "serial"));
    page->List()->setCurrentRow(2);
    EXPECT_TRUE(page->Changed());
    EXPECT_TRUE(sheet->ChangesPending());
    // Leaving the page asks first; OK stays.
    modal->AnswerMessage(IDOK);
    // Changing the page raises the question within this call. With OK as the answer the switch is
    // refused, so the active index is still the Language tab.
    sheet->SetActivePage(0);
    EXPECT_EQ(sheet->GetActiveIndex(), language);
    // Yes accepts the offer to explore again, which follows the successful write. The sheet then
    // ends itself with IDOK, and the test waits for that result.
    modal->AnswerMessage(IDYES);
    page->OnApply();
    ASSERT_TRUE(Pump([&] { return sheet->result() == IDOK; }));
    EXPECT_EQ(modal->MessageIds().back(), devicedlg::kIdsLanguageChanged);
    EXPECT_EQ(nodes[0]->FindDevice(0)->language, 2);
    // The node was explored again: the sheet's device has gone, a new one is
    // there, with its file and group names in the new language.
    EXPECT_EQ(sheet->GetDevice(), nullptr);
    EXPECT_NE(doc->GetProductDevice(Node()), nullptr);
    CParmFile* file = doc->GetParmFile(Node(), 1, 0);
    ASSERT_TRUE(file);
    // Names in the parameter files are padded with blanks, so they are trimmed before the
    // comparison.
    EXPECT_EQ(devicedlg::TrimRight(file->m_strFileName), "Supervisión");
    CParmGroup* group = doc->GetParmGroup(Node(), 1, 1, 0);
    ASSERT_TRUE(group);
    EXPECT_EQ(devicedlg::TrimRight(group->m_strGroupName), "Medición");
}

TEST_P(SheetTest, FlashUpdateRaisesTheRevisionOnTheGeneralPage) {
    devicedlg::FirmwareImage image;
    // Flash objects are numbered from 1 while the simulated drive keeps them in a vector, so
    // object 1 is looked up below as flashObjects[0].
    image.flashObject = 1;
    image.revMajor = 4;
    image.revMinor = 2;
    image.build = 5;
    // The product is cut to one byte, so i = 37 gives 259 - 256 = 3. Neighbouring bytes differ,
    // unlike in a payload filled with one value.
    for (int i = 0; i < 1000; ++i)
        image.payload.push_back(static_cast<std::uint8_t>(i * 7));
    const std::vector<std::uint8_t> bytes = devicedlg::MakeFirmwareImage(image);
    const std::string path = folders.Path("update.ktfw");
    {
        // Binary mode keeps bytes that look like line ends unchanged. The block closes the stream,
        // so the whole image is on disk before the update opens it.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    auto sheet = Open(kTreeProduct);
    sheet->SetActivePage(1);
    auto* details = dynamic_cast<CDeviceDetailsPage*>(sheet->GetActivePage());
    ASSERT_TRUE(details);
    ASSERT_TRUE(Pump([&] { return details->Chain().HasStarted() && !details->Chain().Reading(); }));
    // Two answers are lined up before the update starts, one for the file dialog and one for the
    // confirmation.
    modal->AnswerFile(path);
    modal->AnswerMessage(IDYES);
    details->OnFlashUpdate();
    ASSERT_TRUE(Pump([&] { return sheet->result() == IDOK; }));
    EXPECT_EQ(modal->MessageIds().back(), devicedlg::kIdsFirmwareChanged);
    const sim::Device* drive = nodes[0]->FindDevice(0);
    EXPECT_EQ(drive->revMinor, 2);
    EXPECT_EQ(drive->flashObjects[0].build, 5);

    // The update ended the first sheet, so a new one is opened. Its revision is compared straight
    // after InitDialog, without pumping, and minor revision 2 is written with three digits as
    // 4.002.
    auto again = Open(kTreeProduct);
    CDeviceInfoPage* info = Info(*again);
    EXPECT_EQ(info->ValueLabel(CDeviceInfoChain::kRevision)->text().toStdString(), "4.002");
}

TEST_P(SheetTest, DamagedFirmwareImageChangesNothing) {
    devicedlg::FirmwareImage image;
    image.payload.assign(300, 1);
    std::vector<std::uint8_t> bytes = devicedlg::MakeFirmwareImage(image);
    // All bits of one byte are inverted after the image has been built, so the contents no longer
    // agree with what MakeFirmwareImage wrote.
    bytes[20] ^= 0xFF;
    const std::string path = folders.Path("bad.ktfw");
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    auto sheet = Open(kTreeProduct);
    sheet->SetActivePage(1);
    auto* details = dynamic_cast<CDeviceDetailsPage*>(sheet->GetActivePage());
    ASSERT_TRUE(Pump([&] { return details->Chain().HasStarted() && !details->Chain().Reading(); }));
    // Only the file dialog gets an answer. The image has to be refused within OnFlashUpdate,
    // before an update runs, so nothing is pumped before the checks.
    modal->AnswerFile(path);
    details->OnFlashUpdate();
    EXPECT_FALSE(details->Chain().FlashRunning());
    EXPECT_EQ(nodes[0]->FindDevice(0)->revMinor, 1);
    EXPECT_NE(modal->MessageTexts().back().find("damaged"), std::string::npos);
}

TEST_P(SheetTest, SheetClosesWhenItsDeviceLeavesTheTree) {
    auto sheet = Open(kTreeProduct);
    CDeviceInfoPage* info = Info(*sheet);
    ASSERT_TRUE(WaitUserText(*info));
    sheet->show();
    CNodeItem* node = doc->Tree().FindNode(Node());
    ASSERT_TRUE(node);
    // Removing the node tells the sheet during this call: the device pointer is cleared and the
    // chain stopped at once. Only the closing of the window needs the event loop.
    doc->Tree().Remove(node);
    EXPECT_TRUE(sheet->DeviceGone());
    EXPECT_TRUE(info->Chain().IsStopped());
    EXPECT_EQ(info->Chain().GetDevice(), nullptr);
    // A poll may still come after the device has gone. It must do nothing, as the chain no longer
    // has a device to read from.
    info->Chain().Poll();
    ASSERT_TRUE(Pump([&] { return sheet->isHidden(); }));
    EXPECT_EQ(sheet->result(), IDCANCEL);
}

TEST_P(SheetTest, TabsByMnemonicLetterAndKeysOfTheUserText) {
    auto sheet = Open(kTreeProduct);
    CDeviceInfoPage* info = Info(*sheet);
    ASSERT_TRUE(WaitUserText(*info));
    // sendEvent delivers the event before it returns and goes straight to the given object,
    // whatever has the focus. It does not take ownership, so the event can live on the stack.
    auto key = [&](QObject* to, Qt::Key k, const char* text) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(to, &e);
    };
    sheet->SetActivePage(1);
    key(sheet.get(), Qt::Key_L, "l");
    EXPECT_EQ(sheet->GetActiveIndex(), IndexOf(*sheet, PageKind::Language));
    key(sheet.get(), Qt::Key_G, "g");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // The same letter again switches nothing until another tab key.
    sheet->SetActivePage(1);
    key(sheet.get(), Qt::Key_G, "g");
    EXPECT_EQ(sheet->GetActiveIndex(), 1);
    key(sheet.get(), Qt::Key_L, "l");
    key(sheet.get(), Qt::Key_G, "g");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    // Typing into the user text never switches tabs and marks the change.
    key(info->UserTextEdit(), Qt::Key_T, "t");
    EXPECT_EQ(sheet->GetActiveIndex(), 0);
    EXPECT_TRUE(sheet->ChangesPending());
    EXPECT_TRUE(info->Chain().UserTextChanged());
    // F1 asks for the active page's help (here without a help file, which
    // the program reports with its own dialog).
    const std::size_t asked = modal->Log().size();
    key(sheet.get(), Qt::Key_F1, "");
    EXPECT_GT(modal->Log().size(), asked);
}

TEST_P(SheetTest, DevicePropertiesCommandFollowsTheSelection) {
    doc->m_deviceProperties = &RunDeviceProperties;
    const UINT id = kt::frame::ID_DEVICE_PROPERTIES;
    // Kinds 1 and 7 lie just outside the range 2 to 5 for which the command is enabled. The kind
    // is printed as int because a uint8_t would come out as a character.
    for (std::uint8_t kind : {1, 2, 3, 4, 5, 7}) {
        doc->m_selection.kind = kind;
        CCmdUI ui(id);
        doc->OnUpdateCommand(id, ui);
        EXPECT_EQ(ui.m_bEnabled, kind >= 2 && kind <= 5) << int(kind);
    }
    doc->m_selection = {Node(), 0, kTreeProduct, 0, 0, 0};
    // The log is emptied so that the command must account for exactly one entry, the sheet's own
    // dialog.
    modal->ClearLog();
    EXPECT_TRUE(doc->OnCommand(id));
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].kind, "dialog");
    EXPECT_EQ(modal->Log()[0].id, static_cast<std::uint32_t>(CDevicePropertySheet::IDD));
}

// The generator turns the parameter into the last part of the test name, so a failing run shows
// its link.
INSTANTIATE_TEST_SUITE_P(Links, SheetTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Ethernet" : "Serial";
                         });

// The older-bus drive behind the local serial converter: the converter's
// monitor pages cycle through their words while the drive runs.
TEST_F(ExploreTest, ConverterMonitorWordsMoveWhileTheDriveRuns) {
    MakeFrame();
    auto node = LoadNode(sim::TamlinkDevicePath());
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDOK);
    CPeripheralDevice* converter = nullptr;
    // The converter sits at port 100, but its node number is not fixed, so the nodes are searched.
    // The bound of 255 ends the loop before the 8-bit counter could wrap to 0.
    for (std::uint8_t n = 0; n < 255 && !converter; ++n)
        converter = doc->GetPeripheralDevice(n, 100);
    ASSERT_TRUE(converter);
    doc->m_selection = {converter->m_pNode->m_nNodeNumber, 100, kTreePeripheral, 0, 0, 0};
    CDevicePropertySheet sheet(devicedlg::kIdsCaptionPeripheralSheet,
                               converter->m_pNode->m_nNodeNumber, kTreePeripheral, doc.get(),
                               nullptr, 0);
    sheet.InitDialog();
    ASSERT_EQ(sheet.GetPageCount(), 3);
    EXPECT_EQ(sheet.Tabs()->tabText(1).toStdString(), "&Input Monitor");
    EXPECT_EQ(sheet.Tabs()->tabText(2).toStdString(), "&Output Monitor");
    sheet.SetActivePage(2);
    auto* out = dynamic_cast<CIOStatusPage*>(sheet.GetActivePage());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->RowLabel(0)->text().toStdString(), "Status Out");
    ASSERT_TRUE(Pump([&] { return out->Chain().Reads() >= 12; }));
    // A copy is needed, because the chain goes on overwriting its values while the test pumps.
    const std::string before = out->Chain().Values()[1];
    node->SetRunning(true);
    node->Tick(2.0);
    const int reads = out->Chain().Reads();
    // The words are read in turn, so a single new read may belong to another row. Eleven further
    // reads give word 1 time to come round again after the drive has moved.
    ASSERT_TRUE(Pump([&] { return out->Chain().Reads() >= reads + 11; }));
    EXPECT_NE(out->Chain().Values()[1], before);
    sheet.show();
    SavePicture(sheet, "sheet-output-monitor");
    sheet.SetActivePage(1);
    auto* in = dynamic_cast<CIOStatusPage*>(sheet.GetActivePage());
    ASSERT_TRUE(in);
    EXPECT_EQ(in->RowLabel(0)->text().toStdString(), "Command In");
    node->SetRunning(false);
}

// An older-bus drive with six micros: the page shows the first four, and
// never asks for a fifth revision, whose tag would be a micro text's.
TEST_F(ExploreTest, OlderBusProductShowsAtMostFourMicros) {
    MakeFrame();
    // The description is changed before the node is built from it. Micros 3 to 6 are added with
    // firmware 103 to 106, which brings the drive to six.
    auto node = LoadNode(sim::TamlinkDevicePath(), [](nlohmann::json& j) {
        auto& micros = DeviceAt(j, 0)["micros"];
        for (int i = 3; i <= 6; ++i)
            micros.push_back({{"firmware", 100 + i}, {"text", "Micro " + std::to_string(i)}});
    });
    OpenLink(false, {node});
    ASSERT_EQ(ExploreSerial(), IDOK);
    CProductDevice* product = nullptr;
    for (int n = 0; n < 255 && !product; ++n)
        product = doc->GetProductDevice(static_cast<std::uint8_t>(n));
    ASSERT_TRUE(product);
    const std::uint8_t n = product->m_pNode->m_nNodeNumber;
    doc->m_selection = {n, 0, kTreeProduct, 0, 0, 0};
    // Exploring has sent requests of its own. Remembering the log's length here lets the count
    // below cover only what the sheet asks for.
    const std::size_t explored = log->Seen().size();
    CDevicePropertySheet sheet(devicedlg::kIdsCaptionDeviceSheet, n, kTreeProduct, doc.get(),
                               nullptr, 0);
    sheet.InitDialog();
    auto* info = dynamic_cast<CDeviceInfoPage*>(sheet.FindPage(PageKind::General));
    ASSERT_TRUE(info);
    // Micro 4 is the last row the page may fill, so its label shows that the reading has come to
    // the end of the micros.
    ASSERT_TRUE(platform::PumpUntil(
        [&] { return info->RowLabel(CDeviceInfoChain::kMicro4)->text() == "Micro 4:"; }, 10000));
    EXPECT_EQ(info->Chain().ReportedMicros(), 6);
    EXPECT_EQ(info->RowLabel(CDeviceInfoChain::kMicro1)->text().toStdString(), "Main Control:");
    EXPECT_EQ(info->ValueLabel(CDeviceInfoChain::kMicro1)->text().toStdString(), "Rev. 2.15");
    int revisions = 0;
    const std::vector<Carried> seen = log->Seen();
    for (std::size_t i = explored; i < seen.size(); ++i)
        revisions += seen[i].op == wire::Op::NetReadMicroFirmwareVersion ? 1 : 0;
    EXPECT_EQ(revisions, 4);
    sheet.show();
    SavePicture(sheet, "sheet-general-older-bus");
}

// Lengths the flash-update control announces beyond the record are answered
// as failed, with nothing read past the buffer.
namespace {
// Stands in for the control that carries out a flash update. It announces 5000 bytes in a record
// of kFlashBufferSize and keeps a copy of the last answer, so the tests can see what the chain
// sent back.
class OversizedControl : public devicedlg::IFlashUpdateControl {
  public:
    void SetEvents(devicedlg::IFlashUpdateEvents* e) override { events = e; }
    void StartUpdate(std::int16_t) override {}
    void MessageResponse(std::int16_t id, const std::uint8_t* answer) override {
        lastId = id;
        // Copies the whole buffer size, so the answer passed in must be at least kFlashBufferSize
        // bytes long.
        std::memcpy(last, answer, sizeof last);
        ++responses;
    }
    void GetPendingMessage(std::int16_t, std::uint8_t* record) override {
        std::memset(record, 0, devicedlg::kFlashBufferSize);
        // These two bytes must come back as the first two of the answer, which ties the answer to
        // this message.
        record[4] = 0x34;
        record[5] = 0x12;
        const std::uint32_t length = 5000;
        std::memcpy(record + 16, &length, 4);
    }
    void GetMessageData(std::uint8_t* buffer) override {
        std::memset(buffer, 0xEE, devicedlg::kFlashBufferSize);
    }
    devicedlg::IFlashUpdateEvents* events = nullptr;
    std::int16_t lastId = 0;
    std::uint8_t last[devicedlg::kFlashBufferSize] = {};
    int responses = 0;
};
}  // namespace

TEST(FlashBoundsTest, OversizedLengthsAreAnsweredWithAnError) {
    CProductDevice device;
    devicedlg::CDeviceDetailsChain chain(&device);
    OversizedControl control;
    chain.SetFlashControl(&control);
    ASSERT_EQ(control.events, &chain);
    // The chain fetches the pending message, finds a length of 5000, and must still answer under
    // the same id, with the failed status in byte 2.
    chain.OnFlashPendingMessage(7);
    ASSERT_EQ(control.responses, 1);
    EXPECT_EQ(control.lastId, 7);
    EXPECT_EQ(control.last[0], 0x34);
    EXPECT_EQ(control.last[1], 0x12);
    EXPECT_EQ(control.last[2], devicedlg::kFlashFailedStatus);
    chain.OnFlashMessageWithBuffer(1, 8, 0x64, 0x4C, 0, 1, 0, 261);
    ASSERT_EQ(control.responses, 2);
    EXPECT_EQ(control.last[2], devicedlg::kFlashFailedStatus);
    // The control is declared after the chain and so is destroyed first. Taking it out here keeps
    // the chain from holding a pointer to an object that is gone.
    chain.SetFlashControl(nullptr);
}

// An answer whose length fields claim more than the record holds: only what
// the record holds is read.
TEST(FlashBoundsTest, AnswerLengthsAreBoundedByTheRecordAndTheBuffer) {
    CProductDevice device;
    devicedlg::CDeviceDetailsChain chain(&device);
    OversizedControl control;
    chain.SetFlashControl(&control);
    std::uint8_t* record = wire::AllocRecord(300, 0);
    // The size is taken before the record is handed to WindowProc, after which the test does not
    // touch the record again.
    const std::size_t size = wire::RecordSize(record);
    wire::PutU32(record + 8, 5000);  // total length
    record[16] = 0;                  // general status
    record[17] = 200;                // additional status size
    chain.WindowProc(WM_COMM_ANSWER, devicedlg::kTagCipMessage, wire::ToLParam(record));
    ASSERT_EQ(control.responses, 1);
    std::uint32_t length = 0;
    std::memcpy(&length, control.last + 6, 4);
    EXPECT_LE(length, devicedlg::kAnswerDataMax);
    // The data starts after 18 fixed bytes and the 200 bytes of additional status. In a record of
    // 300 bytes, for example, at most 82 could be passed on, whatever the total length claims.
    EXPECT_LE(length + 18 + 200, size);
    chain.SetFlashControl(nullptr);
}

TEST(LanguageBoundsTest, CountBeyondTheRecordReadsOnlyWhatItHolds) {
    CProductDevice device;
    devicedlg::CDeviceLanguageChain chain(&device);
    std::uint8_t* record = wire::AllocRecord(4, 0);
    const std::size_t size = wire::RecordSize(record);
    // Byte 4 is the count and the codes start at byte 5. With a record of 8 bytes, for example, a
    // count of 255 may yield only three codes.
    record[4] = 255;
    record[5] = 2;
    chain.WindowProc(WM_COMM_ANSWER, devicedlg::kTagLanguageList, wire::ToLParam(record));
    EXPECT_EQ(chain.Codes().size(), std::min<std::size_t>(255, size - 5));
    EXPECT_EQ(chain.Codes()[0], 2);
}
