// "Configure Communication" (dialog 142): serial or Ethernet, and for serial
// the port, baud rate, checksum and time-outs, plus whether hidden parameters
// are shown. The dialog reads the profile when it starts and returns its
// choice in its value members; the main frame stores and applies them.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>

#include "app/KtDialog.h"

struct CommSettingsChoice;

class CCommSettingsDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 142;
    static constexpr int kPortCount = 8;
    static constexpr int kFirstTimeoutSeconds = 4;
    static constexpr int kLastTimeoutSeconds = 20;

    explicit CCommSettingsDlg(QWidget* parent = nullptr);
    ~CCommSettingsDlg() override;

    void OnOK() override;
    void OnDefaults();
    void OnEthernet();
    void OnSerial();
    void OnBcc();
    void OnCrc16();

    // Controls.
    QCheckBox* m_hidden1297 = nullptr;
    QComboBox* m_controlTimeout1035 = nullptr;
    QComboBox* m_commTimeout1034 = nullptr;
    QComboBox* m_baud1033 = nullptr;
    QComboBox* m_port1021 = nullptr;
    QRadioButton* m_ethernet1326 = nullptr;
    QRadioButton* m_serial1325 = nullptr;
    QRadioButton* m_bcc1013 = nullptr;
    QRadioButton* m_crc1014 = nullptr;
    QLabel* m_portLabel1327 = nullptr;
    QLabel* m_baudLabel1328 = nullptr;
    QLabel* m_commTimeoutLabel1329 = nullptr;
    QGroupBox* m_checksum1330 = nullptr;
    QPushButton* m_defaults404 = nullptr;

    // The values read at start and returned after OK.
    std::uint32_t m_nCrcMode = 1;  // 1 CRC-16, 0 BCC
    std::uint32_t m_nPort = 0;     // zero-based
    std::uint32_t m_nBaud = 9600;
    std::uint32_t m_nTimeout = 4000;  // milliseconds
    // Seconds after initialisation, the index of the chosen entry after OK.
    std::uint16_t m_nControlTimeout = 5;
    std::uint32_t m_nHidden = 0;  // 1: hidden parameters are not shown
    std::uint32_t m_nCommType = 0;

  protected:
    void OnInitDialog() override;

  private:
    void EnableSerialControls(bool enable);
    std::uint32_t m_nStartCommType = 0;
};

namespace kt::discovery {
// Runs the dialog; true and the choice after OK.
bool RunCommSettingsDialog(CommSettingsChoice& choice, QWidget* parent = nullptr);
}  // namespace kt::discovery
