// The dialogs of a device compare: "Compare Selection" (what to compare) and
// "Comparing ...", the window of the compare chain (compare/CompareChain.h)
// with its progress bar and status text. The chain runs the same without the
// window; the Qt view exists only while the modal service runs the dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChainDialog.h"
#include "app/KtDialog.h"
#include "compare/CompareChain.h"

class QWidget;
class QRadioButton;

class CCompareSelectDlg : public CKtDialog {
  public:
    static constexpr int IDD = 170;
    enum Choice : int { kDeviceToFile = 0, kDeviceToDefaults = 1, kFileToFile = 2 };

    // Without a readable device only the file-to-file compare can be chosen.
    explicit CCompareSelectDlg(std::uint32_t deviceReadable, QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Chooses as clicking radio 1041, 404 or 1370 would.
    void Choose(int choice);
    bool IsChoiceEnabled(int choice) const;

    int m_nChoice = kDeviceToFile;
    std::uint32_t m_bDeviceReadable = 0;

  private:
    QRadioButton* m_radio[3] = {};
};

class CCompareDlg : public CChainDialog, private kt::chain::CRequestChain::Listener {
  public:
    static constexpr int IDD = 169;

    // See CCompareChain: the view receives the differences, the elements
    // (null: compare with the defaults) must outlive the dialog.
    CCompareDlg(CDevice* device, std::uint8_t node, CCompareView& view,
                const CBlockElementList* elements, const std::string& sourceLabel, bool skipHidden,
                QWidget* parent = nullptr);
    ~CCompareDlg() override;
    CCompareDlg(const CCompareDlg&) = delete;
    CCompareDlg& operator=(const CCompareDlg&) = delete;

    int DialogId() const override { return IDD; }
    kt::compare::CCompareChain& Chain() { return m_chain; }
    void OnCancel() { m_chain.Cancel(); }

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pView = nullptr; }

  private:
    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;

    kt::compare::CCompareChain m_chain;
    class View;
    View* m_pView = nullptr;
    int m_nParmCount = 0;
};
