/*
 * Hosts the property pages of one device in a tabbed dialog. RunDeviceProperties takes the
 * selection, the constructor looks up the device and creates its pages through the registered
 * factories, and OnInitDialog enters the first page. A page gets its widgets only when it first
 * comes to the front. On a tab change the old page may refuse to be left, and only after its
 * consent is the new one initialised and activated. The paths that end the dialog here set
 * m_bClosing before calling done, with IDOK after a reconnect and IDCANCEL otherwise.
 */
#include "devicedlg/DevicePropertySheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "app/Arvnt.h"
#include "comm/CommErrorDlg.h"
#include "devicedlg/DevicePageChain.h"
#include "devicedlg/DiagnosticsPage.h"
#include "discovery/InterfaceCode.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvListView.h"
#include "frame/FrameModel.h"
#include "model/PeripheralDevice.h"
#include "model/ProductDevice.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;
using kt::platform::LoadString;

// ---------------------------------------------------------------- pages

CDevicePropertyPage::CDevicePropertyPage(CDevicePropertySheet& sheet, std::uint32_t captionId,
                                         std::uint32_t helpContext)
    : m_sheet(sheet), m_nCaptionId(captionId), m_nHelpContext(helpContext) {}

CDevicePropertyPage::~CDevicePropertyPage() {
    if (m_bInitialised)
        OnPageActivate(false);
}

std::string CDevicePropertyPage::Caption() const {
    return LoadString(m_nCaptionId);
}

// OnInitPage is virtual and cannot reach the derived page from the base constructor, so it runs
// here on first use. The flag is set beforehand, so a nested call does not build the widgets
// twice.
void CDevicePropertyPage::EnsureInit() {
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    OnInitPage();
}

void CDevicePropertyPage::ShowPageHelp() {
    CArvntApp::ShowHelp(HelpContext());
}

void CDevicePropertyPage::ShowCommError(std::uint32_t messageId,
                                        const kt::wire::ErrorBlock& block) {
    CCommErrorDlg dlg(block, messageId, 0, 0, 0, this);
    kt::platform::Modal().RunModal(dlg);
}

// The callback captures the page, so the chain must not outlive it. The pages meet this by holding
// their chain as a member.
void CDevicePropertyPage::WatchChain(kt::devicedlg::CDevicePageChain& chain) {
    chain.onCommError = [this](std::uint32_t id, const kt::wire::ErrorBlock& block) {
        ShowCommError(id, block);
    };
}

// True means that the page may be left. OK takes the user back to apply the changes, so any other
// answer gives them up. A locked sheet does not ask.
bool CDevicePropertyPage::AskLeave() const {
    if (m_sheet.IsLocked())
        return true;
    kt::platform::MessageBoxRequest q;
    q.text = LoadString(kIdsChangesNotApplied);
    q.textId = kIdsChangesNotApplied;
    q.flags = MB_OKCANCEL | MB_ICONQUESTION;
    return kt::platform::Modal().MessageBox(q) != IDOK;
}

// ---------------------------------------------------------------- sheet

std::map<PageKind, CDevicePropertySheet::PageFactory>& CDevicePropertySheet::Factories() {
    // Created on first use, so a page can be registered before any sheet exists.
    static std::map<PageKind, PageFactory> factories;
    return factories;
}

void CDevicePropertySheet::RegisterPage(PageKind kind, PageFactory factory) {
    // Registering a kind again replaces its factory, and sheets that are already built keep their
    // pages.
    Factories()[kind] = std::move(factory);
}

CDevicePropertySheet::CDevicePropertySheet(std::uint32_t captionId, std::uint8_t node,
                                           std::uint8_t selectionKind, CArvntDoc* doc,
                                           CDrvListView* listView, std::uint32_t lockState,
                                           QWidget* parent)
    : CKtDialog(IDD, parent),
      m_nNode(node),
      m_nSelectionKind(selectionKind),
      m_pDoc(doc),
      m_pListView(listView),
      m_nLockState(lockState) {
    // Has to come before BuildPages, which skips every kind that has no factory.
    RegisterStandardDevicePages();
    setWindowTitle(QString::fromStdString(LoadString(captionId)));
    auto* layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    layout->addWidget(m_pTabs);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_pClose = new QPushButton("&Close", this);
    m_pClose->setDefault(true);
    buttons->addWidget(m_pClose);
    layout->addLayout(buttons);
    connect(m_pClose, &QPushButton::clicked, this, [this] { OnClose(); });
    // The tabs are added before currentChanged is connected. Adding the first tab already changes
    // the current index and would otherwise run OnTabChanged in the middle of building.
    BuildPages();
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int i) { OnTabChanged(i); });
    if (!m_pages.empty()) {
        // Set directly because no page is entered yet. OnInitDialog does that for the first one.
        m_nCurrent = 0;
        m_pTabs->setCurrentIndex(0);
    }
}

CDevicePropertySheet::~CDevicePropertySheet() {
    // The watch goes first, so a device that leaves during the teardown no longer calls into the
    // sheet.
    m_gone = {};
    // The pages go before the sheet's fields they read; nothing of the tabs
    // reaches the sheet meanwhile.
    QObject::disconnect(m_pTabs, nullptr, this, nullptr);
    m_nCurrent = -1;
    // With the list moved away, a lookup made while a page is being destroyed finds no page. The
    // clear after it is needed because a moved-from vector has no specified content.
    auto pages = std::move(m_pages);
    m_pages.clear();
    for (auto& p : pages) {
        p.second->removeEventFilter(this);
        delete p.second;
    }
    m_pages.clear();
}

void CDevicePropertySheet::BuildPages() {
    if (!m_pDoc)
        return;
    CDevice* device = nullptr;
    if (m_nSelectionKind == kTreeProduct)
        device = kt::frame::AsDevice(m_pDoc->GetProductDevice(m_nNode));
    else if (m_nSelectionKind == kTreePeripheral)
        device =
            kt::frame::AsDevice(m_pDoc->GetPeripheralDevice(m_nNode, m_pDoc->m_selection.port));
    if (!device)
        return;
    m_device = device;
    // The zero timer lets the removal of the device finish before the dialog ends. With the sheet
    // as its context object, the call is dropped if the sheet is destroyed first.
    m_gone = CDeviceTree::WhenGone(device, [this] {
        m_bDeviceGone = true;
        QTimer::singleShot(0, this, [this] {
            // Not when the sheet has ended meanwhile (a reconnect ends it
            // with IDOK).
            if (m_bClosing)
                return;
            m_bChangesPending = false;
            m_bClosing = true;
            done(IDCANCEL);
        });
    });
    const auto in = kt::devicedlg::ChoiceInputOf(*device, m_nSelectionKind == kTreeProduct,
                                                 static_cast<int>(g_nIfCode));
    for (const ChosenPage& chosen : kt::devicedlg::ChoosePages(in)) {
        const auto f = Factories().find(chosen.kind);
        if (f == Factories().end())
            continue;
        CDevicePropertyPage* page = f->second(*this, chosen, *device);
        if (!page)
            continue;
        // The page and its tab are added together, so an index into m_pages is also the tab index,
        // even when chosen pages were skipped above.
        m_pages.emplace_back(chosen.kind, page);
        m_pTabs->addTab(page, QString::fromStdString(page->Caption()));
    }
}

// An index out of range gives null, and callers rely on that when no page is current.
CDevicePropertyPage* CDevicePropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)].second
                                                : nullptr;
}

PageKind CDevicePropertySheet::GetPageKind(int index) const {
    // Unlike GetPage, at() throws for an index out of range.
    return m_pages.at(static_cast<std::size_t>(index)).first;
}

CDevicePropertyPage* CDevicePropertySheet::FindPage(PageKind kind) const {
    for (const auto& p : m_pages) {
        if (p.first == kind)
            return p.second;
    }
    return nullptr;
}

int CDevicePropertySheet::GetActiveIndex() const {
    return m_nCurrent;
}

CDevicePropertyPage* CDevicePropertySheet::GetActivePage() const {
    return GetPage(m_nCurrent);
}

// OnTabChanged runs inside setCurrentIndex, so m_nCurrent tells afterwards whether the old page
// agreed. The index that is already current gives true without a change.
bool CDevicePropertySheet::SetActivePage(int index) {
    if (!GetPage(index))
        return false;
    m_pTabs->setCurrentIndex(index);
    return m_nCurrent == index;
}

void CDevicePropertySheet::OnTabChanged(int index) {
    if (m_bSwitching || index == m_nCurrent)
        return;
    CDevicePropertyPage* old = GetActivePage();
    // The tab widget has switched before this runs. Going from tab 0 to tab 2, index is 2 and
    // m_nCurrent still 0, so a refusal means switching back to 0. m_bSwitching makes the signal
    // from that step return at once. A page that was never initialised is not asked.
    if (old && old->IsInitialised() && !old->OnKillActive()) {
        m_bSwitching = true;
        m_pTabs->setCurrentIndex(m_nCurrent);
        m_bSwitching = false;
        return;
    }
    m_nCurrent = index;
    if (CDevicePropertyPage* page = GetActivePage()) {
        // The order matters: OnSetActive uses the widgets that EnsureInit creates.
        page->EnsureInit();
        page->OnPageActivate(true);
        page->OnSetActive();
    }
}

void CDevicePropertySheet::OnInitDialog() {
    // The first page was made current without a tab change, so it gets the same three calls here.
    if (CDevicePropertyPage* page = GetActivePage()) {
        page->EnsureInit();
        page->OnPageActivate(true);
        page->OnSetActive();
    }
    // This covers key presses sent to the pages themselves. A field inside a page has to install
    // the sheet as its filter on its own.
    for (auto& p : m_pages)
        p.second->installEventFilter(this);
}

// Takes the first tab with an ampersand before the letter, looking at no more than 79 characters.
// For the key N, a caption I&nfo becomes I&NFO and matches. A match returns true even if the
// current page then refuses to be left.
bool CDevicePropertySheet::SelectTabByMnemonic(int key) {
    const QChar letter = QChar(key).toUpper();
    for (int i = 0; i < m_pTabs->count(); ++i) {
        const QString text = m_pTabs->tabText(i).left(79).toUpper();
        if (text.contains(QString("&") + letter)) {
            SetActivePage(i);
            return true;
        }
    }
    return false;
}

bool CDevicePropertySheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        CDevicePropertyPage* page = GetActivePage();
        if (page && page->IsKeyTarget(watched)) {
            page->OnTargetKey();
            // False lets the field process the key itself, and the page has only been told of it.
            return false;
        }
        // A letter that has just switched tabs is not taken again. After G has chosen a tab,
        // another G passes through until a different letter switches or a mouse press seen by this
        // filter resets the memory.
        if (watched == page && key->key() != m_nLastTabKey && key->key() >= Qt::Key_A &&
            key->key() <= Qt::Key_Z && SelectTabByMnemonic(key->key())) {
            m_nLastTabKey = key->key();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        m_nLastTabKey = 0;
    }
    return CKtDialog::eventFilter(watched, event);
}

void CDevicePropertySheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        if (CDevicePropertyPage* page = GetActivePage())
            page->ShowPageHelp();
        return;
    }
    // A letter no control of the page took (keys of an editable control
    // never come here).
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z && key != m_nLastTabKey && SelectTabByMnemonic(key)) {
        m_nLastTabKey = key;
        return;
    }
    CKtDialog::keyPressEvent(event);
}

void CDevicePropertySheet::contextMenuEvent(QContextMenuEvent* event) {
    CDevicePropertyPage* page = GetActivePage();
    // The event position is relative to the sheet and geometry() to the page's parent, so the
    // point is converted before the test.
    if (page && page->geometry().contains(page->parentWidget()->mapFrom(this, event->pos()))) {
        page->ShowPageHelp();
        return;
    }
    CKtDialog::contextMenuEvent(event);
}

// Closing the window takes the same way as the Close button, including its question. Once
// m_bClosing is set the event is accepted, so the user is not asked again.
void CDevicePropertySheet::closeEvent(QCloseEvent* event) {
    if (m_bClosing) {
        event->accept();
        return;
    }
    event->ignore();
    OnClose();
}

void CDevicePropertySheet::OnClose() {
    // A device that has gone can take no changes, so nothing is asked then. OK goes back to the
    // sheet, and any other answer closes it.
    if (!m_bDeviceGone && !IsLocked() && m_bChangesPending) {
        kt::platform::MessageBoxRequest q;
        q.text = LoadString(kIdsChangesNotApplied);
        q.textId = kIdsChangesNotApplied;
        q.flags = MB_OKCANCEL | MB_ICONQUESTION;
        if (kt::platform::Modal().MessageBox(q) == IDOK)
            return;
    }
    m_bClosing = true;
    done(IDCANCEL);
}

void CDevicePropertySheet::SetWindowTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}

CProductDevice* CDevicePropertySheet::GetProductDevice() const {
    return m_pDoc ? m_pDoc->GetProductDevice(m_nNode) : nullptr;
}

bool CDevicePropertySheet::GetDiagnosticsSelection(int& firstSelectedRow) {
    auto* page = dynamic_cast<CDeviceDiagnosticsPage*>(FindPage(PageKind::Diagnostics));
    // On false, firstSelectedRow is left as it was.
    if (!page || !page->List())
        return false;
    firstSelectedRow = page->SelectedRow();
    return true;
}

void CDevicePropertySheet::EditNextDiagnosticItem(int row) {
    if (auto* page = dynamic_cast<CDeviceDiagnosticsPage*>(FindPage(PageKind::Diagnostics)))
        page->EditNextItem(row);
}

void CDevicePropertySheet::EditPreviousDiagnosticItem(int row) {
    if (auto* page = dynamic_cast<CDeviceDiagnosticsPage*>(FindPage(PageKind::Diagnostics)))
        page->EditPreviousItem(row);
}

void CDevicePropertySheet::SuspendMonitoring() {
    if (m_pListView && m_pListView->m_bMonitor) {
        // Remembers that this sheet stopped the monitor, so ResumeMonitoring does not start one
        // that was off before.
        m_bMonitoringSuspended = true;
        m_pListView->StopMonitor();
    }
}

void CDevicePropertySheet::ResumeMonitoring() {
    if (m_bMonitoringSuspended && m_pListView)
        m_pListView->ResumeMonitor();
}

void CDevicePropertySheet::ReconnectDevice() {
    // Hidden and disabled before the reconnect, so the user cannot work with the sheet while the
    // node is explored again.
    hide();
    setEnabled(false);
    CDevice* device = GetDevice();
    if (m_pDoc && device)
        m_pDoc->ReconnectNode(device);
    m_bChangesPending = false;
    m_bClosing = true;
    done(IDOK);
}

void RunDeviceProperties(CArvntDoc& doc) {
    const int type = doc.GetSelectionType();
    if (type != kTreePeripheral && type != kTreeProduct)
        return;
    const std::uint8_t node = doc.m_selection.node;
    // The lock state comes from the product at the node even when a peripheral is selected.
    // Without a product it is 0.
    const CProductDevice* product = doc.GetProductDevice(node);
    const std::uint32_t lock = product ? product->m_nLockState : 0;
    CDevicePropertySheet sheet(type == kTreeProduct ? kt::devicedlg::kIdsCaptionDeviceSheet
                                                    : kt::devicedlg::kIdsCaptionPeripheralSheet,
                               node, static_cast<std::uint8_t>(type), &doc, doc.m_pListView, lock,
                               QApplication::activeWindow());
    kt::platform::Modal().RunModal(sheet);
}
