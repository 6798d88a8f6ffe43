#include "discovery/ConnectDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "discovery/InterfaceCode.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

CConnectDlg::CConnectDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    setWindowTitle("Connect");
    auto* layout = new QVBoxLayout(this);
    m_status1164 = new QLabel("Determining local connection type  ...", this);
    m_status1164->setMinimumWidth(280);
    layout->addWidget(m_status1164);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CConnectDlg::~CConnectDlg() {
    if (m_bAsked)
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

void CConnectDlg::OnInitDialog() {
    m_bAsked = true;
    // The device on the local port is node 255.
    if (!vexlink::Who(GetSafeHwnd(), 0, 255, kWhoTag))
        ShowTimeout();
}

void CConnectDlg::ShowTimeout() {
    m_status1164->setText(
        QString::fromStdString(kt::platform::LoadString(IDS_TIMEOUT_TRYING_CONNECT)));
}

LRESULT CConnectDlg::WindowProc(UINT message, WPARAM, LPARAM lParam) {
    const kt::comm::AnswerRecord answer = kt::comm::TakeAnswer(message, lParam);
    const std::uint8_t* record = answer.Get();
    switch (message) {
        case WM_COMM_ANSWER: {
            const std::uint8_t code =
                kt::wire::IsLiveRecord(record) && kt::wire::RecordSize(record) > 5 ? record[5] : 0;
            kt::discovery::RecordInterfaceCode(code);
            m_bAsked = false;
            EndDialog(IDOK);
            return 0;
        }
        case WM_COMM_FAILURE:
            ShowTimeout();
            return 0;
        default:
            return 0;
    }
}

void CConnectDlg::OnCancel() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    m_bAsked = false;
    EndDialog(IDCANCEL);
}
