// "Non-Volatile Memory": Save, Recall and Load Defaults of one device, each
// behind the "Caution" dialog with No as its default. The work is the
// non-volatile memory chain (parmdlg/NvsChain.h); the Qt window exists only
// while the modal service runs the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChainDialog.h"
#include "app/KtDialog.h"
#include "parmdlg/NvsChain.h"

class QLabel;
class QPushButton;
class QWidget;

// "Caution": the message, "Continue ?", Yes (IDOK) and No (IDCANCEL, the
// default).
class CCautionDlg : public CKtDialog {
  public:
    static constexpr int IDD = 148;

    CCautionDlg(const char* title, QWidget* parent = nullptr);

    std::string m_strMessage;
    std::string m_strTitle;
    QLabel* m_message1024 = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;

  protected:
    void OnInitDialog() override;
};

class CNonVolatileMemoryDlg : public CChainDialog, private kt::chain::CRequestChain::Listener {
  public:
    static constexpr int IDD = 149;

    CNonVolatileMemoryDlg(QWidget* parent, CDevice* device);
    ~CNonVolatileMemoryDlg() override;
    CNonVolatileMemoryDlg(const CNonVolatileMemoryDlg&) = delete;
    CNonVolatileMemoryDlg& operator=(const CNonVolatileMemoryDlg&) = delete;

    int DialogId() const override { return IDD; }

    void OnSave() { m_chain.Run(CNvsChain::kSave); }
    void OnRecall() { m_chain.Run(CNvsChain::kRecall); }
    void OnLoadDefaults() { m_chain.Run(CNvsChain::kDefaults); }
    void OnClose() { m_chain.Close(); }

    CNvsChain& Chain() { return m_chain; }
    CKtDialog* GetWindow() const;

    std::uint8_t m_nNodeNumber = 0;

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pWindow = nullptr; }

  private:
    void OnProgress(const std::string&) override { Refresh(); }
    void OnEnded(int result) override;
    void Refresh();

    DeviceHandle m_pDevice;
    CNvsChain m_chain;
    class CNvsView* m_pWindow = nullptr;
};
