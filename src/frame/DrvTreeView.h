// The left-hand pane of the main window: the device tree with its three root
// folders, Devices, Custom Views and Compare Results. It shows the document's
// model tree: each entry refers to its model item, and follows the tree's
// additions and removals (the model owns the items; an entry goes when its
// item is removed). The view labels its entries, passes every lookup of a
// node, device, file, group or view to the model, writes the document's
// selection record when the selection changes, guards selection changes away
// from a drive under control, deletes items with the right questions, closes
// everything with save prompts, and stores the main window's placement.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "comm/AnswerRecord.h"
#include "frame/CmdUI.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "model/ModelTypes.h"
#include "model/TreeItem.h"
#include "platform/Types.h"
#include "platform/Window.h"

class CArvntDoc;
class QTimer;
class QPainter;
class QPrinter;
class CDevice;
class CMainFrame;
class CParmFile;
class CParmGroup;
class CPeripheralDevice;
class CProductDevice;
class CViewItem;
class CWarnDlg;

class CDrvTreeView : public QTreeWidget, public kt::platform::MessageWindow {
    Q_OBJECT

  public:
    CDrvTreeView(CArvntDoc* doc, CMainFrame* frame, QWidget* parent = nullptr);
    ~CDrvTreeView() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Window placement, then the three roots.
    void OnInitialUpdate();
    // Window destroyed: the main window's placement goes to the profile.
    void OnDestroy();

    // Building and labelling. InsertTreeItem adds the object to the model
    // tree where its kind goes (CDeviceTree::PlaceOf) and takes it over; 0,
    // and the object still the caller's, when there is no such place.
    int InsertTreeItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag);
    static std::string LabelOf(const CTreeItem* object);
    void RelabelItem(std::uint8_t node, std::uint8_t port, int mode, const std::string& text);
    CViewItem* NewCustomView(const std::string& name);
    bool CustomViewNameExists(const std::string& name) const;

    // Lookups.
    CNodeItem* FindNodeItem(std::uint8_t node) const;
    CNodeItem* GetNodeItem(std::uint8_t node) const { return FindNodeItem(node); }
    CDevice* FindDeviceItem(std::uint8_t node, std::uint8_t kind, std::uint8_t subIndex) const;
    CPeripheralDevice* FindPeripheralDevice(std::uint8_t node, std::uint8_t port) const;
    CProductDevice* FindProductDevice(std::uint8_t node) const;
    CParmFile* FindParmFile(std::uint8_t node, std::uint8_t file, std::uint8_t port) const;
    CParmFile* FindPeripheralParmFile(std::uint8_t node, std::uint8_t port,
                                      std::uint8_t file) const;
    CParmGroup* FindParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                              std::uint8_t port) const;
    CViewItem* FindCustomView(std::uint8_t viewId) const;
    CViewItem* FindCompareView(std::uint8_t viewId) const;
    CNodeItem* GetSelectedNode(std::string* label = nullptr) const;
    CViewItem* GetSelectedCustomView() const;
    int FindNodeByAddress(std::uint32_t address, std::uint8_t addressKind) const;

    // Removing (from the model tree; the entries follow).
    void DeleteItemTree(QTreeWidgetItem* item);
    void RemoveNode(std::uint8_t node);
    void RemovePeripheral(std::uint8_t node, std::uint8_t port);
    void RemoveAllNodes();
    void ClearListAndNodes();
    void DeleteSelected();
    // Closes every custom view (asking to save changed ones), every node and
    // every compare view. A view whose save was cancelled or failed is kept,
    // and the result is false.
    bool CloseAll();
    // Asks for a file and writes the view into it; false when cancelled or
    // when the write failed (the reason is shown).
    bool SaveCustomViewAs(CViewItem* view);

    void SelectNode(std::uint8_t node);

    // The custom-view warning dialog: made on first use (over the list view),
    // shown when hidden while it collects, and the text added.
    void AddViewWarning(const std::string& text);
    CWarnDlg* WarnDialog() const;
    // The custom view under a point of the tree's viewport, null when none.
    CViewItem* CustomViewAt(const QPoint& pos) const;

    // Selection changes (the tree control's "changing" and "changed").
    // OnSelChanging returns true to refuse the change.
    bool OnSelChanging(QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem);
    void OnSelChanged(QTreeWidgetItem* newItem);
    // Label editing: true from OnBeginLabelEdit refuses the edit; editText
    // gets the text the edit field starts with.
    bool OnBeginLabelEdit(QTreeWidgetItem* item, QString& editText);
    void OnEndLabelEdit(QTreeWidgetItem* item, const QString& text, bool cancelled);
    bool IsEditingLabel() const { return state() == QAbstractItemView::EditingState; }

    // Node names (the answers of tags 47 and 48); the tree owns the record.
    LRESULT OnNodeNameResponse(WPARAM tag, kt::comm::AnswerRecord record);
    LRESULT OnNodeNameError(WPARAM tag, kt::comm::AnswerRecord record);
    // The end of a node's label edit: the new name goes to the node's
    // adapter and is read back; the label changes once it has been read.
    void EndNodeLabelEdit(QTreeWidgetItem* item, CNodeItem* node, const QString& text,
                          bool cancelled);

    // Printing the list of the selection (a device, group, custom view or
    // compare result): Print, Print Preview and Print to a File, with their
    // menu texts and enable rule. The values are refreshed first.
    void OnUpdateFilePrint(CCmdUI& ui);
    bool OnFilePrint();
    bool OnFilePrintPreview();
    bool OnPrintToFile();
    void OnFilePrintSetup();
    // Title, footer and revision line of the printout of the selection; the
    // footer names the page unless noPage is set.
    void BuildPrintHeader(std::string& title, std::string& footer, std::string& revision, int page,
                          bool noPage) const;
    // The file name Print to a File proposes for the selection.
    std::string PrintFileName() const;
    // The whole text Print to a File writes (header, then every row).
    std::string PrintFileText() const;
    // Draws every page of the list on the printer; the number of pages.
    int PrintPages(QPrinter& printer);
    // How many pages a list of `rows` rows takes (one at least).
    static int PrintPageCount(int rows, int rowsPerPage);
    // The time the printout is stamped with (now, unless a test sets it).
    std::function<QDateTime()> m_printClock;

    std::uint32_t m_nRowsPerPage = 0;
    QDateTime m_printTime;
    std::uint32_t m_bMonitorWasOn = 0;
    // The node whose edit began last and its label then (the edit shows the
    // name alone); the label comes back until a new name has been read.
    ItemRef<CNodeItem> m_pLabelEditNode;
    std::string m_strNodeLabelBeforeEdit;

    // The entry and object of each other.
    static QTreeWidgetItem* ItemOf(const CTreeItem* object);
    static CTreeItem* ObjectOf(const QTreeWidgetItem* item);

    // The document's Save Custom View command (used when a changed view is
    // deleted); false when the view was not saved.
    std::function<bool(CViewItem*)> m_saveCustomView;
    // Creates a custom view owned by the document (the custom views plug in
    // here; New Custom View does nothing without it).
    std::function<CViewItem*(CArvntDoc*)> m_makeCustomView;

    // The model tree shown (the document's; null once the document is gone).
    CDeviceTree* GetModelTree() const { return m_pTree; }

    ItemRef<CNodeItem> m_pNameWriteNode;
    std::uint32_t m_bControlBarReload = 0;
    std::uint32_t m_bDeleting = 0;
    std::uint32_t m_bLabelEditGate = 1;

    // The placement used when the profile has none (or a damaged one):
    // minimum and maximum position, then the normal rectangle.
    static constexpr int kDefaultPlacement[8] = {-1, -1, -1, -1, 200, 100, 800, 600};
    // Parses "%d,%d,%d,%d,%d,%d,%d,%d"; false unless all eight numbers are
    // there and the rectangle has a size.
    static bool ParsePlacement(const std::string& text, int out[8]);
    // A restored window rectangle made to fit the screen's available area:
    // no larger than the area, and moved inside it.
    static QRect ClampPlacement(const QRect& wanted, const QRect& available);

    // The document is being deleted before the view: its tree has been
    // emptied, and the view shows nothing from now on.
    void OnDocumentGone();

  protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Rows dragged from the list drop on a custom view, and only there.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // A label the pane cuts off shows in full in a tooltip.
    bool viewportEvent(QEvent* event) override;
    // Drive control (until the control bar exists no product holds control).
    virtual int ProductLockState(CProductDevice*) const { return 0; }

  private:
    QTreeWidgetItem* RootItem(int index) const;
    QTreeWidgetItem* NodeEntry(std::uint8_t node) const;
    CNodeItem* NodeOfObject(CTreeItem* object) const;
    void RemoveEntry(QTreeWidgetItem* item);
    void ShowTree(CDeviceTree* tree);
    void OnItemAdded(CTreeItem& object);
    void OnItemRemoving(CTreeItem& object);
    void OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void StartEditAgain(QTreeWidgetItem* item);
    void NoteChange();
    void FlushChanges();

    CArvntDoc* m_pDocument;
    CMainFrame* m_pFrame;
    CDeviceTree* m_pTree = nullptr;
    std::unique_ptr<CDeviceTree> m_pOwnTree;  // without a document
    CDeviceTree::Watch m_addedWatch;
    CDeviceTree::Watch m_removingWatch;
    bool m_bReverting = false;
    QTreeWidgetItem* m_pEditingItem = nullptr;
    QTimer* m_pChangeTimer = nullptr;  // the window in which changes are grouped
    bool m_bGrouping = false;          // layout and painting held back
    QPointer<CWarnDlg> m_pWarnDlg;
    // The custom view highlighted as the target of a drag.
    void SetDropTarget(QTreeWidgetItem* item);
    QTreeWidgetItem* m_pDropTarget = nullptr;
    // The printer the print commands share, made on first use.
    std::unique_ptr<QPrinter> m_pPrinter;
    QPrinter& Printer();
    // Stops monitoring (remembering whether it was on) and, unless this is a
    // preview, refreshes the values to print; false when the refresh did not
    // finish, and monitoring is then on again as it was.
    bool BeginPrinting(bool preview);
    void EndPrinting();
    // Runs the value refresh for the selection (kinds 2, 3, 5 and 7); true
    // when the values were read or there is nothing to refresh.
    bool RefreshValuesToPrint();
    void DrawPage(QPainter& painter, const QRect& page, int pageNumber);
};
