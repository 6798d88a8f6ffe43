/*
 * Shows a running transfer chain in a progress window and puts the chain's questions to the user
 * as modal dialogs. The dialog object owns the chain and registers itself as its listener and its
 * answerer; progress calls make it read the chain's state again and push all of it to the view.
 * Answers travel back as return values, true meaning Continue. When the chain ends, the view is
 * closed with the result before the base class is told.
 */
#include "transfer/TransferDlg.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/Arvnt.h"
#include "app/ProgressWindow.h"
#include "comm/CommErrorDlg.h"
#include "platform/Modal.h"
#include "transfer/FileMismatchDlg.h"
#include "transfer/NoteDlg.h"
#include "wire/Record.h"

// The chain has its own copies of the mismatch kinds, and Mismatch() hands them unconverted to the
// dialog. These checks stop the build if the two sets of numbers drift apart.
static_assert(kt::transfer::kMismatchFamilyKind == kt::transfer::kMismatchFamily);
static_assert(kt::transfer::kMismatchConfigurationKind == kt::transfer::kMismatchConfiguration);
static_assert(kt::transfer::kMismatchFirmwareKind == kt::transfer::kMismatchFirmwareRevision);
static_assert(kt::transfer::kMismatchCustomRevKind == kt::transfer::kMismatchCustomRevision);
static_assert(kt::transfer::kMismatchCustomCodeKind == kt::transfer::kMismatchCustomCode);
static_assert(kt::transfer::kMismatchMajorRevisionKind == kt::transfer::kMismatchMajorRevision);
static_assert(kt::transfer::kMismatchBrandKind == kt::transfer::kMismatchBrand);

namespace {

// The window: the status text 1003, the "0%" mark 1096, the progress bar
// 1097, the "100%" mark 1094, Cancel and, when asked for, Help 1297.
class CTransferView : public CProgressWindow, public CTransferDlg::View {
  public:
    // The cancel callback refers to the dialog object itself, not to the constructor's parameter,
    // so it stays valid as long as the dialog outlives this window.
    CTransferView(CTransferDlg& dialog, QWidget* parent)
        : CProgressWindow(
              CTransferDlg::IDD, [&dialog] { dialog.OnCancel(); }, parent, CancelPlace::kCentre),
          m_dialog(dialog) {}
    void ShowCaption(const std::string& caption) override {
        setWindowTitle(QString::fromStdString(caption));
    }
    void ShowStatus(const std::string& text) override { SetStatusText(text); }
    void SetRange(int low, int high) override { SetProgressRange(low, high); }
    void SetPosition(int position) override { SetProgressPosition(position); }
    // Once: Help right of the centre line, Cancel left of it.
    void AddHelpButton() override {
        // ShowAll() asks for the button again on every refresh once it is wanted, so repeated
        // calls must do nothing.
        if (m_help)
            return;
        m_help = new QPushButton("Help", this);
        m_help->setObjectName("1297");
        // The index counts from zero over all items of the row, spacers included, so it depends on
        // how the base window fills that row.
        ButtonRow()->insertWidget(2, m_help);
        QObject::connect(m_help, &QPushButton::clicked, this, [this] { m_dialog.OnHelpButton(); });
    }
    void Close(int result) override { done(result); }
    std::uint32_t HelpContext() const override { return CTransferDlg::kHelpTopic; }

  private:
    CTransferDlg& m_dialog;
    QPushButton* m_help = nullptr;
};

}  // namespace

// Bases are constructed before members, so CChainDialog receives a reference to a chain that does
// not exist yet and must not use it in its constructor. The listener and answerer are set in the
// body, when the chain is complete.
CTransferDlg::CTransferDlg(CTransferChain::DeviceLookup findDevice, std::uint8_t kind,
                           std::uint32_t direction, MicroRevisionRecord* micros,
                           const std::vector<std::uint32_t>* selection, CBlockElementList* elements,
                           QWidget* parent)
    : CChainDialog(m_chain, parent),
      m_chain(std::move(findDevice), kind, direction, micros, selection, elements) {
    m_chain.SetListener(this);
    m_chain.SetQuestions(this);
}

CTransferDlg::CTransferDlg(std::uint16_t instance, std::uint16_t blockCount,
                           const std::string& setName, CTransferBlockList* blocks, CDevice* device,
                           std::uint32_t direction, std::uint8_t setFlag, QWidget* parent)
    : CChainDialog(m_chain, parent),
      m_chain(instance, blockCount, setName, blocks, device, direction, setFlag) {
    m_chain.SetListener(this);
    m_chain.SetQuestions(this);
}

// Detaches first, because the chain is destroyed after this body and must not call back into a
// dialog that is already being torn down.
CTransferDlg::~CTransferDlg() {
    m_chain.SetListener(nullptr);
    m_chain.SetQuestions(nullptr);
}

std::unique_ptr<CKtDialog> CTransferDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CTransferView>(*this, parent);
    // Set before SetView(), which clears this pointer for a null view but never fills it. Both
    // view pointers are non-owning: the caller owns the window.
    m_pViewWidget = view.get();
    SetView(view.get());
    return view;
}

void CTransferDlg::SetView(View* view) {
    m_pView = view;
    if (!view)
        m_pViewWidget = nullptr;
    ShowAll();
}

// Reads everything from the chain rather than from arguments, so a view attached halfway through
// shows the current state at once.
void CTransferDlg::ShowAll() {
    if (!m_pView)
        return;
    m_pView->ShowCaption(m_chain.GetCaption());
    m_pView->ShowStatus(m_chain.GetProgressText());
    m_pView->SetRange(m_chain.GetLow(), m_chain.GetHigh());
    m_pView->SetPosition(m_chain.GetPosition());
    if (m_bHelpButton)
        m_pView->AddHelpButton();
}

// Questions open above the progress window while there is one, otherwise above the dialog's own
// parent.
QWidget* CTransferDlg::DialogParent() const {
    return m_pViewWidget ? m_pViewWidget : GetParentWidget();
}

void CTransferDlg::OnHelpButton() {
    CArvntApp::ShowHelp(kHelpTopic);
}

// The text argument is ignored because ShowAll() fetches it from the chain. The help flag is only
// ever set here, so the button also appears in a view attached later.
void CTransferDlg::OnProgress(const std::string&) {
    if (m_chain.WantsHelpButton())
        m_bHelpButton = true;
    ShowAll();
}

void CTransferDlg::OnEnded(int result) {
    if (m_pView)
        m_pView->Close(result);
    ChainEnded();
}

bool CTransferDlg::Note(std::uint32_t noteId) {
    CNoteDlg dlg(noteId, DialogParent());
    return kt::platform::Modal().RunModal(dlg) == IDOK;
}

bool CTransferDlg::Mismatch(bool caution, std::uint16_t kind, std::uint16_t fileValue,
                            std::uint16_t deviceValue) {
    CFileMismatchDlg dlg(caution ? 1 : 0, kind, fileValue, deviceValue, DialogParent());
    // Without a caution the answer is false even if the dialog returns IDOK, so an abort cannot be
    // continued.
    return kt::platform::Modal().RunModal(dlg) == IDOK && caution;
}

void CTransferDlg::FamilyCodeError(std::uint16_t fileFamily,
                                   const std::vector<std::uint8_t>& list) {
    CFamilyCodeErrorDlg dlg(fileFamily, list, DialogParent());
    kt::platform::Modal().RunModal(dlg);
}

bool CTransferDlg::CommError(const std::uint8_t* record, std::uint16_t node,
                             const std::string& message, const std::string& caption,
                             bool offerContinue) {
    kt::wire::ErrorBlock block;
    // A null record or one that is not live leaves the block at its defaults, and the dialog still
    // opens with the node and texts.
    if (record && kt::wire::IsLiveRecord(record))
        block = kt::wire::FailureView(record).Block();
    // Must follow the copy above, which would otherwise overwrite the node.
    block.SetNode(node);
    CCommErrorDlg dlg(block, message, caption, 0, 0, DialogParent());
    dlg.m_nContinueMode = offerContinue ? 1 : 0;
    return kt::platform::Modal().RunModal(dlg) == IDOK && offerContinue;
}

void CTransferDlg::Message(const std::string& text) {
    kt::platform::KtMessageBox(text);
}
