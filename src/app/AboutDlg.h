// The About box: product logo, name, version, build date and two links.
#pragma once

#include <QLabel>
#include <QPushButton>

#include "app/KtDialog.h"
#include "app/LinkStatic.h"

class CAboutDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 100;

    explicit CAboutDlg(QWidget* parent = nullptr);

    CLinkStatic* m_link1167 = nullptr;  // the product's web page
    CLinkStatic* m_link1168 = nullptr;  // technical support
    QPushButton* m_logo = nullptr;      // 392
    QLabel* m_version1046 = nullptr;
    QLabel* m_date1047 = nullptr;
    QLabel* m_name1114 = nullptr;
    QPushButton* m_ok = nullptr;

  protected:
    void OnInitDialog() override;
};
