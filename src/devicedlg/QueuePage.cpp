/*
 * Draws one device queue as a list and turns button clicks into requests on a CFWQueueChain, which
 * holds the device, the queue number and the rows. OnInitPage builds the widgets and calls Begin
 * on the chain; after that the chain reports through onChanged, and Show redraws from the chain's
 * state. While entries exist, a timer passes the range of rows in view to the chain's Tick. Show
 * starts that timer when there are rows and stops it for an empty queue; leaving the page stops it
 * too.
 */
#include "devicedlg/QueuePage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/FileNotFoundDlg.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::devicedlg::CFWQueueChain;
using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kHelpFaults = 140;
constexpr std::uint32_t kHelpAlarms = 1126;
constexpr std::uint32_t kHelpEvents = 1127;
constexpr std::uint32_t kHelpAlarmCodes = 0x20000;
constexpr std::uint32_t kHelpFaultCodes = 0x10000;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The callback is installed before the widgets exist, so Show has to tolerate a null m_pList. The
// timer is only set up here; StartPolling decides when it runs. The base class gets the fault help
// context, and HelpContext replaces it according to the queue.
CDeviceFWQueuePage::CDeviceFWQueuePage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                       CDevice* device, int queue)
    : CDevicePropertyPage(sheet, captionId, kHelpFaults), m_chain(device, queue) {
    WatchChain(m_chain);
    m_chain.onChanged = [this] { Show(); };
    m_timer.setInterval(kQueuePollMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

std::uint32_t CDeviceFWQueuePage::HelpContext() const {
    switch (m_chain.Queue()) {
        case 1:
            return kHelpAlarms;
        case 2:
            return kHelpEvents;
        default:
            return kHelpFaults;
    }
}

// Creates the widgets for all three queues and then hides or disables what the queue at hand does
// not use. The chain is begun last, when everything Show touches exists.
void CDeviceFWQueuePage::OnInitPage() {
    const int queue = m_chain.Queue();
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_pStatusLabel = new QLabel("Status:", this);
    m_pStatus = new QLabel(" ", this);
    m_pTripLabel = new QLabel("Fault Trip Index:", this);
    m_pTrip = new QLabel(this);
    grid->addWidget(m_pStatusLabel, 0, 0);
    grid->addWidget(m_pStatus, 0, 1);
    grid->addWidget(m_pTripLabel, 1, 0);
    grid->addWidget(m_pTrip, 1, 1);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid);

    m_pList = new QTreeWidget(this);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setUniformRowHeights(true);
    const std::uint32_t textTitle = queue == 1   ? IDS_QUEUE_ALARM_TEXT
                                    : queue == 2 ? IDS_QUEUE_EVENT_TEXT
                                                 : IDS_QUEUE_FAULT_TEXT;
    // Kept in a member because Show writes the header labels anew each time it switches between
    // the entry layout and the empty layout.
    m_textTitle = Q(LoadString(textTitle));
    m_pList->setHeaderLabels({"Node:Q#", "Code", m_textTitle});
    m_pList->header()->resizeSection(0, 60);
    m_pList->header()->resizeSection(1, 40);
    m_pList->header()->resizeSection(2, 130);
    m_pList->setMinimumWidth(420);
    top->addWidget(m_pList, 1);

    auto* buttons = new QHBoxLayout;
    m_pClear = new QPushButton(this);
    m_pClearQueue = new QPushButton("Clear &Queue", this);
    m_pReset = new QPushButton("&Reset Product", this);
    m_pHelp = new QPushButton("&Help", this);
    buttons->addWidget(m_pClear);
    buttons->addWidget(m_pClearQueue);
    buttons->addWidget(m_pReset);
    buttons->addStretch(1);
    buttons->addWidget(m_pHelp);
    top->addLayout(buttons);
    QObject::connect(m_pClear, &QPushButton::clicked, this, [this] { OnClear(); });
    QObject::connect(m_pClearQueue, &QPushButton::clicked, this, [this] { OnClearQueue(); });
    QObject::connect(m_pReset, &QPushButton::clicked, this, [this] { OnReset(); });
    QObject::connect(m_pHelp, &QPushButton::clicked, this, [this] { OnHelp(); });

    CDevice* d = m_chain.GetDevice();
    // Without a node or a product device there is nothing to send to, so the page stays a disabled
    // shell and the chain is not begun.
    if (!d || !d->m_pNode || !Sheet().GetProductDevice()) {
        m_pClear->setEnabled(false);
        m_pClearQueue->setEnabled(false);
        m_pReset->setEnabled(false);
        return;
    }
    // The lock is sampled once here; the click handlers test this copy, not the sheet.
    m_bLocked = Sheet().IsLocked();
    m_pClear->setEnabled(!m_bLocked);
    const int link = d->m_nLinkKind;
    const bool wpl = link == kLinkWplLocal || link == kLinkWplRemote;
    switch (queue) {
        case 0:
            m_pClear->setText(Q(LoadString(IDS_QUEUE_CLEAR_FAULT)));
            m_pClearQueue->setEnabled(!m_bLocked);
            m_pReset->setEnabled(!m_bLocked);
            break;
        case 1:
            m_pClear->setText(Q(LoadString(IDS_QUEUE_CLEAR_ALARM)));
            m_pReset->setVisible(false);
            m_pReset->setEnabled(false);
            m_pClearQueue->setEnabled(!m_bLocked);
            break;
        default:
            m_pClear->setText(Q(LoadString(IDS_QUEUE_CLEAR_EVENT)));
            m_pReset->setVisible(false);
            m_pReset->setEnabled(false);
            m_pStatusLabel->setVisible(false);
            m_pStatus->setVisible(false);
            break;
    }
    // The trip index is shown only on the older drives' links, and only for
    // the fault queue.
    const bool trip = queue == 0 && !wpl;
    m_pTripLabel->setVisible(trip);
    m_pTrip->setVisible(trip);
    if (link == kLinkTamlinkAdapter)
        m_timer.setInterval(kQueuePollSlowMs);
    // Begin sends the page on its way and Show paints what the chain already knows; later answers
    // arrive through onChanged.
    m_chain.Begin();
    Show();
}

// Show calls this on every change, and QTimer::start on a running timer begins its interval again.
// Without the isActive test, frequent answers would keep pushing the next tick back.
void CDeviceFWQueuePage::StartPolling() {
    if (m_chain.Polls() && !m_timer.isActive())
        m_timer.start();
}

// Works out the rows in view so that the chain need not go through a long queue on each tick. With
// a viewport of 200 pixels and rows of 18, perPage is 11. The visibility test also covers a timer
// that an answer started after the page was hidden.
void CDeviceFWQueuePage::OnTimer() {
    if (!m_pList || !isVisible())
        return;
    const int rows = m_pList->topLevelItemCount();
    if (rows == 0)
        return;
    // A point just inside the top left corner gives the first visible row; where no item lies
    // there, row 0 is taken.
    QTreeWidgetItem* first = m_pList->itemAt(2, 2);
    const int top = first ? m_pList->indexOfTopLevelItem(first) : 0;
    // sizeHintForRow can return -1, so the lower bound of 1 keeps the division below valid.
    const int rowHeight = std::max(1, m_pList->sizeHintForRow(0));
    const int perPage = std::max(1, m_pList->viewport()->height() / rowHeight);
    m_chain.Tick(top, perPage);
}

void CDeviceFWQueuePage::OnPageActivate(bool active) {
    if (!active)
        m_timer.stop();
}

void CDeviceFWQueuePage::OnSetActive() {
    StartPolling();
}

// Runs on every change in the chain. Until the entries are counted only the status and the trip
// index are refreshed. After that the list has two layouts, one placeholder row or one row per
// entry, and existing rows are updated in place so that the selection and the scroll position
// survive a poll.
void CDeviceFWQueuePage::Show() {
    if (!m_pList)
        return;
    m_pStatus->setText(Q(m_chain.StatusText()));
    m_pTrip->setText(Q(m_chain.TripIndex()));
    if (!m_chain.Counted())
        return;
    const auto& rows = m_chain.Rows();
    const bool empty = rows.empty();
    if (empty) {
        // An empty queue has no rows to read again; StartPolling at the end of Show takes the poll
        // up once entries appear.
        m_timer.stop();
        // One row says why there is nothing to show.
        if (m_pList->headerItem()->text(1) != Q(LoadString(IDS_QUEUE_PROBLEM))) {
            // The problem title in column 1 doubles as the mark of the empty layout, so further
            // changes do not rebuild the placeholder.
            m_pList->clear();
            m_bTimeColumn = false;
            m_pList->setColumnCount(4);
            m_pList->setHeaderLabels(
                {"Node:Q#", Q(LoadString(IDS_QUEUE_PROBLEM)), "Code", m_textTitle});
            m_pList->header()->resizeSection(1, 200);
            auto* item = new QTreeWidgetItem(m_pList);
            item->setText(1, Q(LoadString(IDS_QUEUE_NONE_PRESENT)));
        }
        // Tested on every pass, outside the rebuild, so the buttons follow even when the
        // placeholder is already showing.
        if (!m_chain.Supported()) {
            m_pClear->setEnabled(false);
            m_pClearQueue->setEnabled(false);
            m_pHelp->setEnabled(false);
        }
        return;
    }
    // The row count alone is not enough: a queue with one entry has as many rows as the
    // placeholder, and only the header tells them apart.
    if (m_pList->topLevelItemCount() != static_cast<int>(rows.size()) ||
        m_pList->headerItem()->text(1) == Q(LoadString(IDS_QUEUE_PROBLEM))) {
        m_pList->clear();
        m_bTimeColumn = false;
        m_pList->setColumnCount(3);
        m_pList->setHeaderLabels({"Node:Q#", "Code", m_textTitle});
        m_pList->header()->resizeSection(1, 40);
        for (const auto& row : rows) {
            auto* item = new QTreeWidgetItem(m_pList);
            item->setText(0, Q(row.label));
        }
    }
    // TimeColumn gives a string id, or 0 while there is no time to show. A rebuild goes back to
    // three columns and clears m_bTimeColumn, so this step adds the fourth column again.
    if (m_chain.TimeColumn() && !m_bTimeColumn) {
        m_bTimeColumn = true;
        m_pList->setColumnCount(4);
        m_pList->headerItem()->setText(3, Q(LoadString(m_chain.TimeColumn())));
        m_pList->header()->resizeSection(3, 140);
    }
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        QTreeWidgetItem* item = m_pList->topLevelItem(i);
        const auto& row = rows[static_cast<std::size_t>(i)];
        item->setText(1, Q(row.code));
        item->setText(2, Q(row.text));
        if (m_bTimeColumn)
            item->setText(3, Q(row.time));
    }
    // OnHelp works on the current item, so one is selected as soon as there are rows. The user's
    // own choice is left alone.
    if (!m_pList->currentItem() && m_pList->topLevelItemCount()) {
        QTreeWidgetItem* first = m_pList->itemAt(2, 2);
        m_pList->setCurrentItem(first ? first : m_pList->topLevelItem(0));
    }
    StartPolling();
}

// Acts at once, without the question that OnClearQueue asks first.
void CDeviceFWQueuePage::OnClear() {
    if (m_bLocked)
        return;
    m_chain.ClearEntry();
}

void CDeviceFWQueuePage::OnClearQueue() {
    if (m_bLocked)
        return;
    kt::platform::MessageBoxRequest q;
    q.text = LoadString(IDS_QUEUE_CLEAR_QUEUE_ASK);
    q.textId = IDS_QUEUE_CLEAR_QUEUE_ASK;
    // No is the default button, so pressing Enter by habit does not empty the queue.
    q.flags = MB_YESNO | MB_DEFBUTTON2;
    if (kt::platform::Modal().MessageBox(q) == IDYES)
        m_chain.ClearQueue();
}

// Only the fault queue offers a reset; the queue test repeats that rule for callers that do not
// come through the button.
void CDeviceFWQueuePage::OnReset() {
    CDevice* d = m_chain.GetDevice();
    if (m_bLocked || !d || m_chain.Queue() != 0)
        return;
    const bool wpl = d->m_nLinkKind == kLinkWplLocal || d->m_nLinkKind == kLinkWplRemote;
    // On the two newer links the device must have the remote reset option, otherwise the user gets
    // a message and nothing is sent. Other links skip this test.
    if (wpl && !d->HasOption(kt::devicedlg::kOptionRemoteReset)) {
        kt::platform::MessageBoxRequest m;
        m.text = LoadString(IDS_QUEUE_NO_REMOTE_RESET);
        m.textId = IDS_QUEUE_NO_REMOTE_RESET;
        kt::platform::Modal().MessageBox(m);
        return;
    }
    kt::platform::MessageBoxRequest q;
    q.text = LoadString(IDS_QUEUE_RESET_WARNING);
    q.textId = IDS_QUEUE_RESET_WARNING;
    q.flags = MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION;
    if (kt::platform::Modal().MessageBox(q) == IDYES)
        m_chain.Reset();
}

// Takes the code from the text in column 1 of the current row. In the empty layout that column
// holds a message instead, which does not parse as a number, so no help opens.
void CDeviceFWQueuePage::OnHelp() {
    CDevice* d = m_chain.GetDevice();
    QTreeWidgetItem* item = m_pList ? m_pList->currentItem() : nullptr;
    if (!d || !item)
        return;
    bool ok = false;
    const std::uint32_t code = item->text(1).toUInt(&ok);
    if (!ok)
        return;
    kt::platform::HelpRequest help;
    d->GetHelpFileName(help.file);
    // Alarm and fault codes share one help file and are kept apart by a base. Code 42 becomes
    // 0x2002A for an alarm and 0x1002A otherwise.
    help.context = code + (m_chain.Queue() == 1 ? kHelpAlarmCodes : kHelpFaultCodes);
    if (!kt::platform::Modal().ShowHelp(help)) {
        CFileNotFoundDlg dlg(this, Q(help.file), Q(LoadString(IDS_HELP_DOWNLOAD_URL)));
        kt::platform::Modal().RunModal(dlg);
    }
}

void RegisterQueuePages() {
    for (PageKind kind : {PageKind::Faults, PageKind::Alarms, PageKind::AdapterEvents}) {
        CDevicePropertySheet::RegisterPage(
            kind, [](CDevicePropertySheet& s, const ChosenPage& chosen, CDevice& d) {
                // ChosenPage::queue is -1 unless it was set, and a negative number falls back to
                // the fault queue.
                return new CDeviceFWQueuePage(s, chosen.captionId, &d,
                                              chosen.queue < 0 ? 0 : chosen.queue);
            });
    }
}
