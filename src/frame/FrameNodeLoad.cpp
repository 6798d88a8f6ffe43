// Actions > Upload/Download All: the whole selected node through the
// node-load control, with monitoring stopped while it runs.
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/MainFrame.h"
#include "model/ProductDevice.h"
#include "transfer/UploadDownloadAllDlg.h"

void CMainFrame::OnUpdateUploadDownloadAll(CCmdUI& ui) {
    const CProductDevice* product = GetCurrentDevice();
    const int kind = m_pDocument ? m_pDocument->m_selection.kind : 0;
    ui.Enable(product && product->m_nLockState != kLockLocked && kind >= 1 && kind <= 5);
}

void CMainFrame::OnUploadDownloadAll() {
    if (!m_pTreeView)
        return;
    std::string label;
    CNodeItem* node = m_pTreeView->GetSelectedNode(&label);
    if (!node)
        return;
    const bool monitoring = m_pListView && m_pListView->m_bMonitor;
    if (monitoring)
        m_pListView->StopMonitor();
    const CProductDevice* product = m_pTreeView->FindProductDevice(node->m_nNodeNumber);
    CUploadDownloadAllDlg dlg(node, label, product && product->SupportsLinks(), this);
    dlg.DoModal();
    if (monitoring && m_pListView)
        m_pListView->RequestNextValue();
}
