// "Updating Values Before Print": the window of the value refresh chain
// (parmdlg/RefreshChain.h), with a progress bar, run before the caller uses
// the values. Its callers:
//   printing, print to file and list copy: (doc, selection node, selection
//     kind 2, 3, 5 or 7, 0, nullptr, 0, parent), run through the modal
//     service; IDOK when every value was read, then the caller uses them;
//   the exploration's hidden-parameter pass: (doc, node, 3, 1, nullptr, 0);
//   the Diagnostics page's Save to File: (doc, selection node, 255, 0, the
//     page's items, their enumeration offset), which saves the report itself.
//
// The chain runs the same without the window; the Qt view exists only while
// the modal service runs the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChainDialog.h"
#include "parmdlg/RefreshChain.h"

class QWidget;
class CArvntDoc;
class CParmArray;

class CParmRefreshDlg : public CChainDialog, private kt::chain::CRequestChain::Listener {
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

    // kind: 2 peripheral (on the selection's port), 3 product, 5 the selected
    // parameter group, 7 the selected custom view; with diagnosticItems the
    // kind is not used and the device is the selection's.
    CParmRefreshDlg(CArvntDoc* doc, std::uint8_t node, std::uint8_t kind, int hiddenMode,
                    CParmArray* diagnosticItems, std::uint16_t enumOffset,
                    QWidget* parent = nullptr);
    ~CParmRefreshDlg() override;
    CParmRefreshDlg(const CParmRefreshDlg&) = delete;
    CParmRefreshDlg& operator=(const CParmRefreshDlg&) = delete;

    int DialogId() const override { return IDD; }

    // Cancel: pending requests are dropped and the dialog ends with IDCANCEL.
    void OnCancel() { m_chain.Cancel(); }

    bool HasEnded() const { return m_chain.HasEnded(); }
    int Result() const { return m_chain.Result(); }
    const std::string& GetTitle() const { return m_chain.GetTitle(); }
    const std::string& GetStatus() const { return m_chain.GetProgressText(); }
    int GetPosition() const { return m_chain.GetPosition(); }
    CParmRefreshChain& Chain() { return m_chain; }
    void SetView(View* view);

    CArvntDoc* m_pDocument;
    std::uint8_t m_nSelectionKind;
    std::uint8_t m_nNodeNumber;
    int m_bHiddenMode;
    CParmArray* m_pDiagnosticItems;
    std::uint16_t m_nEnumOffset;

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { SetView(nullptr); }

  private:
    CParmRefreshChain::Source FindSource() const;
    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;
    void ShowAll();

    CParmRefreshChain m_chain;
    View* m_pView = nullptr;
};
