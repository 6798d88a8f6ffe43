// "Locating File Error": a help or data file is missing; the dialog names it
// and offers the page the file can be downloaded from as a link.
#pragma once

#include <QLabel>
#include <QString>

#include "app/KtDialog.h"
#include "app/LinkStatic.h"

class CFileNotFoundDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 221;

    CFileNotFoundDlg(QWidget* parent, const QString& missingFile, const QString& page);

    QString m_strFile;
    QString m_strPage;
    CLinkStatic* m_link = nullptr;  // 1213
    QLabel* m_file = nullptr;       // 1212

  protected:
    void OnInitDialog() override;
};
