#include "parmdlg/ParmEditSheet.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/Arvnt.h"
#include "app/FileNotFoundDlg.h"
#include "comm/CommDispatcher.h"
#include "frame/DrvListView.h"
#include "frame/MainFrame.h"
#include "model/Device.h"
#include "model/ParmRecord.h"
#include "platform/Strings.h"

using kt::platform::LoadString;

namespace {

CParmEditSheet* g_pOpenEditor = nullptr;
CMainFrame* g_pNamedFrame = nullptr;
parmedit::Radix g_nRadixWithoutFrame = parmedit::kRadixDec;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening

int OpenParmEditor(const ParmEditorArgs& args) {
    if (g_pOpenEditor || !args.parm)
        return -1;
    auto* sheet = new CParmEditSheet(args);
    g_pOpenEditor = sheet;
    const int result = kt::platform::Modal().RunModal(*sheet);
    g_pOpenEditor = nullptr;
    delete sheet;
    return result;
}

CParmEditSheet* GetOpenParmEditor() {
    return g_pOpenEditor;
}

bool ReloadParmEditor(const ParmEditorArgs& args) {
    if (!g_pOpenEditor || !args.parm)
        return false;
    g_pOpenEditor->LoadParameter(args);
    return true;
}

int NeighbourRow(int row, int rowCount, bool next) {
    if (rowCount <= 0)
        return -1;
    if (row < 0 || row >= rowCount)
        return next ? 0 : rowCount - 1;
    if (next)
        return row + 1 < rowCount ? row + 1 : 0;
    return row > 0 ? row - 1 : rowCount - 1;
}

// ---------------------------------------------------------------------------
// The sheet

CMainFrame* CParmEditSheet::MainFrame() {
    if (g_pNamedFrame)
        return g_pNamedFrame;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = dynamic_cast<CMainFrame*>(w))
            return frame;
    return nullptr;
}

void CParmEditSheet::SetMainFrame(CMainFrame* frame) {
    g_pNamedFrame = frame;
}

parmedit::Radix CParmEditSheet::RawRadix() {
    if (CMainFrame* frame = MainFrame())
        return frame->m_nRawRadix <= 2 ? static_cast<parmedit::Radix>(frame->m_nRawRadix)
                                       : parmedit::kRadixDec;
    return g_nRadixWithoutFrame;
}

void CParmEditSheet::SetRawRadix(parmedit::Radix radix) {
    if (CMainFrame* frame = MainFrame())
        frame->m_nRawRadix = radix;
    else
        g_nRadixWithoutFrame = radix;
}

CParmEditSheet::CParmEditSheet(const ParmEditorArgs& args) : QDialog(args.parent) {
    setWindowTitle(Q(LoadString(IDS_VALUE_EDIT_TAB)));
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addStretch();
    m_pPrevious = new QToolButton(this);
    m_pPrevious->setArrowType(Qt::UpArrow);
    m_pPrevious->setObjectName("previous");
    m_pNext = new QToolButton(this);
    m_pNext->setArrowType(Qt::DownArrow);
    m_pNext->setObjectName("next");
    m_pHelp = new QToolButton(this);
    m_pHelp->setText("?");
    m_pHelp->setObjectName("help");
    for (QToolButton* b : {m_pPrevious, m_pNext, m_pHelp}) {
        b->setFixedSize(25, 25);
        b->setFocusPolicy(Qt::NoFocus);
        top->addWidget(b, 0);
    }
    top->setSpacing(1);
    outer->addLayout(top);
    m_pTabs = new QTabWidget(this);
    outer->addWidget(m_pTabs, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_pOk = new QPushButton("OK", this);
    m_pCancel = new QPushButton("Cancel", this);
    m_pApply = new QPushButton("&Apply", this);
    m_pClose = new QPushButton(Q(LoadString(IDS_CLOSE_BUTTON)), this);
    for (QPushButton* b : {m_pOk, m_pCancel, m_pApply, m_pClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(m_pNext, &QToolButton::clicked, this, [this] { OnNext(); });
    connect(m_pPrevious, &QToolButton::clicked, this, [this] { OnPrevious(); });
    connect(m_pHelp, &QToolButton::clicked, this, [this] { OnHelp(); });
    connect(m_pOk, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_pApply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int i) { OnTabChanged(i); });
    // Alt+C, Alt+H and Alt+K press Cancel, Help and OK wherever the focus
    // is. Alt+C is Close's own mnemonic while Close shows instead of Cancel.
    m_pCancelKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), this);
    connect(m_pCancelKey, &QShortcut::activated, this, [this] {
        if (m_pCancel->isVisible() && m_pCancel->isEnabled())
            m_pCancel->click();
    });
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_H), this), &QShortcut::activated, this,
            [this] { OnHelp(); });
    connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_K), this), &QShortcut::activated, this,
            [this] {
                if (m_pOk->isVisible() && m_pOk->isEnabled())
                    m_pOk->click();
            });

    BuildPages(args);
    UpdateButtons();
    FocusFirstField();
    resize(sizeHint().expandedTo(QSize(420, 330)));
}

void CParmEditSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FocusFirstField();
}

void CParmEditSheet::FocusFirstField() {
    CParmEditPage* page = Page(0);
    if (!page || m_pTabs->currentIndex() != 0)
        return;
    // The page's list first, then an editable field, then a box, then the
    // first control that takes the focus.
    QWidget* first = nullptr;
    for (QComboBox* c : page->findChildren<QComboBox*>()) {
        if (c->isEnabled() && !c->isHidden()) {
            first = c;
            break;
        }
    }
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        if (first)
            break;
        if (e->isEnabled() && !e->isReadOnly() && !e->isHidden() && e->focusPolicy() != Qt::NoFocus)
            first = e;
    }
    for (QCheckBox* b : page->findChildren<QCheckBox*>()) {
        if (first)
            break;
        if (b->isEnabled() && !b->isHidden())
            first = b;
    }
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (first)
            break;
        if (w->isEnabled() && !w->isHidden() && (w->focusPolicy() & Qt::TabFocus))
            first = w;
    }
    if (!first)
        return;
    first->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(first))
        edit->selectAll();
}

CParmEditSheet::~CParmEditSheet() {
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    ClearPages(true);
}

void CParmEditSheet::OnDeviceGone() {
    m_deviceWatch.Reset();
    for (CParmEditPage* page : m_typedPages) {
        page->StartRefreshTimer(false);
        g_CommDispatcher.CancelMessages(page->GetSafeHwnd());
        page->m_pDevice = nullptr;
        page->m_pParm = nullptr;
    }
    if (m_pAttributePage)
        m_pAttributePage->m_pParm = nullptr;
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    m_pDevice = nullptr;
    m_pParm = nullptr;
    reject();
}

int CParmEditSheet::DialogId() const {
    return m_typedPages.empty() ? 0 : m_typedPages.front()->TemplateId();
}

CParmEditPage* CParmEditSheet::Page(int index) const {
    return index >= 0 && index < static_cast<int>(m_typedPages.size()) ? m_typedPages[index]
                                                                       : nullptr;
}

void CParmEditSheet::ClearPages(bool now) {
    m_bBuilding = true;
    for (CParmEditPage* page : m_typedPages) {
        page->StartRefreshTimer(false);
        g_CommDispatcher.CancelMessages(page->GetSafeHwnd());
    }
    while (m_pTabs->count() > 0) {
        QWidget* w = m_pTabs->widget(m_pTabs->count() - 1);
        m_pTabs->removeTab(m_pTabs->count() - 1);
        // A reload may run inside a key or click of a control on the old
        // page, so the old pages go once that event is done.
        if (now) {
            delete w;
        } else {
            w->hide();
            w->removeEventFilter(this);
            w->deleteLater();
        }
    }
    m_typedPages.clear();
    m_pAttributePage = nullptr;
    m_bBuilding = false;
}

void CParmEditSheet::BuildPages(const ParmEditorArgs& args) {
    ClearPages(false);
    m_bBuilding = true;
    m_pParm = args.parm;
    m_pDevice = args.device;
    m_deviceWatch = CDeviceTree::WhenGone(m_pDevice, [this] { OnDeviceGone(); });
    m_pListView = args.listView;
    m_bFromDiagnostics = args.fromDiagnostics;
    m_bResumeDeferral = args.resumeDeferral;
    m_nLockState = args.lockState;
    m_nEnumOffset = args.enumOffset;
    m_nNode = args.node;
    if (!m_pParm) {
        m_bBuilding = false;
        return;
    }
    const std::uint32_t type = m_pParm->GetDataType();
    if (type == kTypeBinary8 || type == kTypeBinary16) {
        m_typedPages.push_back(new CParmBitPage(args.node, args.fromDiagnostics, args.device,
                                                args.enumOffset, false, IDS_BIT_SELECTION_TAB));
    } else if (type == kTypeBinary32) {
        m_typedPages.push_back(new CParmBitPage(args.node, args.fromDiagnostics, args.device,
                                                args.enumOffset, false,
                                                IDS_BIT_SELECTION_LOWER_TAB));
        m_typedPages.push_back(new CParmBitPage(args.node, args.fromDiagnostics, args.device,
                                                args.enumOffset, true,
                                                IDS_BIT_SELECTION_UPPER_TAB));
    } else if (m_pParm->IsEnum()) {
        m_typedPages.push_back(
            new CParmEnumPage(args.node, args.fromDiagnostics, args.device, args.enumOffset));
    } else if (type == kTypeAscii) {
        m_typedPages.push_back(new CASCIIValuePage(args.node, args.fromDiagnostics, args.device));
    } else {
        m_typedPages.push_back(new CParmValuePage(args.node, args.fromDiagnostics, args.device));
    }
    for (CParmEditPage* page : m_typedPages) {
        page->m_pParm = m_pParm;
        page->m_pListView = m_pListView;
        page->m_pSheet = this;
        m_pTabs->addTab(page, Q(LoadString(page->CaptionId())));
    }
    m_pAttributePage =
        new CParmAttributePage(m_pParm, args.device ? args.device->GetInterfaceClass() : 0u);
    m_pTabs->addTab(m_pAttributePage, "Ad&vanced");
    m_pTabs->setCurrentIndex(0);
    m_nCurrentTab = 0;
    m_bBuilding = false;
    // The first page is created at once; the others when first shown.
    m_typedPages.front()->OnInitDialog();
    for (CParmEditPage* page : m_typedPages)
        FilterKeysOf(page);
}

void CParmEditSheet::LoadParameter(const ParmEditorArgs& args) {
    BuildPages(args);
    m_pTabs->setCurrentIndex(0);
    UpdateButtons();
    FocusFirstField();
    // The new page's controls show with the next pass of the event loop,
    // and hiding the old page may have moved the focus meanwhile.
    QTimer::singleShot(0, this, [this] { FocusFirstField(); });
    update();
}

void CParmEditSheet::FilterKeysOf(QWidget* page) {
    page->installEventFilter(this);
    for (QWidget* child : page->findChildren<QWidget*>())
        child->installEventFilter(this);
}

void CParmEditSheet::OnTabChanged(int index) {
    if (m_bBuilding) {
        m_nCurrentTab = index;
        return;
    }
    // Leaving a bit page of a 32-bit binary parameter with an unwritten
    // change asks first; No (or a refused write) keeps that page.
    CParmEditPage* leaving = Page(m_nCurrentTab);
    if (leaving && m_nCurrentTab != index && !leaving->OnKillActive()) {
        m_bBuilding = true;
        m_pTabs->setCurrentIndex(m_nCurrentTab);
        m_bBuilding = false;
        return;
    }
    m_nCurrentTab = index;
    CParmEditPage* page = Page(index);
    if (page && !page->IsInitialized()) {
        page->OnInitDialog();
        FilterKeysOf(page);
    }
    if (page)
        page->SetReadOnly(!page->IsWritable() || m_nLockState == 1);
}

bool CParmEditSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1) {
            // Help on a typed page is the page's topic, on the others the
            // attribute page's.
            if (CParmEditPage* page = Page(m_pTabs->currentIndex()))
                page->ShowPageHelp();
            else
                CArvntApp::ShowHelp(189);
            return true;
        }
        if (key->key() == Qt::Key_Down && !(key->modifiers() & Qt::AltModifier)) {
            OnNext();
            return true;
        }
        if (key->key() == Qt::Key_Up && !(key->modifiers() & Qt::AltModifier)) {
            OnPrevious();
            return true;
        }
        if (key->modifiers() & Qt::AltModifier) {
            switch (key->key()) {
                case Qt::Key_C:
                    if (!m_pCancel->isHidden())
                        m_pCancel->click();
                    else
                        m_pClose->click();
                    return true;
                case Qt::Key_H:
                    OnHelp();
                    return true;
                case Qt::Key_K:
                    if (m_pOk->isEnabled())
                        m_pOk->click();
                    return true;
                default:
                    break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CParmEditSheet::SetSheetCaption(bool outOfRange) {
    if (m_pParm)
        setWindowTitle(Q(parmedit::SheetCaption(*m_pParm, outOfRange)));
}

void CParmEditSheet::UpdateButtons() {
    CParmEditPage* page0 = Page(0);
    if (!m_pParm || !page0)
        return;
    SetSheetCaption(parmedit::CurrentOutOfRange(*m_pParm));
    if (m_pParm->IsWritable() && m_nLockState != 1) {
        m_pOk->setEnabled(true);
        m_pCancel->setEnabled(true);
        m_pApply->setEnabled(false);
        m_pOk->show();
        m_pCancel->show();
        m_pApply->show();
        page0->SetReadOnly(false);
        m_pClose->hide();
        m_pClose->setEnabled(false);
        m_pOk->setDefault(false);
        m_pCancelKey->setEnabled(true);
    } else {
        for (QPushButton* b : {m_pOk, m_pCancel, m_pApply}) {
            b->setEnabled(false);
            b->hide();
        }
        page0->SetReadOnly(true);
        m_pCancelKey->setEnabled(false);
        m_pClose->show();
        m_pClose->setEnabled(true);
        m_pClose->setDefault(true);
    }
}

bool CParmEditSheet::HasPendingChange() const {
    if (m_nLockState == 1)
        return false;
    for (int i = 0; i < (m_pParm && m_pParm->GetDataType() == kTypeBinary32 ? 2 : 1); ++i) {
        CParmEditPage* page = Page(i);
        if (page && page->IsChanged() && page->IsWritable())
            return true;
    }
    return false;
}

CParmEditPage* CParmEditSheet::GetEditPage() const {
    if (!m_pParm || m_pParm->GetDataType() != kTypeBinary32)
        return Page(0);
    for (int i = 0; i < 2; ++i)
        if (Page(i) && Page(i)->IsChanged() && Page(i)->IsWritable())
            return Page(i);
    return Page(1);
}

void CParmEditSheet::Move(bool next) {
    CMainFrame* frame = MainFrame();
    if (m_bFromDiagnostics && frame)
        frame->m_pDevicePropertySheet = dynamic_cast<CDiagnosticsEditHost*>(
            parentWidget() ? parentWidget()->window() : nullptr);
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
    if (HasPendingChange()) {
        CParmEditPage* page = GetEditPage();
        const int answer = kt::platform::KtMessageBox(IDS_SAVE_UNWRITTEN_CHANGES,
                                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer == IDYES) {
            if (frame) {
                if (next)
                    frame->m_bEditNextPending = 1;
                else
                    frame->m_bEditPreviousPending = 1;
            }
            const bool sent = page->WriteParmValue();
            // A refused write sends nothing, so no answer will move the
            // editor: the flag must not wait for a later write.
            if (!sent && frame) {
                frame->m_bEditNextPending = 0;
                frame->m_bEditPreviousPending = 0;
                frame->m_pDevicePropertySheet = nullptr;
            }
            page->UpdateReadDefaultButtons(!page->IsWritable());
            return;
        }
        page->MarkChanged(false);
    }
    if (m_bFromDiagnostics) {
        CDiagnosticsEditHost* host = dynamic_cast<CDiagnosticsEditHost*>(
            parentWidget() ? parentWidget()->window() : nullptr);
        int row = -1;
        if (host && host->GetDiagnosticsSelection(row)) {
            if (next)
                host->EditNextDiagnosticItem(row);
            else
                host->EditPreviousDiagnosticItem(row);
        }
        if (frame)
            frame->m_pDevicePropertySheet = nullptr;
        return;
    }
    if (m_pListView) {
        const int row = m_pListView->GetFirstSelectedRow();
        if (next)
            m_pListView->EditNextParameter(row);
        else
            m_pListView->EditPreviousParameter(row);
    }
}

void CParmEditSheet::OnHelp() {
    if (!m_pParm || !m_pDevice)
        return;
    std::string file;
    m_pDevice->GetHelpFileName(file);
    kt::platform::HelpRequest request;
    request.file = file;
    request.context = m_pParm->m_nNumber + (m_bFromDiagnostics ? 0x30000u : 0u);
    if (!kt::platform::Modal().ShowHelp(request) && !file.empty()) {
        CFileNotFoundDlg dlg(this, Q(file), Q(LoadString(IDS_HELP_DOWNLOAD_URL)));
        kt::platform::Modal().RunModal(dlg);
    }
}

void CParmEditSheet::OnApply() {
    if (!HasPendingChange())
        return;
    if (m_pListView)
        m_pListView->m_bDeferredResume = 0;
    CParmEditPage* page = GetEditPage();
    page->WriteParmValue();
    page->UpdateReadDefaultButtons(!page->IsWritable());
}

void CParmEditSheet::OnOk() {
    if (HasPendingChange()) {
        if (m_pListView)
            m_pListView->m_bDeferredResume = m_bResumeDeferral ? 1 : 0;
        // A refused write keeps the sheet open with the edit still in it.
        if (!GetEditPage()->WriteParmValue()) {
            if (m_pListView)
                m_pListView->m_bDeferredResume = 0;
            return;
        }
    }
    accept();
}
