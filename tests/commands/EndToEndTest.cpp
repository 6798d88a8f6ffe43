// The program as a user runs it, offscreen against two simulated drives on
// Ethernet: connect to both from the node list, explore one, watch its
// values, edit one, save its set, let the drive change, compare, and
// download the set back, which restores the value; the other drive is left
// as it was.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/Arvnt.h"
#include "commands/CommandsFixture.h"
#include "discovery/AddNodeDlg.h"
#include "discovery/ENetNodeSelectDlg.h"
#include "parmdlg/ParmEditSheet.h"

using namespace kt;
using namespace kt::test;
using namespace kt::frame;

namespace {

// Runs the whole application against two simulated drives and follows one parameter through edit,
// upload, outside change, compare and download. The fixture puts its own transports, ping function
// and modal service in place before the application starts, and takes the application down before
// removing them. Dialog answers are handed to modal ahead of the click that opens the dialog, so
// the order of those calls matters. The steps build on each other: the set written by the upload
// is what the later steps work from.
constexpr std::uint32_t kIdsSetupMayChange = 40167;
constexpr std::uint32_t kIdsStopDriveFirst = 40287;
constexpr std::uint16_t kScurve = 75;  // u8, 0 to 100
// The last byte tells the drives apart: 0x1E is 30 and 0x1F is 31. The constructor formats that
// byte alone after a fixed prefix, so the two values must keep the same upper three bytes.
constexpr std::uint32_t kFirstDrive = 0x7F00011E;
constexpr std::uint32_t kSecondDrive = 0x7F00011F;

class EndToEnd : public testing::Test {
  protected:
    EndToEnd() : log(std::make_shared<WireLog>()) {
        platform::WriteProfileInt("Settings", "DangerDlg", 0);
        platform::WriteProfileInt("Settings", "Comm Type", 1);
        platform::WriteProfileInt("Settings", "Hidden", 0);
        m_previous = platform::SetModalService(modal);
        // These are globals that outlive a fixture, so they are reset before the application can
        // read them.
        g_nIfCode = 0;
        g_nIfClass = 0;
        for (std::uint32_t ip : {kFirstDrive, kSecondDrive}) {
            // Both drives come from the same device description and differ in the address patched
            // in here, so they start with equal parameter values.
            drives.push_back(LoadNode(sim::StandardDevicePath(), [ip](nlohmann::json& j) {
                j["node"]["ipv4"] = platform::Format("127.0.1.%u", ip & 0xFF);
            }));
        }
        // The lambdas below capture these copies by value. They share ownership of the nodes and
        // the log and do not depend on the fixture's members.
        auto nodes = drives;
        auto l = log;
        // This factory hands out no transport, so the run has just the one below to talk through.
        vexlink::SetTransportFactory(
            [](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return nullptr;
            });
        // Each call builds a new transport over the same nodes and log, so a value written through
        // one connection is there for the next.
        CQuenlo::SetTransportFactory([nodes, l]() -> std::unique_ptr<wire::Transport> {
            return std::make_unique<RecordingTransport>(l, nodes);
        });
        CQuenlo::SetPingFunction([nodes](std::uint32_t ip) {
            for (const auto& n : nodes)
                if (n->Identity().ipv4 == ip)
                    return 1;
            return 0;
        });
    }
    ~EndToEnd() override {
        // The application exits and is destroyed while the simulated transports are still
        // installed, because closing may still talk to them. It is null if a test ended before
        // creating it.
        if (app)
            app->ExitInstance();
        app.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
        CQuenlo::SetPingFunction({});
        // Work still posted is run before the modal service is put back and before the records are
        // counted, so nothing pending is mistaken for a leak.
        platform::PumpUntil([] { return platform::PendingPostCount() == 0; }, 2000);
        platform::SetModalService(m_previous);
        EXPECT_EQ(wire::LiveRecordCount(), liveRecords) << "a record was not given back";
    }

    // Clicks a command as the menu or toolbar does.
    void Click(UINT id) {
        // Refreshes the actions first, since the enabled state would otherwise be that of an
        // earlier selection. A failed ASSERT leaves this helper, and the test carries on with its
        // next statement.
        frame->UpdateCommandUI();
        QAction* a = frame->Action(id);
        ASSERT_TRUE(a && a->isEnabled()) << id;
        a->trigger();
        QApplication::processEvents();
    }
    void Select(CTreeItem* item) {
        ASSERT_TRUE(item);
        doc->m_pTreeView->setCurrentItem(CDrvTreeView::ItemOf(item));
        QApplication::processEvents();
    }
    bool MonitorReads(std::uint64_t more) {
        CDrvListView* list = doc->m_pListView;
        // The goal is relative to the present count: with 12 values read and 5 more wanted, it
        // waits for 17. False means the time ran out.
        const std::uint64_t target = list->GetValuesRead() + more;
        return platform::PumpUntil([&] { return list->GetValuesRead() >= target; }, 10000);
    }
    // Asks the simulated drive itself, not the program's copy, so it proves what arrived there.
    // The fallback for a missing parameter lies far outside the 0 to 100 of kScurve.
    std::uint32_t Value(int drive, std::uint16_t number) {
        return drives[drive]->ParameterValue(0, number).value_or(0xDEADBEEF);
    }

    FreshFolders folders;
    std::shared_ptr<CommandsModal> modal = std::make_shared<CommandsModal>();
    std::shared_ptr<WireLog> log;
    std::vector<std::shared_ptr<sim::Node>> drives;
    std::unique_ptr<CArvntApp> app;
    // Both pointers are borrowed from app and dangle once it is reset.
    CMainFrame* frame = nullptr;
    CArvntDoc* doc = nullptr;
    // Counted while the fixture is constructed, so records that were alive earlier do not fail the
    // check in the destructor.
    long liveRecords = wire::LiveRecordCount();

  private:
    std::shared_ptr<platform::ModalService> m_previous;
};

TEST_F(EndToEnd, SavedSetRestoresAChangedValue) {
    app = std::make_unique<CArvntApp>();
    app->SetSplashSeconds(0);
    app->SetResourceLibraryPath("");
    ASSERT_EQ(app->InitInstance(), 1);
    frame = app->GetMainFrame();
    doc = app->GetDocument();
    ASSERT_TRUE(frame && doc);
    ASSERT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    frame->resize(1000, 600);
    modal->list = doc->m_pListView;
    // Plain messages get OK. Of the questions, the two expected ones get yes and any other gets
    // no, so an unforeseen question is declined.
    modal->onMessage = [](const platform::MessageBoxRequest& r) {
        if ((r.flags & MB_YESNO) == 0)
            return IDOK;
        return r.textId == kIdsSetupMayChange || r.textId == kIdsStopDriveFirst ? IDYES : IDNO;
    };
    QTemporaryDir dir;
    const std::string set = dir.filePath("mixer.csf").toStdString();
    // Whichever file dialog opens gets the same path, which ties the upload to the steps that read
    // the set.
    modal->onFile = [set](const platform::FileDialogRequest&) { return set; };

    // Explore > Connect > Ethernet: both drives into the node list, both
    // chosen.
    modal->AnswerDialog([this](platform::ModalDialog& d) {
        auto& list = dynamic_cast<CENetNodeSelectDlg&>(d);
        list.InitDialog();
        for (std::uint32_t ip : {kFirstDrive, kSecondDrive}) {
            // Queued from inside the running answer, directly before OnAddNode opens the inner
            // dialog, once per drive.
            modal->AnswerDialog([ip](platform::ModalDialog& add) {
                auto& a = dynamic_cast<CAddNodeDlg&>(add);
                a.InitDialog();
                a.m_address1302->SetAddress(ip);
                a.OnOK();
                return IDOK;
            });
            list.OnAddNode();
        }
        for (int row = 0; row < list.List()->GetItemCount(); ++row)
            list.List()->SetItemSelected(row, true);
        list.OnConnect();
        return list.result();
    });
    Click(ID_CONNECT_ETHERNET);
    // Node 1 is drives[0] and node 2 is drives[1], hence Value(1, ...) for the drive being edited.
    CNodeItem* first = doc->Tree().FindNode(1);
    CNodeItem* second = doc->Tree().FindNode(2);
    ASSERT_TRUE(first && second);

    // The second drive, explored when it is chosen, and its values watched.
    Select(second);
    CProductDevice* product = doc->GetProductDevice(2);
    ASSERT_TRUE(product);
    Select(product);
    ASSERT_GT(doc->m_pListView->GetRowCount(), 0);
    ASSERT_TRUE(doc->m_pListView->m_bMonitor);
    ASSERT_TRUE(MonitorReads(5));
    frame->UpdateCommandUI();
    EXPECT_TRUE(frame->Action(ID_MONITOR)->isChecked());

    // Go To the S-curve and edit it.
    const std::uint32_t before = Value(0, kScurve);
    // The edit must differ from the present value, or its arrival could not be seen: 42 becomes
    // 43, anything else becomes 42. Both also differ from the 10 written later.
    const std::uint32_t edited = before == 42 ? 43 : 42;
    bool editorDone = false;
    modal->AnswerDialog([&](platform::ModalDialog& d) {
        auto* sheet = dynamic_cast<CParmEditSheet*>(&d);
        EXPECT_TRUE(sheet);
        // The lambda returns a value, so ASSERT, which returns nothing, cannot be used; the check
        // is an EXPECT followed by an explicit return.
        if (!sheet)
            return IDCANCEL;
        sheet->show();
        auto* page = dynamic_cast<CParmValuePage*>(sheet->Page(0));
        EXPECT_TRUE(page);
        if (page) {
            page->m_pDisplay->setText(QString::number(edited));
            // The text was set from code, so the handler for a changed display is called by hand
            // before Apply.
            page->OnDisplayChanged();
            sheet->OnApply();
            // Waits for the value to reach the drive while the sheet is still open, so closing it
            // cannot be what sends it.
            EXPECT_TRUE(platform::PumpUntil([&] { return Value(1, kScurve) == edited; }, 5000));
        }
        editorDone = true;
        return IDOK;
    });
    modal->goToNumber = kScurve;
    Click(ID_GOTO);
    // The editor may open after Click has returned. Waiting here also keeps the locals alive that
    // its answer captured by reference.
    ASSERT_TRUE(platform::PumpUntil([&] { return editorDone; }, 10000));
    EXPECT_EQ(Value(1, kScurve), edited);

    // Upload and Save: the drive's set into a file.
    modal->saveChoice = CSaveParmsDlg::kResultAll;
    Click(ID_UPLOAD);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(set)));

    // The drive changes; the compare with the file shows exactly that.
    ASSERT_TRUE(drives[1]->SetParameterValue(0, kScurve, 10));
    modal->compareChoice = CCompareSelectDlg::kDeviceToFile;
    Click(ID_COMPARE);
    ASSERT_EQ(doc->m_pCompareRoot->GetChildCount(), 1u);
    CDrvListView* list = doc->m_pListView;
    ASSERT_TRUE(list->IsCompareMode());
    // The file holds 42 or 43 and the drive now 10, so parameter 75 is the single difference.
    ASSERT_EQ(list->GetRowCount(), 1);
    EXPECT_EQ(list->GetCellText(0, 0), "75 ");
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    // The picture is for looking at; whether it could be saved is not checked.
    frame->grab().save(QString(KT_TEST_OUTPUT_DIR) + "/end-to-end-compare.png");

    // Download the set back: the value is restored, the other drive is as
    // it was, and monitoring goes on.
    Select(product);
    // The compare left its result selected, where Download is greyed, so the product had to be
    // selected again first.
    Click(ID_DOWNLOAD);
    EXPECT_EQ(Value(1, kScurve), edited);
    EXPECT_EQ(Value(0, kScurve), before);
    EXPECT_TRUE(doc->m_pListView->m_bMonitor);
    EXPECT_TRUE(MonitorReads(3));
    EXPECT_EQ(doc->m_bBusy, 0u);
}

}  // namespace
