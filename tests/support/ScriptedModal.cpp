#include "support/ScriptedModal.h"

namespace kt::test {

std::vector<ScriptedModal::Asked> ScriptedModal::Messages() const {
    std::vector<Asked> out;
    for (const Asked& a : m_log) {
        if (a.kind == "message")
            out.push_back(a);
    }
    return out;
}

int ScriptedModal::MessageBox(const platform::MessageBoxRequest& request) {
    m_log.push_back({"message", request.text, request.caption, request.flags, request.textId});
    if (m_messages.empty())
        return platform::DefaultResult(request.flags);
    const int r = m_messages.front();
    m_messages.pop_front();
    return r;
}

std::string ScriptedModal::FileDialog(const platform::FileDialogRequest& request) {
    m_log.push_back({"file", request.title, {}, request.save ? 1u : 0u, 0});
    if (m_files.empty())
        return {};
    std::string r = m_files.front();
    m_files.pop_front();
    return r;
}

std::string ScriptedModal::BrowseFolder(const std::string& title, const std::string&) {
    m_log.push_back({"folder", title, {}, 0, 0});
    if (m_folders.empty())
        return {};
    std::string r = m_folders.front();
    m_folders.pop_front();
    return r;
}

bool ScriptedModal::ShowHelp(const platform::HelpRequest& request) {
    m_log.push_back({"help", request.file, {}, 0, request.context});
    if (m_help.empty())
        return true;
    const bool r = m_help.front();
    m_help.pop_front();
    return r;
}

int ScriptedModal::RunModal(platform::ModalDialog& dialog) {
    m_log.push_back({"dialog", {}, {}, 0, static_cast<std::uint32_t>(dialog.DialogId())});
    if (m_dialogs.empty())
        return IDCANCEL;
    auto handler = std::move(m_dialogs.front());
    m_dialogs.pop_front();
    return handler(dialog);
}

ScopedModal::ScopedModal() : m_service(std::make_shared<ScriptedModal>()) {
    m_previous = platform::SetModalService(m_service);
}

ScopedModal::~ScopedModal() {
    platform::SetModalService(m_previous);
}

}  // namespace kt::test
