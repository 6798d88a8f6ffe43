// A modal service that tests script: each message box, file dialog, folder
// browser, help request or dialog takes the next scripted answer, or its
// default when the script has none. Everything asked is recorded.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Modal.h"

namespace kt::test {

class ScriptedModal : public platform::ModalService {
  public:
    struct Asked {
        std::string kind;  // "message", "file", "folder", "help", "dialog"
        std::string text;  // message text, file title, help file
        std::string caption;
        unsigned flags = 0;
        std::uint32_t id = 0;  // string id, help context or dialog id
    };

    // Answers in order; a message box answer is IDOK/IDYES/..., a dialog
    // answer its result. A handler may look at the dialog before answering.
    void AnswerMessage(int result) { m_messages.push_back(result); }
    void AnswerFile(std::string path) { m_files.push_back(std::move(path)); }
    void AnswerFolder(std::string path) { m_folders.push_back(std::move(path)); }
    void AnswerHelp(bool shown) { m_help.push_back(shown); }
    void AnswerDialog(std::function<int(platform::ModalDialog&)> handler) {
        m_dialogs.push_back(std::move(handler));
    }

    const std::vector<Asked>& Log() const { return m_log; }
    std::vector<Asked> Messages() const;
    void ClearLog() { m_log.clear(); }

    int MessageBox(const platform::MessageBoxRequest& request) override;
    std::string FileDialog(const platform::FileDialogRequest& request) override;
    std::string BrowseFolder(const std::string& title, const std::string& start) override;
    bool ShowHelp(const platform::HelpRequest& request) override;
    int RunModal(platform::ModalDialog& dialog) override;

  private:
    std::deque<int> m_messages;
    std::deque<std::string> m_files;
    std::deque<std::string> m_folders;
    std::deque<bool> m_help;
    std::deque<std::function<int(platform::ModalDialog&)>> m_dialogs;
    std::vector<Asked> m_log;
};

// Installs a fresh scripted service for the life of the object.
class ScopedModal {
  public:
    ScopedModal();
    ~ScopedModal();
    ScriptedModal& operator*() { return *m_service; }
    ScriptedModal* operator->() { return m_service.get(); }

  private:
    std::shared_ptr<ScriptedModal> m_service;
    std::shared_ptr<platform::ModalService> m_previous;
};

}  // namespace kt::test
