#include "discovery/ExploreView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

CExploreView::CExploreView(CExploreDlg& chain, QWidget* parent)
    : CKtDialog(CExploreDlg::IDD, parent), m_chain(chain) {
    setWindowTitle("Exploring Devices ...");
    auto* layout = new QVBoxLayout(this);
    m_progress1000 = new QLabel("Verifying Connection ...", this);
    m_progress1000->setMinimumWidth(300);
    layout->addWidget(m_progress1000);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel1019 = new QPushButton("Cancel", this);
    buttons->addWidget(m_cancel1019);
    layout->addLayout(buttons);
    connect(m_cancel1019, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CExploreView::ShowCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
}

void CExploreView::ShowProgress(const std::string& text) {
    m_progress1000->setText(QString::fromStdString(text));
}

void CExploreView::Activate() {
    raise();
    activateWindow();
}

void CExploreView::Close(int result) {
    done(result);
}

void CExploreView::OnCancel() {
    // Cancel and the system menu's close end the chain, which closes this.
    m_chain.OnCancel();
}
