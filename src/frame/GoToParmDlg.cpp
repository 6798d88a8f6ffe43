/*
 * Builds a small dialog for typing a parameter number and corrects the number on each edit, so
 * that m_nNumber stays within the two bounds given to the constructor. OnInitDialog fills in the
 * range and the starting number; after that each edit runs through OnChangeNumber, which may write
 * the box again through ShowNumber.
 */
#include "frame/GoToParmDlg.h"

#include <QDialogButtonBox>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "platform/Strings.h"

CGoToParmDlg::CGoToParmDlg(std::uint32_t minimum, std::uint32_t maximum, QWidget* parent)
    : CKtDialog(IDD, parent), m_nMinimum(minimum), m_nMaximum(maximum), m_nNumber(minimum) {
    setWindowTitle("Go To Parameter");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter Parameter Number to Edit:", this));
    m_edit1057 = new QLineEdit(this);
    m_edit1057->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}"), m_edit1057));
    layout->addWidget(m_edit1057);
    m_range1058 = new QLabel("1 - 999", this);
    m_range1058->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_range1058);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QDialogButtonBox::Ok);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_edit1057, &QLineEdit::textChanged, this, [this] { OnChangeNumber(); });
}

CGoToParmDlg::~CGoToParmDlg() = default;

void CGoToParmDlg::OnInitDialog() {
    m_range1058->setText(QString::fromStdString(kt::platform::Format(
        "%u - %u", static_cast<unsigned>(m_nMinimum), static_cast<unsigned>(m_nMaximum))));
    ShowNumber(m_nMinimum);
    m_nNumber = m_nMinimum;
    m_edit1057->setFocus();
}

void CGoToParmDlg::ShowNumber(std::uint32_t number) {
    // setText emits textChanged at once, which calls OnChangeNumber; the flag makes that nested
    // call return, so that showing a number is not taken for typing.
    m_bSetting = true;
    m_edit1057->setText(QString::number(number));
    m_edit1057->selectAll();
    m_bSetting = false;
}

void CGoToParmDlg::OnChangeNumber() {
    if (m_bSetting)
        return;
    bool ok = false;
    const qulonglong typed = m_edit1057->text().toULongLong(&ok);
    // Ten digits can exceed 32 bits, so 4294967297 is capped at 0xFFFFFFFF instead of wrapping to
    // 1. An empty box does not convert and counts as 0, which the next test raises to a minimum
    // above 0.
    std::uint32_t number = ok && typed <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(typed)
                           : ok                         ? 0xFFFFFFFFu
                                                        : 0;
    if (number < m_nMinimum) {
        number = m_nMinimum;
        ShowNumber(number);
    } else if (number > m_nMaximum) {
        number = m_nMaximum;
        ShowNumber(number);
    }
    m_nNumber = number;
}
