#include "app/ChainDialog.h"

#include <QEventLoop>

CChainDialog::CChainDialog(kt::chain::CRequestChain& chain, QWidget* parent)
    : m_chain(chain), m_pParent(parent) {}

int CChainDialog::DoModal() {
    return kt::platform::Modal().RunModal(*this);
}

int CChainDialog::ExecModal() {
    std::unique_ptr<CKtDialog> window = MakeWindow(m_pParent);
    window->InitDialog();
    if (!RunsHidden())
        window->show();
    m_chain.Start();
    if (!m_chain.HasEnded()) {
        if (RunsHidden()) {
            QEventLoop loop;
            m_quitLoop = [&loop] { loop.quit(); };
            loop.exec();
            m_quitLoop = nullptr;
        } else {
            window->exec();
        }
    }
    DropWindow();
    return m_chain.Result();
}

void CChainDialog::ChainEnded() {
    if (m_quitLoop)
        m_quitLoop();
}
