#include "discovery/CommSettingsDlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "frame/MainFrame.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

using kt::platform::GetProfileInt;
using kt::platform::GetProfileString;

namespace {

const char* const kBaudTexts[] = {"2400", "4800", "9600", "19200", "38400"};
constexpr int kBaud9600Index = 2;
constexpr int kDefaultControlTimeoutIndex = 4;  // 5 seconds

// An index into a list of `count` entries: values outside it are taken to
// the nearest end.
int clampIndex(int index, int count) {
    return std::clamp(index, 0, count - 1);
}

QString timeoutText(int seconds) {
    return QString::fromStdString(seconds < 10 ? kt::platform::Format(" %d ", seconds)
                                               : kt::platform::Format("%d ", seconds));
}

}  // namespace

CCommSettingsDlg::CCommSettingsDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    setWindowTitle("Configure Communication");
    auto* layout = new QVBoxLayout(this);

    auto* kind = new QHBoxLayout;
    m_ethernet1326 = new QRadioButton("Ethernet", this);
    m_serial1325 = new QRadioButton("Serial", this);
    kind->addWidget(m_serial1325);
    kind->addWidget(m_ethernet1326);
    layout->addLayout(kind);

    auto* grid = new QGridLayout;
    m_portLabel1327 = new QLabel("Port:", this);
    m_port1021 = new QComboBox(this);
    m_baudLabel1328 = new QLabel("Baud:", this);
    m_baud1033 = new QComboBox(this);
    m_commTimeoutLabel1329 = new QLabel("Comm. Timeout", this);
    m_commTimeout1034 = new QComboBox(this);
    auto* controlLabel = new QLabel("Control Timeout", this);
    m_controlTimeout1035 = new QComboBox(this);
    grid->addWidget(m_portLabel1327, 0, 0);
    grid->addWidget(m_port1021, 0, 1);
    grid->addWidget(m_baudLabel1328, 1, 0);
    grid->addWidget(m_baud1033, 1, 1);
    grid->addWidget(m_commTimeoutLabel1329, 2, 0);
    grid->addWidget(m_commTimeout1034, 2, 1);
    grid->addWidget(controlLabel, 3, 0);
    grid->addWidget(m_controlTimeout1035, 3, 1);
    layout->addLayout(grid);

    m_checksum1330 = new QGroupBox("Checksum Type", this);
    auto* checksum = new QHBoxLayout(m_checksum1330);
    m_bcc1013 = new QRadioButton("BCC", m_checksum1330);
    m_crc1014 = new QRadioButton("CRC-16", m_checksum1330);
    checksum->addWidget(m_bcc1013);
    checksum->addWidget(m_crc1014);
    layout->addWidget(m_checksum1330);

    m_hidden1297 = new QCheckBox("Show Hidden Parameters", this);
    layout->addWidget(m_hidden1297);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_defaults404 = buttons->addButton("Defaults", QDialogButtonBox::ResetRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(m_defaults404, &QPushButton::clicked, this, [this] { OnDefaults(); });

    // The four buttons act as one group whose states the handlers set
    // themselves: picking a checksum also means serial.
    for (QRadioButton* b : {m_ethernet1326, m_serial1325, m_bcc1013, m_crc1014})
        b->setAutoExclusive(false);
    connect(m_ethernet1326, &QRadioButton::clicked, this, [this] { OnEthernet(); });
    connect(m_serial1325, &QRadioButton::clicked, this, [this] { OnSerial(); });
    connect(m_bcc1013, &QRadioButton::clicked, this, [this] { OnBcc(); });
    connect(m_crc1014, &QRadioButton::clicked, this, [this] { OnCrc16(); });

    for (const char* t : kBaudTexts)
        m_baud1033->addItem(t);
    for (int i = 1; i <= kPortCount; ++i)
        m_port1021->addItem(QString("COM %1").arg(i));
    for (int s = 1; s <= kLastTimeoutSeconds; ++s) {
        if (s >= kFirstTimeoutSeconds)
            m_commTimeout1034->addItem(timeoutText(s));
        m_controlTimeout1035->addItem(timeoutText(s));
    }
}

CCommSettingsDlg::~CCommSettingsDlg() = default;

void CCommSettingsDlg::OnInitDialog() {
    const std::string baudText = GetProfileString("Settings", "Baud Rate", "9600");
    const int port = GetProfileInt("Settings", "Comm Port", 0);
    m_nCrcMode = GetProfileInt("Settings", "Use CRC", 1) != 0 ? 1 : 0;
    int timeout = GetProfileInt("Settings", "TimeoutMsec", 4000);
    const int controlSeconds = GetProfileInt("Settings", "CommTimeoutSec", 5);
    m_nCommType = GetProfileInt("Settings", "Comm Type", 0) == 1 ? 1 : 0;
    m_nHidden = GetProfileInt("Settings", "Hidden", 0) != 0 ? 1 : 0;
    if (timeout < 4000) {
        timeout = 4000;
        kt::platform::WriteProfileInt("Settings", "TimeoutMsec", timeout);
    }
    m_nStartCommType = m_nCommType;

    m_hidden1297->setChecked(m_nHidden == 0);

    const int baudIndex = m_baud1033->findText(QString::fromStdString(baudText));
    if (baudIndex >= 0) {
        m_baud1033->setCurrentIndex(baudIndex);
        m_nBaud = static_cast<std::uint32_t>(std::stoul(baudText));
    } else {
        m_baud1033->setCurrentIndex(kBaud9600Index);
        m_nBaud = 9600;
    }
    // Stored values outside the lists select the nearest entry.
    m_port1021->setCurrentIndex(clampIndex(port, m_port1021->count()));
    m_nPort = static_cast<std::uint32_t>(m_port1021->currentIndex());
    m_commTimeout1034->setCurrentIndex(
        clampIndex(timeout / 1000 - kFirstTimeoutSeconds, m_commTimeout1034->count()));
    m_nTimeout = static_cast<std::uint32_t>(timeout);
    m_controlTimeout1035->setCurrentIndex(
        clampIndex(controlSeconds - 1, m_controlTimeout1035->count()));
    m_nControlTimeout = static_cast<std::uint16_t>(controlSeconds);

    m_crc1014->setChecked(m_nCrcMode != 0);
    m_bcc1013->setChecked(m_nCrcMode == 0);
    if (m_nCommType == 1) {
        EnableSerialControls(false);
        m_ethernet1326->setChecked(true);
        m_serial1325->setChecked(false);
    } else {
        EnableSerialControls(true);
        m_serial1325->setChecked(true);
        m_ethernet1326->setChecked(false);
    }
}

void CCommSettingsDlg::EnableSerialControls(bool enable) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_crc1014, m_bcc1013, m_commTimeout1034, m_port1021, m_baud1033, m_portLabel1327,
             m_baudLabel1328, m_commTimeoutLabel1329, m_checksum1330})
        w->setEnabled(enable);
    m_crc1014->setChecked(m_nCrcMode != 0);
    m_bcc1013->setChecked(m_nCrcMode == 0);
}

void CCommSettingsDlg::OnEthernet() {
    m_ethernet1326->setChecked(true);
    m_serial1325->setChecked(false);
    EnableSerialControls(false);
}

void CCommSettingsDlg::OnSerial() {
    m_serial1325->setChecked(true);
    m_ethernet1326->setChecked(false);
    EnableSerialControls(true);
}

void CCommSettingsDlg::OnBcc() {
    m_bcc1013->setChecked(true);
    m_crc1014->setChecked(false);
    m_ethernet1326->setChecked(false);
    m_serial1325->setChecked(true);
    m_nCrcMode = 0;
}

void CCommSettingsDlg::OnCrc16() {
    m_crc1014->setChecked(true);
    m_bcc1013->setChecked(false);
    m_ethernet1326->setChecked(false);
    m_serial1325->setChecked(true);
    m_nCrcMode = 1;
}

void CCommSettingsDlg::OnDefaults() {
    m_baud1033->setCurrentIndex(kBaud9600Index);
    m_port1021->setCurrentIndex(0);
    m_nCrcMode = 1;
    m_commTimeout1034->setCurrentIndex(0);
    m_controlTimeout1035->setCurrentIndex(kDefaultControlTimeoutIndex);
    m_hidden1297->setChecked(true);
    m_nHidden = 0;
    EnableSerialControls(true);
    m_serial1325->setChecked(true);
    m_ethernet1326->setChecked(false);
}

void CCommSettingsDlg::OnOK() {
    switch (m_baud1033->currentIndex()) {
        case 0:
            m_nBaud = 2400;
            break;
        case 1:
            m_nBaud = 4800;
            break;
        case 3:
            m_nBaud = 19200;
            break;
        case 4:
            m_nBaud = 38400;
            break;
        default:
            m_nBaud = 9600;
            break;
    }
    // A list without a selection gives its first entry, never a value
    // built from "no entry".
    m_nPort = static_cast<std::uint32_t>(clampIndex(m_port1021->currentIndex(), kPortCount));
    m_nCrcMode = m_crc1014->isChecked() ? 1 : 0;
    m_nTimeout = static_cast<std::uint32_t>(
        (clampIndex(m_commTimeout1034->currentIndex(), m_commTimeout1034->count()) +
         kFirstTimeoutSeconds) *
        1000);
    m_nControlTimeout = static_cast<std::uint16_t>(
        clampIndex(m_controlTimeout1035->currentIndex(), m_controlTimeout1035->count()));
    m_nHidden = m_hidden1297->isChecked() ? 0 : 1;
    const std::uint32_t chosen = m_serial1325->isChecked() ? 0 : 1;
    if (chosen != m_nStartCommType) {
        const int answer = kt::platform::KtMessageBox(
            "You are changing communication methods.\nYou will lose your current connections and "
            "will need to reconnect.\nAre you sure you want to do this?",
            MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, "Communication Interface Changed");
        if (answer != IDYES)
            return;
        m_nCommType = chosen;
    }
    EndDialog(IDOK);
}

namespace kt::discovery {

bool RunCommSettingsDialog(CommSettingsChoice& choice, QWidget* parent) {
    CCommSettingsDlg dlg(parent);
    if (kt::platform::Modal().RunModal(dlg) != IDOK)
        return false;
    choice.commType = static_cast<int>(dlg.m_nCommType);
    choice.baudText = kt::platform::Format("%u", dlg.m_nBaud);
    choice.port = static_cast<int>(dlg.m_nPort);
    choice.useCrc = static_cast<int>(dlg.m_nCrcMode);
    choice.timeoutMs = static_cast<int>(dlg.m_nTimeout);
    choice.hidden = static_cast<int>(dlg.m_nHidden);
    choice.commTimeoutIndex = dlg.m_nControlTimeout;
    return true;
}

}  // namespace kt::discovery
