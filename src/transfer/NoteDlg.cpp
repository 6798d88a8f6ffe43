/*
 * Shows one note of the string table with two buttons: the constructor loads the text by its id
 * and builds a word-wrapped label over the button row, and the label stays empty until
 * OnInitDialog copies m_strNote into it.
 */
#include "transfer/NoteDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/Strings.h"

CNoteDlg::CNoteDlg(std::uint32_t noteId, QWidget* parent)
    : CKtDialog(IDD, parent), m_strNote(kt::platform::LoadString(noteId)) {
    setWindowTitle("Note");
    auto* layout = new QVBoxLayout(this);
    m_note1164 = new QLabel(this);
    m_note1164->setWordWrap(true);
    m_note1164->setMinimumWidth(340);
    layout->addWidget(m_note1164);
    auto* buttons = new QHBoxLayout;
    m_continue = new QPushButton("Continue", this);
    m_cancel = new QPushButton("Cancel", this);
    m_continue->setDefault(true);
    // Stretch on both sides keeps the two buttons centred.
    buttons->addStretch();
    buttons->addWidget(m_continue);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_continue, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CNoteDlg::~CNoteDlg() = default;

void CNoteDlg::OnInitDialog() {
    m_note1164->setText(QString::fromStdString(m_strNote));
}
