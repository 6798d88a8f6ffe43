/*
 * Shows the parameters behind the current tree selection as rows and keeps their values live with
 * a chain of reads: one row is asked for, and handling its answer asks for the next.
 * FillForSelection binds the rows to a device, group or view; RequestNextValue or ResumeMonitor
 * then starts the chain, and OnMonitorResponse and OnMonitorError carry it on or end it. The chain
 * shares the row last asked for, the count of requests still out and a pending restart, so a new
 * start waits until old answers are in. The parameter editor opens over the same records and
 * stores into them.
 */
#include "frame/DrvListView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdio>

#include "app/FrameTags.h"
#include "chain/MonitorRows.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "comm/CommErrorText.h"
#include "compare/CompareView.h"
#include "customview/CustomView.h"
#include "discovery/ExploreDlg.h"
#include "discovery/InterfaceCode.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameModel.h"
#include "frame/MainFrame.h"
#include "frame/ParmListModel.h"
#include "frame/ViewItem.h"
#include "model/Device.h"
#include "model/ParmFile.h"
#include "model/ParmRecord.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "parmdlg/ParmEditOpen.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "quenlo/Quenlo.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

// Pixel widths of the five columns in the order of the titles below. They serve both as the
// profile default and as what AdjustColumns goes back to. Each of the two sets adds up to 400.
constexpr const char* kDefaultNormalWidths = "20,75,125,120,60";
constexpr const char* kDefaultCompareWidths = "30,110,100,100,60";
constexpr std::uint32_t kNormalTitles[5] = {IDS_COLUMN_STATE, IDS_COLUMN_NODE_PORT_PARAMETER,
                                            IDS_COLUMN_NAME, IDS_COLUMN_VALUE, IDS_COLUMN_UNITS};
constexpr std::uint32_t kCompareTitles[5] = {IDS_COLUMN_NUMBER, IDS_COLUMN_NAME,
                                             IDS_COLUMN_DEVICE_VALUE, IDS_COLUMN_FILE_DEFAULT_VALUE,
                                             IDS_COLUMN_UNITS};
constexpr std::uint16_t kTagEditorRead = listtag::kEditorRead;
// Rows at this port number are labelled with an x in place of the port; see GetCellText.
constexpr int kPortLocalConverter = 100;

// All five numbers must be read or widths stays as it was. A text such as "20,75,125" gives three
// numbers and so changes nothing, which makes a damaged profile entry harmless to the values
// already there.
void parseWidths(const std::string& text, std::array<int, 5>& widths) {
    // A scratch array, because sscanf may fill the first few numbers before it fails on a later
    // one.
    int r[5];
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3], &r[4]) == 5)
        std::copy(std::begin(r), std::end(r), widths.begin());
}

std::string formatWidths(const std::array<int, 5>& w) {
    return kt::platform::Format("%d,%d,%d,%d,%d", w[0], w[1], w[2], w[3], w[4]);
}

// One opener shared by every list. The static inside the function is made at the first call, so an
// opener can be set before any list exists. While it is empty, RunParmEditor uses OpenParmEditor.
std::function<int(const ParmEditorArgs&)>& editorOpener() {
    static std::function<int(const ParmEditorArgs&)> f;
    return f;
}

// Draws each cell on one line, shortened to its column with "..." (4 pixels
// to spare in column 0, 12 in the others); a shortened text is left-aligned
// whatever the column's alignment.
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const int margin = index.column() == 0 ? 4 : 12;
        const std::string text = opt.text.toStdString();
        const std::string shown =
            CDrvListView::ShortenText(opt.fontMetrics, text, opt.rect.width(), margin);
        opt.text = QString::fromStdString(shown);
        // The text is already cut to fit, so the style must not shorten it a second time.
        opt.textElideMode = Qt::ElideNone;
        if (shown != text)
            opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        // An option without a widget is drawn with the application's style.
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);
    }

    // A cell shortened to its column shows its whole text in a tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // Only tooltip requests over a real cell are handled here; other help events keep the base
        // behaviour.
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const std::string text = index.data(Qt::DisplayRole).toString().toStdString();
        const int margin = index.column() == 0 ? 4 : 12;
        // The margins and the shortening are those of paint, so the tooltip goes with the cells
        // that show dots.
        const std::string shown =
            CDrvListView::ShortenText(option.fontMetrics, text, option.rect.width(), margin);
        if (shown != text) {
            QToolTip::showText(event->globalPos(), QString::fromStdString(text), view->viewport(),
                               option.rect);
        } else {
            // Takes away a tooltip left from a neighbouring cell when the mouse moves onto one
            // whose text fits.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
};

}  // namespace

// Replaces the editor for all lists. An empty function brings OpenParmEditor back.
void CDrvListView::SetParmEditorOpener(std::function<int(const ParmEditorArgs&)> opener) {
    editorOpener() = std::move(opener);
}

CDrvListView::CDrvListView(CArvntDoc* doc, QWidget* parent) : QTreeView(parent), m_pDocument(doc) {
    // The control bar's command and file-42 writes survive StopMonitor.
    m_spareOnStop = controltag::kSpareOnCancel;
    // So do a node name's write and read: the name would be written with the
    // label never following it.
    m_spareOnStop.push_back(treetag::kNodeNameWrite);
    m_spareOnStop.push_back(treetag::kNodeNameRead);
    // The row source pointers (group, device, view) belong to the tree and not to this list, so
    // the list has to hear of removals to let go of them.
    if (m_pDocument)
        m_treeWatch = m_pDocument->Tree().WatchRemovals(
            [this](CTreeItem& item) { OnTreeItemRemoving(item); });
    // Both width sets must be loaded before SetColumnsForMode runs further down, as it applies
    // them to the header.
    parseWidths(kt::platform::GetProfileString("ColumnWidth", "Width1", kDefaultNormalWidths),
                m_normalWidths);
    parseWidths(kt::platform::GetProfileString("ColumnWidth", "Width2", kDefaultCompareWidths),
                m_compareWidths);

    // The model is given no texts to keep: it asks for a cell's text through this callback.
    // GetCellText reports a link through m_bLinkRow and resets it at every call, so the flag must
    // be read straight after the text.
    m_pModel = new CParmListModel(
        [this](int row, int column, bool& link) {
            std::string text = GetCellText(row, column);
            link = m_bLinkRow != 0;
            return text;
        },
        this);
    m_pModel->SetStaleTest([this](int row) { return IsRowStale(row); });
    setModel(m_pModel);
    // Starts the sweep that NextRow held back after one in which every read failed.
    m_pSweepTimer = new QTimer(this);
    m_pSweepTimer->setSingleShot(true);
    connect(m_pSweepTimer, &QTimer::timeout, this, [this] {
        // The row is taken and cleared first, so that it is spent once even if the checks below
        // turn it down. Its range is tested again because the list may have become shorter during
        // the pause.
        const int row = m_nPacedRow;
        m_nPacedRow = -1;
        if (!m_bMonitor || !CommOpen() || row < 0 || row >= GetRowCount())
            return;
        StartSweep();
        SendRowRead(row);
    });
    // The fallback for a deferred restart whose awaited answer stays away. ChainAnswerCame
    // normally runs the restart before this fires.
    m_pRestartTimer = new QTimer(this);
    m_pRestartTimer->setSingleShot(true);
    connect(m_pRestartTimer, &QTimer::timeout, this, [this] {
        if (m_restart == Restart::kNone || !m_bMonitor)
            return;
        // The answer waited for did not come (its request went with another
        // cancel of the main window, or with the link): whatever is left of
        // it is dropped, so that it cannot go on beside the new sweep.
        g_CommDispatcher.CancelMessages(MainWnd(), m_spareOnStop);
        // Without this the restart would find requests still counted as out, and DeferRestart
        // would put it off again.
        m_nRequestsOut = 0;
        RunRestart();
    });
    m_pRedrawTimer = new QTimer(this);
    m_pRedrawTimer->setSingleShot(true);
    m_pRedrawTimer->setInterval(kRedrawIntervalMs);
    connect(m_pRedrawTimer, &QTimer::timeout, this, [this] { FlushRedraw(); });
    setItemDelegate(new CellDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // GetCountPerPage measures a single row and takes its height for the whole page.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows drag into a custom view of the tree, or within the view shown.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    SetColumnsForMode();
    if (m_pDocument)
        m_pDocument->m_pListView = this;
}

CDrvListView::~CDrvListView() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

LRESULT CDrvListView::WindowProc(UINT message, WPARAM, LPARAM lParam) {
    // The list's own window sends nothing that answers here; anything that
    // comes is given back unread.
    const kt::comm::AnswerRecord record = kt::comm::TakeAnswer(message, lParam);
    return 0;
}

// ---- Frame and devices ----

CMainFrame* CDrvListView::Frame() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* f = qobject_cast<CMainFrame*>(w))
            return f;
    }
    return nullptr;
}

// The window that answers are sent to. Without a main frame above it, the list's own window stands
// in.
HWND CDrvListView::MainWnd() const {
    CMainFrame* f = Frame();
    return f ? f->GetSafeHwnd() : GetSafeHwnd();
}

// A list outside a main frame counts as having a closed link, so its chain asks for nothing.
bool CDrvListView::CommOpen() const {
    CMainFrame* f = Frame();
    return f && f->m_bCommOpened;
}

// The one device behind the rows. Custom views and comparisons give null, since their rows are not
// tied to a single device here, and callers must expect that.
CDevice* CDrvListView::MonitoredDevice() const {
    switch (m_selection.kind) {
        case kTreePeripheral:
            return m_pPeripheral;
        case kTreeProduct:
            return m_pProduct;
        case kTreeParmGroup:
            return m_pGroup ? m_pGroup->GetDevice() : nullptr;
        default:
            return nullptr;
    }
}

// The old connection is dropped before the new one is made. A missing device or one without an
// address leaves the present connection as it is.
void CDrvListView::ConnectTo(const CDevice* device) {
    // An Ethernet link talks to the device whose rows are read.
    if (!device || !device->GetCommAddress())
        return;
    g_CommDispatcher.Disconnect();
    g_CommDispatcher.Connect(MainWnd(), 0,
                             AddressRecord::FromBytes(device->GetCommAddress()).Word(), 0);
}

// ---- Columns ----

void CDrvListView::SetColumnsForMode() {
    // Titles and widths follow the mode in force at the time of the call. FillForSelection
    // therefore calls this after it has taken over the new selection.
    const bool compare = IsCompareMode();
    const std::uint32_t* ids = compare ? kCompareTitles : kNormalTitles;
    QStringList titles;
    for (int i = 0; i < 5; ++i)
        titles << QString::fromStdString(LoadString(ids[i]));
    m_pModel->SetTitles(titles);
    const std::array<int, 5>& w = compare ? m_compareWidths : m_normalWidths;
    // The total is rebuilt with the widths so that the two stay in step: 20 + 75 + 125 + 120 + 60
    // gives 400 for the normal defaults.
    m_nTotalColumnWidth = 0;
    for (int i = 0; i < 5; ++i) {
        setColumnWidth(i, w[i]);
        m_nTotalColumnWidth += w[i];
    }
}

void CDrvListView::StoreColumnWidths() {
    // The widths go into the set of the mode now in force, so a caller has to store them before
    // the selection changes mode; afterwards they would land in the other set.
    std::array<int, 5>& w = IsCompareMode() ? m_compareWidths : m_normalWidths;
    m_nTotalColumnWidth = 0;
    for (int i = 0; i < 5 && i < m_pModel->columnCount(); ++i) {
        w[i] = columnWidth(i);
        m_nTotalColumnWidth += w[i];
    }
}

void CDrvListView::AdjustColumns() {
    // Resets the mode that is shown and leaves the other mode's widths alone. The stored profile
    // is not touched until OnDestroy writes it.
    const bool compare = IsCompareMode();
    std::array<int, 5>& w = compare ? m_compareWidths : m_normalWidths;
    parseWidths(compare ? kDefaultCompareWidths : kDefaultNormalWidths, w);
    m_nTotalColumnWidth = 0;
    for (int i = 0; i < 5; ++i) {
        setColumnWidth(i, w[i]);
        m_nTotalColumnWidth += w[i];
    }
}

void CDrvListView::OnDestroy() {
    // Widths dragged since the last selection change are not kept.
    kt::platform::WriteProfileString("ColumnWidth", "Width1", formatWidths(m_normalWidths));
    kt::platform::WriteProfileString("ColumnWidth", "Width2", formatWidths(m_compareWidths));
}

// Cuts characters off the end until text, margin and dots fit into width. With a width of 60, a
// margin of 12 and dots 9 pixels wide, the text is cut until it takes 39 or less. Text that fits
// comes back unchanged, and callers compare the result with the original to learn whether it was
// shortened.
std::string CDrvListView::ShortenText(const QFontMetrics& metrics, const std::string& text,
                                      int width, int margin) {
    if (text.empty())
        return text;
    QString s = QString::fromStdString(text);
    if (metrics.horizontalAdvance(s) + margin <= width)
        return text;
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    // At least one character stays, so in a very narrow column the result can still be wider than
    // the cell.
    while (s.size() > 1 && metrics.horizontalAdvance(s) + margin + dots > width)
        s.chop(1);
    return (s + QStringLiteral("...")).toStdString();
}

// ---- Rows ----

int CDrvListView::GetRowCount() const {
    return m_pModel ? m_pModel->rowCount() : 0;
}

// The selection model gives the rows in no promised order, so the lowest is searched for. The
// result is -1 when nothing is selected.
int CDrvListView::GetFirstSelectedRow() const {
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    int first = -1;
    for (const QModelIndex& i : rows) {
        if (first < 0 || i.row() < first)
            first = i.row();
    }
    return first;
}

// The row under a point just inside the viewport's corner. An empty list has no row there and
// gives 0, so a result of 0 does not prove that a row exists.
int CDrvListView::GetTopIndex() const {
    const QModelIndex i = indexAt(QPoint(1, 1));
    return i.isValid() ? i.row() : 0;
}

// Counts the whole rows that fit: a viewport 310 pixels high with rows of 20 gives 15, leaving out
// the half row at the bottom. The result is at least 1, so a sweep has a row to go to even in a
// tiny window.
int CDrvListView::GetCountPerPage() const {
    int height = 0;
    // A real row gives the best height; the size hint and then the font height step in while there
    // is none.
    if (GetRowCount() > 0)
        height = rowHeight(m_pModel->index(GetTopIndex(), 0));
    if (height <= 0)
        height = sizeHintForRow(0);
    if (height <= 0)
        height = fontMetrics().height() + 4;
    return std::max(1, viewport()->height() / height);
}

void CDrvListView::RedrawRow(int row) {
    // Rows are repainted together ten times a second at most, so that the
    // painting never holds up the chain.
    if (row < 0)
        return;
    // Marked rows are kept as one range, not as a list. Marking rows 3 and 9 repaints 3 to 9,
    // which costs little and needs no container.
    if (m_nDirtyFirst < 0 || row < m_nDirtyFirst)
        m_nDirtyFirst = row;
    m_nDirtyLast = std::max(m_nDirtyLast, row);
    // A running timer is left alone. Starting it afresh with each answer would push the repaint
    // back for as long as answers keep coming.
    if (!m_pRedrawTimer->isActive())
        m_pRedrawTimer->start();
}

void CDrvListView::FlushRedraw() {
    // A full repaint covers any range of rows, so it clears both marks.
    if (m_bRedrawAll) {
        m_bRedrawAll = false;
        m_nDirtyFirst = m_nDirtyLast = -1;
        viewport()->update();
        return;
    }
    if (m_nDirtyFirst < 0)
        return;
    const int first = m_nDirtyFirst;
    // Rows may have been taken away since they were marked, so the end is held inside the present
    // list. An empty list gives -1 here and nothing is repainted.
    const int last = std::min(m_nDirtyLast, GetRowCount() - 1);
    m_nDirtyFirst = m_nDirtyLast = -1;
    if (last >= first)
        m_pModel->RowsChanged(first, last);
}

// Empties the list and forgets where its rows came from. m_selection keeps its old value, which is
// why code that switches on its kind must still test the matching pointer for null.
void CDrvListView::ClearList() {
    // Remembered here because StopMonitor clears the flag.
    const bool wasOn = m_bMonitor != 0;
    // The chain must stop before the pointers go, as its answers are stored through them.
    StopMonitor();
    m_pModel->SetRowCount(0);
    m_nDirtyFirst = m_nDirtyLast = -1;
    m_pCustomView = nullptr;
    m_pCompareView = nullptr;
    m_pGroup = nullptr;
    m_pPeripheral = nullptr;
    m_pProduct = nullptr;
    m_pParmArray = nullptr;
    m_nMonitorRow = -1;
    m_bLinkRow = 0;
    m_staleRows.clear();
    m_bAllStale = false;
    // Leaves monitoring switched on over an empty list: RequestNextValue sets the flag and returns
    // at zero rows. The next FillForSelection sees the flag and begins to read.
    if (wasOn)
        RequestNextValue();
}

// Runs the explore dialog on a node in the given mode and returns the dialog's result. A node that
// is not in the tree gives IDOK, as there is nothing to check. The failed flag lets the caller
// tell a failed build from a cancel by the user, since both can end in IDCANCEL.
int CDrvListView::VerifyNode(int mode, std::uint8_t node, bool& failed) {
    failed = false;
    CDrvTreeView* tree = m_pDocument ? m_pDocument->m_pTreeView : nullptr;
    CNodeItem* item = tree ? tree->GetNodeItem(node) : nullptr;
    if (!item)
        return IDOK;
    const AddressRecord address = item->GetCommAddressRecord();
    CExploreDlg dlg(item->m_nConnectionKind, &address, item->m_bShowHidden != 1 ? 1 : 0, this);
    dlg.m_nMode = mode;
    dlg.m_nNodeNumber = node;
    dlg.m_pDocument = m_pDocument;
    dlg.m_pCurrentNode = item;
    if (mode == kExploreVerifyProduct || mode == kExploreVerifyPeripheral) {
        dlg.m_pCurrentPeripheral =
            m_pDocument->GetPeripheralDevice(node, m_pDocument->m_selection.port);
        dlg.m_pCurrentProduct = m_pDocument->GetProductDevice(node);
    }
    const int result = dlg.DoModal();
    failed = dlg.m_bFailed != 0;
    return result;
}

// Works in two halves: checks that may open dialogs, then the binding of the rows. A check that
// does not pass returns before m_selection changes. The second half sets only the pointers of the
// new kind; it is ClearList that nulls the others.
void CDrvListView::FillForSelection() {
    if (!m_pDocument)
        return;
    CArvntDoc& doc = *m_pDocument;
    // A copy, so that both halves work on one selection even if the document's changes while a
    // dialog is open.
    const TreeSelection sel = doc.m_selection;
    CDrvTreeView* tree = doc.m_pTreeView;
    CNodeItem* node = tree ? tree->GetNodeItem(sel.node) : nullptr;

    switch (sel.kind) {
        case kTreeNode:
            // A node is explored in full when it is first selected, not when it is found.
            if (node && !node->m_bExplored) {
                bool failed = false;
                const int result = VerifyNode(kExploreFinishNode, sel.node, failed);
                if (result == IDCANCEL || result == kExploreCancelled) {
                    KtMessageBox(result == IDCANCEL && failed ? IDS_NODE_BUILD_FAILED
                                                              : IDS_LIST_USER_CANCELLED_CONNECT);
                    // The node pointer must not be used after this call, hence the return right
                    // behind it.
                    tree->RemoveNode(sel.node);
                    return;
                }
            }
            break;
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmGroup:
            // m_selection still holds what the list showed before, so the device is checked when
            // the node changes. Going from one group to another on the same node asks nothing.
            if (node && node->m_nNodeNumber != m_selection.node) {
                int mode =
                    sel.kind == kTreePeripheral ? kExploreVerifyPeripheral : kExploreVerifyProduct;
                // A group can belong to either sort of device, so its owner decides which check is
                // run.
                if (sel.kind == kTreeParmGroup) {
                    CParmGroup* g = doc.GetParmGroup(sel.node, sel.file, sel.group, sel.port);
                    if (!g)
                        return;
                    mode = g->IsProductGroup() ? kExploreVerifyProduct : kExploreVerifyPeripheral;
                }
                // Anything but a normal end builds no rows.
                bool failed = false;
                if (VerifyNode(mode, sel.node, failed) != IDOK) {
                    KtMessageBox(sel.kind == kTreePeripheral ? IDS_PERIPHERAL_VERIFY_FAILED
                                                             : IDS_VERIFY_FAILED);
                    return;
                }
            }
            break;
        default:
            break;
    }

    m_selection = sel;
    int count = 0;
    switch (sel.kind) {
        case kTreePeripheral:
            m_pProduct = doc.GetProductDevice(sel.node);
            m_pPeripheral = doc.GetPeripheralDevice(sel.node, sel.port);
            m_pParmArray = m_pPeripheral ? &m_pPeripheral->GetParmArray() : nullptr;
            // The row count is the length of the display order, because rows are later looked up
            // by display index and not by parameter number.
            count = m_pPeripheral && m_pPeripheral->GetDisplayOrder()
                        ? static_cast<std::uint16_t>(m_pPeripheral->GetDisplayOrder()->GetSize())
                        : 0;
            break;
        case kTreeProduct:
            m_pProduct = doc.GetProductDevice(sel.node);
            m_pParmArray = m_pProduct ? &m_pProduct->GetParmArray() : nullptr;
            count = m_pProduct && m_pProduct->GetDisplayOrder()
                        ? static_cast<std::uint16_t>(m_pProduct->GetDisplayOrder()->GetSize())
                        : 0;
            break;
        case kTreeParmGroup:
            m_pGroup = doc.GetParmGroup(sel.node, sel.file, sel.group, sel.port);
            m_pParmArray = m_pGroup ? m_pGroup->GetParmArray() : nullptr;
            count = m_pGroup ? m_pGroup->GetElementCount() : 0;
            break;
        case kTreeCustomView:
            // The entries of a custom view list as rows; their texts and
            // their monitoring come with the custom views themselves.
            m_pCustomView = doc.GetCustomView(sel.viewId);
            count = m_pCustomView ? static_cast<int>(m_pCustomView->EntryCount()) : 0;
            break;
        case kCompareKind:
            m_pCompareView = doc.GetCompareView(sel.viewId);
            count = m_pCompareView ? static_cast<int>(m_pCompareView->EntryCount()) : 0;
            break;
        // A selected node comes out here: it has no parameter rows, so columns and row count are
        // left as they are although m_selection has moved on.
        default:
            return;
    }
    SetColumnsForMode();
    m_pModel->SetRowCount(count);
    // A read for the former selection may still be out. RequestNextValue then defers itself, and
    // the old answer is not stored into the new rows.
    if (m_bMonitor)
        RequestNextValue();
}

// Returns 1 when the row was put in and 0 when it was refused.
int CDrvListView::InsertParameterRow(int row) {
    int count = 0;
    switch (m_selection.kind) {
        case kTreePeripheral:
            count = m_pPeripheral ? m_pPeripheral->GetParmCount() : 0;
            break;
        case kTreeProduct:
            count = m_pProduct ? m_pProduct->GetParmCount() : 0;
            break;
        case kTreeParmGroup:
            count = m_pGroup ? m_pGroup->GetElementCount() : 0;
            break;
        case kTreeCustomView:
            count = m_pCustomView ? static_cast<int>(m_pCustomView->EntryCount()) : 0;
            break;
        case kCompareKind:
            count = m_pCompareView ? static_cast<int>(m_pCompareView->EntryCount()) : 0;
            break;
        default:
            return 0;
    }
    // The row must exist in the source and may not leave a gap in the list. With 5 rows shown and
    // 8 in the source, 0 to 5 are taken, 5 being added at the end, while 6 and 7 are refused.
    if (row < 0 || row >= count || row > GetRowCount())
        return 0;
    m_pModel->InsertRow(row);
    return 1;
}

// Finds the record behind a row, or null when the row has none. Null is an ordinary result that
// callers show as a placeholder or pass over.
CParmRecord* CDrvListView::GetRowRecord(int row) const {
    switch (m_selection.kind) {
        case kTreePeripheral:
            return m_pPeripheral ? m_pPeripheral->GetParmByDisplayIndex(row) : nullptr;
        case kTreeProduct:
            return m_pProduct ? m_pProduct->GetParmByDisplayIndex(row) : nullptr;
        case kTreeParmGroup: {
            if (!m_pGroup)
                return nullptr;
            // Element numbers count from 1 and GetParm counts from 0, so number 12 is fetched with
            // index 11. Number 0 stands for an element with no parameter and must not reach the
            // subtraction.
            const std::uint16_t number = m_pGroup->GetElementParmNumber(row);
            return number == 0 ? nullptr : m_pGroup->GetParm(number - 1);
        }
        case kTreeCustomView:
            return ViewRowRecord(row);
        default:
            return nullptr;
    }
}

std::string CDrvListView::GetCellText(int row, int column) {
    m_bLinkRow = 0;
    if (IsCompareMode()) {
        const auto* view = dynamic_cast<const CCompareView*>(m_pCompareView);
        if (!view || row < 0)
            return {};
        bool link = false;
        std::string text = view->CellText(static_cast<std::uint16_t>(row), column, link);
        m_bLinkRow = link ? 1 : 0;
        return text;
    }
    // The selection's place is the starting point; ViewRowPlace can then change node and port,
    // because the entries of a custom view may lie on different nodes.
    std::uint8_t node = m_pDocument ? m_pDocument->m_selection.node : m_selection.node;
    std::uint8_t port = m_pDocument ? m_pDocument->m_selection.port : m_selection.port;
    ViewRowPlace(row, node, port);
    const CParmRecord* r = GetRowRecord(row);
    if (!r) {
        // A row without a record still shows where it belongs: at node 5 the second column reads
        // "5:0" and the name is a line of dashes.
        switch (column) {
            case 0:
                return m_selection.kind == kTreeCustomView ? "X" : " ";
            case 1:
                return kt::platform::Format("%u:0", static_cast<unsigned>(node));
            case 2:
                return std::string(16, '-');
            default:
                return {};
        }
    }
    switch (column) {
        case 0:
            // The parity flips with each sweep, so the mark shows during one sweep and is blank
            // during the next. The blinking tells the user that monitoring is running.
            if (m_nSweepParity == 1)
                return r->IsWritable() ? "*" : "R";
            return " ";
        case 1:
            // Parameter 12 at node 5 reads "5: x.12" on this port and "5: 1.12" on port 1.
            if (port == kPortLocalConverter)
                return kt::platform::Format("%u: x.%u", static_cast<unsigned>(node),
                                            static_cast<unsigned>(r->m_nNumber));
            return kt::platform::Format("%u: %u.%u", static_cast<unsigned>(node),
                                        static_cast<unsigned>(port),
                                        static_cast<unsigned>(r->m_nNumber));
        case 2:
            return r->m_strName;
        case 3:
            return r->FormatValue(r->m_nValue);
        case 4:
            return r->m_strUnits;
        default:
            return {};
    }
}

// ---- Monitoring ----

bool CDrvListView::NextMonitorRow(int& row) {
    // Moves the chain one row on and records the row in m_nMonitorRow. The top row and the page
    // size are taken anew at each step, so the sweep follows when the user scrolls. It returns
    // false and leaves row alone when the link is closed, monitoring is off or the list is empty.
    const int rows = GetRowCount();
    if (!CommOpen() || !m_bMonitor || rows == 0)
        return false;
    const kt::chain::MonitorStep step =
        kt::chain::NextMonitorRow(m_nMonitorRow, GetTopIndex(), GetCountPerPage(), rows);
    const int next = step.row;
    m_nMonitorRow = next;
    if (step.newSweep) {
        m_nSweepParity ^= 1;
        // The S column of every visible row, with the next repaint.
        m_bRedrawAll = true;
        if (!m_pRedrawTimer->isActive())
            m_pRedrawTimer->start();
    }
    // Custom views pass over the entries that are not present here.
    row = next;
    return true;
}

// Asks for one row's value. True means a request was made and its answer will carry the chain on;
// after false nothing is out and the sweep rests until something starts it again.
bool CDrvListView::SendRowRead(int row) {
    switch (m_selection.kind) {
        case kTreePeripheral:
        case kTreeProduct: {
            CDevice* dev = MonitoredDevice();
            if (!dev)
                return false;
            const std::uint16_t tag = m_selection.kind == kTreePeripheral ? listtag::kPeripheralFull
                                                                          : listtag::kProductFull;
            // Rows are read through the display order; a position without a
            // record is passed over so that the sweep goes on.
            for (int tries = GetRowCount(); tries >= 0; --tries) {
                // NextMonitorRow comes round to the top again, so the number of tries is limited
                // by the row count; otherwise a list without any record would loop here for good.
                // It also moves m_nMonitorRow, which keeps the row that is later repainted equal
                // to the row that was read.
                if (const CParmRecord* r = dev->GetParmByDisplayIndex(row)) {
                    dev->RequestParmFull(ChainWnd(), r->m_nNumber, tag, r->m_nNumber);
                    return true;
                }
                if (!NextMonitorRow(row))
                    return false;
            }
            return false;
        }
        case kTreeParmGroup:
            if (!m_pGroup)
                return false;
            // The element index travels with the request and comes back as the answer's user
            // value, which tells the response handler where to store it.
            m_pGroup->RequestElementFull(ChainWnd(), static_cast<std::uint32_t>(row),
                                         listtag::kElementFull, static_cast<std::uint8_t>(row));
            return true;
        case kTreeCustomView:
            return SendViewRowRead(row);
        default:
            return false;
    }
}

// The link between one answer and the next request. A handler has to call it once for an answer
// that asks for nothing further: without the call the sweep stands still, and a second call would
// put two chains side by side.
void CDrvListView::NextRow() {
    int row;
    if (!NextMonitorRow(row))
        return;
    if (row == GetTopIndex()) {
        // A sweep ends here. One in which every read failed (each row's
        // device refused it) is not repeated sooner than a pause after it
        // began, so that a device that refuses everything is not asked
        // without rest.
        const bool allFailed = m_nSweepReads == 0 && m_nSweepFailures > 0;
        // A clock that was never started counts as a full pause, so nothing is held back.
        // Otherwise only the rest is waited for: 300 ms after the sweep began, the timer gets the
        // pause less 300.
        const qint64 since = m_sweepClock.isValid() ? m_sweepClock.elapsed() : kFailedSweepPauseMs;
        if (allFailed && since < kFailedSweepPauseMs) {
            m_nSweepReads = m_nSweepFailures = 0;
            // m_nMonitorRow already stands on this row, so the timer can send the read without
            // taking another step.
            m_nPacedRow = row;
            m_pSweepTimer->start(static_cast<int>(kFailedSweepPauseMs - since));
            return;
        }
        StartSweep();
    }
    SendRowRead(row);
}

void CDrvListView::StartSweep() {
    m_nSweepReads = m_nSweepFailures = 0;
    m_sweepClock.start();
}

bool CDrvListView::IsSweepPaced() const {
    return m_pSweepTimer->isActive();
}

// m_staleRows may be shorter than the list, and rows beyond its end count as fresh.
bool CDrvListView::IsRowStale(int row) const {
    if (row < 0 || row >= GetRowCount())
        return false;
    if (m_bAllStale)
        return true;
    return static_cast<std::size_t>(row) < m_staleRows.size() && m_staleRows[row] != 0;
}

// Books the outcome of a row's read for the pacing in NextRow and for the row's stale mark. One
// good read lifts the mark from the whole list, since the device evidently answers again; a row
// with a mark of its own keeps it until that row is read.
void CDrvListView::NoteRowRead(int row, bool ok) {
    if (ok) {
        ++m_nSweepReads;
        SetAllStale(false);
    } else {
        ++m_nSweepFailures;
    }
    if (row < 0 || row >= GetRowCount())
        return;
    // The marks are allocated at the first failure. A list without failures does without them, and
    // a good read has nothing to clear.
    if (static_cast<std::size_t>(row) >= m_staleRows.size()) {
        if (ok)
            return;
        m_staleRows.resize(static_cast<std::size_t>(GetRowCount()), 0);
    }
    const char mark = ok ? 0 : 1;
    // Repaints on a change only, so steady good reads cause no extra painting from here.
    if (m_staleRows[row] != mark) {
        m_staleRows[row] = mark;
        RedrawRow(row);
    }
}

void CDrvListView::SetAllStale(bool stale) {
    // The frame is told only when the state changes, not at each answer.
    if (m_bAllStale == stale)
        return;
    m_bAllStale = stale;
    m_bRedrawAll = true;
    if (!m_pRedrawTimer->isActive())
        m_pRedrawTimer->start();
    if (CMainFrame* f = Frame())
        f->ShowDeviceNotAnswering(stale);
}

// Shows the error, then asks whether to go on. The chain stands still meanwhile because no next
// row is asked for. Yes starts again from the top row and reconnects where the rows have one
// device; No stops monitoring.
void CDrvListView::AskAfterFailedRead(const kt::wire::ErrorBlock& block) {
    // One question at a time: a failure that comes while it is asked is
    // given back unread.
    if (m_bFailurePrompt)
        return;
    m_bFailurePrompt = true;
    m_pSweepTimer->stop();
    m_nPacedRow = -1;
    SetAllStale(true);
    // Paints the stale marks now, so that they are already visible behind the dialogs.
    FlushRedraw();
    CCommErrorDlg dlg(block, IDS_ERROR_READING_DEVICE_INFORMATION, 0, 0, 0, this);
    kt::platform::Modal().RunModal(dlg);
    const bool yes = KtMessageBox(IDS_CONTINUE_MONITORING, MB_YESNO | MB_ICONQUESTION) == IDYES;
    // Cleared before the restart, so that a failure in the new sweep can ask again.
    m_bFailurePrompt = false;
    if (yes)
        RequestNextValue();
    else
        StopMonitor();
}

// Starts monitoring at the first visible row. The flag is set even when the start is deferred or
// the list is empty, so that RunRestart or FillForSelection can finish the job later.
void CDrvListView::RequestNextValue() {
    m_bMonitor = 1;
    if (DeferRestart(Restart::kFromTop))
        return;
    m_nMonitorRow = -1;
    // An answer held for the identity check belongs to the old sweep and must not be stored by the
    // new one.
    m_bIdentityPending = false;
    m_heldTop = kt::comm::AnswerRecord();
    m_pSweepTimer->stop();
    m_nPacedRow = -1;
    StartSweep();
    if (GetRowCount() == 0)
        return;
    int row;
    if (!NextMonitorRow(row))
        return;
    switch (m_selection.kind) {
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmGroup:
            ConnectTo(MonitoredDevice());
            SendRowRead(row);
            break;
        case kTreeCustomView:
            StartViewChain(row);
            break;
        // A comparison comes out here: it is shown but not read from devices.
        default:
            break;
    }
}

// Goes on at the row where the chain stood. Unlike RequestNextValue it makes no new connection for
// device and group rows.
void CDrvListView::ResumeMonitor() {
    m_bMonitor = 1;
    if (DeferRestart(Restart::kResume))
        return;
    m_bIdentityPending = false;
    m_heldTop = kt::comm::AnswerRecord();
    m_pSweepTimer->stop();
    m_nPacedRow = -1;
    StartSweep();
    if (GetRowCount() == 0)
        return;
    // The row last asked for is asked again, through the display order.
    m_nMonitorRow = std::max(-1, m_nMonitorRow - 1);
    // With row 7 last asked for, the position was set back to 6 so that the step forward reaches 7
    // again. A position of -1 stays at -1.
    int row;
    if (!NextMonitorRow(row))
        return;
    // A view's entries are asked at their own nodes, wherever the
    // connection was moved meanwhile.
    if (CCustomView* view = ShownView())
        view->ForgetConnection();
    SendRowRead(row);
}

void CDrvListView::StopMonitor() {
    // Every pending request of the main window goes, except the tags spared
    // for the control bar's command writes.
    g_CommDispatcher.CancelMessages(MainWnd(), m_spareOnStop);
    m_bMonitor = 0;
    // Cancelled requests bring no answer, so they must not stay counted. If they did, the next
    // start would be deferred until the restart timer ran out.
    m_nRequestsOut = 0;
    m_restart = Restart::kNone;
    m_pRestartTimer->stop();
    m_pSweepTimer->stop();
    m_nPacedRow = -1;
    m_bIdentityPending = false;
    m_heldTop = kt::comm::AnswerRecord();
}

// Switches monitoring on or off. Switching off cancels nothing, in contrast to StopMonitor, and
// the count of requests stays. If the user switches on again while a read is still out,
// RequestNextValue sees the count and waits for that answer.
void CDrvListView::OnMonitor() {
    m_bMonitor = m_bMonitor ? 0 : 1;
    if (m_bMonitor) {
        RequestNextValue();
        return;
    }
    // A read still out is answered and given back unread; a start that
    // waited for it is dropped.
    m_restart = Restart::kNone;
    m_pRestartTimer->stop();
}

// Gives the answer window and counts a request as out. Call it exactly once for each chain
// request, and use MainWnd() for requests outside the chain. ChainAnswerCame or NotSent takes the
// count down again.
HWND CDrvListView::ChainWnd() {
    ++m_nRequestsOut;
    return MainWnd();
}

// Takes back the count of ChainWnd when the call reported at once that nothing was sent.
void CDrvListView::NotSent() {
    if (m_nRequestsOut > 0)
        --m_nRequestsOut;
}

// Tags whose requests are counted. A tag sent through ChainWnd must be listed here, or its answer
// would leave the count too high and later starts would be deferred. The editor's and the Go To
// reads are absent because they are sent with MainWnd().
bool CDrvListView::IsChainTag(std::uint16_t tag) {
    switch (tag) {
        case listtag::kWho:
        case listtag::kPeripheralFull:
        case listtag::kPeripheralEnumText:
        case listtag::kProductFull:
        case listtag::kProductEnumText:
        case listtag::kElementFull:
        case listtag::kElementEnumText:
        case listtag::kViewFull:
        case listtag::kViewEnumText:
        case listtag::kElementNumber:
        case listtag::kPeripheralConfigCode:
        case listtag::kProductFamilyCode:
        case listtag::kAdapterWho:
        case listtag::kViewFamilyCode:
        case listtag::kViewVendorCode:
        case listtag::kViewConfigCode:
        case listtag::kViewCustomCode:
        case listtag::kViewOptions:
            return true;
    }
    return false;
}

// True means the start was put off and the caller must do nothing more. Two sweeps side by side
// would otherwise both move m_nMonitorRow, and answers would be credited to the wrong row.
bool CDrvListView::DeferRestart(Restart kind) {
    // A closed link answers nothing that was out.
    if (!CommOpen())
        m_nRequestsOut = 0;
    if (m_nRequestsOut <= 0) {
        m_nRequestsOut = 0;
        m_restart = Restart::kNone;
        m_pRestartTimer->stop();
        return false;
    }
    // A start from the top row covers a resume; the sweep is marked to
    // start at the first visible row when the answer is in.
    if (kind == Restart::kFromTop || m_restart == Restart::kNone)
        m_restart = kind;
    if (kind == Restart::kFromTop)
        m_nMonitorRow = GetTopIndex();
    // Further starts during the wait do not prolong it, so the fallback comes at its time however
    // often the user clicks.
    if (!m_pRestartTimer->isActive())
        m_pRestartTimer->start(RestartWaitMs());
    return true;
}

// Books an answer or error as in. True means that it belongs to a sweep already given up, and the
// caller must drop it. With two requests out, the first answer lowers the count to 1 and is
// dropped; the second brings it to 0 and starts the deferred sweep.
bool CDrvListView::ChainAnswerCame() {
    if (m_nRequestsOut > 0)
        --m_nRequestsOut;
    if (m_restart == Restart::kNone)
        return false;
    if (m_nRequestsOut == 0)
        RunRestart();
    return true;
}

void CDrvListView::RunRestart() {
    // The wish is copied and cleared before anything is started, so the new start does not find
    // itself still pending.
    const Restart kind = m_restart;
    m_restart = Restart::kNone;
    m_pRestartTimer->stop();
    if (!m_bMonitor)
        return;
    if (kind == Restart::kFromTop)
        RequestNextValue();
    else if (kind == Restart::kResume)
        ResumeMonitor();
}

int CDrvListView::RestartWaitMs() const {
    // The answer may wait behind other requests of the link: twice its
    // time-out, and a second more.
    std::uint32_t timeout = 0;
    if (g_CommDispatcher.m_nConnectionKind == 0)
        timeout = vexlink::GetTimeout();
    else if (const CQuenlo* q = CCommDispatcher::EthernetLibrary())
        timeout = q->GetTimeout();
    // Computed in 64 bits because doubling a large time-out could overflow 32. A time-out of 5000
    // gives 11000 ms; with no library to ask, the time-out is 0 and the wait is one second.
    const std::uint64_t wait = 2ull * timeout + 1000;
    // Capped at one day, 86,400,000 ms, which fits the timer's int.
    return static_cast<int>(std::min<std::uint64_t>(wait, 24u * 3600u * 1000u));
}

// Asks the device what it is. False means no check is under way, and the caller then stores the
// value it has without one.
bool CDrvListView::SendIdentityCheck() {
    if (m_selection.kind == kTreePeripheral && m_pPeripheral) {
        CPeripheralDevice* p = m_pPeripheral;
        // Adapter parameters are checked with a Who request and other peripherals with their
        // configuration code. Both answers are compared with m_nConfig.
        if (p->IsLocalAdapter() || p->HasAdapterParms()) {
            if (!vexlink::Who(ChainWnd(), 0, m_selection.node, listtag::kAdapterWho)) {
                NotSent();
                return false;
            }
            return true;
        }
        g_CommDispatcher.ReadProductConfigCode(ChainWnd(), 0, p->Address(),
                                               listtag::kPeripheralConfigCode);
        return true;
    }
    if (m_selection.kind == kTreeProduct && m_pProduct) {
        CProductDevice* p = m_pProduct;
        g_CommDispatcher.ReadProductFamilyCode(ChainWnd(), 0, p->Address(),
                                               listtag::kProductFamilyCode);
        return true;
    }
    return false;
}

// Closes the check and releases the answer held for it. When confirmed, the answer is stored,
// which also carries the sweep on; otherwise it is dropped and the caller decides what follows.
void CDrvListView::EndIdentityCheck(bool confirmed) {
    if (!m_bIdentityPending)
        return;
    m_bIdentityPending = false;
    // Moved into a local first, because storing sends the next request and the member must be free
    // by then.
    kt::comm::AnswerRecord held = std::move(m_heldTop);
    if (confirmed && held.Get())
        StoreDeviceAnswer(m_nHeldTopTag, m_nHeldTopNumber, held.Get());
}

// Stores a value, then asks either for the text of an enum value or for the next row. The number
// identifies the parameter, while repainting goes by m_nMonitorRow. A record that cannot be stored
// is passed over with NextRow, but when the device is no longer shown the chain is not continued.
void CDrvListView::StoreDeviceAnswer(std::uint16_t tag, std::uint16_t number,
                                     const std::uint8_t* rec) {
    CDevice* dev = ShownDevice(tag == listtag::kPeripheralFull);
    if (!dev)
        return;
    CParmRecord* r = dev->SetParmFull(number, rec);
    if (r) {
        ++m_nValuesRead;
        NoteRowRead(m_nMonitorRow, true);
        RedrawRow(m_nMonitorRow);
        const auto value = static_cast<std::uint16_t>(r->m_nValue);
        // A value's text is read once and kept with the record.
        if (r->IsEnum() && !r->HasEnumText(value)) {
            dev->RequestParmEnumText(ChainWnd(), number,
                                     tag == listtag::kPeripheralFull ? listtag::kPeripheralEnumText
                                                                     : listtag::kProductEnumText,
                                     number, value);
            // The chain now waits for the text; its answer or its failure calls NextRow, so it
            // must not be called here as well.
            return;
        }
    }
    NextRow();
}

// A different device sits at the node, so the node is taken out of the tree. Requests are
// cancelled before the message box, which lets events through while it is open. The list is
// emptied before RemoveNode so that no row points into what is removed.
void CDrvListView::IdentityMismatch(std::uint32_t messageId) {
    g_CommDispatcher.CancelMessages(MainWnd(), m_spareOnStop);
    KtMessageBox(messageId);
    const std::uint8_t node = m_selection.node;
    ClearList();
    if (m_pDocument && m_pDocument->m_pTreeView)
        m_pDocument->m_pTreeView->RemoveNode(node);
}

// Compares addresses only and does not look into the item. One match among the five pointers is
// enough to empty the list.
void CDrvListView::OnTreeItemRemoving(const CTreeItem& item) {
    const CTreeItem* shown[] = {m_pCustomView, m_pCompareView, m_pGroup, m_pPeripheral, m_pProduct};
    if (std::find(std::begin(shown), std::end(shown), &item) != std::end(shown))
        ClearList();
}

// Takes ownership of the record, which goes back on return unless it is moved into m_heldTop. The
// order of tests matters: requests made by the user come first, then the chain's bookkeeping, then
// the test for monitoring, and last the handling by tag. A case left by break stores nothing and
// does not continue the sweep.
LRESULT CDrvListView::OnMonitorResponse(WPARAM wTag, kt::comm::AnswerRecord record) {
    std::uint8_t* rec = record.Get();
    const auto tag = static_cast<std::uint16_t>(wTag);
    // A record read for the open editor (56) is wanted while monitoring is
    // stopped for the edit; custom-view editing (157) comes with the custom
    // views; anything else that arrives while monitoring is off is
    // discarded unread.
    if (tag == listtag::kGoToPeripheral || tag == listtag::kGoToProduct) {
        // The user asked for it: handled whether monitoring is on or not.
        if (!rec)
            return 0;
        OnGoToAnswer(tag, static_cast<std::uint16_t>(kt::wire::AnswerView(rec).User32()), rec);
        return 0;
    }
    if (tag == listtag::kWriteProtectWord) {
        // The write-protect word of an entry about to be edited.
        if (rec)
            OnWriteProtectAnswer(rec);
        return 0;
    }
    // Comes before the tests for an empty record and for monitoring, because such answers also end
    // a request and must lower the count.
    if (IsChainTag(tag) && ChainAnswerCame())
        return 0;
    if (!rec || (tag != kTagEditorRead && (!CommOpen() || !m_bMonitor))) {
        return 0;
    }
    const kt::wire::AnswerView answer(rec);
    // The number that was given with the request: a parameter number for device rows, an element
    // index for group rows.
    const std::uint32_t user = answer.User32();
    const std::uint8_t kind = m_selection.kind;

    if (OnViewAnswer(tag, rec))
        return 0;
    switch (tag) {
        case listtag::kWho:
            kt::discovery::RecordInterfaceCode(answer.U8(5));
            return 0;
        case listtag::kPeripheralFull:
        case listtag::kProductFull: {
            if (!ShownDevice(tag == listtag::kPeripheralFull))
                break;
            const auto number = static_cast<std::uint16_t>(user);
            // Once per sweep, at the top row, the device's identity is
            // checked; the answer is shown only once the identity holds.
            if (m_nMonitorRow == GetTopIndex() && !m_bIdentityPending && SendIdentityCheck()) {
                // While the check is pending the chain has no other request out, and only
                // EndIdentityCheck moves it on. Moving the record keeps its bytes valid after this
                // function returns.
                m_bIdentityPending = true;
                m_nHeldTopTag = tag;
                m_nHeldTopNumber = number;
                m_heldTop = std::move(record);
                return 0;
            }
            StoreDeviceAnswer(tag, number, rec);
            return 0;
        }
        case listtag::kPeripheralEnumText:
        case listtag::kProductEnumText: {
            CDevice* dev = ShownDevice(tag == listtag::kPeripheralEnumText);
            if (!dev)
                break;
            // The sweep goes on whether or not the text could be stored; a missing text must not
            // hold up the values.
            CParmRecord* r = dev->StoreValueText(static_cast<std::uint16_t>(user), rec);
            if (r)
                RedrawRow(m_nMonitorRow);
            NextRow();
            return 0;
        }
        case listtag::kElementFull: {
            if (kind != kTreeParmGroup || !m_pGroup)
                break;
            const int element = static_cast<int>(user);
            // Follows the same path as StoreDeviceAnswer, except that a group finds its record by
            // element index.
            CParmRecord* r = m_pGroup->SetElementParmFull(element, rec);
            if (r) {
                ++m_nValuesRead;
                NoteRowRead(m_nMonitorRow, true);
                RedrawRow(m_nMonitorRow);
                const auto value = static_cast<std::uint16_t>(r->m_nValue);
                if (r->IsEnum() && !r->HasEnumText(value)) {
                    m_pGroup->RequestElementEnumText(ChainWnd(), user, listtag::kElementEnumText,
                                                     element, value);
                    // As with device rows, the text's answer takes the chain on from here.
                    return 0;
                }
            }
            NextRow();
            return 0;
        }
        case listtag::kElementEnumText: {
            if (kind != kTreeParmGroup || !m_pGroup)
                break;
            CParmRecord* r = m_pGroup->SetElementValueText(static_cast<int>(user), rec);
            if (r)
                RedrawRow(m_nMonitorRow);
            NextRow();
            return 0;
        }
        case listtag::kElementNumber: {
            if (!m_pGroup)
                break;
            // An element's parameter number arrives first and its value is asked for next, so such
            // a row takes two requests. The low 16 bits hold the element index, which is passed on
            // to the second request.
            const int element = static_cast<int>(user & 0xFFFF);
            const std::uint16_t number = answer.U16(4);
            if (m_pGroup->SetElementParmNumber(element, number))
                m_pGroup->RequestElementFull(ChainWnd(), static_cast<std::uint32_t>(element),
                                             listtag::kElementFull,
                                             static_cast<std::uint8_t>(element));
            else
                NextRow();  // a number the device does not have: the sweep goes on
            return 0;
        }
        case listtag::kPeripheralConfigCode:
        case listtag::kAdapterWho: {
            if (kind != kTreePeripheral || !m_pPeripheral)
                break;
            // The code stands at offset 8 in a Who answer and at offset 4 in a configuration code
            // answer.
            const std::uint8_t code = answer.U8(tag == listtag::kAdapterWho ? 8 : 4);
            const bool same = code == m_pPeripheral->m_nConfig;
            // Must run before IdentityMismatch: when the codes differ, the held answer has to be
            // gone before the list is emptied. When they match, this call shows the held value and
            // asks for the next row.
            EndIdentityCheck(same);
            if (!same)
                IdentityMismatch(tag == listtag::kAdapterWho ? IDS_NOT_SAME_PERIPHERAL
                                                             : IDS_NOT_SAME_PRODUCT);
            return 0;
        }
        case listtag::kProductFamilyCode: {
            if (kind != kTreeProduct || !m_pProduct)
                break;
            const std::uint8_t code = answer.U8(4);
            const bool same = code == m_pProduct->m_nFamily;
            EndIdentityCheck(same);
            if (!same)
                IdentityMismatch(IDS_NOT_SAME_PRODUCT);
            return 0;
        }
        case kTagEditorRead: {
            // Answers the reads sent by MoveEditor. The value is stored even if the editor has
            // been closed meanwhile; only the reload depends on an open editor.
            CParmRecord* r = nullptr;
            CDevice* dev = MonitoredDevice();
            if ((kind == kTreePeripheral || kind == kTreeProduct) && dev)
                r = dev->SetParmFull(static_cast<std::uint16_t>(user), rec);
            else if (kind == kTreeParmGroup && m_pGroup)
                r = m_pGroup->SetElementParmFull(static_cast<int>(user), rec);
            if (CCustomView* view = ShownView()) {
                // An entry read for the open editor: loaded with the entry's
                // node, proxy device and lock state.
                if (view->StoreParmFull(user, rec)) {
                    RedrawRow(static_cast<int>(user));
                    if (GetOpenParmEditor())
                        EditViewEntry(user, false);
                }
                return 0;
            }
            if (r && GetOpenParmEditor() && m_pDocument) {
                CProductDevice* product =
                    m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
                ParmEditorArgs args;
                args.parent = this;
                args.parm = r;
                args.listView = this;
                args.node = m_pDocument->m_selection.node;
                args.device = dev;
                args.lockState = product ? product->m_nLockState : 0;
                ReloadParmEditor(args);
            }
            return 0;
        }
        default:
            break;
    }
    return 0;
}

// Takes the failures of the requests whose answers go to OnMonitorResponse, with the tests in a
// similar order. A failure either skips ahead with NextRow or holds the chain with the question.
LRESULT CDrvListView::OnMonitorError(WPARAM wTag, kt::comm::AnswerRecord record) {
    std::uint8_t* rec = record.Get();
    const auto tag = static_cast<std::uint16_t>(wTag);
    if (!rec) {
        return 0;
    }
    kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(rec);
    if (block.AddressKind() >= 2 && m_pDocument)
        block.SetNode(m_pDocument->m_selection.node);

    // A failure that arrives after monitoring was switched off is given back
    // without a prompt, as answers are.
    if (tag == listtag::kWriteProtectWord) {
        OnWriteProtectFailure(rec, block);
        return 0;
    }
    // A failure ends a request just as an answer does, so it is counted and can release a waiting
    // restart.
    if (IsChainTag(tag) && ChainAnswerCame())
        return 0;
    if (!CommOpen() || !m_bMonitor)
        return 0;
    if (OnViewFailure(tag, rec))
        return 0;
    const std::uint8_t kind = m_selection.kind;

    switch (tag) {
        case listtag::kPeripheralFull:
        case listtag::kProductFull: {
            // A failure counts only when its kind of device is still the one shown.
            const bool ours = tag == listtag::kPeripheralFull
                                  ? (kind == kTreePeripheral && m_pPeripheral)
                                  : (kind == kTreeProduct && m_pProduct);
            if (!ours)
                return 0;
            // A device value that cannot be read leads to the question whatever the cause, while
            // texts, identities and group elements ask only when the link is lost.
            NoteRowRead(m_nMonitorRow, false);
            AskAfterFailedRead(block);
            return 0;
        }
        case listtag::kPeripheralEnumText:
        case listtag::kProductEnumText:
            if (!MonitoredDevice() ||
                kind != (tag == listtag::kPeripheralEnumText ? kTreePeripheral : kTreeProduct))
                return 0;
            // A lost link stops the sweep with the question; a text the
            // device refused is skipped, and the next row is read through
            // the display order.
            if (kt::comm::IsLinkFailure(block)) {
                NoteRowRead(m_nMonitorRow, false);
                AskAfterFailedRead(block);
            } else {
                NextRow();
            }
            return 0;
        case listtag::kPeripheralConfigCode:
        case listtag::kAdapterWho:
        case listtag::kProductFamilyCode:
            // The identity could not be read: a lost link stops the sweep
            // with the question and shows nothing held; otherwise the held
            // answer is shown and the sweep goes on.
            if (!m_bIdentityPending)
                return 0;
            if (kt::comm::IsLinkFailure(block)) {
                EndIdentityCheck(false);
                NoteRowRead(m_nMonitorRow, false);
                AskAfterFailedRead(block);
            } else {
                EndIdentityCheck(true);
            }
            return 0;
        case listtag::kElementFull:
        case listtag::kElementEnumText:
        case listtag::kElementNumber:
            if (kind != kTreeParmGroup || !m_pGroup)
                return 0;
            // Counted for a refusal as well, so that NextRow paces a group in which each element
            // is refused.
            NoteRowRead(m_nMonitorRow, false);
            // A lost link stops the sweep with the question, as for a
            // device's rows; an element its device refused moves on to the
            // next row.
            if (kt::comm::IsLinkFailure(block))
                AskAfterFailedRead(block);
            else
                NextRow();
            return 0;
        default:
            return 0;
    }
}

// ---- Editing ----

void CDrvListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    OnDblClk();
}

void CDrvListView::keyPressEvent(QKeyEvent* event) {
    // Enter counts only without Ctrl, Alt or Shift. The keypad modifier is not among those tested,
    // so the keypad's Enter opens the editor too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        OnDblClk();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// Opens the editor on the first selected row. The kind of the selection decides the way: views go
// through OpenViewEditor, device and group rows use their own record, and other kinds do nothing.
void CDrvListView::OnDblClk() {
    if (m_bEditorOpen || !m_pDocument)
        return;
    const int row = GetFirstSelectedRow();
    if (row < 0)
        return;
    CProductDevice* product = m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
    // Keeps the former product when the node has none at the moment.
    m_pProduct = product ? product : m_pProduct;
    CParmRecord* r = nullptr;
    CDevice* dev = nullptr;
    switch (m_selection.kind) {
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmGroup:
            r = GetRowRecord(row);
            dev = MonitoredDevice();
            break;
        case kTreeCustomView:
            // An entry opens through the proxy device made from it.
            OpenViewEditor(row);
            return;
        default:
            return;
    }
    // A record not yet read has no value to edit, so the double click does nothing until the sweep
    // has reached the row.
    if (!r || !r->m_bLoaded || !dev)
        return;
    // Device and group rows keep monitoring while the editor is open: the
    // list goes on showing live values, and the editor reads and writes
    // through the same one-at-a-time queue.
    OpenEditorOn(r, dev);
    m_bDeferredResume = 0;
}

// Refuses while an editor is open, whether this list opened it or not, because only one may work
// on the records at a time. Without a product the lock state passed on is 0.
void CDrvListView::OpenEditorOn(CParmRecord* record, CDevice* device) {
    if (!record || !device || !m_pDocument || m_bEditorOpen || GetOpenParmEditor())
        return;
    CProductDevice* product = m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
    ParmEditorArgs args;
    args.parent = this;
    args.parm = record;
    args.listView = this;
    args.node = m_pDocument->m_selection.node;
    args.device = device;
    args.resumeDeferral = false;
    args.lockState = product ? product->m_nLockState : 0;
    RunParmEditor(args);
}

int CDrvListView::RunParmEditor(const ParmEditorArgs& args) {
    // Set for the whole length of the call. Events can still reach the list while the editor runs,
    // and OnDblClk and OpenEditorOn turn away while this is set.
    m_bEditorOpen = true;
    const int result = editorOpener() ? editorOpener()(args) : OpenParmEditor(args);
    m_bEditorOpen = false;
    return result;
}

// Gives the device only if the tag's kind is the kind now shown. A late answer for the other kind
// gets null and is ignored instead of being stored in the wrong device.
CDevice* CDrvListView::ShownDevice(bool peripheralTag) const {
    if (peripheralTag)
        return m_selection.kind == kTreePeripheral ? m_pPeripheral : nullptr;
    return m_selection.kind == kTreeProduct ? m_pProduct : nullptr;
}

// True only if the record is hidden and its node is known not to show hidden ones. A device
// without a node hides nothing.
bool CDrvListView::IsHiddenHere(const CDevice* device, const CParmRecord* record) const {
    return device && record && device->m_pNode && device->m_pNode->m_bShowHidden != 1 &&
           record->IsHidden();
}

void CDrvListView::SelectRow(int row) {
    if (row < 0 || row >= GetRowCount())
        return;
    const QModelIndex i = m_pModel->index(row, 0);
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
}

// For device rows index is a parameter index counted from 0; for other kinds it is the row itself.
// An unread device parameter is asked for first, and OnGoToAnswer then does the rest.
void CDrvListView::GoToItem(int index) {
    if (!m_pProduct || !m_pDocument)
        return;
    const std::uint8_t kind = m_selection.kind;
    int row = index;
    CParmRecord* r = nullptr;
    CDevice* dev = MonitoredDevice();
    if ((kind == kTreePeripheral || kind == kTreeProduct) && dev) {
        r = dev->GetParm(index);
        if (r) {
            // The parameter's place in the list follows the display order, so index 11, which is
            // parameter 12, may stand in quite another row.
            row = dev->FindDisplayIndex(r->m_nNumber);
            if (!r->m_bLoaded) {
                // Read first; the answer finishes the go to.
                const auto number = static_cast<std::uint16_t>(index + 1);
                // Connects first, because monitoring may be off and the link may point to another
                // device.
                ConnectTo(dev);
                dev->RequestParmFull(
                    MainWnd(), number,
                    kind == kTreePeripheral ? listtag::kGoToPeripheral : listtag::kGoToProduct,
                    number);
                return;
            }
            if (IsHiddenHere(dev, r)) {
                KtMessageBox(IDS_HIDDEN_PARAMETER_NOTE);
                return;
            }
        }
    }
    // A parameter that is not in the display order has no row to select, but its editor still
    // opens from the record found above.
    if (row >= 0)
        SelectRow(row);
    if (!r)
        r = row >= 0 ? GetRowRecord(row) : nullptr;
    if (!r || !r->m_bLoaded)
        return;
    // Monitoring stops around a Go To edit on an Ethernet link.
    const bool ethernet = g_CommDispatcher.m_nConnectionKind != 0;
    // Read before StopMonitor clears it, so that monitoring comes back only if it was on.
    const bool wasOn = m_bMonitor != 0;
    if (ethernet && wasOn)
        StopMonitor();
    OpenEditorOn(r, dev);
    if (QWidget* top = window())
        top->repaint();
    // Resuming instead of starting anew keeps the sweep's place in the list.
    if (ethernet && wasOn)
        ResumeMonitor();
}

// Finishes a GoToItem that had to read first. If the selection has changed kind since, no device
// is found and only the window is repainted.
void CDrvListView::OnGoToAnswer(std::uint16_t tag, std::uint16_t number,
                                const std::uint8_t* record) {
    CDevice* dev = ShownDevice(tag == listtag::kGoToPeripheral);
    CParmRecord* r = dev ? dev->SetParmFull(number, record) : nullptr;
    if (r) {
        if (IsHiddenHere(dev, r)) {
            KtMessageBox(IDS_HIDDEN_PARAMETER);
        } else {
            // The row of the parameter in the list's order, not its number.
            SelectRow(dev->FindDisplayIndex(number));
            if (m_pDocument && m_pDocument->GetProductDevice(m_pDocument->m_selection.node))
                OpenEditorOn(r, dev);
        }
    }
    if (QWidget* top = window())
        top->repaint();
}

// Moves the selection at once and the open editor as soon as the neighbour's value is there. A
// loaded record goes straight into the editor; for an unread one a read is sent, and
// OnMonitorResponse reloads the editor from its answer.
void CDrvListView::MoveEditor(int row, bool next) {
    if (!m_pDocument)
        return;
    const int to = NeighbourRow(row, GetRowCount(), next);
    // A negative row means there is no neighbour in that direction, and the editor stays where it
    // is.
    if (to < 0)
        return;
    const QModelIndex i = m_pModel->index(to, 0);
    selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(i);
    if (m_selection.kind == kTreeCustomView) {
        MoveViewEditor(to, next);
        return;
    }
    CProductDevice* product = m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
    CDevice* dev = MonitoredDevice();
    if (!dev)
        return;
    CParmRecord* r = GetRowRecord(to);
    // The element has no record yet, so it is asked for by its place in the group. These reads go
    // to MainWnd() and stay out of the chain's count, so they work while monitoring is stopped.
    if (m_selection.kind == kTreeParmGroup && m_pGroup && !r) {
        if (to < m_pGroup->GetElementCount())
            m_pGroup->RequestElementFull(MainWnd(), static_cast<std::uint32_t>(to), kTagEditorRead,
                                         to);
        return;
    }
    if (!r)
        return;
    if (!r->m_bLoaded) {
        // The user value differs by kind, element index for groups and parameter number for
        // devices, and the kTagEditorRead case reads it back in the same way.
        if (m_selection.kind == kTreeParmGroup)
            m_pGroup->RequestElementFull(MainWnd(), static_cast<std::uint32_t>(to), kTagEditorRead,
                                         to);
        else
            dev->RequestParmFull(MainWnd(), r->m_nNumber, kTagEditorRead, r->m_nNumber);
        return;
    }
    ParmEditorArgs args;
    args.parent = this;
    args.parm = r;
    args.listView = this;
    args.node = m_pDocument->m_selection.node;
    args.device = dev;
    args.lockState = product ? product->m_nLockState : 0;
    ReloadParmEditor(args);
}

void CDrvListView::EditNextParameter(int row) {
    MoveEditor(row, true);
}

void CDrvListView::EditPreviousParameter(int row) {
    MoveEditor(row, false);
}
