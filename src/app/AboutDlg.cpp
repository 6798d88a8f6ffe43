#include "app/AboutDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Artwork.h"
#include "platform/Strings.h"

namespace {
const char* const kProductName = "KT Utilities";
}

CAboutDlg::CAboutDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    auto* outer = new QHBoxLayout(this);
    m_logo = new QPushButton(this);
    m_logo->setFlat(true);
    m_logo->setFixedSize(122, 112);
    m_logo->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_logo, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_name1114 = new QLabel(this);
    QFont nameFont = m_name1114->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    m_name1114->setFont(nameFont);
    m_version1046 = new QLabel(this);
    m_date1047 = new QLabel(this);
    m_link1167 = new CLinkStatic(this);
    m_link1168 = new CLinkStatic(this);
    texts->addWidget(m_name1114);
    texts->addWidget(m_version1046);
    texts->addWidget(m_date1047);
    texts->addSpacing(8);
    texts->addWidget(m_link1167);
    texts->addWidget(m_link1168);
    texts->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton("OK", this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    texts->addLayout(buttons);
    outer->addLayout(texts, 1);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
}

void CAboutDlg::OnInitDialog() {
    using kt::platform::LoadString;
    m_logo->setIcon(QIcon(kt::app::LogoBitmap()));
    m_logo->setIconSize(QSize(122, 112));
    m_name1114->setText(kProductName);
    setWindowTitle(QString::fromStdString(LoadString(IDS_ABOUT)) + kProductName);
    m_date1047->setText("January 13, 2004");
    m_version1046->setText("Version: 4.02.06");
    m_link1168->setText(QString::fromStdString(LoadString(IDS_TECHNICAL_SUPPORT)));
    m_link1168->SetURL(QString::fromStdString(LoadString(IDS_PRODUCT_URL)));
    m_link1167->setText(QString::fromStdString(LoadString(IDS_PRODUCT_SITE)));
    m_link1167->SetURL(QString::fromStdString(LoadString(IDS_PRODUCT_URL)));
    adjustSize();
}
