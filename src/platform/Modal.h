// Every modal interaction goes through one service so that tests can script it
// and no test ever blocks in a real modal loop. The program installs the Qt
// service at start; without one, each request takes its default answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace kt::platform {

struct MessageBoxRequest {
    std::string text;
    std::string caption;       // empty: the program's title
    UINT flags = MB_OK;        // buttons, icon and default button
    std::uint32_t textId = 0;  // the string id the text came from, 0 = none
    HWND owner = kNullHwnd;
};

// The result a message box gives when its default button is pressed.
int DefaultResult(UINT flags);

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string directory;
    std::string fileName;
    std::string filter;      // "Parameter Files (*.ktp)|*.ktp|All Files (*.*)|*.*"
    std::string defaultExt;  // without the dot
};

struct HelpRequest {
    std::string file;
    std::uint32_t context = 0;
};

// A dialog of the program run modally: the Qt service executes it, a test
// script may answer it without running it.
class ModalDialog {
  public:
    virtual ~ModalDialog() = default;
    // The dialog's resource number (191 for the Communication Error dialog ...).
    virtual int DialogId() const = 0;
    // Runs the dialog's own modal loop; only the Qt service calls this.
    virtual int ExecModal() = 0;
};

class ModalService {
  public:
    virtual ~ModalService() = default;
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    // Returns the chosen path, or empty when cancelled.
    virtual std::string FileDialog(const FileDialogRequest& request) = 0;
    virtual std::string BrowseFolder(const std::string& title, const std::string& start) = 0;
    // Returns false when the help could not be shown.
    virtual bool ShowHelp(const HelpRequest& request) = 0;
    virtual int RunModal(ModalDialog& dialog) = 0;
};

// Installs a service; returns the previous one. Null restores the default.
std::shared_ptr<ModalService> SetModalService(std::shared_ptr<ModalService> service);
ModalService& Modal();

// The message box of the program: text by string id or by text.
int KtMessageBox(const std::string& text, UINT flags = MB_OK, const std::string& caption = {});
int KtMessageBox(std::uint32_t textId, UINT flags = MB_OK);

// Writes a text file whole or not at all. On failure shows "Could not create
// file." with the file's error and returns false.
bool SaveTextFile(const std::string& path, const std::string& text);

// The program's title, used as the caption of message boxes.
extern const char* const kAppTitle;

}  // namespace kt::platform
