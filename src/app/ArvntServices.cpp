// The application's services: the common folders of the maker's products and
// the program's help.
//
// The common key of the maker's products is a settings file shared by the
// maker's programs (the user's file first, then the machine's). The default
// folders lie under the program's data folder; the folders the program
// creates for the user fall back to the user's data folder when the data
// folder cannot be written to.
#include <QDir>
#include <QFileInfo>

#include "app/AboutDlg.h"
#include "app/AppFolders.h"
#include "app/Arvnt.h"
#include "app/FileNotFoundDlg.h"
#include "app/TextFormat.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

using kt::platform::GetCommonKeyValue;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using kt::platform::WriteCommonKeyValue;

constexpr const char* kMakerFolder = "/Halvorn Dadureruda/Common";
constexpr const char* kHelpFileName = "ktutilities.chm";
constexpr std::size_t kMaxPath = 260;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

const char* valueName(std::uint16_t selector) {
    switch (selector) {
        case 0:
        case 1:
            return "Help Path";
        case 2:
        case 3:
            return "Control Path";
        default:
            return "Network Path";
    }
}

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

bool makeFolder(const std::string& folder) {
    return QDir().mkpath(qs(folder));
}

// The default of a selector whose value is missing.
std::string defaultPath(std::uint16_t selector) {
    switch (selector) {
        case 0:
        case 1:
            return withSlash(kt::app::ProgramDataFolder() + kMakerFolder + "/Help");
        case 2:
        case 3:
            return withSlash(kt::app::WritableDataFolder() + kMakerFolder + "/Control");
        default: {
            const std::string common = GetCommonKeyValue("Path");
            if (!common.empty())
                return withSlash(common) + "Network/Network.txt";
            return withSlash(kt::app::WritableDataFolder() + kMakerFolder + "/Network") +
                   "Network.txt";
        }
    }
}

// A network path names a file when it is not an existing folder and its last
// component has an extension; dots elsewhere in the path (".local") do not
// count.
bool namesFile(const std::string& path) {
    const QFileInfo info(qs(path));
    if (info.isDir())
        return false;
    const QString name = QFileInfo(QDir::cleanPath(qs(path))).fileName();
    return !path.empty() && path.back() != '/' && name.lastIndexOf('.') > 0;
}

bool networkPath(std::string& path, const std::string& working) {
    if (!namesFile(working)) {
        if (!makeFolder(working)) {
            KtMessageBox("Could not create directory for network file.", MB_OK | MB_ICONSTOP);
            return false;
        }
        if (!WriteCommonKeyValue("Network Path", working)) {
            KtMessageBox("Could not open registry key for network file.", MB_OK | MB_ICONSTOP);
            return false;
        }
        path = working;
        return true;
    }
    const std::size_t slash = working.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : working.substr(0, slash + 1);
    if (!folder.empty() && !CArvntApp::FolderExists(folder, false)) {
        if (!makeFolder(folder)) {
            KtMessageBox("Could not create directory for network file.", MB_OK | MB_ICONSTOP);
            return false;
        }
        if (!WriteCommonKeyValue("Network Path", folder)) {
            KtMessageBox("Could not open registry key for network file.", MB_OK | MB_ICONSTOP);
            return false;
        }
    }
    path = working;
    return true;
}

}  // namespace

bool CArvntApp::FolderExists(const std::string& path, bool rejectHiddenSystem) {
    if (path.empty())
        return false;
    const QFileInfo info(QDir::cleanPath(qs(path)));
    if (!info.isDir())
        return false;
    if (rejectHiddenSystem && info.isHidden() && info.fileName() != "." && !info.isRoot())
        return false;
    return true;
}

bool CArvntApp::BrowseForFolder(QWidget*, const std::string& title, std::string& path) {
    const std::string chosen = kt::platform::Modal().BrowseFolder(title, path);
    if (chosen.empty() || !QFileInfo(qs(chosen)).isDir())
        return false;
    path = chosen;
    return true;
}

bool CArvntApp::GetCommonPath(std::string& path, std::uint16_t selector) {
    if (selector > 4) {
        path.clear();
        return false;
    }
    const char* name = valueName(selector);
    std::string working = GetCommonKeyValue(name);
    if (working.size() >= kMaxPath)
        working.resize(kMaxPath - 1);
    const bool missing = working.empty();
    if (missing)
        working = defaultPath(selector);

    std::string folder = working;
    if (!FolderExists(folder, true)) {
        switch (selector) {
            case 0:
            case 1: {
                const int answer = KtMessageBox(
                    kt::app::FormatString(IDS_HELP_FOLDER_NOT_FOUND, {working}),
                    MB_YESNO | MB_ICONEXCLAMATION, LoadString(IDS_KT_UTILITIES_WARNING));
                if (answer != IDYES) {
                    path = working;
                    return false;
                }
                if (!BrowseForFolder(nullptr, LoadString(IDS_SELECT_HELP_FOLDER), folder)) {
                    path = folder;
                    return false;
                }
                folder = withSlash(folder);
                break;
            }
            case 2:
                if (!makeFolder(working)) {
                    path = working;
                    return false;
                }
                WriteCommonKeyValue(name, working);
                path = working;
                return true;
            case 3:
                path = working;
                return false;
            default:
                return networkPath(path, working);
        }
    } else if (selector == 4) {
        return networkPath(path, working);
    }

    if (missing || QString::compare(qs(folder), qs(working), Qt::CaseInsensitive) != 0)
        WriteCommonKeyValue(name, folder);

    switch (selector) {
        case 0: {
            path = withSlash(folder) + kHelpFileName;
            return QFileInfo(qs(path)).isFile();
        }
        case 1:
            path = folder;
            return true;
        default:
            path = working;
            return true;
    }
}

void CArvntApp::ShowHelp(std::uint32_t context) {
    std::string file;
    if (GetCommonPath(file, 0)) {
        kt::platform::HelpRequest request{file, context};
        if (kt::platform::Modal().ShowHelp(request))
            return;
        if (context == 0)
            return;  // a failed default topic shows nothing
        request.context = 0;
        if (kt::platform::Modal().ShowHelp(request))
            return;
        KtMessageBox(kt::app::FormatString(IDS_HELP_FILE_CORRUPTED, {file}), MB_OK | MB_ICONSTOP,
                     LoadString(IDS_KT_UTILITIES_ERROR));
        return;
    }
    if (file.empty())
        return;
    CFileNotFoundDlg dlg(nullptr, qs(file), qs(LoadString(IDS_HELP_DOWNLOAD_URL)));
    kt::platform::Modal().RunModal(dlg);
}

void CArvntApp::OnAppAbout() {
    CAboutDlg dlg;
    kt::platform::Modal().RunModal(dlg);
}
