#include "platform/QtModalService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

namespace kt::platform {
namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// "Name (*.ext)|*.ext|All Files (*.*)|*.*" to Qt's ";;"-separated filter.
QString qtFilter(const std::string& filter) {
    const QStringList parts = qs(filter).split('|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        if (!label.contains('('))
            label += " (" + parts[i + 1] + ")";
        out << label.replace(';', ' ');
    }
    return out.join(";;");
}

}  // namespace

int QtModalService::MessageBox(const MessageBoxRequest& request) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(request.caption.empty() ? kAppTitle : qs(request.caption));
    box.setText(qs(request.text));
    switch (request.flags & MB_ICONMASK) {
        case MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    struct B {
        QMessageBox::StandardButton button;
        int result;
    };
    std::vector<B> buttons;
    switch (request.flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case 2:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES},
                       {QMessageBox::No, IDNO},
                       {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;
    }
    for (const B& b : buttons)
        box.addButton(b.button);
    const int def = DefaultResult(request.flags);
    for (const B& b : buttons) {
        if (b.result == def)
            box.setDefaultButton(b.button);
    }
    const int clicked = box.exec();
    for (const B& b : buttons) {
        if (b.button == clicked)
            return b.result;
    }
    // Closed with Escape or the window's close box.
    for (const B& b : buttons) {
        if (b.result == IDCANCEL || b.result == IDNO)
            return b.result;
    }
    return IDOK;
}

std::string QtModalService::FileDialog(const FileDialogRequest& request) {
    QString start = qs(request.directory);
    if (!request.fileName.empty()) {
        start = start.isEmpty() ? qs(request.fileName) : start + "/" + qs(request.fileName);
    }
    QString path;
    if (request.save) {
        path = QFileDialog::getSaveFileName(QApplication::activeWindow(), qs(request.title), start,
                                            qtFilter(request.filter));
        if (!path.isEmpty() && !request.defaultExt.empty() && QFileInfo(path).suffix().isEmpty()) {
            path += "." + qs(request.defaultExt);
        }
    } else {
        path = QFileDialog::getOpenFileName(QApplication::activeWindow(), qs(request.title), start,
                                            qtFilter(request.filter));
    }
    return path.toStdString();
}

std::string QtModalService::BrowseFolder(const std::string& title, const std::string& start) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), qs(title), qs(start))
        .toStdString();
}

bool QtModalService::ShowHelp(const HelpRequest& request) {
    if (request.file.empty() || !QFileInfo::exists(qs(request.file)))
        return false;
    // The desktop's viewer opens the file; a context number cannot be passed
    // to an arbitrary viewer, so the file opens at its start.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(request.file)));
}

int QtModalService::RunModal(ModalDialog& dialog) {
    return dialog.ExecModal();
}

}  // namespace kt::platform
