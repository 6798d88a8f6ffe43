// The document's Non-Volatile Memory and Linking commands.
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/FrameIds.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "parmdlg/LinksDlg.h"
#include "parmdlg/NvsDlg.h"

using kt::frame::ID_LINKING;
using kt::frame::ID_NVS;

// The two handlers below treat any id other than ID_NVS as linking, so an id added here needs its
// own branch in both.
bool CArvntDoc::IsDeviceDialogCommand(UINT id) {
    return id == ID_NVS || id == ID_LINKING;
}

void CArvntDoc::OnUpdateDeviceDialogCommand(UINT id, CCmdUI& ui) {
    if (id == ID_NVS) {
        const CProductDevice* product = GetProductDevice(m_selection.node);
        const int type = GetSelectionType();
        // The lock is that of the node's product even when a peripheral is selected. A product
        // also needs the list view, a peripheral does not.
        ui.Enable(product && product->m_nLockState != kLockLocked &&
                  (type == kTreePeripheral || (type == kTreeProduct && m_pListView)));
        return;
    }
    const CDevice* device = m_pListView ? GetSelectedDevice() : nullptr;
    ui.Enable(device && device->SupportsLinks());
}

void CArvntDoc::OnDeviceDialogCommand(UINT id) {
    QWidget* parent = m_pListView ? m_pListView->window() : nullptr;
    if (id == ID_NVS) {
        CDevice* device = GetSelectedDevice();
        const CProductDevice* product = GetProductDevice(m_selection.node);
        // A locked product takes no writes, however the command was reached.
        if (!device || !product || product->m_nLockState == kLockLocked)
            return;
        CNonVolatileMemoryDlg dlg(parent, device);
        dlg.m_nNodeNumber = m_selection.node;
        dlg.DoModal();
        return;
    }
    CDevice* device = GetSelectedDevice();
    CProductDevice* product = GetProductDevice(m_selection.node);
    if (!device || !device->SupportsLinks() || !product)
        return;
    // A locked product still gets this dialog: its links can be read, and the chain refuses the
    // writes. The selected device decides whether links are supported, but the dialog works on the
    // node's product.
    CLinksDlg dlg(product, m_pListView, parent);
    dlg.DoModal();
}
