#include "app/FileNotFoundDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CFileNotFoundDlg::CFileNotFoundDlg(QWidget* parent, const QString& missingFile, const QString& page)
    : CKtDialog(IDD, parent), m_strFile(missingFile), m_strPage(page) {
    setWindowTitle("Locating File Error");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The following file could not be found:", this));
    m_file = new QLabel(this);
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_file->setWordWrap(true);
    m_file->setContentsMargins(12, 0, 0, 8);
    layout->addWidget(m_file);
    layout->addWidget(new QLabel("Files can be downloaded from:", this));
    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(12, 0, 0, 8);
    m_link = new CLinkStatic(this);
    linkRow->addWidget(m_link);
    linkRow->addStretch();
    layout->addLayout(linkRow);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void CFileNotFoundDlg::OnInitDialog() {
    m_file->setText(m_strFile);
    m_link->setText(m_strPage);
    m_link->SetURL(m_strPage);
}
