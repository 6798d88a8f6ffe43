// The document's print commands, carried out by the tree view for its
// selection.
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"

using kt::frame::ID_FILE_PRINT;
using kt::frame::ID_FILE_PRINT_PREVIEW;
using kt::frame::ID_FILE_PRINT_SETUP;
using kt::frame::ID_PRINT_TO_FILE;

bool CArvntDoc::IsPrintCommand(UINT id) {
    return id == ID_FILE_PRINT || id == ID_FILE_PRINT_PREVIEW || id == ID_PRINT_TO_FILE ||
           id == ID_FILE_PRINT_SETUP;
}

void CArvntDoc::OnUpdatePrintCommand(UINT id, CCmdUI& ui) {
    if (!m_pTreeView) {
        ui.Enable(false);
        return;
    }
    if (id == ID_FILE_PRINT_SETUP) {
        ui.Enable(true);
        return;
    }
    m_pTreeView->OnUpdateFilePrint(ui);
}

void CArvntDoc::OnPrintCommand(UINT id) {
    if (!m_pTreeView)
        return;
    switch (id) {
        case ID_FILE_PRINT:
            m_pTreeView->OnFilePrint();
            return;
        case ID_FILE_PRINT_PREVIEW:
            m_pTreeView->OnFilePrintPreview();
            return;
        case ID_PRINT_TO_FILE:
            m_pTreeView->OnPrintToFile();
            return;
        case ID_FILE_PRINT_SETUP:
            m_pTreeView->OnFilePrintSetup();
            return;
        default:
            return;
    }
}
