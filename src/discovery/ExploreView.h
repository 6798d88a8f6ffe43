// The window of the exploration dialog: the caption, the progress line
// (control 1000) and Cancel (1019). It shows what the chain reports and
// hands Cancel and the system menu's close to it.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "app/KtDialog.h"
#include "discovery/ExploreDlg.h"

class CExploreView : public CKtDialog, public CExploreDlg::View {
    Q_OBJECT

  public:
    CExploreView(CExploreDlg& chain, QWidget* parent = nullptr);

    void ShowCaption(const std::string& caption) override;
    void ShowProgress(const std::string& text) override;
    void Activate() override;
    void Close(int result) override;
    QWidget* Widget() override { return this; }

    void OnCancel() override;
    // There is no OK button: Enter does not end the dialog.
    void OnOK() override {}

    QLabel* m_progress1000 = nullptr;
    QPushButton* m_cancel1019 = nullptr;

  private:
    CExploreDlg& m_chain;
};
