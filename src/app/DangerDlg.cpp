#include "app/DangerDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Modal.h"
#include "platform/Profile.h"

CDangerDlg::CDangerDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_heading1216 = new CColorDanger(this);
    m_heading1216->setText("Danger:");
    m_text1217 = new CColorDanger(this);
    m_text1217->setText(
        "Hazard of injury or death exists from machine motion when using software to "
        "Start/Stop/Jog, configure, or otherwise communicate with a drive.");
    m_text1218 = new CColorDanger(this);
    m_text1218->setText(
        "DO NOT USE this software until you have read the user documentation for the drives "
        "and communcation modules, and thereby understand how to avoid the hazards.");
    texts->addWidget(m_heading1216);
    texts->addWidget(m_text1217);
    texts->addWidget(m_text1218);
    top->addLayout(texts, 1);
    outer->addLayout(top);
    m_dontShow1215 = new QCheckBox("Do not show this message again.", this);
    outer->addWidget(m_dontShow1215);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton("OK", this);
    m_cancel = new QPushButton("Cancel", this);
    m_ok->setAutoDefault(false);
    m_cancel->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    setFixedWidth(440);
}

void CDangerDlg::OnInitDialog() {
    m_heading1216->SetTextStyle(RGB(255, 0, 0), "System", 11);
    setWindowTitle(kt::platform::kAppTitle);
    m_cancel->setFocus();
}

void CDangerDlg::OnOK() {
    if (m_dontShow1215->isChecked())
        kt::platform::WriteProfileInt("Settings", "DangerDlg", 0);
    EndDialog(IDOK);
}
