// "Connect" (dialog 192): asks the device on the local serial port who it is
// and records the interface code of its answer (and the class derived from
// it) before a serial-to-network connection. IDOK when the device answered;
// a device that does not answer leaves the dialog open with a time-out text
// until the user cancels.
#pragma once

#include <QLabel>

#include "app/KtDialog.h"
#include "platform/Window.h"

class CConnectDlg : public CKtDialog, public kt::platform::MessageWindow {
    Q_OBJECT

  public:
    static constexpr int IDD = 192;
    static constexpr std::uint16_t kWhoTag = 1;

    explicit CConnectDlg(QWidget* parent = nullptr);
    ~CConnectDlg() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    // There is no OK button.
    void OnOK() override {}

    QLabel* m_status1164 = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    void ShowTimeout();
    bool m_bAsked = false;
};
