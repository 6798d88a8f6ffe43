// The print, print preview and page setup dialogs as modal dialogs of the
// program, so that they run through the modal service like every other one
// (and a test can answer them, pointing the printer at a PDF file).
#pragma once

#include <functional>

#include "frame/FrameIds.h"
#include "platform/Modal.h"

class QPrinter;
class QWidget;

// A dialog over the shared printer, known by the command that opens it.
template <int Id>
class CPrinterDialogHost : public kt::platform::ModalDialog {
  public:
    static constexpr int IDD = Id;
    CPrinterDialogHost(QPrinter& printer, QWidget* parent)
        : m_printer(printer), m_pParent(parent) {}
    int DialogId() const override { return IDD; }
    QPrinter& Printer() { return m_printer; }

  protected:
    QPrinter& m_printer;
    QWidget* m_pParent;
};

// Chooses the printer and the pages; IDOK to print.
class CPrintDialogHost : public CPrinterDialogHost<static_cast<int>(kt::frame::ID_FILE_PRINT)> {
  public:
    using CPrinterDialogHost::CPrinterDialogHost;
    int ExecModal() override;
};

// Shows the pages that `paint` draws on the printer it is given.
class CPrintPreviewHost
    : public CPrinterDialogHost<static_cast<int>(kt::frame::ID_FILE_PRINT_PREVIEW)> {
  public:
    CPrintPreviewHost(QPrinter& printer, std::function<void(QPrinter&)> paint, QWidget* parent)
        : CPrinterDialogHost(printer, parent), m_paint(std::move(paint)) {}
    int ExecModal() override;
    // Draws the pages as the preview would.
    void Paint(QPrinter& printer) {
        if (m_paint)
            m_paint(printer);
    }

  private:
    std::function<void(QPrinter&)> m_paint;
};

// Paper, orientation and margins of the shared printer.
class CPageSetupHost : public CPrinterDialogHost<static_cast<int>(kt::frame::ID_FILE_PRINT_SETUP)> {
  public:
    using CPrinterDialogHost::CPrinterDialogHost;
    int ExecModal() override;
};
