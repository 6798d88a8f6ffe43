/*
 * Shows a CDeviceTree as a tree widget and turns what the user does there into calls on the model,
 * the document and the frame. Each entry stores the address of its object and each object stores
 * its entry as a handle, so ItemOf and ObjectOf lead from one to the other. Additions and removals
 * go to the model first, and its notices then make or delete the entries. A selection change may
 * be refused by OnSelChanging; otherwise OnSelChanged passes it to the document. While m_bDeleting
 * is set, neither the question nor the passing on takes place.
 */
#include "frame/DrvTreeView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <map>

#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "compare/CompareView.h"
#include "customview/CustomView.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/FrameModel.h"
#include "frame/MainFrame.h"
#include "frame/ViewItem.h"
#include "frame/WarnDlg.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

// An entry keeps the address of its object under this role as a quintptr; 0 means that it carries
// no object.
constexpr int kObjectRole = Qt::UserRole + 1;

constexpr int kChangeGroupMs = 100;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// True when the first 16 characters are all blanks, whatever follows them. The size test comes
// first because find_first_not_of gives npos for an empty or shorter blank name, and npos would
// pass the comparison as well.
bool sixteenBlanks(const std::string& name) {
    return name.size() >= 16 && name.find_first_not_of(' ') >= 16;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Text of nothing but white space ends here, since substr with npos as its start would throw.
    // Otherwise "  ab " gives b = 2 and e = 3, so two characters are kept.
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

QIcon makeIcon(QStyle* style, int kind) {
    switch (kind) {
        case kTreeRoot:
            return style->standardIcon(QStyle::SP_DirIcon);
        case kTreeNode:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case kTreePeripheral:
        case kTreeProduct:
            return style->standardIcon(QStyle::SP_DriveHDIcon);
        case kTreeParmFile:
            return style->standardIcon(QStyle::SP_DirClosedIcon);
        case kTreeParmGroup:
            return style->standardIcon(QStyle::SP_FileIcon);
        // Custom views and compare views have no case of their own and get this icon.
        default:
            return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    }
}

// One icon for each kind of item, shared by every item of that kind, so that
// its pixmaps are decoded once and not for each item.
QIcon iconOf(const CTreeItem* object) {
    // The icons are valid for the style that made them. The guarded pointer turns null when that
    // style is destroyed, so a new style is noticed even if it is created at the same address, and
    // the icons are made again.
    struct Cache {
        QPointer<QStyle> style;
        std::map<int, QIcon> icons;
    };
    static Cache* cache = new Cache;  // kept to the end, like the style's own
    QStyle* style = QApplication::style();
    if (cache->style != style) {
        cache->style = style;
        cache->icons.clear();
    }
    const int kind = object ? object->GetKind() : 0;
    auto it = cache->icons.find(kind);
    if (it == cache->icons.end())
        it = cache->icons.emplace(kind, makeIcon(style, kind)).first;
    return it->second;
}

// Compares as Unicode text, so that letters outside ASCII also match without regard to case.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return QString::compare(qs(a), qs(b), Qt::CaseInsensitive) == 0;
}

// Edits a label with the text the tree chose, and hands the result to the
// tree instead of writing it into the entry: the tree sets every label.
class LabelDelegate : public QStyledItemDelegate {
  public:
    LabelDelegate(CDrvTreeView* tree) : QStyledItemDelegate(tree), m_tree(tree) {}
    // CDrvTreeView::edit sets this just before it opens an editor; setEditorData then reads it in
    // place of the entry's own text.
    QString editText;
    void setEditorData(QWidget* editor, const QModelIndex&) const override {
        // Going through the property avoids a cast to the editor's class; a line edit has its
        // content under this name.
        editor->setProperty("text", editText);
    }
    void setModelData(QWidget* editor, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        // Read now, because the editor no longer exists when the timer runs. The tree is the
        // timer's context object, so the call is dropped if the tree is destroyed first.
        const QString text = editor->property("text").toString();
        // Acting after the editor has gone lets the tree open it again; the
        // entry may have been removed by then.
        QTimer::singleShot(0, m_tree, [tree = m_tree, at = QPersistentModelIndex(index), text] {
            if (!at.isValid())
                return;
            if (QTreeWidgetItem* item = tree->itemFromIndex(at))
                tree->OnEndLabelEdit(item, text, false);
        });
    }

  private:
    CDrvTreeView* m_tree;
};

}  // namespace

CDrvTreeView::CDrvTreeView(CArvntDoc* doc, CMainFrame* frame, QWidget* parent)
    : QTreeWidget(parent), m_pDocument(doc), m_pFrame(frame) {
    setHeaderHidden(true);
    setColumnCount(1);
    // Long labels scroll sideways, as a tree control does, instead of being cut.
    setTextElideMode(Qt::ElideNone);
    // The header is hidden, but its section still sets the width of the column. Without stretching
    // and with the size taken from the contents, the column grows to its longest label and the
    // pane gets a range to scroll sideways.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A second click on the selected entry or the edit key asks for a label edit; edit() then
    // decides whether one begins.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setItemDelegate(new LabelDelegate(this));
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::currentItemChanged, this, &CDrvTreeView::OnCurrentItemChanged);
    // NoteChange uses this timer, so it has to exist before the model's signals are connected and
    // before ShowTree brings in a tree.
    m_pChangeTimer = new QTimer(this);
    m_pChangeTimer->setSingleShot(true);
    m_pChangeTimer->setInterval(kChangeGroupMs);
    connect(m_pChangeTimer, &QTimer::timeout, this, [this] { FlushChanges(); });
    QAbstractItemModel* m = model();
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { NoteChange(); });
    connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { NoteChange(); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this] { NoteChange(); });
    // NewCustomView gets its views from this function and takes a null result as a failure.
    m_makeCustomView = [](CArvntDoc*) -> CViewItem* { return new CCustomView(); };
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // With a document the pane shows the document's tree and registers as its view. Without one it
    // owns an empty tree, so m_pTree is set in both cases.
    if (m_pDocument) {
        m_pDocument->m_pTreeView = this;
        ShowTree(&m_pDocument->Tree());
    } else {
        m_pOwnTree = std::make_unique<CDeviceTree>();
        ShowTree(m_pOwnTree.get());
    }
}

namespace {

// The entries of the view go with it: no item refers to one any longer.
void forgetEntries(CTreeItem* item) {
    if (!item)
        return;
    item->SetTreeHandle(nullptr);
    for (std::size_t i = 0; i < item->GetChildCount(); ++i)
        forgetEntries(item->GetChild(i));
}

}  // namespace

// Changes come in bursts while a node is explored, one or more for each
// answer. The first change of a burst is shown at once; the ones after it
// are laid out and painted together, at most ten times a second, as the list
// does with its rows, so that the cost of an answer does not grow with the
// tree.
void CDrvTreeView::NoteChange() {
    // Three states follow from the timer and m_bGrouping. With the timer idle, a change only
    // starts it and is painted normally. The next change within the interval switches painting
    // off, and further ones just add to the group. With changes at 0, 10 and 20 ms, the first is
    // shown at once and the other two together at 100 ms.
    if (!m_pChangeTimer->isActive()) {
        m_pChangeTimer->start();
        return;
    }
    // A hidden pane has nothing to paint, so there is no group to start.
    if (m_bGrouping || !isVisible())
        return;
    m_bGrouping = true;
    setUpdatesEnabled(false);
    // While the column follows its contents, changes make the header measure the labels again; a
    // fixed width avoids this until FlushChanges.
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
}

void CDrvTreeView::FlushChanges() {
    if (!m_bGrouping)
        return;  // the burst is over
    m_bGrouping = false;
    // The column gets its new width before painting is switched on again, so that the single
    // repaint already shows it.
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setUpdatesEnabled(true);
    m_pChangeTimer->start();  // a burst that goes on is grouped again
}

CDrvTreeView::~CDrvTreeView() {
    // First of all, so that no answer is delivered to a pane that is being taken apart.
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    // AddViewWarning may have made the dialog a child of the list, in which case it would not go
    // with this widget's own children.
    delete m_pWarnDlg.data();
    m_bDeleting = 1;
    // The items stay the model's.
    ShowTree(nullptr);
    // Only after ShowTree has ended the watches and cleared the handles, since both work on the
    // tree that is destroyed here.
    m_pOwnTree.reset();
    // The document may have been given another view in the meantime; that one stays registered.
    if (m_pDocument && m_pDocument->m_pTreeView == this)
        m_pDocument->m_pTreeView = nullptr;
}

// Changes the model behind the pane; null detaches it. The old tree must still exist, because the
// handles of its objects are cleared here. The watches are ended first, so no notice of the old
// tree arrives during the change. Entries are neither made nor removed here: they come with the
// notices, or from OnInitialUpdate for roots that exist already.
void CDrvTreeView::ShowTree(CDeviceTree* tree) {
    m_addedWatch.Reset();
    m_removingWatch.Reset();
    if (m_pTree) {
        // Sub-indexes 0 to 2 are the three roots; one that was not created is null, which
        // forgetEntries accepts.
        for (std::uint8_t i = 0; i < 3; ++i)
            forgetEntries(m_pTree->GetRoot(i));
    }
    m_pTree = tree;
    if (!m_pTree)
        return;
    m_addedWatch = m_pTree->WatchAdditions([this](CTreeItem& o) { OnItemAdded(o); });
    m_removingWatch = m_pTree->WatchRemovals([this](CTreeItem& o) { OnItemRemoving(o); });
}

void CDrvTreeView::OnItemAdded(CTreeItem& object) {
    // An object that has its entry is left alone, so OnInitialUpdate can pass in the roots without
    // making doubles.
    if (ItemOf(&object))
        return;
    const std::uint8_t kind = object.GetKind();
    if (kind == kTreeRoot) {
        auto* item = new QTreeWidgetItem(QStringList(qs(LabelOf(&object))));
        item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(&object)));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setIcon(0, iconOf(&object));
        addTopLevelItem(item);
        object.SetTreeHandle(item);
        return;
    }
    // Parents must be added before their children: an object whose parent has no entry gets none
    // either.
    QTreeWidgetItem* parentItem = ItemOf(object.GetParent());
    if (!parentItem)
        return;
    // Below the roots a label is cut to 63 bytes; the root labels above are taken whole.
    auto* item = new QTreeWidgetItem(QStringList(qs(LabelOf(&object).substr(0, 63))));
    item->setData(0, kObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(&object)));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setIcon(0, iconOf(&object));
    // The entry takes the same place among its siblings as the object has in the model. If the
    // model gives no index, or one beyond the entries present, it goes last: with two entries
    // there, index 1 puts it between them, while -1 or 5 puts it at the end.
    const int at = m_pTree ? m_pTree->IndexOf(&object) : -1;
    parentItem->insertChild(
        at >= 0 && at <= parentItem->childCount() ? at : parentItem->childCount(), item);
    // A new node or view opens its folder so that it can be seen at once; peripherals, files and
    // groups leave their parent as it is.
    if (kind == kTreeNode || kind == kTreeCustomView || kind == kTreeCompareView)
        parentItem->setExpanded(true);
    // From here on ItemOf finds the entry, which the children of this object need when they are
    // added.
    object.SetTreeHandle(item);
    viewport()->update();
}

// Runs while the object still exists, just before the model destroys it, and takes away everything
// that leads from the pane to it.
void CDrvTreeView::OnItemRemoving(CTreeItem& object) {
    QTreeWidgetItem* entry = ItemOf(&object);
    if (!entry)
        return;
    // Pointers kept to the entry are cleared before it is deleted; SetDropTarget and closeEditor
    // would otherwise use them afterwards.
    if (entry == m_pDropTarget)
        m_pDropTarget = nullptr;
    // The model removes children first: the entry has none left by now.
    const std::uint32_t deleting = m_bDeleting;
    // Deleting the current entry makes the widget select another one, and the flag keeps that from
    // being treated as a choice by the user. The earlier value is put back at the end, because the
    // notice often comes inside a removal that has set the flag for itself.
    m_bDeleting = 1;
    if (m_pEditingItem == entry)
        m_pEditingItem = nullptr;
    object.SetTreeHandle(nullptr);
    if (object.GetKind() == kTreeRoot) {
        // A root entry stays, carrying nothing.
        entry->setData(0, kObjectRole, QVariant::fromValue(quintptr(0)));
    } else {
        if (QTreeWidgetItem* parent = entry->parent())
            parent->removeChild(entry);
        else
            takeTopLevelItem(indexOfTopLevelItem(entry));
        delete entry;
    }
    m_bDeleting = deleting;
}

// Receives the dispatcher's messages for this pane. The record is taken from lParam before the
// kind of message is looked at and is then moved into the handler, which owns it from there. Other
// messages give 0.
LRESULT CDrvTreeView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    kt::comm::AnswerRecord record = kt::comm::TakeAnswer(message, lParam);
    if (message == WM_COMM_ANSWER)
        return OnNodeNameResponse(wParam, std::move(record));
    if (message == WM_COMM_FAILURE)
        return OnNodeNameError(wParam, std::move(record));
    return 0;
}

// ---- Entries and objects ----

QTreeWidgetItem* CDrvTreeView::ItemOf(const CTreeItem* object) {
    return object ? static_cast<QTreeWidgetItem*>(object->GetTreeHandle()) : nullptr;
}

// The way back from ItemOf. Null comes from a null entry and from a root entry whose object has
// gone.
CTreeItem* CDrvTreeView::ObjectOf(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<CTreeItem*>(item->data(0, kObjectRole).value<quintptr>())
                : nullptr;
}

// Finds a root entry by the sub-index of its object and not by its position; callers must expect
// null when the root has no object.
QTreeWidgetItem* CDrvTreeView::RootItem(int index) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        CTreeItem* o = ObjectOf(topLevelItem(i));
        if (o && o->GetKind() == kTreeRoot && o->GetSubIndex() == index)
            return topLevelItem(i);
    }
    return nullptr;
}

void CDrvTreeView::OnDocumentGone() {
    // The document's tree went empty first: the root entries carry nothing.
    m_bDeleting = 1;
    // The comparison needs the document, so m_pDocument is cleared only afterwards. A tree owned
    // by the pane itself stays shown.
    if (m_pDocument && m_pTree == &m_pDocument->Tree())
        ShowTree(nullptr);
    m_bDeleting = 0;
    m_pDocument = nullptr;
}

// ---- Placement and roots ----

bool CDrvTreeView::ParsePlacement(const std::string& text, int out[8]) {
    // Reads exactly eight numbers separated by commas. The extra character catches anything after
    // the eighth: a clean text converts 8 fields, while a trailing "x" makes it 9 and is refused.
    // The output is written only on success, so the caller's array is otherwise unchanged.
    int v[8];
    char tail = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4],
                    &v[5], &v[6], &v[7], &tail) != 8)
        return false;
    // The last four numbers are left, top, right and bottom; a rectangle without width or height
    // is refused.
    if (v[6] <= v[4] || v[7] <= v[5])
        return false;
    std::copy(v, v + 8, out);
    return true;
}

// Cuts the size first, so that the result can fit, and then moves it inside. The left and top
// tests come last and so have the final word. With 1920 by 1080 available from 0,0, a window of
// 800 by 600 at 1500,900 moves to 1120,480. An invalid available area leaves the wish as it is.
QRect CDrvTreeView::ClampPlacement(const QRect& wanted, const QRect& available) {
    if (!available.isValid())
        return wanted;
    QRect r(wanted.topLeft(), wanted.size().boundedTo(available.size()));
    if (r.right() > available.right())
        r.moveRight(available.right());
    if (r.bottom() > available.bottom())
        r.moveBottom(available.bottom());
    if (r.left() < available.left())
        r.moveLeft(available.left());
    if (r.top() < available.top())
        r.moveTop(available.top());
    return r;
}

bool CDrvTreeView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Below the last entry the index is invalid and the text empty; the test of isValid
        // further down then hides the tip.
        const QModelIndex index = indexAt(help->pos());
        const QRect shown = visualRect(index);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The entry's text runs past either side of the pane.
        const int textRight = shown.left() + fontMetrics().horizontalAdvance(text) + 8;
        if (index.isValid() && (shown.left() < 0 || textRight > viewport()->width())) {
            QToolTip::showText(help->globalPos(), text, viewport(), shown);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // The tip is fully dealt with here, so the base class must not handle the event again.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}

void CDrvTreeView::OnInitialUpdate() {
    int p[8];
    const std::string stored = kt::platform::GetProfileString("WindowPos", "position");
    // A missing text and one that does not parse both lead to the default placement.
    if (stored.empty() || !ParsePlacement(stored, p))
        std::copy(kDefaultPlacement, kDefaultPlacement + 8, p);
    if (QWidget* main = window()) {
        // The window has to be in its normal state for the geometry set below to be the one it
        // shows.
        if (main->isMaximized() || main->isMinimized())
            main->showNormal();
        QRect wanted(p[4], p[5], p[6] - p[4], p[7] - p[5]);
        // A placement saved on another screen or at another scale is made
        // to fit the screen it opens on.
        QScreen* screen = QGuiApplication::screenAt(wanted.center());
        // The centre lies outside every screen, for instance after a monitor has been taken away.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            wanted = ClampPlacement(wanted, screen->availableGeometry());
        main->setGeometry(wanted);
    }

    if (!m_pDocument)
        return;
    // Roots created here reach the pane as notices through OnItemAdded.
    m_pDocument->CreateRoots();
    // Roots made before this view was there get their entries now.
    for (std::uint8_t i = 0; i < 3; ++i)
        if (CRootItem* root = m_pDocument->Tree().GetRoot(i))
            OnItemAdded(*root);
}

void CDrvTreeView::OnDestroy() {
    const QWidget* main = window();
    if (!main)
        return;
    // For a maximized or minimized window the size it would be restored to is stored, not the one
    // it has now.
    const QRect r =
        (main->isMaximized() || main->isMinimized()) ? main->normalGeometry() : main->geometry();
    if (!r.isValid())
        return;
    // Right and bottom are written as left plus width and top plus height, since QRect::right() is
    // one less. OnInitialUpdate takes the difference again: left 100 and width 800 are stored as
    // 100 and 900 and give 800 back. The four leading values only fill the places ParsePlacement
    // expects.
    const std::string text =
        kt::platform::Format("%d,%d,%d,%d,%d,%d,%d,%d", -1, -1, -1, -1, r.left(), r.top(),
                             r.left() + r.width(), r.top() + r.height());
    kt::platform::WriteProfileString("WindowPos", "position", text);
}

// ---- Labels ----

std::string CDrvTreeView::LabelOf(const CTreeItem* object) {
    // Builds an entry's first text from the object alone. RelabelItem and the label edits may
    // change the entry later without this function taking part.
    if (!object)
        return {};
    switch (object->GetKind()) {
        case kTreeRoot:
            switch (object->GetSubIndex()) {
                case kRootDevices:
                    return LoadString(IDS_DEVICES_FOLDER);
                case kRootCustomViews:
                    return LoadString(IDS_CUSTOM_VIEWS_FOLDER);
                default:
                    return LoadString(IDS_COMPARE_RESULTS_FOLDER);
            }
        case kTreeNode: {
            const auto* node = static_cast<const CNodeItem*>(object);
            // A name whose first 16 characters are blank would leave only the prefix to be seen,
            // so the default text stands in for it.
            return kt::app::FormatString(IDS_NODE_PREFIX, {node->m_nNodeNumber}) +
                   (sixteenBlanks(node->m_strName) ? LoadString(IDS_DEFAULT) : node->m_strName);
        }
        case kTreePeripheral: {
            // Port 100 gets the offline prefix from the resources in place of its number.
            const std::uint8_t port = kt::frame::PortOf(object);
            const std::string head = port == 100 ? LoadString(IDS_OFFLINE_PORT_PREFIX)
                                                 : kt::platform::Format("%u  - ", unsigned(port));
            return head + kt::frame::DeviceNameOf(object);
        }
        case kTreeProduct:
            return kt::platform::Format("%u  - ", unsigned(kt::frame::PortOf(object))) +
                   kt::frame::DeviceNameOf(object);
        case kTreeParmFile:
            return kt::frame::FileNameOf(object);
        case kTreeParmGroup:
            return kt::frame::GroupNameOf(object);
        case kTreeCustomView:
            return static_cast<const CViewItem*>(object)->GetViewName();
        case kTreeCompareView:
            // An object of this kind that is not a CCompareView is shown by its plain view name.
            if (const auto* compare = dynamic_cast<const CCompareView*>(object))
                return compare->TreeLabel();
            return static_cast<const CViewItem*>(object)->GetViewName();
        default:
            return {};
    }
}

int CDrvTreeView::InsertTreeItem(CTreeItem* parent, CTreeItem* object, std::uint32_t flag) {
    // Returns 1 when the model took the object and 0 otherwise. An object that is already in a
    // tree is refused. The checks before Add leave the object with the caller; Add is handed the
    // ownership.
    if (!object || !m_pFrame || !m_pTree || object->GetTree())
        return 0;
    CTreeItem* place = m_pTree->PlaceOf(parent, *object, flag);
    // The new entry needs a parent entry to hang on, so a place without one is refused before the
    // model is changed.
    if (!place || !ItemOf(place))
        return 0;
    // The entry comes with the model's notice of the addition.
    return m_pTree->Add(place, std::unique_ptr<CTreeItem>(object)) ? 1 : 0;
}

void CDrvTreeView::RelabelItem(std::uint8_t node, std::uint8_t port, int mode,
                               const std::string& text) {
    // Changes only the text of entries, not the objects. Mode 1 sets a node's label, 2 a
    // peripheral's and 3 that of the devices folder; 4 marks the product and 5 a peripheral with
    // the boot text. Modes 1 and 2 use at most 16 bytes of the name, mode 3 the whole text.
    const std::string name16 = text.substr(0, 16);
    // Dealt with before the node is looked up, because the folder belongs to no node. An empty
    // text puts the plain folder name back.
    if (mode == 3) {
        QTreeWidgetItem* devices = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
        CTreeItem* root = ObjectOf(devices);
        if (root && root->GetKind() == kTreeRoot && root->GetSubIndex() == kRootDevices) {
            std::string label = LoadString(IDS_DEVICES_FOLDER);
            if (!text.empty())
                label += " - " + text;
            devices->setText(0, qs(label));
        }
        return;
    }
    QTreeWidgetItem* entry = NodeEntry(node);
    if (!entry)
        return;
    switch (mode) {
        case 1:
            entry->setText(0, qs(kt::app::FormatString(IDS_NODE_PREFIX, {node}) + name16));
            break;
        case 2:
        case 5:
            // The first child is where mode 4 looks for the product, so the search for the port
            // begins with the second.
            for (int i = 1; i < entry->childCount(); ++i) {
                QTreeWidgetItem* child = entry->child(i);
                CTreeItem* o = ObjectOf(child);
                if (!o || o->GetSubIndex() != port)
                    continue;
                // Mode 2 builds the label anew, for example "3  - Pump" for port 3, and so drops a
                // boot text that mode 5 had appended to the old one.
                if (mode == 2)
                    child->setText(0, qs(kt::platform::Format("%u  - ", unsigned(port)) + name16));
                else
                    child->setText(0, child->text(0) + " (" + qs(LoadString(IDS_BOOT)) + ")");
            }
            break;
        case 4:
            if (entry->childCount() > 0) {
                QTreeWidgetItem* first = entry->child(0);
                CTreeItem* o = ObjectOf(first);
                if (o && o->GetKind() == kTreeProduct)
                    first->setText(0, first->text(0) + " (" + qs(LoadString(IDS_BOOT)) + ")");
            }
            break;
        default:
            break;
    }
}

bool CDrvTreeView::CustomViewNameExists(const std::string& name) const {
    // Names that differ only in case count as the same. Without the root entry the loop does not
    // run and the name is free.
    QTreeWidgetItem* views = RootItem(1);
    for (int i = 0; views && i < views->childCount(); ++i) {
        auto* view = static_cast<CViewItem*>(ObjectOf(views->child(i)));
        if (view && equalsNoCase(view->GetViewName(), name))
            return true;
    }
    return false;
}

CViewItem* CDrvTreeView::NewCustomView(const std::string& name) {
    if (!m_makeCustomView || !m_pDocument)
        return nullptr;
    // Numbers are tried from 2 until a name is free: if "Pumps" and "Pumps (2)" exist, the new
    // view becomes "Pumps (3)".
    std::string unique = name;
    for (int n = 2; CustomViewNameExists(unique); ++n)
        unique = name + kt::platform::Format(" (%d)", n);
    CViewItem* view = m_makeCustomView(m_pDocument);
    if (!view)
        return nullptr;
    // Name and id have to be set before the insertion, because OnItemAdded reads the label while
    // the model is adding the view.
    view->SetViewName(unique);
    view->SetSubIndex(m_pDocument->TakeNextViewId());
    if (!InsertTreeItem(m_pDocument->m_pCustomViewsRoot, view, 0)) {
        delete view;
        return nullptr;
    }
    return view;
}

// ---- Lookups ----

QTreeWidgetItem* CDrvTreeView::NodeEntry(std::uint8_t node) const {
    return ItemOf(FindNodeItem(node));
}

CNodeItem* CDrvTreeView::FindNodeItem(std::uint8_t node) const {
    // This and the following lookups pass the question to the model; with no tree shown they find
    // nothing.
    return m_pTree ? m_pTree->FindNode(node) : nullptr;
}

CDevice* CDrvTreeView::FindDeviceItem(std::uint8_t node, std::uint8_t kind,
                                      std::uint8_t subIndex) const {
    return m_pTree ? m_pTree->FindDevice(node, kind, subIndex) : nullptr;
}

CPeripheralDevice* CDrvTreeView::FindPeripheralDevice(std::uint8_t node, std::uint8_t port) const {
    return m_pTree ? m_pTree->FindPeripheral(node, port) : nullptr;
}

CProductDevice* CDrvTreeView::FindProductDevice(std::uint8_t node) const {
    return m_pTree ? m_pTree->FindProduct(node) : nullptr;
}

CParmFile* CDrvTreeView::FindParmFile(std::uint8_t node, std::uint8_t file,
                                      std::uint8_t port) const {
    return m_pTree ? m_pTree->FindParmFile(node, file, port) : nullptr;
}

CParmFile* CDrvTreeView::FindPeripheralParmFile(std::uint8_t node, std::uint8_t port,
                                                std::uint8_t file) const {
    return m_pTree ? m_pTree->FindPeripheralParmFile(node, port, file) : nullptr;
}

CParmGroup* CDrvTreeView::FindParmGroup(std::uint8_t node, std::uint8_t file, std::uint8_t group,
                                        std::uint8_t port) const {
    return m_pTree ? m_pTree->FindParmGroup(node, file, group, port) : nullptr;
}

CViewItem* CDrvTreeView::FindCustomView(std::uint8_t viewId) const {
    return m_pTree ? static_cast<CViewItem*>(m_pTree->FindView(kRootCustomViews, viewId)) : nullptr;
}

CViewItem* CDrvTreeView::FindCompareView(std::uint8_t viewId) const {
    return m_pTree ? static_cast<CViewItem*>(m_pTree->FindView(kRootCompareResults, viewId))
                   : nullptr;
}

CNodeItem* CDrvTreeView::NodeOfObject(CTreeItem* object) const {
    if (!object)
        return nullptr;
    // Everything from the node down to a parameter group leads to its node. Roots and views belong
    // to none and give null, which OnSelChanging relies on to tell whether a node is being left.
    switch (object->GetKind()) {
        case kTreeNode:
            return static_cast<CNodeItem*>(object);
        case kTreePeripheral:
        case kTreeProduct:
        case kTreeParmFile:
        case kTreeParmGroup:
            return FindNodeItem(kt::frame::NodeNumberOf(object));
        default:
            return nullptr;
    }
}

CNodeItem* CDrvTreeView::GetSelectedNode(std::string* label) const {
    CNodeItem* node = NodeOfObject(ObjectOf(currentItem()));
    if (node && label) {
        // The label is the text shown at present, which may differ from what LabelOf would build.
        // When no node is selected, the caller's string is not touched.
        QTreeWidgetItem* entry = ItemOf(node);
        *label = entry ? entry->text(0).toStdString() : std::string();
    }
    return node;
}

CViewItem* CDrvTreeView::GetSelectedCustomView() const {
    CTreeItem* o = ObjectOf(currentItem());
    return o && o->GetKind() == kTreeCustomView ? static_cast<CViewItem*>(o) : nullptr;
}

int CDrvTreeView::FindNodeByAddress(std::uint32_t address, std::uint8_t addressKind) const {
    return m_pTree ? m_pTree->FindNodeByAddress(address, addressKind) : 0;
}

// ---- Removing ----

void CDrvTreeView::RemoveEntry(QTreeWidgetItem* item) {
    if (!item)
        return;
    // Works in two ways. An object of the model is removed there, and OnItemRemoving deletes the
    // entry in the course of it. An entry without such an object is deleted here directly. Either
    // way a pointer to an entry below a root is no longer valid afterwards.
    CTreeItem* object = ObjectOf(item);
    if (m_pTree && m_pTree->Contains(object)) {
        // The entry goes with the model's notice.
        m_pTree->Remove(object);
        return;
    }
    // Each call takes away the last child, so the loop ends when none is left.
    while (item->childCount() > 0)
        RemoveEntry(item->child(item->childCount() - 1));
    if (QTreeWidgetItem* parent = item->parent())
        parent->removeChild(item);
    else
        takeTopLevelItem(indexOfTopLevelItem(item));
    delete item;
}

void CDrvTreeView::DeleteItemTree(QTreeWidgetItem* item) {
    RemoveEntry(item);
}

void CDrvTreeView::RemoveNode(std::uint8_t node) {
    CNodeItem* item = FindNodeItem(node);
    if (!item)
        return;
    // If the selection is in this node, it moves to another entry during the removal; with the
    // flag set, no release of control is asked for and the document gets no new selection.
    m_bDeleting = 1;
    m_pTree->Remove(item);
    m_bDeleting = 0;
}

void CDrvTreeView::RemovePeripheral(std::uint8_t node, std::uint8_t port) {
    CPeripheralDevice* device = FindPeripheralDevice(node, port);
    if (!device)
        return;
    m_bDeleting = 1;
    m_pTree->Remove(kt::frame::AsTreeItem(device));
    m_bDeleting = 0;
}

void CDrvTreeView::RemoveAllNodes() {
    m_bDeleting = 1;
    if (m_pTree)
        m_pTree->RemoveChildren(m_pTree->GetRoot(kRootDevices));
    m_bDeleting = 0;
    // The flag is already off here, so a move to the first entry runs as a normal selection change
    // and the document learns of it.
    if (topLevelItemCount() > 0) {
        setCurrentItem(topLevelItem(0));
        scrollToItem(topLevelItem(0));
    }
    if (m_pFrame)
        m_pFrame->m_bLockStateChanged = 1;
}

void CDrvTreeView::ClearListAndNodes() {
    // The list is emptied while the nodes still exist.
    if (m_pDocument && m_pDocument->m_pListView)
        m_pDocument->m_pListView->ClearList();
    RemoveAllNodes();
}

bool CDrvTreeView::SaveCustomViewAs(CViewItem* view) {
    if (!view)
        return false;
    kt::platform::FileDialogRequest r;
    r.save = true;
    r.defaultExt = LoadString(IDS_CUSTOM_VIEW_EXTENSION);
    r.fileName = view->GetViewName() + "." + LoadString(IDS_CUSTOM_VIEW_EXTENSION);
    r.filter = LoadString(IDS_CUSTOM_VIEW_FILTER);
    const std::string path = kt::platform::Modal().FileDialog(r);
    // A cancelled dialog gives the same false as a failed write, and callers then keep the view.
    if (path.empty())
        return false;
    const std::uint32_t error = view->WriteToFile(path);
    if (error != 0) {
        KtMessageBox(error, MB_OK | MB_ICONSTOP);
        return false;
    }
    // Only a completed write clears the mark, so after an error the changes are still asked about
    // later.
    view->SetModified(false);
    return true;
}

void CDrvTreeView::DeleteSelected() {
    QTreeWidgetItem* item = currentItem();
    // An entry without an object, or of a kind with no case below, is left alone without a
    // question.
    CTreeItem* object = ObjectOf(item);
    if (!object)
        return;
    CDrvListView* list = m_pDocument ? m_pDocument->m_pListView : nullptr;
    switch (object->GetKind()) {
        case kTreeNode: {
            auto* node = static_cast<CNodeItem*>(object);
            CProductDevice* product = FindProductDevice(node->m_nNodeNumber);
            // Control of the product has to be given up before the node may go; a refusal ends the
            // deletion before the confirmation is asked.
            if (m_pFrame && product && m_pFrame->ProductHoldsControl(product) &&
                !m_pFrame->QueryReleaseControl())
                return;
            if (KtMessageBox(IDS_DISCONNECT_NODE, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
                IDYES)
                return;
            // Requests still under way are dropped before the node goes, so that no answer arrives
            // for it afterwards.
            g_CommDispatcher.CancelMessages(GetSafeHwnd());
            m_bDeleting = 1;
            DeleteItemTree(item);
            m_bDeleting = 0;
            if (list)
                list->m_selection.node = 255;
            return;
        }
        case kTreeCustomView: {
            auto* view = static_cast<CViewItem*>(object);
            if (KtMessageBox(
                    kt::app::FormatString(IDS_REMOVE_FROM_CUSTOM_VIEWS, {view->GetViewName()}),
                    MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                return;
            // Cancel keeps the view, No removes it with its changes lost, and Yes removes it only
            // if the saving succeeded.
            if (view->IsModified()) {
                const int answer =
                    KtMessageBox(kt::app::FormatString(IDS_SAVE_CHANGES, {view->GetViewName()}),
                                 MB_YESNOCANCEL | MB_ICONQUESTION);
                if (answer == IDCANCEL)
                    return;
                // A function set in m_saveCustomView takes the place of the save dialog.
                if (answer == IDYES &&
                    !(m_saveCustomView ? m_saveCustomView(view) : SaveCustomViewAs(view)))
                    return;
            }
            m_bDeleting = 1;
            g_CommDispatcher.CancelMessages(GetSafeHwnd());
            if (list)
                list->ClearList();
            // The selection goes to the folder before the view is destroyed. As m_bDeleting is
            // set, this neither asks about control nor reaches the document.
            if (QTreeWidgetItem* parent = item->parent()) {
                setCurrentItem(parent);
                scrollToItem(parent);
            }
            RemoveEntry(item);
            m_bDeleting = 0;
            return;
        }
        case kTreeCompareView:
            if (KtMessageBox(IDS_DELETE_COMPARE_RESULTS_VIEW,
                             MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                return;
            m_bDeleting = 1;
            if (list)
                list->ClearList();
            RemoveEntry(item);
            m_bDeleting = 0;
            return;
        default:
            return;
    }
}

bool CDrvTreeView::CloseAll() {
    // Closes the custom views, then the nodes, then the compare results. The result is false when
    // a modified view stayed because it could not be saved; the nodes and compare results go even
    // then.
    bool all = true;
    QTreeWidgetItem* views = RootItem(1);
    // The index advances only past a view that stays, since a removal moves the next one into its
    // place. With A, B and C where only B stays, A goes at 0, B is kept at 0 and C goes at 1.
    for (int i = 0; views && i < views->childCount();) {
        QTreeWidgetItem* entry = views->child(i);
        auto* view = static_cast<CViewItem*>(ObjectOf(entry));
        if (view && view->IsModified()) {
            // There is no Cancel here: No closes the view without its changes.
            const int answer =
                KtMessageBox(kt::app::FormatString(IDS_SAVE_CHANGES, {view->GetViewName()}),
                             MB_YESNO | MB_ICONQUESTION);
            if (answer == IDYES && !SaveCustomViewAs(view)) {
                // Not saved: the view and its changes stay.
                all = false;
                ++i;
                continue;
            }
        }
        m_bDeleting = 1;
        RemoveEntry(entry);
        m_bDeleting = 0;
    }
    RemoveAllNodes();
    QTreeWidgetItem* compares = RootItem(2);
    // RemoveAllNodes has switched the flag off, so it is set again for this loop.
    m_bDeleting = 1;
    while (compares && compares->childCount() > 0)
        RemoveEntry(compares->child(0));
    m_bDeleting = 0;
    return all;
}

void CDrvTreeView::SelectNode(std::uint8_t node) {
    // Runs as a normal selection change, so it can be refused like one made by the user. A node
    // without an entry changes nothing.
    if (QTreeWidgetItem* entry = NodeEntry(node)) {
        setCurrentItem(entry);
        scrollToItem(entry);
    }
}

// ---- Selection ----

void CDrvTreeView::OnCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // The widget reports a change after it has happened, so a refusal means going back to the
    // previous entry. That step raises the signal again, and m_bReverting makes the inner call
    // return at once. The document hears of neither move. With no previous or no current entry
    // there is nothing to refuse.
    if (m_bReverting)
        return;
    if (!m_bDeleting && previous && current && OnSelChanging(previous, current)) {
        m_bReverting = true;
        setCurrentItem(previous);
        m_bReverting = false;
        return;
    }
    OnSelChanged(current);
}

// Returns true to refuse the change. The warnings are reset and the column widths stored before
// that is decided, so both happen even when the selection goes back.
bool CDrvTreeView::OnSelChanging(QTreeWidgetItem* oldItem, QTreeWidgetItem* newItem) {
    // The warnings were about what was shown; the next selection collects anew.
    if (m_pWarnDlg)
        m_pWarnDlg->Reset();
    if (m_pDocument && m_pDocument->m_pListView)
        m_pDocument->m_pListView->StoreColumnWidths();
    CTreeItem* oldObject = ObjectOf(oldItem);
    CTreeItem* newObject = ObjectOf(newItem);
    if (!oldObject || !newObject || !m_pFrame)
        return false;
    CNodeItem* oldNode = NodeOfObject(oldObject);
    CNodeItem* newNode = NodeOfObject(newObject);
    CProductDevice* oldProduct = oldNode ? FindProductDevice(oldNode->m_nNodeNumber) : nullptr;
    CProductDevice* newProduct = newNode ? FindProductDevice(newNode->m_nNodeNumber) : nullptr;
    auto holds = [this](CProductDevice* p) { return p && m_pFrame->ProductHoldsControl(p); };
    // Coming from a folder or view there is no control to give up. If the new node's product holds
    // control, the flag has OnSelChanged load the control bar.
    if (!oldNode) {
        if (holds(newProduct))
            m_bControlBarReload = 1;
        return false;
    }
    // Going from a node to a folder or view is refused only if its product holds control and the
    // release is declined.
    if (!newNode)
        return holds(oldProduct) && !m_pFrame->QueryReleaseControl();
    // Moving between the product, files and groups of one node asks nothing, because control stays
    // with the same product.
    if (oldNode->m_nNodeNumber != newNode->m_nNodeNumber) {
        if (holds(oldProduct) && !m_pFrame->QueryReleaseControl())
            return true;
        if (holds(newProduct))
            m_bControlBarReload = 1;
    }
    return false;
}

void CDrvTreeView::OnSelChanged(QTreeWidgetItem* newItem) {
    if (m_pFrame)
        m_pFrame->m_bLockStateChanged = 1;
    CTreeItem* object = ObjectOf(newItem);
    if (!object)
        return;
    // Requests made for the earlier selection are dropped even when the document is busy or a
    // deletion runs and the new selection is not passed on below.
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    if (!m_pDocument || m_pDocument->m_bBusy || m_bDeleting)
        return;
    m_pDocument->SetTreeSelection(object);
    // If the node has no product or the bar could not be loaded, the flag stays set and the next
    // selection tries again.
    if (m_bControlBarReload && m_pFrame) {
        CNodeItem* node = NodeOfObject(object);
        CProductDevice* product = node ? FindProductDevice(node->m_nNodeNumber) : nullptr;
        // Shown once: a later selection change does not load the bar again.
        if (product && m_pFrame->ReloadControlBar(product))
            m_bControlBarReload = 0;
    }
}

// ---- Label editing ----

bool CDrvTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // Qt asks here for every selection change, press and click; a label edit
    // begins only where an editor really opens now. A click on the selected
    // entry only arms the delayed edit, which comes back with every trigger.
    const bool opens =
        trigger == QAbstractItemView::AllEditTriggers ||
        (trigger != QAbstractItemView::SelectedClicked && (editTriggers() & trigger));
    if (!opens || !index.isValid() || state() == QAbstractItemView::EditingState ||
        !(index.flags() & Qt::ItemIsEditable))
        return QTreeWidget::edit(index, trigger, event);
    // Editing starts only when the tree allows it, with the text it chooses.
    QTreeWidgetItem* item = itemFromIndex(index);
    const QString label = item ? item->text(0) : QString();
    QString text = label;
    // True from OnBeginLabelEdit refuses the edit; otherwise it may have replaced the text to be
    // edited.
    if (!item || OnBeginLabelEdit(item, text))
        return false;
    // Has to be set before the base call, which creates the editor and fills it through the
    // delegate.
    static_cast<LabelDelegate*>(itemDelegate())->editText = text;
    m_pEditingItem = item;
    if (QTreeWidget::edit(index, trigger, event))
        return true;
    // No editor opened, so the label that OnBeginLabelEdit may have replaced is put back.
    m_pEditingItem = nullptr;
    item->setText(0, label);
    return false;
}

void CDrvTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Copied and cleared first, so that an editor opened from the calls below can set the member
    // anew.
    QTreeWidgetItem* item = m_pEditingItem;
    m_pEditingItem = nullptr;
    QTreeWidget::closeEditor(editor, hint);
    // This hint comes with a cancelled edit, as by the Escape key. An accepted text reaches
    // OnEndLabelEdit through the delegate's setModelData instead.
    if (hint == QAbstractItemDelegate::RevertModelCache && item)
        OnEndLabelEdit(item, QString(), true);
}

bool CDrvTreeView::OnBeginLabelEdit(QTreeWidgetItem* item, QString& editText) {
    CTreeItem* object = ObjectOf(item);
    if (!object)
        return true;
    switch (object->GetKind()) {
        case kTreeNode: {
            auto* node = static_cast<CNodeItem*>(object);
            CProductDevice* product = FindProductDevice(node->m_nNodeNumber);
            // A node is not renamed while its product's lock state is 1 or before it has been
            // explored.
            if ((product && ProductLockState(product) == 1) || !node->m_bExplored)
                return true;
            m_pLabelEditNode = node;
            // Keeps the full label, prefix included, before the entry is given the bare name
            // below.
            m_strNodeLabelBeforeEdit = item->text(0).toStdString();
            // With this kind of link the editor opens on the full label that edit() passed in.
            if (node->m_nLinkKind == kLinkTamlinkAdapter)
                return false;
            // The name is edited without the node prefix, and the entry shows the same bare name
            // meanwhile. edit() restores the label if no editor opens.
            editText =
                qs(sixteenBlanks(node->m_strName) ? LoadString(IDS_DEFAULT_NAME) : node->m_strName);
            item->setText(0, editText);
            return false;
        }
        case kTreeCustomView:
            // While the gate is closed, a request only opens it and is refused; the next one gets
            // through.
            if (!m_bLabelEditGate) {
                m_bLabelEditGate = 1;
                return true;
            }
            editText = item->text(0);
            return false;
        default:
            return true;
    }
}

void CDrvTreeView::StartEditAgain(QTreeWidgetItem* item) {
    // editItem comes back through edit() and OnBeginLabelEdit, so the conditions are checked again
    // and the editor starts with the text chosen there, not with the one just refused.
    setFocus();
    setCurrentItem(item);
    editItem(item, 0);
}

void CDrvTreeView::OnEndLabelEdit(QTreeWidgetItem* item, const QString& qtext, bool cancelled) {
    // Both ends of an edit meet here: an accepted text from the delegate's timer and a
    // cancellation from closeEditor, which passes an empty text.
    CTreeItem* object = ObjectOf(item);
    if (!object)
        return;
    if (object->GetKind() == kTreeNode) {
        EndNodeLabelEdit(item, static_cast<CNodeItem*>(object), qtext, cancelled);
        return;
    }
    // A cancelled view needs no repair, because its label was not changed when the edit began.
    if (object->GetKind() != kTreeCustomView || cancelled)
        return;
    auto* view = static_cast<CViewItem*>(object);
    // Trimmed before the checks, so a name of blanks alone counts as missing and outer blanks do
    // not make a name different.
    const std::string text = trim(qtext.toStdString());
    std::uint32_t error = 0;
    std::string message;
    if (text.empty()) {
        error = IDS_FILENAME_MISSING;
    } else if (text.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        error = IDS_FILENAME_INVALID_CHARACTERS;
    } else {
        QTreeWidgetItem* views = item->parent();
        for (int i = 0; views && i < views->childCount(); ++i) {
            auto* other = static_cast<CViewItem*>(ObjectOf(views->child(i)));
            // The view itself is left out, so changing only the case of its own name is allowed.
            if (other && other != view && equalsNoCase(other->GetViewName(), text)) {
                error = IDS_CANNOT_RENAME_FILE_EXISTS;
                message = kt::app::FormatString(IDS_CANNOT_RENAME_FILE_EXISTS, {text});
                break;
            }
        }
    }
    // The view keeps its old name. Only the error about an existing name has a message with the
    // name filled in; the others are loaded by their number.
    if (error != 0) {
        KtMessageBox(message.empty() ? LoadString(error) : message, MB_OK | MB_ICONSTOP);
        StartEditAgain(item);
        return;
    }
    view->SetViewName(text);
    // Takes the name from the view again, so that the entry shows what the view really holds.
    item->setText(0, qs(view->GetViewName()));
    // An empty view is not marked by a rename, so the rename alone brings up no question about
    // saving when it is closed.
    if (view->EntryCount() > 0)
        view->SetModified(true);
}

void CDrvTreeView::keyPressEvent(QKeyEvent* event) {
    // While a label is being edited, the key must not delete the whole entry.
    if (event->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        DeleteSelected();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Node names are in frame/TreeNodeNames.cpp, printing in frame/TreePrint.cpp.

// ---- Custom-view warnings ----

void CDrvTreeView::AddViewWarning(const std::string& text) {
    // The dialog is made with the first warning and used again for later ones. It belongs to the
    // list when there is one.
    if (!m_pWarnDlg) {
        QWidget* parent = m_pDocument && m_pDocument->m_pListView
                              ? static_cast<QWidget*>(m_pDocument->m_pListView)
                              : static_cast<QWidget*>(this);
        m_pWarnDlg = new CWarnDlg(parent);
    }
    // Warnings that come while the dialog is not collecting are dropped, without bringing the
    // window up.
    if (!m_pWarnDlg->IsCollecting())
        return;
    if (!m_pWarnDlg->isVisible())
        m_pWarnDlg->show();
    m_pWarnDlg->AddWarning(text);
}

// ---- Dropping list rows on a custom view ----

CViewItem* CDrvTreeView::CustomViewAt(const QPoint& pos) const {
    CTreeItem* object = ObjectOf(itemAt(pos));
    return object && object->GetKind() == kTreeCustomView ? dynamic_cast<CViewItem*>(object)
                                                          : nullptr;
}

void CDrvTreeView::SetDropTarget(QTreeWidgetItem* item) {
    // Setting a background changes the entry's data and so counts as a change for NoteChange;
    // moving the mouse within one entry must not cause that.
    if (item == m_pDropTarget)
        return;
    // An empty brush gives the entry its normal background back.
    if (m_pDropTarget)
        m_pDropTarget->setBackground(0, QBrush());
    m_pDropTarget = item;
    if (m_pDropTarget)
        m_pDropTarget->setBackground(0, palette().brush(QPalette::Highlight));
}

void CDrvTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Accepted anywhere in the pane by format alone, so that move events follow; dragMoveEvent
    // then decides for each position.
    if (event->mimeData() && event->mimeData()->hasFormat(CDrvListView::kRowsMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CDrvTreeView::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData() || !event->mimeData()->hasFormat(CDrvListView::kRowsMimeType)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    CViewItem* view = CustomViewAt(pos);
    // Away from a custom view the target becomes null, which also removes the highlight from the
    // last one.
    SetDropTarget(view ? ItemOf(view) : nullptr);
    if (view) {
        // The rows are copied into the view, so the source is told not to treat the drag as a
        // move.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CDrvTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    SetDropTarget(nullptr);
    event->accept();
}

void CDrvTreeView::dropEvent(QDropEvent* event) {
    // No leave event follows a drop, so the highlight has to go here, even when the drop is then
    // ignored.
    SetDropTarget(nullptr);
    // The view is looked up from the drop position itself and not taken from the last highlighted
    // entry.
    CViewItem* view = CustomViewAt(event->position().toPoint());
    CDrvListView* list = m_pDocument ? m_pDocument->m_pListView : nullptr;
    if (!view || !list || !event->mimeData() ||
        !event->mimeData()->hasFormat(CDrvListView::kRowsMimeType)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    // The drag is answered before the list starts to work on the rows.
    event->accept();
    list->DropRowsOnView(view);
}

// Null until AddViewWarning has made the dialog.
CWarnDlg* CDrvTreeView::WarnDialog() const {
    return m_pWarnDlg.data();
}
