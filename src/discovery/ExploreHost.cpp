// The exploration dialog (discovery/ExploreDlg.h): the host of the
// exploration chain for a document, and its window.
#include "discovery/ExploreDlg.h"

#include "comm/CommErrorDlg.h"
#include "discovery/ExploreInternal.h"
#include "discovery/ExploreView.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "parmdlg/RefreshDlg.h"
#include "platform/Modal.h"

// Joins an exploration chain to its window and to the document it explores: the chain drives the
// reads, while the methods here show its progress, close the window at the end and give it the
// document's tree, addresses and views. The constructor registers this object as the chain's
// listener and the destructor takes it off again. The window is made later, by MakeWindow, so the
// methods that forward to m_pView test it first.
CExploreDlg::CExploreDlg(std::uint8_t connectionKind, const AddressRecord* commAddress,
                         int hiddenOption, QWidget* parent)
    : CExploreChain(connectionKind, commAddress, hiddenOption), CChainDialog(*this, parent) {
    SetListener(this);
}

CExploreDlg::~CExploreDlg() {
    // The base classes are destroyed after this body runs, so the listener is taken off first;
    // otherwise the chain could still report to an object whose own part is gone.
    SetListener(nullptr);
}

// ---- The window ----

std::unique_ptr<CKtDialog> CExploreDlg::MakeWindow(QWidget* parent) {
    auto view = std::make_unique<CExploreView>(*this, parent);
    // A plain pointer for later updates; the caller owns the view through the returned unique_ptr.
    m_pView = view.get();
    // ShowCaption and OnProgress drop their text while there is no view, so the current caption
    // and progress are replayed into the new one.
    view->ShowCaption(GetCaption());
    if (!GetProgressText().empty())
        view->ShowProgress(GetProgressText());
    return view;
}

void CExploreDlg::OnEnded(int result) {
    if (m_pView)
        m_pView->Close(result);
    ChainEnded();
}

void CExploreDlg::OnProgress(const std::string& text) {
    if (m_pView)
        m_pView->ShowProgress(text);
}

void CExploreDlg::ShowCaption(const std::string& caption) {
    if (m_pView)
        m_pView->ShowCaption(caption);
}

void CExploreDlg::ActivateWindow() {
    if (m_pView)
        m_pView->Activate();
}

// Modal boxes opened during the exploration sit on its window once there is one, and on the
// dialog's parent before that.
QWidget* CExploreDlg::DialogParent() const {
    return m_pView ? m_pView->Widget() : GetParentWidget();
}

void CExploreDlg::ShowCommError(const kt::wire::ErrorBlock& block, std::uint32_t messageId,
                                std::uint32_t operationId, std::uint8_t n1, std::uint8_t n2) {
    CCommErrorDlg dlg(block, messageId, operationId, n1, n2, DialogParent());
    kt::platform::Modal().RunModal(dlg);
}

// AfterParmCount goes on only when this returns IDOK; any other result cancels the exploration.
int CExploreDlg::RunValueRefresh() {
    CParmRefreshDlg refresh(m_pDocument, m_nNodeNumber, kTreeProduct, 1, nullptr, 0,
                            DialogParent());
    return kt::platform::Modal().RunModal(refresh);
}

// ---- The document ----

CDeviceTree* CExploreDlg::ModelTree() const {
    return m_pDocument ? &m_pDocument->Tree() : nullptr;
}

CRootItem* CExploreDlg::DevicesRoot() const {
    return m_pDocument ? m_pDocument->m_pDevicesRoot : nullptr;
}

const CNodeAddress& CExploreDlg::NetworkRoute() const {
    // The method returns a reference, so the empty address must outlive the call; a plain local
    // would dangle.
    static const CNodeAddress none;
    return m_pDocument ? m_pDocument->m_NetworkRoute : none;
}

AddressRecord CExploreDlg::GatewayAddress() const {
    return m_pDocument ? *m_pDocument->GetGatewayAddress() : AddressRecord();
}

AddressRecord CExploreDlg::RemoteNodeAddress() const {
    return m_pDocument ? *m_pDocument->GetRemoteNodeAddress() : AddressRecord();
}

void CExploreDlg::SetRemoteNodeAddress(const AddressRecord& address) {
    if (m_pDocument)
        m_pDocument->SetRemoteNodeAddress(address);
}

// ---- The views ----

// The tree view removes, so that its selection does not follow the items
// while they go.
void CExploreDlg::RemoveNode(std::uint8_t node) {
    if (m_pDocument && m_pDocument->m_pTreeView)
        m_pDocument->m_pTreeView->RemoveNode(node);
    else
        CExploreChain::RemoveNode(node);
}

void CExploreDlg::RemovePeripheral(std::uint8_t node, std::uint8_t port) {
    if (m_pDocument && m_pDocument->m_pTreeView)
        m_pDocument->m_pTreeView->RemovePeripheral(node, port);
    else
        CExploreChain::RemovePeripheral(node, port);
}

void CExploreDlg::ClearList() {
    if (m_pDocument && m_pDocument->m_pListView)
        m_pDocument->m_pListView->ClearList();
}

// False tells the caller that no label was changed: CreateProduct then leaves m_bBlankName set.
bool CExploreDlg::RelabelItem(std::uint8_t node, std::uint8_t port, int mode,
                              const std::string& text) {
    CDrvTreeView* tree = m_pDocument ? m_pDocument->m_pTreeView : nullptr;
    if (!tree)
        return false;
    tree->RelabelItem(node, port, mode, text);
    return true;
}

// Joins the texts with one blank. With trimCurrent, "ABC  " and " 10 " give "ABC 10"; without it,
// the blanks already at the end of the label stay in front of the added one.
void CExploreDlg::AppendToLabel(CTreeItem* item, const std::string& text, bool trimCurrent) {
    QTreeWidgetItem* entry = CDrvTreeView::ItemOf(item);
    if (!entry)
        return;
    std::string current = entry->text(0).toStdString();
    if (trimCurrent)
        current = kt::discovery::TrimRight(current);
    entry->setText(0, QString::fromStdString(current + " " + kt::discovery::TrimBoth(text)));
}
