#include "parmdlg/RefreshDlg.h"

#include "app/ProgressWindow.h"
#include "customview/CustomView.h"
#include "frame/ArvntDoc.h"
#include "model/ParmFile.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"

namespace {

// The window of the dialog: title, the "0%" and "100%" marks, the progress
// bar 1099, the status text 1066 and Cancel.
class CParmRefreshView : public CProgressWindow, public CParmRefreshDlg::View {
  public:
    CParmRefreshView(CParmRefreshDlg& dialog, QWidget* parent)
        : CProgressWindow(
              CParmRefreshDlg::IDD, [&dialog] { dialog.OnCancel(); }, parent) {}
    void ShowTitle(const std::string& title) override {
        setWindowTitle(QString::fromStdString(title));
    }
    void ShowStatus(const std::string& text) override { SetStatusText(text); }
    void SetRange(int low, int high) override { SetProgressRange(low, high); }
    void SetPosition(int position) override { SetProgressPosition(position); }
    void Close(int result) override { done(result); }
};

}  // namespace

CParmRefreshDlg::CParmRefreshDlg(CArvntDoc* doc, std::uint8_t node, std::uint8_t kind,
                                 int hiddenMode, CParmArray* diagnosticItems,
                                 std::uint16_t enumOffset, QWidget* parent)
    : CChainDialog(m_chain, parent),
      m_pDocument(doc),
      m_nSelectionKind(kind),
      m_nNodeNumber(node),
      m_bHiddenMode(hiddenMode),
      m_pDiagnosticItems(diagnosticItems),
      m_nEnumOffset(enumOffset),
      m_chain([this] { return FindSource(); }, kind, hiddenMode, diagnosticItems, enumOffset) {
    // The exploration can use the parameters it did read; the other callers
    // use every value or none.
    m_chain.SetMoveOnFailure(hiddenMode != 0 && !diagnosticItems);
    m_chain.SetListener(this);
}

CParmRefreshDlg::~CParmRefreshDlg() {
    m_chain.SetListener(nullptr);
}

CParmRefreshChain::Source CParmRefreshDlg::FindSource() const {
    CParmRefreshChain::Source s;
    if (!m_pDocument)
        return s;
    const TreeSelection& sel = m_pDocument->m_selection;
    s.node = m_nNodeNumber;
    s.port = sel.port;
    if (m_pDiagnosticItems) {
        if (sel.kind == kTreeProduct)
            s.device = m_pDocument->GetProductDevice(m_nNodeNumber);
        else
            s.device = m_pDocument->GetPeripheralDevice(m_nNodeNumber, sel.port);
        return s;
    }
    switch (m_nSelectionKind) {
        case kTreeProduct:
            s.device = m_pDocument->GetProductDevice(m_nNodeNumber);
            break;
        case kTreePeripheral:
            s.device = m_pDocument->GetPeripheralDevice(m_nNodeNumber, sel.port);
            break;
        case kTreeParmGroup:
            s.group = m_pDocument->GetParmGroup(m_nNodeNumber, sel.file, sel.group, sel.port);
            if (s.group)
                s.device = s.group->IsProductGroup()
                               ? static_cast<CDevice*>(m_pDocument->GetProductDevice(m_nNodeNumber))
                               : m_pDocument->GetPeripheralDevice(m_nNodeNumber, sel.port);
            break;
        case kTreeCustomView:
            s.view = dynamic_cast<CCustomView*>(m_pDocument->GetSelectedCustomView());
            break;
        default:
            break;
    }
    return s;
}

std::unique_ptr<CKtDialog> CParmRefreshDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CParmRefreshView>(*this, parent);
    SetView(view.get());
    return view;
}

void CParmRefreshDlg::SetView(View* view) {
    m_pView = view;
    ShowAll();
}

void CParmRefreshDlg::ShowAll() {
    if (!m_pView)
        return;
    m_pView->ShowTitle(m_chain.GetTitle());
    m_pView->ShowStatus(m_chain.GetProgressText());
    m_pView->SetRange(m_chain.GetLow(), m_chain.GetHigh());
    m_pView->SetPosition(m_chain.GetPosition());
}

void CParmRefreshDlg::OnProgress(const std::string&) {
    ShowAll();
}

void CParmRefreshDlg::OnEnded(int result) {
    if (m_pView)
        m_pView->Close(result);
    ChainEnded();
}
