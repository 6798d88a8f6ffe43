#include "app/KtDialog.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

#include "app/Arvnt.h"
#include "platform/Modal.h"

CKtDialog::CKtDialog(int dialogId, QWidget* parent) : QDialog(parent), m_dialogId(dialogId) {
    setWindowTitle(kt::platform::kAppTitle);
}

int CKtDialog::ExecModal() {
    InitDialog();
    return exec();
}

void CKtDialog::InitDialog() {
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitDialog();
}

void CKtDialog::OnOK() {
    done(IDOK);
}

void CKtDialog::OnCancel() {
    done(IDCANCEL);
}

void CKtDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        CArvntApp::ShowHelp(HelpContext());
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CKtDialog::contextMenuEvent(QContextMenuEvent* event) {
    CArvntApp::ShowHelp(HelpContext());
    event->accept();
}

void CKtDialog::showEvent(QShowEvent* event) {
    InitDialog();
    QDialog::showEvent(event);
}
