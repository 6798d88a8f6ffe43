// The safety notice shown at start until the user turns it off.
#pragma once

#include <QCheckBox>
#include <QPushButton>

#include "app/ColorDanger.h"
#include "app/KtDialog.h"

class CDangerDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 200;

    explicit CDangerDlg(QWidget* parent = nullptr);

    void OnOK() override;

    CColorDanger* m_text1218 = nullptr;
    CColorDanger* m_text1217 = nullptr;
    CColorDanger* m_heading1216 = nullptr;
    QCheckBox* m_dontShow1215 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
};
