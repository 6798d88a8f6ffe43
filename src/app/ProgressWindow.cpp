#include "app/ProgressWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CProgressWindow::CProgressWindow(int dialogId, std::function<void()> onCancel, QWidget* parent,
                                 CancelPlace place)
    : CKtDialog(dialogId, parent), m_onCancel(std::move(onCancel)) {
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setMinimumWidth(320);
    layout->addWidget(m_status);
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel("0%", this));
    m_progress = new QProgressBar(this);
    m_progress->setTextVisible(false);
    bar->addWidget(m_progress, 1);
    bar->addWidget(new QLabel("100%", this));
    layout->addLayout(bar);
    m_buttons = new QHBoxLayout;
    m_buttons->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    m_buttons->addWidget(cancel);
    if (place == CancelPlace::kCentre)
        m_buttons->addStretch();
    layout->addLayout(m_buttons);
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CProgressWindow::SetStatusText(const std::string& text) {
    m_status->setText(QString::fromStdString(text));
}

void CProgressWindow::SetProgressRange(int low, int high) {
    m_progress->setRange(low, high);
}

void CProgressWindow::SetProgressPosition(int position) {
    m_progress->setValue(position);
}

void CProgressWindow::OnCancel() {
    if (m_onCancel)
        m_onCancel();
}
