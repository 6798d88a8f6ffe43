/*
 * Runs the main window: it builds the menus, tool bar, status bar and the split tree and list
 * panes, opens and closes the serial or Ethernet link, and hands each communication answer or
 * failure to its owner. Commands pass through OnCommand, which asks OnUpdateCommand first and
 * leaves what the frame does not handle to the document; a timer asks the same handler for the
 * state of the menu and tool bar actions. Answers enter at WindowProc and are routed by their tag
 * through one table, with the list view as the default. The link code shares m_bCommOpened, the
 * status texts and the dispatcher's m_nConnectionKind, which is set before a link is opened.
 * LoadFrame must succeed before the window is used, and DestroyWindow does its work once, whether
 * closing or deletion comes first.
 */
#include "frame/MainFrame.h"
#include "discovery/InterfaceCode.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <thread>

#include "app/AboutDlg.h"
#include "app/Artwork.h"
#include "app/Arvnt.h"
#include "app/FrameTags.h"
#include "app/TextFormat.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameControl.h"
#include "frame/FrameIds.h"
#include "frame/FrameModel.h"
#include "frame/StatusBarEx.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "quenlo/Quenlo.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using namespace kt::frame;
using kt::platform::GetProfileInt;
using kt::platform::GetProfileString;
using kt::platform::KtMessageBox;
using kt::platform::LoadString;
using kt::platform::WriteProfileInt;
using kt::platform::WriteProfileString;

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The serial port number as a port name: "COM%u:" with the zero-based port + 1.
std::string portName(int port) {
    return kt::platform::Format("COM%u:", static_cast<unsigned>(port) + 1);
}

// Accepts 0 to 254, which portName turns into COM1: to COM255:. A stored value outside that range
// falls back to 0, the first port, instead of being cut to the nearer end.
int clampPort(int port) {
    return port < 0 || port > 254 ? 0 : port;
}

// Compares whole texts and parses nothing, so an unknown or differently spelled rate gives 9600,
// the same rate readSettings uses when none is stored.
std::uint32_t baudFromText(const std::string& text) {
    if (text == "19200")
        return 19200;
    if (text == "9600")
        return 9600;
    if (text == "38400")
        return 38400;
    if (text == "2400")
        return 2400;
    if (text == "4800")
        return 4800;
    return 9600;
}

// Reads the stored communication settings with their defaults. It is not a pure read: a time-out
// that is too short is also corrected in the profile.
CommSettingsChoice readSettings() {
    CommSettingsChoice s;
    s.commType = GetProfileInt("Settings", "Comm Type", 0);
    s.baudText = GetProfileString("Settings", "Baud Rate", "9600");
    s.port = clampPort(GetProfileInt("Settings", "Comm Port", 0));
    s.useCrc = GetProfileInt("Settings", "Use CRC", 1);
    s.timeoutMs = GetProfileInt("Settings", "TimeoutMsec", 4000);
    // A stored 1000 becomes 4000 here and is written back, so later reads find the corrected
    // value. ApplyCommSettings compares the user's choice with this value, not with the one stored
    // before.
    if (s.timeoutMs < 4000) {
        s.timeoutMs = 4000;
        WriteProfileInt("Settings", "TimeoutMsec", s.timeoutMs);
    }
    s.hidden = GetProfileInt("Settings", "Hidden", 0);
    // The profile holds seconds and the dialog an index from zero, so a stored 5 becomes 4.
    // ApplyCommSettings adds the 1 again when it writes.
    s.commTimeoutIndex = GetProfileInt("Settings", "CommTimeoutSec", 5) - 1;
    return s;
}

// Who handles the answer and who the failure of each tag of the main window's
// tag space; a tag not in the table is the list view's.
enum class Route : std::uint8_t {
    kList,
    kTree,
    kParmWrite,
    kControlBar,
    // Used for the failure of a command write: OnCommError then shows its own message each time,
    // where kControlBar failures are reported once.
    kControlWrite,
    kConfigSet,
    // The answer is accepted and dropped; without this value the tag would have to go to an owner
    // that does not expect it.
    kNone
};
// Answer and failure have separate owners because they can differ: the answer to kCommandWrite
// goes to the control bar, while its failure takes the kControlWrite path.
struct TagRoute {
    std::uint16_t tag;
    Route answer;
    Route failure;
};
constexpr TagRoute kTagRoutes[] = {
    {treetag::kNodeNameWrite, Route::kTree, Route::kTree},
    {treetag::kNodeNameRead, Route::kTree, Route::kTree},
    {frametag::kParmWrite, Route::kParmWrite, Route::kParmWrite},
    // The control bar's: the answers of 103 and 111 are only given back, and
    // the failures of 114 and 115 go to the list.
    {controltag::kRefFbkInfo, Route::kControlBar, Route::kControlBar},
    {controltag::kCommandWrite, Route::kControlBar, Route::kControlWrite},
    {controltag::kLogicStatus, Route::kControlBar, Route::kControlBar},
    {controltag::kCommTimeoutWrite, Route::kNone, Route::kControlBar},
    {controltag::kStatusText, Route::kControlBar, Route::kControlBar},
    {controltag::kAnalogOutParmNum, Route::kControlBar, Route::kList},
    {controltag::kAnalogOutParm, Route::kControlBar, Route::kList},
    {controltag::kAdapterDiagnostic, Route::kControlBar, Route::kControlBar},
    {settag::kFamilyCodeList, Route::kConfigSet, Route::kConfigSet},
    {settag::kBlockCount, Route::kConfigSet, Route::kConfigSet},
    {settag::kRunState, Route::kConfigSet, Route::kConfigSet},
    {settag::kInstanceCount, Route::kConfigSet, Route::kConfigSet},
    {settag::kInstanceName, Route::kConfigSet, Route::kConfigSet},
    {settag::kInstanceDescriptor, Route::kConfigSet, Route::kConfigSet},
    // The list's own, listed so that no other owner takes one of them.
    {listtag::kWho, Route::kList, Route::kList},
    {listtag::kPeripheralFull, Route::kList, Route::kList},
    {listtag::kPeripheralEnumText, Route::kList, Route::kList},
    {listtag::kProductFull, Route::kList, Route::kList},
    {listtag::kProductEnumText, Route::kList, Route::kList},
    {listtag::kElementFull, Route::kList, Route::kList},
    {listtag::kElementEnumText, Route::kList, Route::kList},
    {listtag::kGoToPeripheral, Route::kList, Route::kList},
    {listtag::kGoToProduct, Route::kList, Route::kList},
    {listtag::kEditorRead, Route::kList, Route::kList},
    {listtag::kViewFull, Route::kList, Route::kList},
    {listtag::kViewEnumText, Route::kList, Route::kList},
    {listtag::kElementNumber, Route::kList, Route::kList},
    {listtag::kPeripheralConfigCode, Route::kList, Route::kList},
    {listtag::kProductFamilyCode, Route::kList, Route::kList},
    {listtag::kAdapterWho, Route::kList, Route::kList},
    {listtag::kWriteProtectWord, Route::kList, Route::kList},
};

// Compares each entry with those after it, at compile time. routeOf returns the first match, so a
// second entry for the same tag would never take effect.
constexpr bool tagsOwnedOnce() {
    for (std::size_t i = 0; i < std::size(kTagRoutes); ++i)
        for (std::size_t j = i + 1; j < std::size(kTagRoutes); ++j)
            if (kTagRoutes[i].tag == kTagRoutes[j].tag)
                return false;
    return true;
}
static_assert(tagsOwnedOnce(), "a tag of the main window's tag space has two owners");

constexpr TagRoute routeOf(WPARAM tag) {
    for (const TagRoute& r : kTagRoutes)
        if (r.tag == tag)
            return r;
    // The tag of 0 is only a filler here; callers read the two routes. This default is what sends
    // an unlisted tag to the list view.
    return {0, Route::kList, Route::kList};
}
constexpr Route answerRoute(WPARAM tag) {
    return routeOf(tag).answer;
}
constexpr Route failureRoute(WPARAM tag) {
    return routeOf(tag).failure;
}
// Fails the build if a change to the table moves kAnalogOutParm away from its split owners, or if
// tag 140 no longer reaches the list.
static_assert(answerRoute(controltag::kAnalogOutParm) == Route::kControlBar &&
              failureRoute(controltag::kAnalogOutParm) == Route::kList &&
              answerRoute(140) == Route::kList);

// Creates the list view of the right-hand pane.
CMainFrame::ListViewFactory& listViewFactory() {
    // Created at the first call, so a factory can be set during start-up without depending on the
    // order in which static objects are built. It is empty until one is set.
    static CMainFrame::ListViewFactory f;
    return f;
}

}  // namespace

// The factory is shared by all frames and is read in OnCreateClient, so it has to be set before
// LoadFrame to affect that frame's list view.
void CMainFrame::SetListViewFactory(ListViewFactory factory) {
    listViewFactory() = std::move(factory);
}

// Sets up the bare window; the parts that can fail are left to LoadFrame, which can report it.
// Since Qt deletes the frame after an accepted close, it must be created with new and not be
// deleted again by its owner.
CMainFrame::CMainFrame(CArvntDoc* doc) : m_pDocument(doc) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kt::platform::kAppTitle);
    setWindowIcon(kt::app::ProgramIcon());
    resize(800, 600);
}

CMainFrame::~CMainFrame() {
    // Does nothing if closeEvent has already run it. For a frame deleted without being closed,
    // this is where the pane share is saved and the views are told to shut down.
    DestroyWindow();
    // The views go first: they refer to the document and to the frame.
    delete m_pSplitter;
    // Deleting the splitter deleted both views as its children, so these pointers would dangle if
    // they were kept.
    m_pSplitter = nullptr;
    m_pTreeView = nullptr;
    m_pListView = nullptr;
    g_CommDispatcher.Close();
    m_bCommOpened = 0;
}

// OnCreate has to come before OnCreateClient, and both before the first update of the views. If
// either fails, the timer is not started and the caller gets false.
bool CMainFrame::LoadFrame() {
    if (!OnCreate() || !OnCreateClient())
        return false;
    m_pTreeView->OnInitialUpdate();
    m_pListView->ClearList();
    // Refreshes the command states four times a second. The same tick calls CheckSerialLink, so a
    // lost serial link shows up without any command being given.
    m_pIdleTimer = new QTimer(this);
    connect(m_pIdleTimer, &QTimer::timeout, this, [this] { UpdateCommandUI(); });
    m_pIdleTimer->start(250);
    UpdateCommandUI();
    return true;
}

// The menus come first because they create the actions. The tool bar below only looks actions up
// by id, and an id without one makes the whole creation fail.
bool CMainFrame::OnCreate() {
    CreateMenus();

    m_pToolBar = new QToolBar("Standard", this);
    m_pToolBar->setObjectName("toolbar-59392");
    m_pToolBar->setIconSize(QSize(16, 16));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    const UINT buttons[] = {ID_NEW_CUSTOM_VIEW,
                            ID_OPEN_CUSTOM_VIEW,
                            ID_SAVE_CUSTOM_VIEW,
                            0,
                            ID_EDIT_CUT,
                            ID_EDIT_COPY,
                            ID_EDIT_PASTE,
                            ID_FILE_PRINT,
                            0,
                            ID_CONNECT_SERIAL,
                            ID_CONNECT_ETHERNET,
                            0,
                            ID_DEVICE_PROPERTIES,
                            0,
                            ID_UPLOAD,
                            ID_DOWNLOAD,
                            0,
                            ID_CONTROL_BAR,
                            0,
                            ID_HELP_TOPICS};
    for (UINT id : buttons) {
        // A 0 in the table stands for a separator, so it can't be used as a command id here.
        if (id == 0) {
            m_pToolBar->addSeparator();
            continue;
        }
        QAction* a = Action(id);
        if (!a)
            return false;
        a->setIcon(kt::app::ToolbarIcon(static_cast<int>(id)));
        m_pToolBar->addAction(a);
    }
    // Drop-down buttons: Connect offers serial point-to-point and serial to
    // network; Upload and Download offer their Fast/Block forms too.
    for (UINT id : {ID_CONNECT_SERIAL, ID_UPLOAD, ID_DOWNLOAD}) {
        // widgetForAction finds a button only after its action was added, so this loop follows the
        // one above. With MenuButtonPopup the button itself still runs its command and the arrow
        // opens the menu, which is filled at that moment by OnToolbarDropDown.
        if (auto* button = qobject_cast<QToolButton*>(m_pToolBar->widgetForAction(Action(id)))) {
            auto* menu = new QMenu(button);
            connect(menu, &QMenu::aboutToShow, this, [this, id] { OnToolbarDropDown(id); });
            button->setMenu(menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    m_pStatusBar = new CStatusBarEx(this);
    m_pStatusBar->setObjectName("statusbar-59393");
    if (!m_pStatusBar->SetIndicators({kMessagePane, kLockPane, kConnectionPane},
                                     {"", "      ", std::string(30, '-')}))
        return false;
    // Returns true for the two panes whose text is worked out on each update. The message pane
    // gets false, since ShowLinkStatus writes its text directly.
    m_pStatusBar->SetFrameUpdateHandler([this](CStatusBarExCmdUI& ui) {
        if (ui.m_nID == kConnectionPane) {
            OnUpdateConnectionPane(ui);
            return true;
        }
        if (ui.m_nID == kLockPane) {
            OnUpdateLockPane(ui);
            return true;
        }
        return false;
    });
    m_pStatusBar->onPaneCommand = [this](UINT id) { OnCommand(id); };
    // A press on the lock pane is the lock command.
    m_pStatusBar->onPanePress = [this](UINT id) {
        if (id != kLockPane)
            return false;
        ToggleNodeLock();
        return true;
    };
    setStatusBar(m_pStatusBar);
    ShowLinkStatus();
    return true;
}

// Rebuilds the menu each time it opens. clear() deletes the "Standard..." action, which the menu
// owns, but leaves the shared command actions alone because the frame is their parent.
void CMainFrame::OnToolbarDropDown(UINT id) {
    auto* button = qobject_cast<QToolButton*>(m_pToolBar->widgetForAction(Action(id)));
    if (!button || !button->menu())
        return;
    QMenu* menu = button->menu();
    menu->clear();
    if (id == ID_CONNECT_SERIAL) {
        menu->addAction(Action(ID_CONNECT_SERIAL));
        menu->addAction(Action(ID_CONNECT_SERIAL_NETWORK));
    } else if (id == ID_UPLOAD) {
        // A separate action is made because the shared one carries the longer text of the Actions
        // menu. Its enabled state is a copy taken now, and OnCommand checks the state again when
        // it is chosen.
        menu->addAction("Standard...", this, [this] { OnCommand(ID_UPLOAD); })
            ->setEnabled(Action(ID_UPLOAD)->isEnabled());
        menu->addAction(Action(ID_UPLOAD_BLOCK));
    } else if (id == ID_DOWNLOAD) {
        menu->addAction("Standard...", this, [this] { OnCommand(ID_DOWNLOAD); })
            ->setEnabled(Action(ID_DOWNLOAD)->isEnabled());
        menu->addAction(Action(ID_DOWNLOAD_BLOCK));
    }
}

// Creates both panes as children of the splitter, which from then on owns them. The document is
// given the list view so that it can reach it.
bool CMainFrame::OnCreateClient() {
    m_pSplitter = new QSplitter(Qt::Horizontal, this);
    m_pSplitter->setObjectName("splitter-59648");
    m_pSplitter->setChildrenCollapsible(false);
    m_pTreeView = new CDrvTreeView(m_pDocument, this, m_pSplitter);
    m_pListView = listViewFactory() ? listViewFactory()(m_pDocument, m_pSplitter)
                                    : new CDrvListView(m_pDocument, m_pSplitter);
    // new does not return null, but an installed factory may, and LoadFrame then gives up before
    // either view is used.
    if (!m_pTreeView || !m_pListView)
        return false;
    m_pSplitter->addWidget(m_pTreeView);
    m_pSplitter->addWidget(m_pListView);
    m_pSplitter->setStretchFactor(0, 0);
    m_pSplitter->setStretchFactor(1, 1);
    if (m_pDocument)
        m_pDocument->m_pListView = m_pListView;
    setCentralWidget(m_pSplitter);
    // These sizes are provisional, as the window does not have its final size yet; showEvent sets
    // the ones that count.
    const int width = m_pSplitter->width();
    m_pSplitter->setSizes({TreePaneWidth(width), width - TreePaneWidth(width)});
    connect(m_pSplitter, &QSplitter::splitterMoved, this, [this] { OnSplitterMoved(); });
    // Lets eventFilter see the splitter's resize events, which is how the tree keeps its share of
    // the width.
    m_pSplitter->installEventFilter(this);
    m_pTreeView->setFocus();
    return true;
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_bSplitSized && m_pSplitter) {
        // The window has its real size only now (its placement is restored
        // after creation): the tree pane takes the share the user left it
        // with last time, else a quarter of the client area + 25.
        m_bSplitSized = true;
        const int width = m_pSplitter->width();
        // The share is stored in thousandths: 250 with a width of 1200 gives a tree of 300. Zero,
        // a negative value or 1000 and more counts as not stored and selects the default width.
        const int stored = GetProfileInt("WindowPos", "TreeShare", 0);
        int tree = stored > 0 && stored < 1000 ? width * stored / 1000 : TreePaneWidth(width);
        // Leaves at least one pixel for each pane. The inner max keeps the upper limit from
        // falling below the lower one, which std::clamp does not allow, when the width is 0 or 1.
        tree = std::clamp(tree, 1, std::max(1, width - 1));
        m_pSplitter->setSizes({tree, width - tree});
        // A share of 0 means unknown: resizing then leaves the panes alone and DestroyWindow
        // stores nothing.
        m_dTreeShare = width > 0 ? static_cast<double>(tree) / width : 0;
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // The splitter has laid out its panes for the new size once this event
    // is done; the tree then gets its share back.
    if (watched == m_pSplitter && event->type() == QEvent::Resize && m_dTreeShare > 0)
        QMetaObject::invokeMethod(
            this, [this] { ApplyTreePaneShare(); }, Qt::QueuedConnection);
    // The event is passed on, not consumed, since the splitter still has to lay itself out for the
    // new size.
    return QMainWindow::eventFilter(watched, event);
}

// Works from the remembered share and not from the current sizes, so rounding does not build up
// over many resizes. setSizes does not emit splitterMoved, so this does not change the share
// either.
void CMainFrame::ApplyTreePaneShare() {
    if (!m_pSplitter || m_dTreeShare <= 0)
        return;
    const QList<int> sizes = m_pSplitter->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    // Adding 0.5 rounds to the nearest pixel: a total of 999 with a share of 0.3 gives 299.7 and
    // so 300.
    const int tree =
        std::clamp(static_cast<int>(total * m_dTreeShare + 0.5), 1, std::max(1, total - 1));
    if (tree != sizes[0])
        m_pSplitter->setSizes({tree, total - tree});
}

// Takes the user's drag as the new share: panes of 300 and 700 give 0.3. With a total of 0 the old
// share is kept, which also avoids dividing by zero.
void CMainFrame::OnSplitterMoved() {
    if (!m_pSplitter)
        return;
    const QList<int> sizes = m_pSplitter->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (total > 0)
        m_dTreeShare = static_cast<double>(sizes[0]) / total;
}

// Returns the one action kept for this id and creates it on the first call. A later call with the
// same id adds that action to another menu and ignores the text. With a null menu the action
// exists without a menu entry, for use by the tool bar.
QAction* CMainFrame::AddCommand(QMenu* menu, UINT id, const QString& text) {
    QAction*& a = m_actions[id];
    if (!a) {
        // The text has the form "label, tab, keys". Splitting it here gives Qt a real shortcut
        // instead of key names that are mere menu text.
        const int tab = text.indexOf('\t');
        a = new QAction(tab < 0 ? text : text.left(tab).trimmed(), this);
        if (tab >= 0) {
            QString keys = text.mid(tab + 1).trimmed();
            if (keys == "Ctrl++")
                a->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                 QKeySequence(Qt::CTRL | Qt::Key_Equal)});
            else if (keys != "Delete")  // the tree takes its own Delete key
                a->setShortcut(QKeySequence(keys));
        }
        // "&Save Custom View..." becomes "Save Custom View". The trimming removes the blank that
        // is left by labels with a space before the dots.
        QString tip = a->text();
        tip.remove('&');
        a->setToolTip(tip.remove("...").trimmed());
        a->setStatusTip(a->toolTip());
        a->setData(static_cast<uint>(id));
        // Starts disabled until UpdateCommandUI has asked the command's handler, which LoadFrame
        // does before it returns.
        a->setEnabled(false);
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    if (menu)
        menu->addAction(a);
    return a;
}

void CMainFrame::CreateMenus() {
    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu("&File");
    AddCommand(file, ID_NEW_CUSTOM_VIEW, "&New Custom View\tCtrl+N");
    AddCommand(file, ID_OPEN_CUSTOM_VIEW, "&Open Custom View...\tCtrl+O");
    AddCommand(file, ID_SAVE_CUSTOM_VIEW, "&Save Custom View...\tCtrl+S");
    AddCommand(file, ID_DELETE_CUSTOM_VIEW, "&Delete Custom View\tDelete");
    file->addSeparator();
    AddCommand(file, ID_FILE_PRINT, "&Print...\tCtrl+P");
    AddCommand(file, ID_FILE_PRINT_PREVIEW, "Print Pre&view");
    AddCommand(file, ID_PRINT_TO_FILE, "Print to a &File (*.txt) ...");
    AddCommand(file, ID_FILE_PRINT_SETUP, "P&rint Setup...");
    file->addSeparator();
    AddCommand(file, ID_APP_EXIT, "E&xit");

    QMenu* edit = bar->addMenu("&Edit");
    AddCommand(edit, ID_EDIT_CUT, "Cu&t\tCtrl+X");
    AddCommand(edit, ID_EDIT_COPY, "&Copy\tCtrl+C");
    AddCommand(edit, ID_EDIT_PASTE, "&Paste\tCtrl+V");
    edit->addSeparator();
    AddCommand(edit, ID_SELECT_ALL, "&Select All\tCtrl+A");

    QMenu* explore = bar->addMenu("E&xplore");
    QMenu* connectMenu = explore->addMenu("&Connect ");
    AddCommand(connectMenu, ID_CONNECT_SERIAL, "Seria&l Point-to-Point \tCtrl+L");
    AddCommand(connectMenu, ID_CONNECT_SERIAL_NETWORK, "Serial to &Network...");
    AddCommand(connectMenu, ID_CONNECT_ETHERNET, "&Ethernet...\tCtrl+E");
    AddCommand(explore, ID_DEVICE_PROPERTIES, "&Device Properties ...");
    explore->addSeparator();
    // "&Connect " above keeps its C.
    AddCommand(explore, ID_CONFIGURE_COMM, "C&onfigure Communication...");

    QMenu* actions = bar->addMenu("&Actions");
    // Qt flips the mark of a checkable action as soon as it is clicked. UpdateCommandUI sets it
    // again from the check state the handler reports, if it reports one.
    AddCommand(actions, ID_MONITOR, "&Monitor \tCtrl+M")->setCheckable(true);
    AddCommand(actions, ID_GOTO, "&Go To...\tCtrl+G");
    AddCommand(actions, ID_ADJUST_COLUMNS, "&Adjust Columns  \tCtrl++");
    actions->addSeparator();
    AddCommand(actions, ID_NVS, "&Non-Volatile Memory ...");
    AddCommand(actions, ID_LINKING, "&Linking ...");
    AddCommand(actions, ID_COMPARE, "&Compare ...");
    AddCommand(actions, ID_CONTROL_BAR, "Control &Bar")->setCheckable(true);
    actions->addSeparator();
    AddCommand(actions, ID_DOWNLOAD, "&Download Saved File ...\tCtrl+D");
    AddCommand(actions, ID_UPLOAD, "&Upload and Save ...\tCtrl+U");
    AddCommand(actions, ID_ERROR_CHECK_DOWNLOAD, "&Error Check Download...");
    AddCommand(actions, ID_UPLOAD_DOWNLOAD_ALL, "Upload/Do&wnload All...");
    actions->addSeparator();
    AddCommand(actions, ID_LOCK, "Unloc&k...");
    // These two belong to no menu of the menu bar; OnToolbarDropDown looks them up for the Upload
    // and Download buttons.
    AddCommand(nullptr, ID_DOWNLOAD_BLOCK, "Fast/Block...");
    AddCommand(nullptr, ID_UPLOAD_BLOCK, "Fast/Block...");

    QMenu* help = bar->addMenu("&Help");
    AddCommand(help, ID_HELP_TOPICS, "&Help Topics");
    help->addSeparator();
    AddCommand(help, ID_APP_ABOUT, "&About KT Utilities...");

    // Brings the states up to date as a menu opens, since the last timer tick may be up to a
    // quarter of a second old.
    for (QMenu* m : {file, edit, explore, connectMenu, actions, help})
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
}

// Gives null for an id that AddCommand was never called with. OnCreate tests for that;
// OnToolbarDropDown relies on CreateMenus having made the actions it asks for.
QAction* CMainFrame::Action(UINT id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::OnCommand(UINT id) {
    // A command its update handler disables is refused, however it was
    // reached (an accelerator while a menu is stale).
    CCmdUI state(id);
    // Refusal needs both a handler and a disabled state. An id that no handler claims returns
    // false and goes on to the switch, where the default case offers it to the document.
    if (OnUpdateCommand(id, state) && !state.m_bEnabled)
        return;
    switch (id) {
        case ID_HELP_TOPICS:
        case ID_HELP_FINDER:
        case ID_HELP_INDEX:
            OnHelpTopics();
            return;
        case ID_APP_ABOUT: {
            CAboutDlg dlg(this);
            kt::platform::Modal().RunModal(dlg);
            return;
        }
        case ID_APP_EXIT:
            // Goes through closeEvent, so a drive under control or an unsaved custom view can
            // still keep the window open.
            close();
            return;
        case ID_CONFIGURE_COMM:
            if (m_runCommSettingsDialog)
                OnConfigureComm();
            return;
        case ID_UPLOAD_DOWNLOAD_ALL:
            OnUploadDownloadAll();
            return;
        case ID_CONTROL_BAR:
            OnControlBarCommand();
            return;
        default:
            if (m_pDocument)
                m_pDocument->OnCommand(id);
            return;
    }
}

// Sets the state of one command and returns whether anyone handles it. OnCommand and
// UpdateCommandUI both use it, so what a menu shows and what is accepted follow the same rules. A
// command added to OnCommand needs a case here as well, or it stays greyed.
bool CMainFrame::OnUpdateCommand(UINT id, CCmdUI& ui) {
    switch (id) {
        case ID_HELP_TOPICS:
        case ID_HELP_FINDER:
        case ID_HELP_INDEX:
        case ID_APP_ABOUT:
        case ID_APP_EXIT:
            ui.Enable(true);
            return true;
        case ID_CONFIGURE_COMM:
            ui.Enable(static_cast<bool>(m_runCommSettingsDialog));
            return true;
        case ID_UPLOAD_DOWNLOAD_ALL:
            OnUpdateUploadDownloadAll(ui);
            return true;
        case ID_CONTROL_BAR:
            OnUpdateControlBar(ui);
            return true;
        default:
            // A command no one handles yet stays disabled.
            if (m_pDocument && m_pDocument->HasCommand(id)) {
                m_pDocument->OnUpdateCommand(id, ui);
                return true;
            }
            ui.Enable(false);
            return false;
    }
}

// Carries the handlers' answers over to the actions. A negative m_nCheck means the handler gave no
// check state, and the text is replaced only if the handler set one.
void CMainFrame::UpdateCommandUI() {
    for (auto& [id, action] : m_actions) {
        CCmdUI ui(id);
        OnUpdateCommand(id, ui);
        action->setEnabled(ui.m_bEnabled);
        if (ui.m_nCheck >= 0 && action->isCheckable())
            action->setChecked(ui.m_nCheck != 0);
        if (ui.m_bTextSet)
            action->setText(qs(ui.m_strText));
    }
    CheckSerialLink();
    if (m_pStatusBar)
        m_pStatusBar->OnUpdateCmdUI();
}

// Applies to an open serial link only. LinkLost gives an empty text while the link is up,
// otherwise the reason it was lost.
void CMainFrame::CheckSerialLink() {
    if (!m_bCommOpened || g_CommDispatcher.m_nConnectionKind != 0)
        return;
    const std::string lost = vexlink::LinkLost();
    // The status text is rebuilt only when the reason changes, not on each tick. Going from a
    // reason back to an empty text shows the link as open again.
    if (lost == m_strLinkLost)
        return;
    m_strLinkLost = lost;
    m_strLinkStatus = lost.empty()
                          ? kt::app::FormatString(IDS_SERIAL_LINK_OPEN, {m_strSerialPort})
                          : kt::app::FormatString(IDS_SERIAL_LINK_LOST, {m_strSerialPort, lost});
    ShowLinkStatus();
}

// Turns lParam into an AnswerRecord in one place for both messages; from there the record is moved
// from handler to handler. Other messages return 0 without lParam being touched.
LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMM_ANSWER:
            return OnCommResponse(wParam, kt::comm::AnswerRecord(lParam));
        case WM_COMM_FAILURE:
            return OnCommError(wParam, kt::comm::AnswerRecord(lParam));
        default:
            return 0;
    }
}

// Shuts the window's work down once and returns 0 on a repeated call, as both closeEvent and the
// destructor call it.
BOOL CMainFrame::DestroyWindow() {
    if (m_bDestroyed)
        return 0;
    m_bDestroyed = true;
    // The rounding matches the thousandths that showEvent reads: a share of 0.2537 is stored as
    // 254.
    if (m_dTreeShare > 0)
        WriteProfileInt("WindowPos", "TreeShare", static_cast<int>(m_dTreeShare * 1000 + 0.5));
    // Comes before the views shut down, because WindowProc would route a message for this window
    // on to them.
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    if (m_pIdleTimer)
        m_pIdleTimer->stop();
    if (m_pTreeView)
        m_pTreeView->OnDestroy();
    if (m_pListView)
        m_pListView->OnDestroy();
    return 1;
}

// Asks about control first and about the custom view second; either can refuse. DestroyWindow
// stops the timer and the views for good, so it has to wait until both have agreed.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!QueryReleaseControl()) {
        event->ignore();
        return;
    }
    // A custom view the user wanted saved and that was not keeps the
    // program open.
    if (m_pDocument && !m_pDocument->OnCloseDocument()) {
        event->ignore();
        return;
    }
    DestroyWindow();
    event->accept();
}

// ---- Communication ----

void CMainFrame::ShowLinkStatus() {
    if (m_pStatusBar)
        m_pStatusBar->SetPaneText(
            0, m_bDeviceNotAnswering ? LoadString(IDS_DEVICE_NOT_ANSWERING) : m_strLinkStatus);
}

// Only the flag changes and m_strLinkStatus is kept, so the link's own text comes back as soon as
// the device answers again.
void CMainFrame::ShowDeviceNotAnswering(bool notAnswering) {
    m_bDeviceNotAnswering = notAnswering;
    ShowLinkStatus();
}

// Opens a serial port and returns the dispatcher's result, where 1 means success. The port comes
// from the caller because ApplyCommSettings opens a new port before storing it. A failure does not
// reset m_bCommOpened, so an open link must be closed first.
int CMainFrame::OpenSerial(int port, std::uint32_t baud) {
    const std::string name = portName(port);
    // The checksum and the time-out go to the serial library with every
    // opening, whatever link ran before; the baud goes with the opening.
    const CommSettingsChoice s = readSettings();
    vexlink::SetCRCMode(s.useCrc);
    vexlink::SetTimeout(static_cast<std::uint32_t>(s.timeoutMs));
    const int r = g_CommDispatcher.Init(name.c_str(), baud);
    if (r == 1) {
        m_bCommOpened = 1;
        m_strSerialPort = name;
        // Forgets the reason of an earlier loss, so that CheckSerialLink compares against a link
        // that is up.
        m_strLinkLost.clear();
        m_strLinkStatus = kt::app::FormatString(IDS_SERIAL_LINK_OPEN, {name});
    } else {
        // The port stays closed; the connect commands try again.
        m_strLinkStatus =
            kt::app::FormatString(IDS_SERIAL_PORT_NOT_OPENED, {name, vexlink::LastOpenError()});
    }
    ShowLinkStatus();
    return r;
}

// Opens the Ethernet link, for which the dispatcher takes no port name or rate. Callers set
// m_nConnectionKind to 1 beforehand; as with OpenSerial, m_bCommOpened changes only on success.
int CMainFrame::OpenEthernet() {
    const int r = g_CommDispatcher.Init(nullptr, 0);
    if (r == 1) {
        m_bCommOpened = 1;
        m_strLinkStatus = LoadString(IDS_ETHERNET_LINK_OPEN);
    } else {
        std::string why = g_CommDispatcher.LastInitError();
        // Gives the status message a reason to show even if the dispatcher has none.
        if (why.empty())
            why = "the Ethernet library did not start";
        m_strLinkStatus = kt::app::FormatString(IDS_ETHERNET_LINK_NOT_OPENED, {why});
    }
    ShowLinkStatus();
    return r;
}

// Opens the link chosen in the profile; any type other than 1 counts as serial. It returns
// nothing, so the outcome is read from m_bCommOpened.
void CMainFrame::InitCommunication() {
    const int type = GetProfileInt("Settings", "Comm Type", 0);
    if (type != 1) {
        g_CommDispatcher.m_nConnectionKind = 0;
        const CommSettingsChoice s = readSettings();
        OpenSerial(s.port, baudFromText(s.baudText));
    } else {
        g_CommDispatcher.m_nConnectionKind = 1;
        OpenEthernet();
    }
}

// More than a query: while the link is closed, each call tries to open it, which can take time and
// changes the status text.
BOOL CMainFrame::IsCommInitialized() {
    if (!m_bCommOpened)
        InitCommunication();
    return m_bCommOpened;
}

// Leaves m_nConnectionKind as it is. A caller that switches the kind of link sets it after this
// call, so that the old link is closed under its own kind.
void CMainFrame::CloseCommunication() {
    g_CommDispatcher.Close();
    m_bCommOpened = 0;
    m_bDeviceNotAnswering = false;
    m_strLinkStatus.clear();
    ShowLinkStatus();
}

void CMainFrame::WaitForPortRelease() {
    // Without processing messages, until the serial library has let go of the
    // port, and never longer than the bound.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nPortReleaseWaitMs);
    // Returns at once if the port is already free. Running out of time is not reported; the caller
    // goes on to open the new link. The steady clock keeps a change of the system time from
    // stretching the wait.
    while (vexlink::PortHandle() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void CMainFrame::ClearTreeForNewLink() {
    if (!m_pDocument)
        return;
    m_pDocument->m_strNetworkName.clear();
    if (m_pTreeView) {
        m_pTreeView->RelabelItem(0, 0, 3, "");
        m_pTreeView->CloseAll();
        m_pTreeView->ClearListAndNodes();
    }
    // Kind 0 means nothing is selected as far as the connection pane goes: OnUpdateConnectionPane
    // shows text for kinds 1 to 5 and blanks it for others.
    m_pDocument->m_selection.kind = 0;
}

// Monitoring is paused around the whole change of settings. ApplyCommSettings returns from several
// places, so resuming here covers each of them, including a cancelled dialog.
void CMainFrame::OnConfigureComm() {
    const bool wasMonitoring = m_pListView && m_pListView->m_bMonitor;
    if (wasMonitoring)
        m_pListView->StopMonitor();
    ApplyCommSettings();
    if (wasMonitoring)
        m_pListView->ResumeMonitor();
}

// Lets the user edit a copy of the settings and applies the differences. Settings that need no new
// link take effect first; then come a change between serial and Ethernet, the same port, and a
// different port, each with its own path.
void CMainFrame::ApplyCommSettings() {
    const CommSettingsChoice current = readSettings();
    CommSettingsChoice chosen = current;
    if (!m_runCommSettingsDialog || !m_runCommSettingsDialog(chosen))
        return;
    // Clamped before the comparison below, so an invalid port becomes 0 and does not count as a
    // change if 0 was already in use.
    chosen.port = clampPort(chosen.port);
    const std::uint32_t baud = baudFromText(chosen.baudText);
    // A drive kept under control keeps its link: nothing changes unless
    // control is released first.
    const bool relinks = chosen.commType != current.commType || chosen.port != current.port;
    // Asked before anything is written, so that a refusal leaves both the profile and the running
    // link untouched.
    if (relinks && !QueryReleaseControl())
        return;

    if (chosen.baudText != current.baudText) {
        vexlink::ChangeBaudRate(baud);
        // Writes the rate that was understood and not the text that was typed: an unknown text is
        // stored as 9600.
        WriteProfileString("Settings", "Baud Rate", kt::platform::Format("%u", baud));
    }
    if (chosen.useCrc != current.useCrc) {
        vexlink::SetCRCMode(chosen.useCrc);
        WriteProfileInt("Settings", "Use CRC", chosen.useCrc);
    }
    if (chosen.timeoutMs != current.timeoutMs) {
        vexlink::SetTimeout(static_cast<std::uint32_t>(chosen.timeoutMs));
        WriteProfileInt("Settings", "TimeoutMsec", chosen.timeoutMs);
    }
    if (chosen.hidden != current.hidden)
        WriteProfileInt("Settings", "Hidden", chosen.hidden);
    // Undoes the subtraction in readSettings: index 4 is stored as 5.
    if (chosen.commTimeoutIndex != current.commTimeoutIndex)
        WriteProfileInt("Settings", "CommTimeoutSec", chosen.commTimeoutIndex + 1);

    const bool toEthernet = chosen.commType == 1;
    const bool wasEthernet = current.commType == 1;
    if (toEthernet != wasEthernet) {
        WriteProfileInt("Settings", "Comm Type", chosen.commType);
        // Done while the old link is still open, and only if control has been released.
        if (QueryReleaseControl())
            ClearTreeForNewLink();
        // The serial port is given time to be let go before Ethernet starts. The other direction
        // has no wait, because the link being closed there is not a serial one.
        if (toEthernet) {
            CloseCommunication();
            WaitForPortRelease();
            g_CommDispatcher.m_nConnectionKind = 1;
            OpenEthernet();
        } else {
            // The flag follows the link: a serial port that does not open
            // leaves communication marked closed.
            CloseCommunication();
            g_CommDispatcher.m_nConnectionKind = 0;
            OpenSerial(chosen.port, baud);
            if (chosen.port != current.port)
                WriteProfileInt("Settings", "Comm Port", chosen.port);
        }
        return;
    }
    // With the same kind of link and the same port there is nothing to reopen, unless the link is
    // closed; confirming the dialog unchanged is thus a way to try again.
    if (chosen.port == current.port) {
        if (!m_bCommOpened) {
            if (g_CommDispatcher.m_nConnectionKind == 0)
                OpenSerial(chosen.port, baud);
            else
                OpenEthernet();
        }
        return;
    }
    // The old port must be let go before the next opening. If nothing was open, the waiting is
    // skipped.
    if (m_bCommOpened) {
        CloseCommunication();
        WaitForPortRelease();
    }
    if (QueryReleaseControl()) {
        if (m_pTreeView)
            m_pTreeView->ClearListAndNodes();
        if (m_pDocument)
            m_pDocument->m_selection.kind = 0;
    }
    if (g_CommDispatcher.m_nConnectionKind == 0)
        OpenSerial(chosen.port, baud);
    else
        OpenEthernet();
    // Stored whether or not the port opened, so the next InitCommunication tries the port the user
    // chose.
    WriteProfileInt("Settings", "Comm Port", chosen.port);
}

// Connects to a device by its address, switching from serial to Ethernet first if needed. Failing
// to open is reported in a message box, and nothing is connected then.
void CMainFrame::ConnectEthernetAddress(std::uint32_t ipv4) {
    bool switched = false;
    if (g_CommDispatcher.m_nConnectionKind == 0) {
        // Stored before the link is opened, so the choice of Ethernet remains even if this attempt
        // fails.
        WriteProfileInt("Settings", "Comm Type", 1);
        CloseCommunication();
        WaitForPortRelease();
        g_CommDispatcher.m_nConnectionKind = 1;
        if (OpenEthernet() != 1) {
            KtMessageBox("Init communication failed");
            return;
        }
        switched = true;
    } else if (!IsCommInitialized()) {
        // An Ethernet link that did not open at start is not used as if open.
        KtMessageBox("Init communication failed");
        return;
    }
    if (!m_pTreeView) {
        if (switched)
            KtMessageBox("pDrvTreeView was NULL");
        return;
    }
    if (!m_pDocument)
        return;
    m_pDocument->ConnectEthernetDirect(ipv4);
    if (!m_pDocument->m_exploreNode) {
        // Say so rather than look connected.
        m_strLinkStatus = kt::app::FormatString(
            IDS_ETHERNET_LINK_OPEN_NODE_NOT_EXPLORED,
            {ipv4 >> 24, (ipv4 >> 16) & 0xFF, (ipv4 >> 8) & 0xFF, ipv4 & 0xFF});
        ShowLinkStatus();
    }
}

void CMainFrame::OnHelpTopics() {
    CArvntApp::ShowHelp(0);
}

void CMainFrame::SetAppTitle() {
    setWindowTitle(kt::platform::kAppTitle);
}

void CMainFrame::OnSetPreviewMode(bool) {
    SetAppTitle();
}

// The product of the control bar takes precedence over the selected node, so selecting another
// node does not change which device a control failure is charged to. The result can be null, and
// callers test for it.
CProductDevice* CMainFrame::GetCurrentDevice() {
    if (CProductDevice* p = ControlBarProduct())
        return p;
    if (!m_pDocument)
        return nullptr;
    return m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
}

void CMainFrame::OnUpdateConnectionPane(CStatusBarExCmdUI& ui) {
    if (!m_pTreeView || !m_pDocument)
        return;
    const std::uint8_t kind = m_pDocument->m_selection.kind;
    // Other kinds of selection have no product to describe, and the device is not looked up for
    // them.
    CProductDevice* product = (kind >= 1 && kind <= 5) ? GetCurrentDevice() : nullptr;
    if (!product) {
        ui.SetText("");
        return;
    }
    ui.SetText(ConnectionPaneText(kt::frame::ProductLinkKind(product),
                                  g_CommDispatcher.m_nConnectionKind != 0, g_nIfCode));
}

// Picks the text from its arguments alone. Under Ethernet, kinds 0 and 1 have a text and others
// give an empty one. Over serial, interface code 150 with kind 1 gives IDS_REMOTE_NRX, code 139
// with kind 1 gives IDS_REMOTE_WPL, and a code outside the four listed tells only kind 0 from the
// rest.
std::string CMainFrame::ConnectionPaneText(int linkKind, bool ethernet, unsigned ifCode) {
    if (ethernet)
        return linkKind == 0 || linkKind == 1 ? LoadString(IDS_WPL) : std::string();
    const bool nrx = ifCode == 150 || ifCode == 151;
    if (ifCode == 139 || ifCode == 143 || nrx) {
        switch (linkKind) {
            case 0:
                return LoadString(nrx ? IDS_LOCAL_NRX : IDS_LOCAL_WPL);
            case 1:
                return LoadString(nrx ? IDS_REMOTE_NRX : IDS_REMOTE_WPL);
            case 2:
            case 3:
            case 6:
                return LoadString(IDS_TAMLINK);
            case 4:
            case 5:
                return LoadString(IDS_REMOTE_TAMLINK);
            default:
                return {};
        }
    }
    return LoadString(linkKind == 0 ? IDS_WPL : IDS_TAMLINK);
}

// ---- Answer router ----

void CMainFrame::OnConfigSetResponse(UINT, kt::comm::AnswerRecord) {}

// Hands an answer to the owner the table names. The record is moved, so it must not be used here
// after a call. A new answer route needs a branch here: one without it, as kControlWrite would be,
// falls through to the list.
LRESULT CMainFrame::OnCommResponse(WPARAM tag, kt::comm::AnswerRecord record) {
    if (answerRoute(tag) == Route::kTree) {
        if (m_pTreeView)
            return m_pTreeView->OnNodeNameResponse(tag, std::move(record));
        return 0;
    }
    if (answerRoute(tag) == Route::kParmWrite) {
        WriteCompletion();
        return 0;
    }
    if (answerRoute(tag) == Route::kControlBar || answerRoute(tag) == Route::kNone) {
        if (answerRoute(tag) == Route::kControlBar)
            OnControlBarResponse(static_cast<UINT>(tag), std::move(record));
        return 0;
    }
    if (answerRoute(tag) == Route::kConfigSet) {
        OnConfigSetResponse(static_cast<UINT>(tag), std::move(record));
        return 0;
    }
    if (m_pListView)
        return m_pListView->OnMonitorResponse(tag, std::move(record));
    return 0;
}

// Runs after a parameter has been written. If the user asked to go on to the next or previous
// parameter, the editor is opened there; if not, monitoring may resume.
void CMainFrame::WriteCompletion() {
    if (!m_bEditNextPending && !m_bEditPreviousPending) {
        // Monitoring resumes here only if it ran before the edit, its resumption was put off, and
        // the link is Ethernet.
        if (m_pListView && m_pListView->m_bMonitorBeforeEdit && m_pListView->m_bDeferredResume &&
            g_CommDispatcher.m_nConnectionKind != 0)
            m_pListView->ResumeMonitor();
        return;
    }
    // If both directions are pending, next wins.
    const bool next = m_bEditNextPending != 0;
    if (!m_pDevicePropertySheet) {
        if (m_pListView) {
            const int row = m_pListView->GetFirstSelectedRow();
            if (next)
                m_pListView->EditNextParameter(row);
            else
                m_pListView->EditPreviousParameter(row);
        }
    } else {
        CDiagnosticsEditHost* sheet = m_pDevicePropertySheet;
        // Cleared before the sheet is called, so the pointer serves one write, and a value set
        // during that call is not wiped out afterwards.
        m_pDevicePropertySheet = nullptr;
        int row = -1;
        // If the sheet has no selection, no editor is opened, but the pending flags below are
        // still cleared.
        if (sheet->GetDiagnosticsSelection(row)) {
            if (next)
                sheet->EditNextDiagnosticItem(row);
            else
                sheet->EditPreviousDiagnosticItem(row);
        }
    }
    m_bEditNextPending = 0;
    m_bEditPreviousPending = 0;
}

// Reports a failure or passes it to its owner. The error block and the user byte are taken out
// first, because rec points into the record and must not be read once the record has been moved.
LRESULT CMainFrame::OnCommError(WPARAM tag, kt::comm::AnswerRecord record) {
    const std::uint8_t* rec = record.Get();
    kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(rec);
    // Keeps the lowest 8 bits: a user value of 0x0105 gives node 5.
    const std::uint8_t userByte = static_cast<std::uint8_t>(kt::wire::FailureView(rec).User32());

    if (failureRoute(tag) == Route::kTree) {
        if (m_pTreeView)
            return m_pTreeView->OnNodeNameError(tag, std::move(record));
        return 0;
    }
    if (failureRoute(tag) == Route::kParmWrite) {
        // The parameter editor sends the node number as user value.
        if (block.AddressKind() > 1)
            block.SetNode(userByte);
        CCommErrorDlg dlg(block,
                          kt::app::FormatString(IDS_PARAMETER_AND_VALUE,
                                                {m_nLastWrittenParm, m_nLastWrittenValue}),
                          LoadString(IDS_ERROR_WRITING_VALUE), 0, 0, this);
        kt::platform::Modal().RunModal(dlg);
        return 0;
    }
    if (failureRoute(tag) == Route::kControlBar || failureRoute(tag) == Route::kControlWrite) {
        CProductDevice* product = GetCurrentDevice();
        if (failureRoute(tag) == Route::kControlWrite) {
            // A refused command write is shown each time, and marks the error as shown so that the
            // other control bar failures stay quiet after it.
            m_nErrorShown = 1;
            KtMessageBox(
                "Another device may already be controlling this product.\nThat control source "
                "must be removed or put into program mode.\n\nAlso, control is not available for "
                "multi-drive nodes.");
        } else {
            // After the first report, further failures end here, so a run of failing reads does
            // not stack up dialogs. The step below that removes the control bar is skipped for
            // them too.
            if (m_nErrorShown)
                return 0;
            // Set before the dialog runs, so that a failure arriving while it is open finds the
            // flag already set.
            m_nErrorShown = 1;
            if (product)
                block.SetNode(kt::frame::NodeNumberOf(product));
            CCommErrorDlg dlg(block, IDS_ERROR_COMMUNICATING_DEVICE, 0, 0, 0, this);
            kt::platform::Modal().RunModal(dlg);
        }
        // After a reported failure, a product still under control has its control bar removed,
        // once the user has been told.
        if (product && ProductHoldsControl(product)) {
            KtMessageBox(LoadString(IDS_CONTROL_BAR_COMM_ERROR), MB_OK | MB_ICONSTOP,
                         kt::frame::DeviceNameOf(product));
            RemoveControlBar(product);
        }
        return 0;
    }
    if (failureRoute(tag) == Route::kConfigSet) {
        if (block.AddressKind() > 1 && m_pTreeView && m_pDocument)
            block.SetNode(m_pDocument->m_selection.node);
        CCommErrorDlg dlg(block, IDS_ERROR_COMMUNICATING_DEVICE, 0, 0, 0, this);
        kt::platform::Modal().RunModal(dlg);
        // The transfer is ended after the dialog has closed, so it still counts as running while
        // the message is on screen.
        EndConfigSetTransferAfterFailure();
        return 0;
    }
    // Every other failure (114 and 115 of the control bar included) goes to
    // the list, after a configuration-set transfer in progress has ended.
    EndConfigSetTransferAfterFailure();
    if (m_pListView)
        return m_pListView->OnMonitorError(tag, std::move(record));
    return 0;
}
