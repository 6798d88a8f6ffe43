// "Links": the links of a product, with the parameter each sink is linked
// to; a double-click links a sink anew (the source chosen in "Sources"),
// Clear All Links clears every link after asking. The work is the links
// chain (parmdlg/LinksChain.h); the Qt window exists only while the modal
// service runs the dialog. Monitoring of the list stops while it is open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ChainDialog.h"
#include "app/KtDialog.h"
#include "parmdlg/LinksChain.h"

class QLabel;
class QTreeWidget;
class QWidget;
class CDrvListView;
class CProductDevice;

// "Sources": the choice of a link source, 0 meaning no link.
class CLinkSourceDlg : public CKtDialog {
  public:
    static constexpr int IDD = 161;

    CLinkSourceDlg(const CLinksChain& sources, QWidget* parent = nullptr);

    void SetParmName(const std::string& name) { m_strParmName = name; }
    // Accepted when 0 <= link <= the number of sources.
    void SetSelection(int link);
    int GetSelection() const { return m_nSelection; }

    // The list's rows (row i is source i) and the buttons.
    void OnRowClicked(int row);
    void OnClear();
    void OnOK() override;

    QTreeWidget* m_list1060 = nullptr;
    QLabel* m_name1044 = nullptr;

  protected:
    void OnInitDialog() override;

  private:
    const CLinksChain& m_sources;
    std::string m_strParmName;
    int m_nSelection = -1;
};

class CLinksDlg : public CChainDialog, private kt::chain::CRequestChain::Listener {
  public:
    static constexpr int IDD = 162;

    CLinksDlg(CProductDevice* device, CDrvListView* listView, QWidget* parent = nullptr);
    ~CLinksDlg() override;
    CLinksDlg(const CLinksDlg&) = delete;
    CLinksDlg& operator=(const CLinksDlg&) = delete;

    int DialogId() const override { return IDD; }

    // A double-click on a row: the source is chosen and written (nothing
    // while the product is locked).
    void OnRowDoubleClicked(int row);
    // Clear All Links, after the question.
    void OnClearAllLinks();
    // Close: pending requests dropped, monitoring resumed, the dialog ends.
    void OnClose();

    CLinksChain& Chain() { return m_chain; }
    // The open window (null outside a modal run).
    CKtDialog* GetWindow() const;

  protected:
    std::unique_ptr<CKtDialog> MakeWindow(QWidget* parent) override;
    void DropWindow() override { m_pWindow = nullptr; }

  private:
    void OnProgress(const std::string& text) override;
    void OnEnded(int result) override;
    void Refresh();

    CLinksChain m_chain;
    ItemRef<CProductDevice> m_pDevice;
    CDrvListView* m_pListView;
    bool m_bMonitorWasOn = false;
    bool m_bClosed = false;
    class CLinksView* m_pWindow = nullptr;
};
