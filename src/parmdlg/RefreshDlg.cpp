#include "parmdlg/RefreshDlg.h"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/KtDialog.h"
#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "frame/ArvntDoc.h"
#include "model/Device.h"
#include "model/ParmRecord.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Strings.h"
#include "wire/Record.h"

using kt::platform::Format;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

constexpr std::uint16_t kTagPeripheralDescriptor = 24;
constexpr std::uint16_t kTagPeripheralText = 26;
constexpr std::uint16_t kTagProductDescriptor = 30;
constexpr std::uint16_t kTagProductText = 32;

// The window of the dialog: title, the "0%" and "100%" marks, the progress
// bar 1099, the status text 1066 and Cancel.
class CParmRefreshView : public CKtDialog, public CParmRefreshDlg::View {
  public:
    CParmRefreshView(CParmRefreshDlg& chain, QWidget* parent)
        : CKtDialog(CParmRefreshDlg::IDD, parent), m_chain(chain) {
        auto* layout = new QVBoxLayout(this);
        m_status1066 = new QLabel(this);
        m_status1066->setMinimumWidth(320);
        layout->addWidget(m_status1066);
        auto* bar = new QHBoxLayout;
        bar->addWidget(new QLabel("0%", this));
        m_progress1099 = new QProgressBar(this);
        m_progress1099->setTextVisible(false);
        bar->addWidget(m_progress1099, 1);
        bar->addWidget(new QLabel("100%", this));
        layout->addLayout(bar);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        auto* cancel = new QPushButton("Cancel", this);
        buttons->addWidget(cancel);
        layout->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    }
    void ShowTitle(const std::string& title) override {
        setWindowTitle(QString::fromStdString(title));
    }
    void ShowStatus(const std::string& text) override {
        m_status1066->setText(QString::fromStdString(text));
    }
    void SetRange(int low, int high) override { m_progress1099->setRange(low, high); }
    void SetPosition(int position) override { m_progress1099->setValue(position); }
    void Close(int result) override { done(result); }
    void OnCancel() override { m_chain.OnCancel(); }
    void OnOK() override {}

  private:
    CParmRefreshDlg& m_chain;
    QLabel* m_status1066 = nullptr;
    QProgressBar* m_progress1099 = nullptr;
};

}  // namespace

CParmRefreshDlg::CParmRefreshDlg(CArvntDoc* doc, std::uint8_t node, std::uint8_t kind,
                                 int hiddenMode, CParmArray* diagnosticItems,
                                 std::uint16_t enumOffset, QWidget* parent)
    : m_pDocument(doc),
      m_nSelectionKind(kind),
      m_nNodeNumber(node),
      m_bHiddenMode(hiddenMode),
      m_pDiagnosticItems(diagnosticItems),
      m_nEnumOffset(enumOffset),
      m_pParent(parent) {}

CParmRefreshDlg::~CParmRefreshDlg() {
    if (m_bStarted && !m_bEnded)
        g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

int CParmRefreshDlg::DoModal() {
    return kt::platform::Modal().RunModal(*this);
}

int CParmRefreshDlg::ExecModal() {
    CParmRefreshView view(*this, m_pParent);
    m_pView = &view;
    view.InitDialog();
    view.show();
    OnInitDialog();
    view.ShowTitle(m_strTitle);
    view.ShowStatus(m_strStatus);
    view.SetRange(m_nLow, m_nHigh);
    view.SetPosition(m_nPosition);
    if (!m_bEnded)
        view.exec();
    m_pView = nullptr;
    return m_nResult;
}

int CParmRefreshDlg::RunHeadless(int timeoutMs) {
    OnInitDialog();
    kt::platform::PumpUntil([this] { return m_bEnded; }, timeoutMs);
    if (!m_bEnded)
        OnCancel();
    return m_nResult;
}

void CParmRefreshDlg::EndDialog(int result) {
    if (m_bEnded)
        return;
    m_bEnded = true;
    m_nResult = result;
    if (m_pView)
        m_pView->Close(result);
}

void CParmRefreshDlg::OnCancel() {
    if (m_bEnded)
        return;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    EndDialog(IDCANCEL);
}

void CParmRefreshDlg::Status(const std::string& text) {
    m_strStatus = text;
    if (m_pView)
        m_pView->ShowStatus(text);
}

void CParmRefreshDlg::Position(int position) {
    m_nPosition = position;
    if (m_pView)
        m_pView->SetPosition(position);
}

void CParmRefreshDlg::OnInitDialog() {
    if (m_bStarted)
        return;
    m_bStarted = true;
    m_bEnumPending = 0;
    m_bFinishPending = 0;
    m_strTitle = LoadString(m_bHiddenMode ? 278 : 280);
    if (m_pView)
        m_pView->ShowTitle(m_strTitle);
    if (m_pDocument) {
        if (m_nSelectionKind == kTreeProduct)
            m_pDevice = m_pDocument->GetProductDevice(m_nNodeNumber);
        else if (m_nSelectionKind == kTreePeripheral)
            m_pDevice =
                m_pDocument->GetPeripheralDevice(m_nNodeNumber, m_pDocument->m_selection.port);
    }
    CParmRecord* first = m_pDevice ? m_pDevice->GetParm(0) : nullptr;
    if (!first) {
        EndDialog(IDCANCEL);
        return;
    }
    m_nDescriptorTag =
        m_nSelectionKind == kTreeProduct ? kTagProductDescriptor : kTagPeripheralDescriptor;
    m_nTextTag = m_nSelectionKind == kTreeProduct ? kTagProductText : kTagPeripheralText;
    m_nLow = 0;
    m_nHigh = m_pDevice->GetParmCount();
    if (m_pView)
        m_pView->SetRange(m_nLow, m_nHigh);
    Position(0);
    m_pDevice->RequestParmFull(GetSafeHwnd(), first->m_nNumber, m_nDescriptorTag, first->m_nNumber);
    Status(LoadString(279));
}

LRESULT CParmRefreshDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const kt::comm::AnswerRecord record = kt::comm::TakeAnswer(message, lParam);
    switch (message) {
        case WM_COMM_ANSWER:
            OnResponse(static_cast<std::uint16_t>(wParam), record.Get());
            return 0;
        case WM_COMM_FAILURE:
            // The chain stops here; the user ends the dialog with Cancel.
            return 0;
        default:
            return 0;
    }
}

void CParmRefreshDlg::EndChain() {
    if (m_bEnumPending)
        m_bFinishPending = 1;
    else
        EndDialog(IDOK);
}

void CParmRefreshDlg::OnResponse(std::uint16_t tag, const std::uint8_t* record) {
    if (m_bEnded || !m_pDevice) {
        return;
    }
    const kt::wire::UserValue user = kt::wire::RecordUserValue(record);
    const auto number = static_cast<std::uint16_t>(user);
    if (tag == m_nDescriptorTag) {
        CParmRecord* parm = m_pDevice->SetParmFull(number, record);
        if (parm && m_bHiddenMode && !parm->IsHidden())
            m_pDevice->AddDisplayOrderEntry(static_cast<std::uint32_t>(number - 1));
        if (parm && parm->IsEnum() &&
            !parm->HasEnumText(static_cast<std::uint16_t>(parm->m_nValue))) {
            m_pDevice->RequestParmEnumText(GetSafeHwnd(), user, m_nTextTag, number,
                                           static_cast<std::uint16_t>(parm->m_nValue));
            m_bEnumPending = 1;
        }
        // The next parameter by number is the one at the array index of the
        // user value.
        CParmRecord* next = m_pDevice->GetParm(static_cast<int>(number));
        if (!next) {
            EndChain();
            return;
        }
        m_pDevice->RequestParmFull(GetSafeHwnd(), next->m_nNumber, m_nDescriptorTag,
                                   next->m_nNumber);
        Status(LoadString(226) + Format(" %d", next->m_nNumber));
        Position(next->m_nNumber);
        return;
    }
    if (tag == m_nTextTag) {
        m_pDevice->StoreValueText(number, record);
        m_bEnumPending = 0;
        if (m_bFinishPending)
            EndDialog(IDOK);
        return;
    }
    KtMessageBox(276);
    EndDialog(IDCANCEL);
}
