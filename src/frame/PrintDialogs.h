// The print, print preview and page setup dialogs as modal dialogs of the
// program, so that they run through the modal service like every other one
// (and a test can answer them, pointing the printer at a PDF file).
#pragma once

#include <functional>

#include "frame/FrameIds.h"
#include "platform/Modal.h"

class QPrinter;
class QWidget;

// Chooses the printer and the pages; IDOK to print.
class CPrintDialogHost : public kt::platform::ModalDialog {
  public:
    static constexpr int IDD = static_cast<int>(kt::frame::ID_FILE_PRINT);
    CPrintDialogHost(QPrinter& printer, QWidget* parent) : m_printer(printer), m_pParent(parent) {}
    int DialogId() const override { return IDD; }
    int ExecModal() override;
    QPrinter& Printer() { return m_printer; }

  private:
    QPrinter& m_printer;
    QWidget* m_pParent;
};

// Shows the pages that `paint` draws on the printer it is given.
class CPrintPreviewHost : public kt::platform::ModalDialog {
  public:
    static constexpr int IDD = static_cast<int>(kt::frame::ID_FILE_PRINT_PREVIEW);
    CPrintPreviewHost(QPrinter& printer, std::function<void(QPrinter&)> paint, QWidget* parent)
        : m_printer(printer), m_paint(std::move(paint)), m_pParent(parent) {}
    int DialogId() const override { return IDD; }
    int ExecModal() override;
    QPrinter& Printer() { return m_printer; }
    // Draws the pages as the preview would.
    void Paint(QPrinter& printer) {
        if (m_paint)
            m_paint(printer);
    }

  private:
    QPrinter& m_printer;
    std::function<void(QPrinter&)> m_paint;
    QWidget* m_pParent;
};

// Paper, orientation and margins of the shared printer.
class CPageSetupHost : public kt::platform::ModalDialog {
  public:
    static constexpr int IDD = static_cast<int>(kt::frame::ID_FILE_PRINT_SETUP);
    CPageSetupHost(QPrinter& printer, QWidget* parent) : m_printer(printer), m_pParent(parent) {}
    int DialogId() const override { return IDD; }
    int ExecModal() override;
    QPrinter& Printer() { return m_printer; }

  private:
    QPrinter& m_printer;
    QWidget* m_pParent;
};
