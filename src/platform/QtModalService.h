// The modal service of the running program: Qt message boxes, file and folder
// dialogs, and the desktop's viewer for help files.
#pragma once

#include "platform/Modal.h"

class QWidget;

namespace kt::platform {

class QtModalService : public ModalService {
  public:
    int MessageBox(const MessageBoxRequest& request) override;
    std::string FileDialog(const FileDialogRequest& request) override;
    std::string BrowseFolder(const std::string& title, const std::string& start) override;
    bool ShowHelp(const HelpRequest& request) override;
    int RunModal(ModalDialog& dialog) override;
};

}  // namespace kt::platform
