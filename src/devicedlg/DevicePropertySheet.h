// The device property sheet: the pages that fit the selected product or
// peripheral, a single "&Close" button, tabs chosen by their mnemonic
// letter, F1 and right-click help for the active page, and the question
// before closing while changes are not applied. The sheet closes when its
// device leaves the tree.
//
// Adding a page: derive from CDevicePropertyPage, build the controls in
// OnInitPage (run once, when the page is first shown), override the
// operations the page needs, and register a factory for its PageKind with
// CDevicePropertySheet::RegisterPage; the page choice (PageChoice.h)
// decides when the sheet asks for it. A page that talks to the device keeps
// a chain derived from CDevicePageChain (DevicePageChain.h).
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/KtDialog.h"
#include "devicedlg/PageChoice.h"
#include "frame/MainFrame.h"
#include "model/Device.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "res/StringIds.h"
#include "wire/Record.h"

class QPushButton;
class QTabWidget;
class CArvntDoc;
class CDrvListView;
class CProductDevice;
class CDevicePropertySheet;

namespace kt::devicedlg {
class CDevicePageChain;
}

constexpr std::uint32_t kIdsChangesNotApplied = IDS_CHANGES_NOT_APPLIED;

class CDevicePropertyPage : public QWidget {
  public:
    CDevicePropertyPage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                        std::uint32_t helpContext);
    ~CDevicePropertyPage() override;

    CDevicePropertySheet& Sheet() const { return m_sheet; }
    std::uint32_t CaptionId() const { return m_nCaptionId; }
    // The tab text.
    std::string Caption() const;

    // Builds the controls and starts the page's requests, once.
    void EnsureInit();
    bool IsInitialised() const { return m_bInitialised; }

    // The page became active (true) or its window goes (false).
    virtual void OnPageActivate(bool) {}
    // The page's help topic (its help context by default).
    virtual void ShowPageHelp();
    virtual std::uint32_t HelpContext() const { return m_nHelpContext; }
    // Whether a key for that widget belongs to the page's editable control.
    virtual bool IsKeyTarget(const QObject*) const { return false; }
    // A key was typed into that control.
    virtual void OnTargetKey() {}
    // The page is shown; its requests may start again.
    virtual void OnSetActive() {}
    // The user leaves the page; false keeps it active.
    virtual bool OnKillActive() { return true; }

  protected:
    virtual void OnInitPage() {}
    // Shows a failure of the page's chain with the Communication Error dialog.
    void ShowCommError(std::uint32_t messageId, const kt::wire::ErrorBlock& block);
    // Connects a chain's failures to ShowCommError.
    void WatchChain(kt::devicedlg::CDevicePageChain& chain);
    // Question 397 when not locked; true when the page may be left.
    bool AskLeave() const;

  private:
    CDevicePropertySheet& m_sheet;
    std::uint32_t m_nCaptionId;
    std::uint32_t m_nHelpContext;
    bool m_bInitialised = false;
};

class CDevicePropertySheet : public CKtDialog, public CDiagnosticsEditHost {
  public:
    static constexpr int IDD = 133;
    using PageFactory = std::function<CDevicePropertyPage*(
        CDevicePropertySheet& sheet, const kt::devicedlg::ChosenPage& chosen, CDevice& device)>;

    // captionId 133 with kind 3 (product) or 132 with kind 2 (peripheral).
    CDevicePropertySheet(std::uint32_t captionId, std::uint8_t node, std::uint8_t selectionKind,
                         CArvntDoc* doc, CDrvListView* listView, std::uint32_t lockState,
                         QWidget* parent = nullptr);
    ~CDevicePropertySheet() override;

    // Registers the page built for a kind (the later one replaces it).
    static void RegisterPage(kt::devicedlg::PageKind kind, PageFactory factory);

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CDevicePropertyPage* GetPage(int index) const;
    kt::devicedlg::PageKind GetPageKind(int index) const;
    // The first page of that kind, or null.
    CDevicePropertyPage* FindPage(kt::devicedlg::PageKind kind) const;
    int GetActiveIndex() const;
    CDevicePropertyPage* GetActivePage() const;
    // Makes a page active (asking the active page to let go first).
    bool SetActivePage(int index);
    // The first tab whose text holds "&" and this letter becomes active.
    bool SelectTabByMnemonic(int key);

    CDevice* GetDevice() const { return m_device.Get(); }
    CProductDevice* GetProductDevice() const;
    CArvntDoc* GetDocument() const { return m_pDoc; }
    std::uint8_t GetNode() const { return m_nNode; }
    std::uint8_t GetSelectionKind() const { return m_nSelectionKind; }
    std::uint32_t GetLockState() const { return m_nLockState; }
    bool IsLocked() const { return m_nLockState == 1; }
    bool ChangesPending() const { return m_bChangesPending; }
    void SetChangesPending(bool pending) { m_bChangesPending = pending; }
    void SetWindowTitle(const std::string& title);

    // The Diagnostics page's list selection and its editor's moves (nothing
    // without a Diagnostics page).
    bool GetDiagnosticsSelection(int& firstSelectedRow) override;
    void EditNextDiagnosticItem(int row) override;
    void EditPreviousDiagnosticItem(int row) override;

    void SuspendMonitoring();
    void ResumeMonitoring();
    // Explores the device's node again and ends the sheet with IDOK.
    void ReconnectDevice();
    // The "&Close" button and the window's close: asks 397 with unapplied
    // changes on a node that is not locked; OK keeps the sheet.
    void OnClose();
    QPushButton* CloseButton() const { return m_pClose; }
    QTabWidget* Tabs() const { return m_pTabs; }
    // The device has left the tree: the pages stopped, the sheet closes.
    bool DeviceGone() const { return m_bDeviceGone; }

    void OnCancel() override { OnClose(); }
    void OnOK() override { OnClose(); }

  protected:
    void OnInitDialog() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildPages();
    void OnTabChanged(int index);
    static std::map<kt::devicedlg::PageKind, PageFactory>& Factories();

    std::uint8_t m_nNode;
    std::uint8_t m_nSelectionKind;
    CArvntDoc* m_pDoc;
    CDrvListView* m_pListView;
    std::uint32_t m_nLockState;
    bool m_bChangesPending = false;
    bool m_bMonitoringSuspended = false;
    int m_nLastTabKey = 0;
    int m_nCurrent = -1;
    bool m_bSwitching = false;
    bool m_bDeviceGone = false;
    bool m_bClosing = false;
    DeviceHandle m_device;
    CDeviceTree::Watch m_gone;
    QTabWidget* m_pTabs = nullptr;
    QPushButton* m_pClose = nullptr;
    std::vector<std::pair<kt::devicedlg::PageKind, CDevicePropertyPage*>> m_pages;
};

// The built-in pages register themselves the first time a sheet is built.
void RegisterStandardDevicePages();

// Explore > Device Properties: the sheet for the selected peripheral (kind
// 2) or product (kind 3), run modally; nothing for other selections.
void RunDeviceProperties(CArvntDoc& doc);
