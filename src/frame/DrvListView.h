// The right-hand pane of the main window: the parameter list of the tree's
// selection (a peripheral, a node's product, a parameter group, a custom view
// or a compare result), with the values of the visible rows kept up to date
// by monitoring. The list owns no parameter data: every cell text is made on
// demand from the records the tree items hold.
//
// Monitoring is a request chain sent with the main window as reply window:
// each answer stores its value, redraws its row and asks for the next visible
// row. Once per sweep, after the top row's answer, the device's identity is
// compared with the one explored.
//
// The list follows the document's model tree: when what it shows (a device,
// a group or a view) is about to be removed, the list is cleared.
#pragma once

#include <QElapsedTimer>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/AnswerRecord.h"
#include "frame/TreeSelection.h"
#include "model/DeviceTree.h"
#include "platform/Types.h"
#include "platform/Window.h"
#include "wire/Record.h"

class CArvntDoc;
class CCustomView;
class CCustomViewItem;
class CNodeItem;
class QMimeData;
class CDevice;
class CMainFrame;
class CParmArray;
class CParmGroup;
class CParmListModel;
class CParmRecord;
class CPeripheralDevice;
class CProductDevice;
class CViewItem;
class QFontMetrics;
class QTimer;
struct ParmEditorArgs;

// Tags of the list's requests in the main window's tag space.
namespace listtag {
enum ListTag : std::uint16_t {
    kWho = 1,
    kPeripheralFull = 24,
    kPeripheralEnumText = 26,
    kProductFull = 30,
    kProductEnumText = 32,
    kElementFull = 33,
    kElementEnumText = 35,
    kGoToPeripheral = 53,
    kGoToProduct = 54,
    kEditorRead = 56,
    kViewFull = 27,
    kViewEnumText = 29,
    kElementNumber = 64,
    kPeripheralConfigCode = 80,
    kProductFamilyCode = 81,
    kAdapterWho = 82,
    kWriteProtectWord = 157,
    kViewFamilyCode = 101,
    kViewVendorCode = 106,
    kViewConfigCode = 107,
    kViewCustomCode = 108,
    kViewOptions = 109,
};
}  // namespace listtag

class CDrvListView : public QTreeView, public kt::platform::MessageWindow {
    Q_OBJECT

  public:
    explicit CDrvListView(CArvntDoc* doc, QWidget* parent = nullptr);
    ~CDrvListView() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Answers and failures of the main window's requests for the list; the
    // list gives every record back. Both return 0.
    virtual LRESULT OnMonitorResponse(WPARAM tag, kt::comm::AnswerRecord record);
    virtual LRESULT OnMonitorError(WPARAM tag, kt::comm::AnswerRecord record);

    // Rows.
    virtual void ClearList();
    virtual void FillForSelection();
    // 1 when a row was inserted at `row` for the current row source.
    int InsertParameterRow(int row);
    int GetRowCount() const;
    // The first selected row, -1 when none.
    int GetFirstSelectedRow() const;
    // The first visible row, and how many rows fit in the view.
    int GetTopIndex() const;
    int GetCountPerPage() const;
    // The text of one cell (the list asks for it whenever it paints).
    std::string GetCellText(int row, int column);
    // True while the cell texts of a link entry of a compare view are made.
    bool IsLinkRow() const { return m_bLinkRow != 0; }
    // The row's record (kinds 2, 3 and 5), null when none.
    CParmRecord* GetRowRecord(int row) const;

    // Monitoring.
    virtual void StopMonitor();
    virtual void ResumeMonitor();
    virtual void RequestNextValue();
    // The Monitor command: flips the flag and starts the chain when it is
    // now set. Turning it off cancels nothing.
    void OnMonitor();
    bool CanMonitor() const { return GetRowCount() > 0; }
    // The next row to read; false when none.
    bool NextMonitorRow(int& row);
    int GetMonitorRow() const { return m_nMonitorRow; }
    std::uint32_t GetSweepParity() const { return m_nSweepParity; }
    // How many values monitoring has stored since the list was made.
    std::uint64_t GetValuesRead() const { return m_nValuesRead; }
    // True when the row's value is no longer being read (its last read
    // failed, or the link was lost): the row is drawn grey.
    bool IsRowStale(int row) const;
    // True while a sweep in which every read failed waits before it repeats.
    bool IsSweepPaced() const;
    // A sweep in which every read failed repeats no sooner than this after
    // it began.
    static constexpr int kFailedSweepPauseMs = 1000;

    // Tags that StopMonitor leaves pending (the control bar's command writes).
    std::vector<std::uint16_t> m_spareOnStop;

    // Editing.
    void OnDblClk();
    // Go To: selects the parameter at array index `index` (the number
    // entered minus 1) and opens the editor on it; a record not read yet is
    // read first (answers 53 and 54 finish the go to).
    void GoToItem(int index);
    // The parameter editor's Next and Previous moves.
    virtual void EditNextParameter(int row);
    virtual void EditPreviousParameter(int row);
    // Replaces the parameter editor's opener (tests); empty: the editor.
    static void SetParmEditorOpener(std::function<int(const ParmEditorArgs&)> opener);

    // Columns and their widths (profile section "ColumnWidth").
    virtual void StoreColumnWidths();
    void SetColumnsForMode();
    void AdjustColumns();
    bool IsCompareMode() const { return m_selection.kind == kCompareKind; }
    const std::array<int, 5>& NormalWidths() const { return m_normalWidths; }
    const std::array<int, 5>& CompareWidths() const { return m_compareWidths; }
    // Window destroyed: the widths are written to the profile.
    virtual void OnDestroy();

    // A text shortened to `width` pixels with `margin` to spare: characters
    // come off the end (at least one stays) and "..." is appended.
    static std::string ShortenText(const QFontMetrics& metrics, const std::string& text, int width,
                                   int margin);

    std::uint32_t m_bMonitor = 1;
    TreeSelection m_selection{255, 0, 0, 0, 0, 0};
    // Set while an edit interrupted monitoring, and when its resume is left
    // to the write's completion.
    std::uint32_t m_bMonitorBeforeEdit = 1;
    std::uint32_t m_bDeferredResume = 0;

  protected:
    // Custom views (kind 7): the entry rows, their reads and their answers.
    CParmRecord* ViewRowRecord(int row) const;
    bool ViewRowPlace(int row, std::uint8_t& node, std::uint8_t& port) const;
    bool SendViewRowRead(int row);
    bool OnViewAnswer(std::uint16_t tag, const std::uint8_t* record);
    bool OnViewFailure(std::uint16_t tag, const std::uint8_t* record);
    // The entry check from `index` on (entries already missing are passed
    // over); after the last, ViewChainFromStart.
    void CheckViewFamilyFrom(std::size_t index);
    // The shown custom view, null when the list shows something else.
    CCustomView* ShownView() const;
    // Starts a sweep over a custom view: its entries are first compared with
    // their devices (family codes), and a view of an older file first reads
    // its entries' identities; the value reads follow.
    void StartViewChain(int row);
    // After the entry checks (or an entry failure at the last entry): the
    // identities of an older view, else the values from entry 0.
    void ViewChainFromStart();
    // An entry whose device failed: marked not present and named in the
    // warning dialog.
    void ViewEntryFailed(std::size_t index, const kt::wire::ErrorBlock& block);
    void WarnAboutView(const std::string& text);
    // Editing an entry: the proxy node and device that stand for the
    // entry's device in the editor.
    struct ViewProxy;
    ViewProxy& FillProxy(int which, const CCustomViewItem& entry);
    // The product of the entry's node when the tree holds that node.
    CProductDevice* ExploredProductOf(const CCustomViewItem& entry) const;
    void OpenViewEditor(int row);
    void ConnectToEntry(CCustomView& view, const CCustomViewItem& item);
    void MoveViewEditor(int row, bool next);
    // Goes on with the entry check after the entry's answer (or failure).
    void ContinueViewCheck(std::uint16_t tag, std::size_t index);
    void OnWriteProtectAnswer(const std::uint8_t* record);
    void OnWriteProtectFailure(const std::uint8_t* record, const kt::wire::ErrorBlock& block);
    // Opens the editor on the entry (or loads it into the open one) with the
    // entry's lock state, once its record is read.
    void EditViewEntry(std::size_t index, bool stopFirst);
    // An entry for a device or group row; null for a row without a record.
    std::unique_ptr<CCustomViewItem> EntryForRow(int row) const;
    // The selected rows, in selection order.
    std::vector<int> SelectedRowsInOrder() const;

  public:
    // The format of the rows a drag carries (the clipboard text).
    static constexpr const char* kRowsMimeType = "application/x-kt-parameter-rows";
    // What a drag of the selected rows carries.
    QMimeData* MakeDragData() const;
    // A drop of the selected rows on a custom view of the tree: each row
    // becomes an entry appended to the view. Rows of other kinds than
    // devices, groups and views say that they cannot go there.
    void DropRowsOnView(CViewItem* target);
    // A drop inside the shown custom view: the selected rows move to the
    // row under the point (the end when the point is below the last row).
    void MoveRowsTo(const QPoint& pos);
    bool IsDragging() const { return m_bDragging != 0; }
    // The entry's write-protect word and lock state as the last edit read
    // them.
    std::uint32_t m_nEntryLockState = 0;
    std::uint32_t m_nEntryWriteProtect = 0;
    // The proxy device of an open custom-view edit.
    CDevice* m_pEditDevice = nullptr;

  public:
    // The clipboard text of the selected rows, in selection order (rows
    // without a parameter are left out), and the paste of such a text into
    // the shown custom view: above the first selected row, in reverse order,
    // or at the end when none is selected. 0, or the id of the message that
    // says the text is not rows.
    std::string CopyRowsText() const;
    std::uint32_t PasteRowsText(const std::string& text);
    // The rows as printed, one line each (CR LF), rows without a parameter
    // left out.
    std::string PrintRowsText() const;
    // Deletes the selected rows of the shown custom view (Delete and Cut),
    // with monitoring stopped meanwhile; the view is modified while entries
    // remain.
    void DeleteSelectedRows();
    // Focus to the list, every row selected.
    void SelectAll();
    // The printed text of one row (tab-separated, as printing and print to a
    // file show it); false for a row without a parameter. `link` is set for
    // a link difference of a compare result, which prints in the link colour.
    bool FormatPrintRow(int row, std::string& text, bool& link) const;

  protected:
    static constexpr std::uint8_t kCompareKind = 8;
    static constexpr int kRedrawIntervalMs = 100;

    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // A click in a custom view's rows lets the next click on the view's
    // name in the tree select it, not edit it.
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter on a row opens the editor, as a double click does.
    void keyPressEvent(QKeyEvent* event) override;

    CMainFrame* Frame() const;
    HWND MainWnd() const;
    bool CommOpen() const;
    void RedrawRow(int row);
    // Repaints the rows whose values changed since the last time.
    void FlushRedraw();
    // The read of a row (24 / 30 by its record's number, 33 by element);
    // rows without a record are passed over. False when nothing was sent.
    bool SendRowRead(int row);
    // Chooses the next row and sends its read.
    void NextRow();
    // False when there was nothing to check.
    bool SendIdentityCheck();
    // Stores a device's value answer (24 / 30) and goes on with the chain.
    void StoreDeviceAnswer(std::uint16_t tag, std::uint16_t number, const std::uint8_t* record);
    // The identity check ended: the top row's held answer is stored
    // (confirmed) or dropped.
    void EndIdentityCheck(bool confirmed);
    void ConnectTo(const CDevice* device);
    CDevice* MonitoredDevice() const;
    // Runs the exploration dialog on the node; its end code, and whether
    // the dialog recorded a failure.
    int VerifyNode(int mode, std::uint8_t node, bool& failed);
    void MoveEditor(int row, bool next);
    // Opens the editor on a record of the list's device; returns at once
    // when an editor is open already.
    void OpenEditorOn(CParmRecord* record, CDevice* device);
    // Runs the editor (or the tests' opener) with the list marked as editing.
    int RunParmEditor(const ParmEditorArgs& args);
    // The shown peripheral or product, for an answer whose tag belongs to
    // that kind of row source; null when the list shows something else.
    CDevice* ShownDevice(bool peripheralTag) const;
    // True when the record is a hidden parameter that its node may not show.
    bool IsHiddenHere(const CDevice* device, const CParmRecord* record) const;
    void SelectRow(int row);
    // The Go To answers (53, 54): the record read is stored and edited.
    void OnGoToAnswer(std::uint16_t tag, std::uint16_t number, const std::uint8_t* record);
    void IdentityMismatch(std::uint32_t messageId);
    // A value read failed in a way that stops monitoring: the Communication
    // Error dialog, then the continue question.
    void AskAfterFailedRead(const kt::wire::ErrorBlock& block);
    // Notes the outcome of one row's read for the stale marks and the pace.
    void NoteRowRead(int row, bool ok);
    void SetAllStale(bool stale);
    // Starts a sweep's clock (the first read of a sweep goes now).
    void StartSweep();
    // The model tree's notice: an item the list shows goes, and the list with it.
    void OnTreeItemRemoving(const CTreeItem& item);
    // The reply window of a monitoring request about to be sent: from here
    // the request counts as out until its answer or failure comes.
    HWND ChainWnd();
    // A request counted by ChainWnd that was not sent after all.
    void NotSent();
    // The tags of the monitoring chain (not the reads of Go To, the editor
    // and the write-protect word).
    static bool IsChainTag(std::uint16_t tag);
    // A start or resume while a request is out waits for its answer, so that
    // only one sweep ever runs; true when it waits.
    enum class Restart : std::uint8_t { kNone, kResume, kFromTop };
    bool DeferRestart(Restart kind);
    // An answer or failure of the chain came. True when it is to be given
    // back unread: a start or resume waited for it, and runs now.
    bool ChainAnswerCame();
    void RunRestart();
    // How long a waiting start or resume waits for the answer at most.
    int RestartWaitMs() const;

    CArvntDoc* m_pDocument;
    CParmListModel* m_pModel = nullptr;
    CViewItem* m_pCustomView = nullptr;
    CViewItem* m_pCompareView = nullptr;
    CParmGroup* m_pGroup = nullptr;
    CPeripheralDevice* m_pPeripheral = nullptr;
    CProductDevice* m_pProduct = nullptr;
    CParmArray* m_pParmArray = nullptr;
    CDeviceTree::Watch m_treeWatch;
    std::uint32_t m_nSweepParity = 0;
    int m_nMonitorRow = -1;
    int m_nTotalColumnWidth = 0;
    std::array<int, 5> m_normalWidths{20, 75, 125, 120, 60};
    std::array<int, 5> m_compareWidths{30, 110, 100, 100, 60};
    std::uint32_t m_bLinkRow = 0;
    bool m_bEditorOpen = false;
    QTimer* m_pRedrawTimer = nullptr;
    int m_nDirtyFirst = -1;
    int m_nDirtyLast = -1;
    bool m_bRedrawAll = false;
    std::uint64_t m_nValuesRead = 0;
    // Stale marks: per row, and the whole list after a lost link.
    std::vector<char> m_staleRows;
    bool m_bAllStale = false;
    bool m_bFailurePrompt = false;
    // The current sweep: its reads that stored a value and that failed.
    int m_nSweepReads = 0;
    int m_nSweepFailures = 0;
    QElapsedTimer m_sweepClock;
    QTimer* m_pSweepTimer = nullptr;
    int m_nPacedRow = -1;
    // The top row's answer waits for the identity check, so that no value
    // of a swapped drive is ever shown.
    kt::comm::AnswerRecord m_heldTop;
    std::uint16_t m_nHeldTopTag = 0;
    std::uint16_t m_nHeldTopNumber = 0;
    bool m_bIdentityPending = false;
    std::uint32_t m_bDragging = 0;
    // Monitoring requests out (the serial Who of a custom view goes beside
    // its first read), and the start or resume that waits for their answers.
    int m_nRequestsOut = 0;
    Restart m_restart = Restart::kNone;
    QTimer* m_pRestartTimer = nullptr;
    // The proxies of double click, edit next and edit previous.
    std::shared_ptr<ViewProxy> m_proxies[3];
};
