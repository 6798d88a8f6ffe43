/*
 * Builds the widgets of four property pages and fills them from their chains. The constructors
 * wire the chain's callbacks, OnInitPage creates the widgets, and OnInitPage or OnSetActive starts
 * the reading. Each change in a chain leads to Show, which redraws from the chain's fields and
 * returns early while the widgets do not exist yet. Edits go the other way, into the chain and
 * into the sheet's pending-changes flag, which the sheet looks at when it closes.
 * RegisterStandardDevicePages gives the sheet the factories that create these pages.
 */
#include "devicedlg/DevicePages.h"

#include "devicedlg/DiagnosticsPage.h"
#include "devicedlg/ENetPage.h"
#include "devicedlg/QueuePage.h"
#include "devicedlg/StatusPage.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "model/AVFile.h"
#include "model/PeripheralDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using namespace kt::devicedlg;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kHelpInfo = 139;
constexpr std::uint32_t kHelpInfoAdapter = 1128;
constexpr std::uint32_t kHelpDetails = 244;
constexpr std::uint32_t kHelpLanguage = 106;
constexpr std::uint32_t kHelpInputMonitor = 168;
constexpr std::uint32_t kHelpOutputMonitor = 1130;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---------------------------------------------------------------- General

CDeviceInfoPage::CDeviceInfoPage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                 CDevice* device)
    : CDevicePropertyPage(sheet, captionId, kHelpInfo),
      m_chain(device, captionId, sheet.IsLocked()) {
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
    // The chain has already stopped itself when this runs. The timer is stopped too, so no tick
    // polls for a device that has left.
    m_chain.onGone = [this] { m_timer.stop(); };
    // Once m_bEditing is false, Show may replace the field's content with the chain's text again,
    // and closing the sheet no longer asks about this edit.
    m_chain.onUserTextWritten = [this] {
        m_bEditing = false;
        Sheet().SetChangesPending(false);
    };
    m_timer.setInterval(kInfoStatusMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        // A page behind another tab is not visible, so its ticks pass without a request and
        // polling goes on when the page returns to the front.
        if (isVisible())
            m_chain.Poll();
    });
}

// The adapter caption uses this same page with another help topic, so the answer follows the
// caption id and not the kHelpInfo given to the base class.
std::uint32_t CDeviceInfoPage::HelpContext() const {
    return CaptionId() == kIdsCaptionGeneralAdapter ? kHelpInfoAdapter : kHelpInfo;
}

// Show tests only m_pUserText but touches all the widgets, so nothing between the creation of that
// field and of m_pApply may trigger it. For the same reason m_chain.Init comes after the whole
// layout.
void CDeviceInfoPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    for (int row = 0; row < CDeviceInfoChain::kRowCount; ++row) {
        m_labels[static_cast<std::size_t>(row)] = new QLabel(this);
        m_values[static_cast<std::size_t>(row)] = new QLabel(this);
        m_values[static_cast<std::size_t>(row)]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(m_labels[static_cast<std::size_t>(row)], row, 0);
        grid->addWidget(m_values[static_cast<std::size_t>(row)], row, 1, 1, 2);
    }
    const int next = CDeviceInfoChain::kRowCount;
    m_pCustomText = new QLabel(this);
    m_pCustomText->setWordWrap(true);
    grid->addWidget(m_pCustomText, next, 0, 1, 3);
    m_pUserTextLabel = new QLabel("User Text:", this);
    m_pUserText = new QLineEdit(this);
    m_pUserText->setMaxLength(kUserTextSize);
    // Room for 18 wide letters is only the minimum width. The number of characters is limited by
    // kUserTextSize.
    m_pUserText->setMinimumWidth(m_pUserText->fontMetrics().horizontalAdvance(QString(18, 'W')));
    m_pApply = new QPushButton("&Apply", this);
    grid->addWidget(m_pUserTextLabel, next + 1, 0);
    grid->addWidget(m_pUserText, next + 1, 1);
    grid->addWidget(m_pApply, next + 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(next + 2, 1);
    // The sheet sees the field's key presses through this filter and calls OnTargetKey. The
    // textEdited connection below covers edits without a key press, such as a paste with the
    // mouse. One keystroke may arrive both ways, which does no harm because OnTargetKey only sets
    // flags.
    m_pUserText->installEventFilter(&Sheet());
    QObject::connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });
    QObject::connect(m_pUserText, &QLineEdit::textEdited, this, [this] { OnTargetKey(); });

    bool poll = false;
    // Init fills in poll. The timer starts only when Init succeeds and asks for polling, and a
    // title is taken over only when the chain has one.
    if (m_chain.Init(poll)) {
        if (!m_chain.Title().empty())
            Sheet().SetWindowTitle(m_chain.Title());
        if (poll)
            m_timer.start();
    }
    // Read-only instead of disabled keeps the text selectable for copying.
    if (m_chain.Locked()) {
        m_pApply->setEnabled(false);
        m_pUserText->setReadOnly(true);
    }
    Show();
}

void CDeviceInfoPage::Show() {
    if (!m_pUserText)
        return;
    const auto& rows = m_chain.Rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_labels[i]->setText(Q(rows[i].label));
        m_values[i]->setText(Q(rows[i].value));
    }
    m_pCustomText->setText(Q(m_chain.CustomText()));
    const bool visible = m_chain.UserTextVisible();
    m_pUserTextLabel->setVisible(visible);
    m_pUserText->setVisible(visible);
    m_pApply->setVisible(visible);
    // Text being typed is not overwritten by an answer that arrives meanwhile. Equal text is not
    // set again, since setText moves the cursor to the end and drops the selection. It does not
    // emit textEdited, so filling the field never counts as an edit.
    if (!m_bEditing && m_pUserText->text() != Q(m_chain.UserText()))
        m_pUserText->setText(Q(m_chain.UserText()));
}

// The null test matters before OnInitPage has run: m_pUserText is null then, and a null widget
// would otherwise compare equal to it.
bool CDeviceInfoPage::IsKeyTarget(const QObject* widget) const {
    return widget && widget == m_pUserText;
}

void CDeviceInfoPage::OnTargetKey() {
    if (m_chain.Locked())
        return;
    // Runs for each key press in the field, so even an arrow key marks the text as changed.
    m_bEditing = true;
    m_chain.SetUserTextChanged(true);
    Sheet().SetChangesPending(true);
}

void CDeviceInfoPage::OnApply() {
    if (!m_pUserText || m_chain.Locked())
        return;
    // The flags stay set until the device has taken the text.
    m_chain.ApplyUserText(m_pUserText->text().toLatin1().toStdString());
}

// Runs after OnInitPage even on the first showing, so the chain has been through Init when it is
// activated.
void CDeviceInfoPage::OnSetActive() {
    m_chain.Activate();
}

bool CDeviceInfoPage::OnKillActive() {
    // Answering false keeps this tab in front with the edit intact. Leaving clears m_bEditing, so
    // the next Show puts the chain's text back in place of what was typed.
    if (!m_chain.Locked() && m_chain.UserTextChanged()) {
        if (!AskLeave())
            return false;
        m_chain.SetUserTextChanged(false);
        m_bEditing = false;
    }
    return true;
}

// ---------------------------------------------------------------- Details

CDeviceDetailsPage::CDeviceDetailsPage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                       CDevice* device,
                                       std::unique_ptr<IFlashUpdateControl> control)
    : CDevicePropertyPage(sheet, captionId, kHelpDetails),
      m_pControl(std::move(control)),
      m_chain(device) {
    // The control is not handed to the chain here. OnInitPage does that once it knows that flash
    // update is supported and not blocked.
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
    m_chain.suspendMonitoring = [this] { Sheet().SuspendMonitoring(); };
    m_chain.resumeMonitoring = [this] { Sheet().ResumeMonitoring(); };
    m_chain.reconnectDevice = [this] { Sheet().ReconnectDevice(); };
}

void CDeviceDetailsPage::SetFlashControl(std::unique_ptr<IFlashUpdateControl> control) {
    // The chain does not own the control, so it has to let go of the old one before the assignment
    // below destroys it.
    m_chain.SetFlashControl(nullptr);
    m_pControl = std::move(control);
    m_chain.SetFlashControl(m_pControl.get());
}

void CDeviceDetailsPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    m_pTree = new QTreeWidget(this);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setMinimumSize(360, 240);
    grid->addWidget(m_pTree, 0, 0, 1, 3);
    m_pFlash = new QPushButton("Flash &Update", this);
    m_pSave = new QPushButton("&Save to File...", this);
    grid->addWidget(m_pFlash, 1, 0);
    grid->addWidget(m_pSave, 1, 2);
    grid->setColumnStretch(1, 1);
    QObject::connect(m_pSave, &QPushButton::clicked, this, [this] { OnSaveToFile(); });
    QObject::connect(m_pFlash, &QPushButton::clicked, this, [this] { OnFlashUpdate(); });

    // A device that has already gone gives the default state, which hides the button and leaves
    // flash update not allowed.
    CDevice* device = m_chain.GetDevice();
    const FlashUpdateState state = device ? FlashUpdateStateOf(*device) : FlashUpdateState{};
    m_pFlash->setVisible(state.supported);
    // Decided once for the life of the page. Show combines it with FlashRunning to enable the
    // button.
    m_bFlashAllowed = state.supported && !state.blocked;
    m_pFlash->setEnabled(m_bFlashAllowed);
    if (state.supported && !state.blocked) {
        // A control passed to the constructor or to SetFlashControl is kept, and only without one
        // does the page make its own.
        if (!m_pControl)
            m_pControl = std::make_unique<CFirmwareImageUpdater>();
        m_chain.SetFlashControl(m_pControl.get());
    }
    // Comes last because the items it reads arrive through Show, which uses the tree and the flash
    // button.
    m_chain.ReadAll();
}

// Appends only the items that are new since the last call, so the tree keeps its state while the
// reading goes on. A list shorter than m_nShown means that the chain has emptied it to read again,
// and the tree is then rebuilt from the start.
void CDeviceDetailsPage::Show() {
    if (!m_pTree)
        return;
    const auto& items = m_chain.Items();
    if (items.size() < m_nShown) {
        m_pTree->clear();
        m_nShown = 0;
    }
    for (; m_nShown < items.size(); ++m_nShown) {
        const auto& item = items[m_nShown];
        QTreeWidgetItem* parent = nullptr;
        // Items come in tree order, so the parent is the last node one level up. Depth 1 takes the
        // last top-level item. At depth 3 the loop runs for d = 1 and 2 and goes down two last
        // children from there. If a level is missing, parent becomes null and the item is added at
        // the top level.
        if (item.depth > 0) {
            parent = m_pTree->topLevelItem(m_pTree->topLevelItemCount() - 1);
            for (int d = 1; parent && d < item.depth; ++d)
                parent = parent->childCount() ? parent->child(parent->childCount() - 1) : nullptr;
        }
        auto* e = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_pTree);
        e->setText(0, Q(item.text));
        if (parent)
            parent->setExpanded(true);
        e->setExpanded(true);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. A checksum line is added without scrolling, and the view stays where an earlier
        // item left it.
        if (item.text.rfind("Checksum", 0) != 0)
            m_pTree->scrollToItem(e);
    }
    m_pFlash->setEnabled(m_bFlashAllowed && !m_chain.FlashRunning());
}

void CDeviceDetailsPage::OnSaveToFile() {
    kt::platform::FileDialogRequest r;
    r.save = true;
    r.fileName = m_chain.ReportFileName();
    r.defaultExt = "txt";
    r.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
    const std::string path = kt::platform::Modal().FileDialog(r);
    if (path.empty())
        return;
    // The clock is read once, so the time and the date in the report belong together even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const std::string report =
        m_chain.Report(kt::platform::kAppTitle, now.toString("hh:mm:ss").toStdString(),
                       now.toString("MM/dd/yy").toStdString());
    kt::platform::SaveTextFile(path, report);
}

void CDeviceDetailsPage::OnFlashUpdate() {
    // Tested here as well as on the button, because this method is public and can be called
    // without a click.
    if (m_pFlash && m_bFlashAllowed)
        m_chain.StartFlashUpdate();
}

// ---------------------------------------------------------------- Language

CDeviceLanguagePage::CDeviceLanguagePage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                         CDevice* device)
    : CDevicePropertyPage(sheet, captionId, kHelpLanguage), m_chain(device) {
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
    // Asked only after the write is reported. ReconnectDevice ends the sheet, so it has to remain
    // the last step of this callback.
    m_chain.onLanguageWritten = [this] {
        kt::platform::MessageBoxRequest q;
        q.text = LoadString(kIdsLanguageChanged);
        q.caption = LoadString(kIdsLanguageChangedCaption);
        q.textId = kIdsLanguageChanged;
        q.flags = MB_YESNO | MB_ICONQUESTION;
        if (kt::platform::Modal().MessageBox(q) == IDYES)
            Sheet().ReconnectDevice();
    };
}

void CDeviceLanguagePage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Select Device Language", this), 0, 0, 1, 2);
    m_pList = new QListWidget(this);
    m_pList->setMinimumSize(240, 180);
    grid->addWidget(m_pList, 1, 0, 1, 2);
    m_pApply = new QPushButton("A&pply", this);
    grid->addWidget(m_pApply, 2, 1);
    grid->setColumnStretch(0, 1);
    m_pApply->setEnabled(!Sheet().IsLocked());
    // The signal also comes when code clears or fills the list. m_bFilling separates that from a
    // choice made by the user.
    QObject::connect(m_pList, &QListWidget::currentRowChanged, this, [this](int) {
        if (m_bFilling)
            return;
        m_bChanged = true;
        Sheet().SetChangesPending(true);
    });
    QObject::connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });
}

// The list is emptied and read anew each time the page comes to the front, so an unapplied choice
// does not survive a tab change. The list stays empty until the chain's answers let Show fill it.
void CDeviceLanguagePage::OnSetActive() {
    if (!m_pList)
        return;
    m_bFilling = true;
    m_pList->clear();
    m_bFilling = false;
    m_chain.Read();
    Sheet().SetChangesPending(false);
    m_bChanged = false;
}

void CDeviceLanguagePage::Show() {
    if (!m_pList || !m_chain.Listed())
        return;
    m_bFilling = true;
    m_pList->clear();
    for (std::uint8_t code : m_chain.Codes())
        m_pList->addItem(Q(LanguageText(code)));
    // Still inside the m_bFilling section, so selecting the current language does not mark the
    // page as changed.
    if (m_pList->count())
        m_pList->setCurrentRow(m_chain.CurrentEntry());
    m_bFilling = false;
}

void CDeviceLanguagePage::OnApply() {
    if (Sheet().IsLocked())
        return;
    // The flags are cleared when the request is handed over, not when the write is confirmed as on
    // the General page.
    m_bChanged = false;
    Sheet().SetChangesPending(false);
    // Without a selection currentRow is -1 and nothing is written. Show adds the entries in the
    // order of Codes(), so the row is also the index of the chosen code.
    if (m_pList && m_pList->currentRow() >= 0)
        m_chain.Apply(m_pList->currentRow());
}

bool CDeviceLanguagePage::OnKillActive() {
    if (!Sheet().IsLocked() && m_bChanged) {
        if (!AskLeave())
            return false;
        m_bChanged = false;
    }
    return true;
}

// ---------------------------------------------------------------- I/O monitor

CIOStatusPage::CIOStatusPage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device,
                             bool input)
    : CDevicePropertyPage(sheet, captionId, input ? kHelpInputMonitor : kHelpOutputMonitor),
      m_chain(device, input) {
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
}

void CIOStatusPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    for (int row = 0; row < kIOWords; ++row) {
        m_labels[static_cast<std::size_t>(row)] = new QLabel(this);
        m_values[static_cast<std::size_t>(row)] = new QLabel(this);
        QFont mono = m_values[static_cast<std::size_t>(row)]->font();
        mono.setFamily("monospace");
        mono.setStyleHint(QFont::Monospace);
        m_values[static_cast<std::size_t>(row)]->setFont(mono);
        // Together with the fixed-pitch font, space for 40 digits keeps the columns in place while
        // the values change.
        m_values[static_cast<std::size_t>(row)]->setMinimumWidth(
            QFontMetrics(mono).horizontalAdvance(QString(40, '0')));
        grid->addWidget(m_labels[static_cast<std::size_t>(row)], row, 0);
        grid->addWidget(m_values[static_cast<std::size_t>(row)], row, 1);
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(kIOWords, 1);
    // The rows are filled once before Begin, so the labels are there before any answer arrives.
    Show();
    m_chain.Begin();
}

void CIOStatusPage::Show() {
    if (!m_values[0])
        return;
    for (std::size_t i = 0; i < kIOWords; ++i) {
        m_labels[i]->setText(Q(m_chain.Labels()[i]));
        // The value's tab stops become aligned columns.
        const QStringList parts = Q(m_chain.Values()[i]).split('\t');
        QString value = parts.value(0);
        // Only a value with exactly two tabs gets columns: 12, tab, 34, tab, 56 becomes 12, four
        // blanks, 34 padded to eight characters, two blanks and 56. With any other number of tabs,
        // just the part before the first one is shown.
        if (parts.size() == 3)
            value += "    " + parts[1].leftJustified(8) + "  " + parts[2];
        m_values[i]->setText(value);
    }
}

// ---------------------------------------------------------------- registration

void RegisterStandardDevicePages() {
    // The constructor of each sheet calls this function, and the flag makes later calls return at
    // once.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterQueuePages();
    RegisterStatusPages();
    RegisterENetPage();
    RegisterDiagnosticsPage();
    // The factories return a plain pointer. The sheet keeps it in its page list and deletes it in
    // its destructor.
    CDevicePropertySheet::RegisterPage(
        PageKind::General, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            return new CDeviceInfoPage(s, chosen.captionId, &d);
        });
    CDevicePropertySheet::RegisterPage(
        PageKind::Details, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            return new CDeviceDetailsPage(s, chosen.captionId, &d);
        });
    CDevicePropertySheet::RegisterPage(
        PageKind::Language, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            return new CDeviceLanguagePage(s, chosen.captionId, &d);
        });
    // Both monitor kinds use CIOStatusPage, and the last argument tells the page which direction
    // it shows.
    CDevicePropertySheet::RegisterPage(
        PageKind::InputMonitor, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            return new CIOStatusPage(s, chosen.captionId, &d, true);
        });
    CDevicePropertySheet::RegisterPage(
        PageKind::OutputMonitor, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
            return new CIOStatusPage(s, chosen.captionId, &d, false);
        });
}
