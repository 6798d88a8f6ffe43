/*
 * Runs Qt's print, preview and page setup dialogs on one shared printer object, so what is chosen
 * in one carries over to the next.
 */
#include "frame/PrintDialogs.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

int CPrintDialogHost::ExecModal() {
    QPrintDialog dlg(&m_printer, m_pParent);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int CPrintPreviewHost::ExecModal() {
    QPrintPreviewDialog dlg(&m_printer, m_pParent);
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [this](QPrinter* printer) { Paint(*printer); });
    dlg.exec();
    // Closing the preview has no accept or cancel outcome to pass on, so the result is fixed.
    return IDOK;
}

int CPageSetupHost::ExecModal() {
    QPageSetupDialog dlg(&m_printer, m_pParent);
    return dlg.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
