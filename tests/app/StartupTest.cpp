// The program's start-up in order, its resource library, the command-line
// address file, and the window placement from one run to the next.
#include <gtest/gtest.h>

#include <QFile>

#include "app/AppFixture.h"
#include "app/Arvnt.h"
#include "app/DangerDlg.h"
#include "app/SplashWnd.h"
#include "comm/CommDispatcher.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "quenlo/Quenlo.h"
#include "sim/InProcessTransport.h"
#include "vexlink/Vexlink.h"

using namespace kt;

namespace {

class Startup : public testing::Test {
  protected:
    Startup() {
        // No serial port; an Ethernet library that answers in-process.
        vexlink::SetTransportFactory(
            [](const std::string&, std::uint32_t) -> std::unique_ptr<wire::Transport> {
                return nullptr;
            });
        CQuenlo::SetTransportFactory([] { return std::make_unique<sim::InProcessTransport>(); });
        app = std::make_unique<CArvntApp>();
        app->SetSplashSeconds(0);
        app->SetResourceLibraryPath("");
    }
    ~Startup() override {
        if (app)
            app->ExitInstance();
        app.reset();
        g_CommDispatcher.Close();
        g_CommDispatcher.m_nConnectionKind = 0;
        vexlink::SetTransportFactory({});
        CQuenlo::SetTransportFactory({});
    }
    std::string WriteFile(const std::string& leaf, const std::string& text) {
        const std::string path = folders.Path(leaf);
        QFile f(QString::fromStdString(path));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }
    void AcceptNotice() {
        modal->AnswerDialog([](platform::ModalDialog& d) {
            auto& dlg = dynamic_cast<CDangerDlg&>(d);
            dlg.InitDialog();
            dlg.OnOK();
            return dlg.result();
        });
    }
    std::vector<std::string> Asked() {
        std::vector<std::string> out;
        for (const auto& a : modal->Log())
            out.push_back(a.kind == "dialog" ? "dialog " + std::to_string(a.id) : a.text);
        return out;
    }

    test::FreshFolders folders;
    test::ScopedModal modal;
    std::unique_ptr<CArvntApp> app;
};

}  // namespace

TEST_F(Startup, RefusedSafetyNoticeEndsTheProgram) {
    modal->AnswerDialog([](platform::ModalDialog& d) {
        auto& dlg = dynamic_cast<CDangerDlg&>(d);
        dlg.InitDialog();
        dlg.m_dontShow1215->setChecked(true);  // ticked, and still refused
        dlg.OnCancel();
        return dlg.result();
    });
    EXPECT_EQ(app->InitInstance(), 0);
    EXPECT_EQ(Asked(), std::vector<std::string>{"dialog 200"});
    EXPECT_EQ(app->GetMainFrame(), nullptr);
    EXPECT_EQ(platform::GetProfileInt("Settings", "DangerDlg", 1), 1);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
}

TEST_F(Startup, AcceptedNoticeOpensTheMainWindow) {
    AcceptNotice();
    ASSERT_EQ(app->InitInstance(), 1);
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "KT Utilities");
    EXPECT_EQ(frame->GetTreeView()->topLevelItemCount(), 3);
    EXPECT_EQ(app->GetDocument()->m_pTreeView, frame->GetTreeView());
    // No serial port here: the link is shown as not open.
    EXPECT_EQ(frame->m_bCommOpened, 0);
    EXPECT_NE(frame->LinkStatus().find("could not be opened"), std::string::npos);
    EXPECT_EQ(Asked(), std::vector<std::string>{"dialog 200"});
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    test::SaveShot(*frame, "started");
}

TEST_F(Startup, NoticeTurnedOffIsNotShown) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_NE(app->GetMainFrame(), nullptr);
}

TEST_F(Startup, ResourceLibraryOfTheDataVersionReplacesTheTexts) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    app->SetResourceLibraryPath(
        WriteFile("lang.json", R"({"strings": {"40273": "40205", "40199": "Geraete"}})"));
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(app->ResourceLibraryInUse());
    EXPECT_EQ(platform::LoadString(40199), "Geraete");
    EXPECT_EQ(app->GetMainFrame()->GetTreeView()->topLevelItem(0)->text(0), "Geraete");
    EXPECT_TRUE(modal->Log().empty());
    app->ExitInstance();
    EXPECT_EQ(platform::LoadString(40199), "Devices");
    EXPECT_EQ(app->ResourceLibraryHandle(), nullptr);
}

TEST_F(Startup, ResourceLibraryOfAnotherVersionIsRefused) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    app->SetResourceLibraryPath(
        WriteFile("lang.json", R"({"strings": {"40273": "30202", "40199": "Geraete"}})"));
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"Incorrect language DLL version."});
    EXPECT_EQ(modal->Log()[0].id, 40274u);
    EXPECT_FALSE(app->ResourceLibraryInUse());
    EXPECT_EQ(app->ResourceLibraryHandle(), nullptr);
    EXPECT_EQ(platform::LoadString(40199), "Devices");
}

TEST_F(Startup, ResourceLibraryWithoutAVersionStaysUnused) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    app->SetResourceLibraryPath(WriteFile("lang.json", R"({"strings": {"40199": "Geraete"}})"));
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_TRUE(modal->Log().empty());
    EXPECT_NE(app->ResourceLibraryHandle(), nullptr);
    EXPECT_FALSE(app->ResourceLibraryInUse());
    EXPECT_EQ(platform::LoadString(40199), "Devices");
    app->ExitInstance();
    // Not a library at all: nothing loaded, nothing said.
    app = std::make_unique<CArvntApp>();
    app->SetSplashSeconds(0);
    app->SetResourceLibraryPath(WriteFile("broken.json", "{ not json"));
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(app->ResourceLibraryHandle(), nullptr);
    EXPECT_TRUE(modal->Log().empty());
}

TEST_F(Startup, AddressFileConnectsOverEthernet) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    app->SetCommandLine(WriteFile("node.txt", "IP_ADDRESS = 127.0.0.5\r\n"));
    // The start-up connect runs the exploration dialog (answered here).
    modal->AnswerDialog([](platform::ModalDialog& d) { return d.DialogId() == 130 ? 1 : 2; });
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(app->m_bAddressGiven, 1u);
    EXPECT_EQ(app->m_nIPAddress, 0x7F000005u);
    CMainFrame* frame = app->GetMainFrame();
    EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 1);
    EXPECT_EQ(frame->m_bCommOpened, 1);
    EXPECT_EQ(platform::GetProfileInt("Settings", "Comm Type", 0), 1);
    EXPECT_EQ(app->GetDocument()->m_strNetworkName, "EtherNet/IP Direct");
    EXPECT_EQ(frame->GetTreeView()->topLevelItem(0)->text(0), "Devices - EtherNet/IP Direct");
    ASSERT_EQ(modal->Log().size(), 1u);
    EXPECT_EQ(modal->Log()[0].id, 130u);
}

TEST_F(Startup, AddressFileThatDoesNotGiveAnAddress) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    struct Case {
        const char* file;
        bool exists;
        const char* message;
    };
    const Case cases[] = {
        {"IP_ADDRESS = 266.1.2.3\r\n", true, "does not give a valid address"},
        {"IP_ADDR\r\n", true, "does not give a valid address"},
        {"", false, "Could not open file.\nFile: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        modal->ClearLog();
        const std::string path =
            c.exists ? WriteFile("address.txt", c.file) : folders.Path("missing.txt");
        app = std::make_unique<CArvntApp>();
        app->SetSplashSeconds(0);
        app->SetResourceLibraryPath("");
        app->SetCommandLine(path);
        ASSERT_EQ(app->InitInstance(), 1);
        EXPECT_EQ(app->m_bAddressGiven, 0u);
        ASSERT_EQ(modal->Messages().size(), 1u);
        EXPECT_NE(modal->Messages()[0].text.find(c.message), std::string::npos)
            << modal->Messages()[0].text;
        EXPECT_NE(modal->Messages()[0].text.find(path), std::string::npos);
        EXPECT_EQ(g_CommDispatcher.m_nConnectionKind, 0);
        EXPECT_EQ(app->GetDocument()->m_strNetworkName, "");
        app->ExitInstance();
    }
    EXPECT_NE(modal->Messages()[0].text.find("File Error: No such file or directory"),
              std::string::npos);
}

TEST_F(Startup, StepsComeInOrder) {
    app->SetResourceLibraryPath(WriteFile("lang.json", R"({"strings": {"40273": "1"}})"));
    app->SetCommandLine(folders.Path("missing.txt"));
    AcceptNotice();
    ASSERT_EQ(app->InitInstance(), 1);
    const auto asked = Asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "Incorrect language DLL version.");
    EXPECT_EQ(asked[1].substr(0, 20), "Could not open file.");
    EXPECT_EQ(asked[2], "dialog 200");
}

TEST_F(Startup, QuittingStoresThePlacementAndTheNextStartRestoresIt) {
    platform::WriteProfileInt("Settings", "DangerDlg", 0);
    ASSERT_EQ(app->InitInstance(), 1);
    CMainFrame* frame = app->GetMainFrame();
    EXPECT_EQ(frame->geometry(), QRect(200, 100, 600, 500));
    // Inside the (800 by 600) test screen: a placement is restored as saved.
    frame->setGeometry(50, 60, 700, 450);
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(platform::GetProfileString("WindowPos", "position"), "-1,-1,-1,-1,50,60,750,510");
    app->ExitInstance();
    EXPECT_EQ(app->GetMainFrame(), nullptr);

    app = std::make_unique<CArvntApp>();
    app->SetSplashSeconds(0);
    app->SetResourceLibraryPath("");
    ASSERT_EQ(app->InitInstance(), 1);
    EXPECT_EQ(app->GetMainFrame()->geometry(), QRect(50, 60, 700, 450));
}
