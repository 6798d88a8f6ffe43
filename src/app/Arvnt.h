// The application: start-up and shut-down of KT Utilities, and the services
// every part of the program uses: the common folders of the maker's products
// and the program's help.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Types.h"

class QWidget;
class CMainFrame;
class CArvntDoc;

namespace kt::app {
class ResourceLibrary;
}

class CArvntApp {
  public:
    CArvntApp();
    virtual ~CArvntApp();
    CArvntApp(const CArvntApp&) = delete;
    CArvntApp& operator=(const CArvntApp&) = delete;

    // The application object that ran InitInstance last (null before).
    static CArvntApp* Instance();

    // Runs the start-up; 1 = run the program, 0 = end it.
    BOOL InitInstance();
    // Frees the resource library; returns the exit code.
    int ExitInstance();

    // Common folders. Selectors: 0 the help file, 1 the help folder, 2 the
    // control folder (created when missing), 3 the control folder (fails when
    // missing), 4 the network file.
    static bool GetCommonPath(std::string& path, std::uint16_t selector);
    // Opens the program's help file at a context number (0: its default topic).
    static void ShowHelp(std::uint32_t context);
    // True only for a directory; when asked, a hidden one does not count.
    static bool FolderExists(const std::string& path, bool rejectHiddenSystem);
    // The folder browser; true and the chosen folder when the user picks one.
    static bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path);

    // Help > About.
    void OnAppAbout();

    // The main window while it exists, and the one document.
    CMainFrame* GetMainFrame() const;
    CArvntDoc* GetDocument() const { return m_pDocument.get(); }

    // Start-up inputs. The command line is a file name as a whole.
    void SetCommandLine(const std::string& commandLine) { m_commandLine = commandLine; }
    // The resource library file; the default is the one FindResourceLibrary finds.
    void SetResourceLibraryPath(const std::string& path) {
        m_resourcePath = path;
        m_resourcePathSet = true;
    }
    // How long the splash screen stays at least (2 s); tests shorten it.
    void SetSplashSeconds(int seconds) { m_splashSeconds = seconds; }

    // The command-line address.
    std::uint32_t m_bAddressGiven = 0;
    std::uint32_t m_nIPAddress = 0;
    // The help file the frame's help finder uses (beside the executable).
    std::string m_strHelpFilePath;

    // The loaded resource library, null when none (kept while the program runs
    // even when not used, like a library whose version string was unreadable).
    kt::app::ResourceLibrary* ResourceLibraryHandle() const { return m_resourceLibrary.get(); }
    // True when the resource library's texts replace the program's own.
    bool ResourceLibraryInUse() const { return m_resourcesInUse; }

  private:
    void LoadResourceLibrary();
    void ReadCommandLineAddress();

    std::string m_commandLine;
    std::string m_resourcePath;
    bool m_resourcePathSet = false;
    int m_splashSeconds = 2;
    std::unique_ptr<kt::app::ResourceLibrary> m_resourceLibrary;
    bool m_resourcesInUse = false;
    QPointer<QWidget> m_pMainFrame;  // deletes itself when closed
    std::unique_ptr<CArvntDoc> m_pDocument;
};
