// Base of the program's modal dialogs: a Qt dialog that the modal service
// runs (so that tests can answer it without a modal loop), with one
// initialisation step before it is shown, results IDOK / IDCANCEL, and help
// on F1 and on the context menu at the dialog's own help context.
#pragma once

#include <QDialog>

#include "platform/Modal.h"

class CKtDialog : public QDialog, public kt::platform::ModalDialog {
    Q_OBJECT

  public:
    CKtDialog(int dialogId, QWidget* parent = nullptr);

    int DialogId() const override { return m_dialogId; }
    // Initialises (once) and runs the dialog's own modal loop.
    int ExecModal() override;

    // Runs OnInitDialog once; the modal service and tests call it before
    // they look at the controls.
    void InitDialog();

    // Ends the dialog with a result; OnOK and OnCancel end it with IDOK and
    // IDCANCEL after their own work.
    void EndDialog(int result) { done(result); }
    virtual void OnOK();
    virtual void OnCancel();

    // The help context of the dialog: its resource number unless changed.
    virtual std::uint32_t HelpContext() const { return static_cast<std::uint32_t>(m_dialogId); }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

  protected:
    virtual void OnInitDialog() {}
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    int m_dialogId;
    bool m_initialised = false;
};
