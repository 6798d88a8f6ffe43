// The program's main window: toolbar, status bar and a splitter with the
// device tree on the left and the parameter list on the right. It opens,
// reconfigures and closes the communication link, and its window is the reply
// window of every request that the views and the document send; the router
// hands each answer to its owner by tag.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "comm/AnswerRecord.h"
#include "frame/CmdUI.h"
#include "platform/Types.h"
#include "platform/Window.h"

class QAction;
class QMenu;
class QSplitter;
class QTimer;
class CFrameControl;
class QToolBar;
class CArvntDoc;
class CDrvTreeView;
class CDrvListView;
class CProductDevice;
class CStatusBarEx;
class CStatusBarExCmdUI;

// The communication settings the Configure Communication dialog works on:
// the current values going in, the user's choice coming out.
struct CommSettingsChoice {
    int commType = 0;  // 0 serial, 1 Ethernet
    std::string baudText = "9600";
    int port = 0;  // zero-based serial port
    int useCrc = 1;
    int timeoutMs = 4000;
    int hidden = 0;
    int commTimeoutIndex = 4;  // control time-out in seconds - 1
};

// The device property sheet whose Diagnostics page opened the parameter
// editor; the write completion moves its editor to the next or previous item.
class CDiagnosticsEditHost {
  public:
    virtual ~CDiagnosticsEditHost() = default;
    // False when the sheet has no Diagnostics list; row -1 when none selected.
    virtual bool GetDiagnosticsSelection(int& firstSelectedRow) = 0;
    virtual void EditNextDiagnosticItem(int row) = 0;
    virtual void EditPreviousDiagnosticItem(int row) = 0;
};

class CMainFrame : public QMainWindow, public kt::platform::MessageWindow {
    Q_OBJECT

  public:
    explicit CMainFrame(CArvntDoc* doc);
    ~CMainFrame() override;

    // Builds the toolbar, the status bar, the splitter and the views, and runs
    // the views' initial update; false when a part could not be created.
    bool LoadFrame();

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Cancels the frame's pending requests, then the views store their
    // settings. Runs once.
    BOOL DestroyWindow();

    // Communication.
    BOOL IsCommInitialized();
    void InitCommunication();
    void ApplyCommSettings();
    void CloseCommunication();
    void ConnectEthernetAddress(std::uint32_t ipv4);
    void OnConfigureComm();
    void OnHelpTopics();
    // Actions > Upload/Download All (frame/FrameNodeLoad.cpp).
    void OnUploadDownloadAll();
    void OnUpdateUploadDownloadAll(CCmdUI& ui);
    void SetAppTitle();
    void OnSetPreviewMode(bool preview);

    CProductDevice* GetCurrentDevice();

    // Answer router (WM_USER+300 and WM_USER+301).
    LRESULT OnCommResponse(WPARAM tag, kt::comm::AnswerRecord record);
    LRESULT OnCommError(WPARAM tag, kt::comm::AnswerRecord record);

    // Status bar panes.
    void OnUpdateConnectionPane(CStatusBarExCmdUI& ui);
    virtual void OnUpdateLockPane(CStatusBarExCmdUI& ui);
    // The node lock (frame/FrameLock.cpp): unlocks the current product with
    // its write-access value, or locks it again; returns 1.
    int ToggleNodeLock();

    // Commands by id, and their update handlers; UpdateCommandUI walks every
    // action and pane as the idle update does.
    void OnCommand(UINT id);
    bool OnUpdateCommand(UINT id, CCmdUI& ui);
    void UpdateCommandUI();
    QAction* Action(UINT id) const;

    CArvntDoc* GetDocument() const { return m_pDocument; }
    CDrvTreeView* GetTreeView() const { return m_pTreeView; }
    CDrvListView* GetListView() const { return m_pListView; }
    CStatusBarEx* GetStatusBar() const { return m_pStatusBar; }
    QToolBar* GetToolBar() const { return m_pToolBar; }
    QSplitter* GetSplitter() const { return m_pSplitter; }

    // The connection pane's text for a product's link kind, on Ethernet or on
    // serial with the interface code of the last identity answer.
    static std::string ConnectionPaneText(int linkKind, bool ethernet, unsigned interfaceCode);

    // Makes the list view of the right-hand pane (empty: CDrvListView).
    using ListViewFactory = std::function<CDrvListView*(CArvntDoc*, QWidget*)>;
    static void SetListViewFactory(ListViewFactory factory);

    // The tree pane's width for a client area.
    static int TreePaneWidth(int clientWidth) { return clientWidth / 4 + 25; }

    // The text of the message pane: the link's state when it is not open.
    const std::string& LinkStatus() const { return m_strLinkStatus; }
    // The message pane says that the monitored device no longer answers
    // (true) or shows the link's state again (false).
    void ShowDeviceNotAnswering(bool notAnswering);

    BOOL m_bCommOpened = 0;
    std::int64_t m_nLastWrittenValue = 0;
    std::uint16_t m_nLastWrittenParm = 0;
    std::uint8_t m_bEditNextPending = 0;
    std::uint8_t m_bEditPreviousPending = 0;
    CDiagnosticsEditHost* m_pDevicePropertySheet = nullptr;
    BOOL m_bLockStateChanged = 0;
    std::uint32_t m_nRawRadix = 1;  // the value page's radix: 0 hex, 1 decimal, 2 octal
    std::uint32_t m_nErrorShown = 0;

    // The Configure Communication dialog; the command is disabled without it.
    std::function<bool(CommSettingsChoice&)> m_runCommSettingsDialog;

    // How long the waits for the serial library to let go of its port last
    // at most.
    int m_nPortReleaseWaitMs = 5000;

    // The drive control bar's part (until it exists: no drive is ever under
    // control, and its answers are given back).
    virtual bool QueryReleaseControl();
    virtual bool ProductHoldsControl(CProductDevice* product);
    virtual void RemoveControlBar(CProductDevice* product);
    virtual CProductDevice* ControlBarProduct();
    // Loads and shows a product's control bar; false when it is not shown.
    virtual bool ReloadControlBar(CProductDevice* product);
    // The drive control part of the frame (frame/FrameControl.cpp), made on
    // first use.
    CFrameControl* Control();
    void OnControlBarCommand();
    void OnUpdateControlBar(CCmdUI& ui);
    CProductDevice* SelectedControlProduct();

  protected:
    virtual void OnControlBarResponse(UINT tag, kt::comm::AnswerRecord record);
    // The configuration-set transfer's part.
    virtual void OnConfigSetResponse(UINT tag, kt::comm::AnswerRecord record);
    virtual void EndConfigSetTransferAfterFailure() {}

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  public:
    // The user moved the splitter: the tree keeps that share of the window
    // as it is resized, and the share is kept for the next run.
    void OnSplitterMoved();
    // The tree pane's share of the splitter, 0 before the first showing.
    double TreePaneShare() const { return m_dTreeShare; }

  protected:
  private:
    bool OnCreate();
    bool OnCreateClient();
    void CreateMenus();
    QAction* AddCommand(QMenu* menu, UINT id, const QString& text);
    void OnToolbarDropDown(UINT id);
    void WaitForPortRelease();
    int OpenSerial(int port, std::uint32_t baud);
    int OpenEthernet();
    void ClearTreeForNewLink();
    void WriteCompletion();
    void ShowLinkStatus();
    // Shows a serial device that went away, and that it is back.
    void CheckSerialLink();

    CArvntDoc* m_pDocument;
    QToolBar* m_pToolBar = nullptr;
    CStatusBarEx* m_pStatusBar = nullptr;
    QSplitter* m_pSplitter = nullptr;
    CDrvTreeView* m_pTreeView = nullptr;
    CDrvListView* m_pListView = nullptr;
    QTimer* m_pIdleTimer = nullptr;
    std::map<UINT, QAction*> m_actions;
    std::string m_strLinkStatus;
    std::string m_strSerialPort;  // the open serial port's name
    bool m_bDeviceNotAnswering = false;
    std::string m_strLinkLost;  // why the serial device went away, as shown
    bool m_bDestroyed = false;
    bool m_bSplitSized = false;
    double m_dTreeShare = 0;
    void ApplyTreePaneShare();
    std::unique_ptr<CFrameControl> m_pControl;
};
