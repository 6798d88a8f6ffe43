#include "app/Arvnt.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "app/AddressFile.h"
#include "app/AppFolders.h"
#include "app/DangerDlg.h"
#include "app/DataVersion.h"
#include "app/ResourceLibrary.h"
#include "app/SplashWnd.h"
#include "app/TextFormat.h"
#include "devicedlg/DevicePropertySheet.h"
#include "discovery/CommSettingsDlg.h"
#include "discovery/ExploreDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/MainFrame.h"
#include "model/ModelServices.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {
CArvntApp* s_pApp = nullptr;
}

CArvntApp::CArvntApp() = default;

CArvntApp::~CArvntApp() {
    if (s_pApp == this)
        s_pApp = nullptr;
}

CArvntApp* CArvntApp::Instance() {
    return s_pApp;
}

CMainFrame* CArvntApp::GetMainFrame() const {
    return static_cast<CMainFrame*>(m_pMainFrame.data());
}

void CArvntApp::LoadResourceLibrary() {
    const std::string path = m_resourcePathSet ? m_resourcePath : kt::app::FindResourceLibrary();
    std::unique_ptr<kt::app::ResourceLibrary> library = kt::app::ResourceLibrary::Load(path);
    if (!library)
        return;
    std::string version;
    if (!library->ReadString(IDS_DATA_VERSION, version, 25)) {
        // Loaded but without a readable version: kept, and not used.
        m_resourceLibrary = std::move(library);
        return;
    }
    if (std::atol(version.c_str()) == static_cast<long>(kDataVersion)) {
        kt::platform::SetStringOverrides(library->Strings());
        m_resourcesInUse = true;
        m_resourceLibrary = std::move(library);
        return;
    }
    kt::platform::KtMessageBox(IDS_INCORRECT_LANGUAGE_DLL_VERSION);
}

void CArvntApp::ReadCommandLineAddress() {
    if (m_commandLine.empty())
        return;
    const kt::app::AddressFileResult r = kt::app::ReadAddressFile(m_commandLine);
    switch (r.status) {
        case kt::app::AddressFileResult::kAddress:
            m_nIPAddress = r.address;
            m_bAddressGiven = 1;
            break;
        case kt::app::AddressFileResult::kOpenFailed:
            kt::platform::KtMessageBox(kt::app::FormatString(IDS_COULD_NOT_OPEN_NAMED_FILE,
                                                             {m_commandLine, r.systemError}));
            break;
        case kt::app::AddressFileResult::kInvalid:
            kt::platform::KtMessageBox(
                kt::app::FormatString(IDS_ADDRESS_FILE_NOT_VALID, {m_commandLine}),
                MB_OK | MB_ICONEXCLAMATION);
            break;
    }
}

BOOL CArvntApp::InitInstance() {
    s_pApp = this;
    // 1. Nothing to initialise for embedded controls on this platform.
    // 2.
    g_nDataVersion = kDataVersion;
    // 3.
    LoadResourceLibrary();
    // 4.
    ReadCommandLineAddress();
    // 5.
    CSplashWnd::EnableSplashScreen(true);
    CSplashWnd::ShowSplashScreen(nullptr);
    // 6. The profile is the program's settings file; the model finds the
    // common folders through the application.
    kt::model::SetCommonPathProvider([](std::string& path, std::uint16_t selector) {
        const bool found = CArvntApp::GetCommonPath(path, selector);
        // The model appends file names to the folders it asks for.
        if (selector >= 1 && selector <= 3 && !path.empty() && path.back() != '/')
            path += '/';
        return found;
    });
    // 7. Without processing messages, until the clock in whole seconds has
    // advanced by the splash time.
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) - start < m_splashSeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CSplashWnd::HideSplashScreen();
    // 8.
    if (kt::platform::GetProfileInt("Settings", "DangerDlg", 1) != 0) {
        CDangerDlg dlg;
        if (kt::platform::Modal().RunModal(dlg) != IDOK)
            return 0;
    }
    // 9. The document, the main window with its views, and the roots.
    m_pDocument = std::make_unique<CArvntDoc>();
    m_pDocument->OnNewDocument();
    m_pDocument->m_exploreNode = &kt::discovery::ExploreWithDialog;
    m_pDocument->m_deviceProperties = &RunDeviceProperties;
    auto* frame = new CMainFrame(m_pDocument.get());
    frame->m_runCommSettingsDialog = [frame](CommSettingsChoice& choice) {
        return kt::discovery::RunCommSettingsDialog(choice, frame);
    };
    if (!frame->LoadFrame()) {
        delete frame;
        return 0;
    }
    m_pMainFrame = frame;
    // 10.
    frame->InitCommunication();
    frame->SetAppTitle();
    frame->showNormal();
    frame->update();
    // 11.
    m_strHelpFilePath = kt::app::ExecutableFolder() + "/ktutilities.chm";
    // 12.
    if (m_bAddressGiven)
        frame->ConnectEthernetAddress(m_nIPAddress);
    return 1;
}

int CArvntApp::ExitInstance() {
    // A main window still open goes first (its views refer to the document).
    delete m_pMainFrame.data();
    m_pDocument.reset();
    if (m_resourceLibrary) {
        if (m_resourcesInUse)
            kt::platform::ClearStringOverrides();
        m_resourceLibrary.reset();
        m_resourcesInUse = false;
    }
    kt::model::SetCommonPathProvider({});
    return 0;
}
