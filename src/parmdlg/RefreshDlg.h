// "Updating Values Before Print": reads a set of parameter values of one
// device as a chain of requests with its own window, with a progress bar,
// before the caller uses them. This build reads all parameters of a product
// or a peripheral, and in the hidden-parameter mode builds the device's
// display order from the parameters that are not hidden (the exploration
// uses that mode).
//
// Like the exploration dialog, the chain lives in this class and the Qt view
// exists only while the modal service runs the dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Modal.h"
#include "platform/Window.h"

class QWidget;
class CArvntDoc;
class CDevice;
class CParmArray;

class CParmRefreshDlg : public kt::platform::MessageWindow, public kt::platform::ModalDialog {
  public:
    static constexpr int IDD = 164;

    // What the Qt view shows of the chain.
    class View {
      public:
        virtual ~View() = default;
        virtual void ShowTitle(const std::string& title) = 0;
        virtual void ShowStatus(const std::string& text) = 0;
        virtual void SetRange(int low, int high) = 0;
        virtual void SetPosition(int position) = 0;
        virtual void Close(int result) = 0;
    };

    // kind: 2 peripheral (on the selection's port), 3 product.
    CParmRefreshDlg(CArvntDoc* doc, std::uint8_t node, std::uint8_t kind, int hiddenMode,
                    CParmArray* diagnosticItems, std::uint16_t enumOffset,
                    QWidget* parent = nullptr);
    ~CParmRefreshDlg() override;
    CParmRefreshDlg(const CParmRefreshDlg&) = delete;
    CParmRefreshDlg& operator=(const CParmRefreshDlg&) = delete;

    int DoModal();
    int DialogId() const override { return IDD; }
    int ExecModal() override;
    // Runs the chain with the event loop only, for at most timeoutMs; a chain
    // still running then is cancelled (IDCANCEL).
    int RunHeadless(int timeoutMs);

    // Sends the first request (or ends at once when there is nothing to read).
    void OnInitDialog();
    // Cancel: pending requests are dropped and the dialog ends with IDCANCEL.
    void OnCancel();

    bool HasEnded() const { return m_bEnded; }
    int Result() const { return m_nResult; }
    const std::string& GetTitle() const { return m_strTitle; }
    const std::string& GetStatus() const { return m_strStatus; }
    int GetPosition() const { return m_nPosition; }
    void SetView(View* view) { m_pView = view; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CDevice* m_pDevice = nullptr;
    CArvntDoc* m_pDocument;
    std::uint8_t m_nSelectionKind;
    std::uint8_t m_nNodeNumber;
    int m_bHiddenMode;
    int m_bEnumPending = 0;
    int m_bFinishPending = 0;
    CParmArray* m_pDiagnosticItems;
    std::uint16_t m_nEnumOffset;

  private:
    void OnResponse(std::uint16_t tag, const std::uint8_t* record);
    void EndChain();
    void EndDialog(int result);
    void Status(const std::string& text);
    void Position(int position);

    QWidget* m_pParent;
    View* m_pView = nullptr;
    bool m_bStarted = false;
    bool m_bEnded = false;
    int m_nResult = 0;
    int m_nLow = 0, m_nHigh = 0, m_nPosition = 0;
    std::uint16_t m_nDescriptorTag = 0;
    std::uint16_t m_nTextTag = 0;
    std::string m_strTitle = "Updating Values Before Print";
    std::string m_strStatus;
    std::function<void()> m_quitLoop;
};
