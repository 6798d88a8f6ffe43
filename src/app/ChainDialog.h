// The modal running of a request chain, once for every chain dialog: the
// modal service runs the dialog, which makes its window, shows it (unless the
// chain runs hidden), starts the chain and waits until the chain has ended;
// tests run the same chain headless, with the event loop only.
#pragma once

#include <functional>
#include <memory>

#include "app/KtDialog.h"
#include "chain/RequestChain.h"
#include "platform/Modal.h"

class QWidget;

class CChainDialog : public kt::platform::ModalDialog {
  public:
    CChainDialog(kt::chain::CRequestChain& chain, QWidget* parent);

    // Runs the dialog through the modal service.
    int DoModal();
    // Only the modal service calls this.
    int ExecModal() override;
    // Runs the chain with the event loop only, for at most timeoutMs; a chain
    // still running then is cancelled.
    int RunHeadless(int timeoutMs) { return m_chain.RunHeadless(timeoutMs); }

    QWidget* GetParentWidget() const { return m_pParent; }

  protected:
    // Makes the window of one modal run and connects it to the chain; it
    // closes itself when the chain ends.
    virtual std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) = 0;
    // Disconnects the window before it goes.
    virtual void DropWindow() = 0;
    // A hidden chain has no window on screen while it runs.
    virtual bool RunsHidden() const { return false; }
    // The chain has ended: a hidden run stops waiting.
    void ChainEnded();

  private:
    kt::chain::CRequestChain& m_chain;
    QWidget* m_pParent;
    std::function<void()> m_quitLoop;
};
