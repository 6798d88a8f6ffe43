#include "platform/Modal.h"

#include <QSaveFile>
#include <mutex>

#include "platform/Strings.h"

namespace kt::platform {

const char* const kAppTitle = "KT Utilities";

int DefaultResult(UINT flags) {
    const UINT type = flags & MB_TYPEMASK;
    const UINT def = (flags & MB_DEFMASK) >> 8;
    static const std::vector<std::vector<int>> buttons = {
        {IDOK},                        // MB_OK
        {IDOK, IDCANCEL},              // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
        {IDYES, IDNO},                 // MB_YESNO
        {IDRETRY, IDCANCEL},           // MB_RETRYCANCEL
    };
    if (type >= buttons.size())
        return IDOK;
    const auto& row = buttons[type];
    return def < row.size() ? row[def] : row[0];
}

namespace {

// Without a user interface every question takes its default answer.
class DefaultService : public ModalService {
  public:
    int MessageBox(const MessageBoxRequest& request) override {
        return DefaultResult(request.flags);
    }
    std::string FileDialog(const FileDialogRequest&) override { return {}; }
    std::string BrowseFolder(const std::string&, const std::string&) override { return {}; }
    bool ShowHelp(const HelpRequest&) override { return false; }
    int RunModal(ModalDialog&) override { return IDCANCEL; }
};

std::mutex g_mutex;
std::shared_ptr<ModalService> g_service;

}  // namespace

std::shared_ptr<ModalService> SetModalService(std::shared_ptr<ModalService> service) {
    std::lock_guard lock(g_mutex);
    auto previous = g_service;
    g_service = std::move(service);
    return previous;
}

ModalService& Modal() {
    std::lock_guard lock(g_mutex);
    if (!g_service)
        g_service = std::make_shared<DefaultService>();
    return *g_service;
}

int KtMessageBox(const std::string& text, UINT flags, const std::string& caption) {
    MessageBoxRequest r;
    r.text = text;
    r.caption = caption;
    r.flags = flags;
    return Modal().MessageBox(r);
}

int KtMessageBox(std::uint32_t textId, UINT flags) {
    MessageBoxRequest r;
    r.text = LoadString(textId);
    r.textId = textId;
    r.flags = flags;
    return Modal().MessageBox(r);
}

bool SaveTextFile(const std::string& path, const std::string& text) {
    // The file takes the text only on commit.
    QSaveFile file(QString::fromStdString(path));
    if (file.open(QIODevice::WriteOnly) &&
        file.write(text.data(), static_cast<qint64>(text.size())) ==
            static_cast<qint64>(text.size()) &&
        file.commit())
        return true;
    KtMessageBox("Could not create file.\nFile Error: " + file.errorString().toStdString(),
                 MB_OK | MB_ICONEXCLAMATION);
    return false;
}

}  // namespace kt::platform
