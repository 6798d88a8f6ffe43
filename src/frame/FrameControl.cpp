// The main frame's part of the drive control bar (see FrameControl.h).
#include "frame/FrameControl.h"

#include <QEventLoop>

#include "app/FileNotFoundDlg.h"
#include "app/FrameTags.h"
#include "comm/CommDispatcher.h"
#include "frame/ArvntDoc.h"
#include "frame/FrameModel.h"
#include "frame/MainFrame.h"
#include "model/PeripheralDevice.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Profile.h"
#include "wire/Ops.h"
#include "wire/Record.h"

namespace {

using namespace kt::controlbar;

// User values of the control requests.
constexpr std::uint32_t kUserTake = 1;
constexpr std::uint32_t kUserRelease = 2;
constexpr std::uint32_t kUserFirstCommand = 3;
constexpr std::uint32_t kUserPress = 4;
constexpr std::uint32_t kUserKeepAlive = 5;
// Sent with the command write from WriteReference alone, so the kCommandWrite answer can tell that
// write from the first-command, button and keep-alive writes, which share its tag.
constexpr std::uint32_t kUserReference = 6;
// Options bit: the reference information is read by the adapter's instance.
constexpr int kInstanceRefInfoOption = 58;
// The diagnostic item asked of the adapter once the reference information is in; its answer
// supplies the starting reference.
constexpr std::uint16_t kPresentReferenceItem = 3;
constexpr std::uint8_t kNoControlAdapterConfig = 131;

// A null record counts as not 32-bit, so writeCommand can also be used on links for which no
// reference record was read.
bool reference32(const CParmRecord* record) {
    return record && record->GetDataType() == kTypeInt32;
}

}  // namespace

// Both timers are set up but not started; CreateControlBar starts them, and gives the text timer
// its interval there because that depends on the baud rate.
CFrameControl::CFrameControl(CMainFrame* frame) : m_pFrame(frame) {
    m_statusTimer.setInterval(static_cast<int>(kControlStatusPeriodMs));
    QObject::connect(&m_statusTimer, &QTimer::timeout, [this] { onStatusTimer(); });
    QObject::connect(&m_textTimer, &QTimer::timeout, [this] { onTextTimer(); });
    SetControlBarHost(this);
}

// The registration is withdrawn only while it is still this object's, so a host registered later
// is left in place.
CFrameControl::~CFrameControl() {
    if (GetControlBarHost() == this)
        SetControlBarHost(nullptr);
}

QWidget* CFrameControl::CautionParent() const {
    return m_pFrame;
}

void CFrameControl::ShowLocatingFileError(const std::string& fileName, const std::string& page) {
    CFileNotFoundDlg dlg(m_pFrame, QString::fromStdString(fileName), QString::fromStdString(page));
    kt::platform::Modal().RunModal(dlg);
}

// Null until the rebar exists, even though m_product is set as soon as the bar is asked for. The
// button handlers use this; OnResponse reads m_product directly, because the first answers come
// before there is a bar.
CProductDevice* CFrameControl::Product() const {
    return m_builder.ReBar() ? m_product.Get() : nullptr;
}

bool CFrameControl::HoldsControl(const CProductDevice* product) const {
    return product && Product() == product && product->m_bControlBarShown;
}

// Gate for both timers. They keep running while the frame shows an error or the product has no
// node, but send nothing, and the keep-alive count stands still too.
bool CFrameControl::sending() const {
    CProductDevice* p = m_product.Get();
    return p && p->m_pNode && !m_pFrame->m_nErrorShown;
}

// Link kinds 0 and 1 take the long way: empty records are made here, the kRefFbkInfo answer fills
// them and asks for the present reference, and the kAdapterDiagnostic answer creates the bar. On
// the other kinds the bar is created at once.
void CFrameControl::ShowControlBar(CProductDevice& product) {
    // A flag left over from an earlier error would make sending() hold back each poll of the new
    // bar.
    m_pFrame->m_nErrorShown = 0;
    m_product = &product;
    const int kind = product.Address().linkKind;
    if (kind == 0 || kind == 1) {
        m_pFeedback = std::make_unique<CParmRecord>();
        m_pReference = std::make_unique<CParmRecord>();
        if (product.HasOption(kInstanceRefInfoOption))
            g_CommDispatcher.ReadInstanceRefFbkInfo(m_pFrame->GetSafeHwnd(), 0, product.Address(),
                                                    product.GetAdapterRoute().data()[0],
                                                    controltag::kRefFbkInfo);
        else
            g_CommDispatcher.ReadRefFbkInfo(m_pFrame->GetSafeHwnd(), 0, product.Address(),
                                            controltag::kRefFbkInfo);
        return;
    }
    CreateControlBar(product);
}

// Builds the rebar, takes control and starts the polls. When the builder yields no bar, the
// product's shown flag is cleared and nothing is sent.
void CFrameControl::CreateControlBar(CProductDevice& product) {
    m_product = &product;
    CControlReBar* bar = m_builder.Create(m_pFrame, product, m_pReference.get());
    if (!bar) {
        product.m_bControlBarShown = 0;
        return;
    }
    m_pFrame->addToolBar(Qt::TopToolBarArea, bar);
    // The product can leave the model tree while its bar is up. The timers stop and the bar goes,
    // but no release is written, as there is no product left to address.
    m_productGone = CDeviceTree::WhenGone(&product, [this] {
        stopTimers();
        m_builder.Remove();
        m_pFeedback.reset();
        m_pReference.reset();
    });
    // One product throughout: the rebar's own product takes every write.
    QObject::connect(bar, &CControlReBar::buttonDown, m_pFrame, [this](int i) { OnButtonDown(i); });
    QObject::connect(bar, &CControlReBar::buttonUp, m_pFrame, [this](int i) { OnButtonUp(i); });
    QObject::connect(bar, &CControlReBar::referenceChosen, m_pFrame,
                     [this](std::uint32_t raw) { WriteReference(raw); });

    // Taking control writes the communication timeout in seconds, 5 unless the profile says
    // otherwise; ReleaseControl writes 0 to the same place.
    const int timeout = kt::platform::GetProfileInt("Settings", "CommTimeoutSec", 5);
    g_CommDispatcher.WritePCCCFile42(m_pFrame->GetSafeHwnd(), kUserTake, product.Address(),
                                     controltag::kCommTimeoutWrite, 3,
                                     static_cast<std::uint16_t>(timeout));
    // The status text is polled at a pace derived from the serial speed, taken as 9600 when the
    // profile has none.
    m_nStatusTextPeriod =
        StatusPollPeriodMs(kt::platform::GetProfileString("Settings", "Baud Rate", "9600"));
    m_textTimer.setInterval(static_cast<int>(m_nStatusTextPeriod));
    m_keepAlive.Reset();
    m_statusTimer.start();
    const ControlFeatures& f = m_builder.Features();
    if (f.statusText && !m_textTimer.isActive())
        m_textTimer.start();
    const int kind = product.Address().linkKind;
    if (f.feedback && (kind == 0 || kind == 1)) {
        // Each command write carries a reference as well, so this first one, with command word 0,
        // repeats the reference just read from the adapter instead of putting another value in the
        // drive.
        writeCommand(product, 0, product.m_nReference, kUserFirstCommand);
        if (!m_textTimer.isActive())
            m_textTimer.start();
    } else if (f.feedback && FeedbackIsParameter(static_cast<std::uint8_t>(kind))) {
        // The feedback is a parameter of the drive: its number first; the
        // feedback poll starts with the answer.
        m_nAnalogOutParm = 0;
        // ShowControlBar makes this record for link kinds 0 and 1 only, so it is made here for the
        // others. The zero parameter number keeps onTextTimer from asking for a parameter until
        // the drive has named it.
        m_pFeedback = std::make_unique<CParmRecord>();
        g_CommDispatcher.ReadAnalogOutParmNum(m_pFrame->GetSafeHwnd(), 0, product.Address(),
                                              controltag::kAnalogOutParmNum);
    }
}

void CFrameControl::writeCommand(CProductDevice& product, std::uint16_t command,
                                 std::uint32_t reference, std::uint32_t user) {
    const std::vector<std::uint16_t> words =
        CommandWords(static_cast<std::uint8_t>(product.Address().linkKind),
                     reference32(m_pReference.get()), command, reference);
    // The buffer starts as zeros, so a short word list leaves the rest zero. The loop bound needs
    // room for both bytes of a word: in a buffer of 6 bytes the last index would be 2 (bytes 4 and
    // 5), and a fourth word would be dropped.
    std::uint8_t bytes[kt::wire::kControlCommandSize] = {};
    for (std::size_t i = 0; i < words.size() && i * 2 + 1 < sizeof bytes; ++i)
        kt::wire::PutU16(bytes + i * 2, words[i]);
    g_CommDispatcher.WriteControlProductCommand(m_pFrame->GetSafeHwnd(), user, product.Address(),
                                                controltag::kCommandWrite, bytes);
}

// The reference a command write carries: the one asked for while its write
// is still unanswered, so that a button pressed meanwhile does not put the
// older reference back; otherwise the product's.
std::uint32_t CFrameControl::commandReference(const CProductDevice& product) const {
    // With 1000 in the product and 1500 written but unanswered, a button press sends 1500.
    return m_bReferencePending ? m_nPendingReference : product.m_nReference;
}

void CFrameControl::onStatusTimer() {
    if (!sending())
        return;
    CProductDevice& p = *m_product.Get();
    g_CommDispatcher.ReadControlStatus(m_pFrame->GetSafeHwnd(), kUserPress, p.Address(),
                                       controltag::kLogicStatus);
    // Only ticks that pass sending() are counted. When the count is due, the last command word and
    // reference are repeated unchanged.
    if (m_keepAlive.Tick())
        writeCommand(p, p.m_nCommandWord, commandReference(p), kUserKeepAlive);
}

void CFrameControl::onTextTimer() {
    if (!sending())
        return;
    CControlReBar* bar = m_builder.ReBar();
    CProductDevice& p = *m_product.Get();
    if (m_builder.Features().statusText && bar && bar->ButtonBar())
        g_CommDispatcher.ReadProductStatusText(m_pFrame->GetSafeHwnd(), 0, p.Address(),
                                               controltag::kStatusText);
    // The parameter number travels as the user value too, because the kAnalogOutParm answer is
    // matched to its parameter by that value. Zero means the number is not known yet, and nothing
    // is read.
    if (FeedbackIsParameter(static_cast<std::uint8_t>(p.Address().linkKind)) && m_nAnalogOutParm)
        g_CommDispatcher.ReadParmFull(m_pFrame->GetSafeHwnd(), m_nAnalogOutParm, p.Address(),
                                      controltag::kAnalogOutParm, m_nAnalogOutParm);
}

// Handles the answers to the requests made here, with the data starting at byte 4. An answer that
// arrives after the product is gone is dropped, and branches that draw on the bar check that it
// still exists.
void CFrameControl::OnResponse(std::uint16_t tag, kt::comm::AnswerRecord record) {
    CProductDevice* p = m_product.Get();
    if (!p)
        return;
    const kt::wire::AnswerView answer(record.Get());
    switch (tag) {
        case controltag::kRefFbkInfo: {
            // The size is unsigned, so the test keeps a short answer from wrapping round: 10 bytes
            // give 6 of data, 3 bytes give 0.
            const std::size_t size = answer.Size() > 4 ? answer.Size() - 4 : 0;
            if (m_pReference)
                m_pReference->LoadRefInfo(answer.Data() + 4, size);
            if (m_pFeedback)
                m_pFeedback->LoadFbkInfo(answer.Data() + 4, size);
            // The present reference is asked of the adapter, not the drive, so a copy of the
            // product's address is given the adapter's route.
            kt::comm::DeviceAddress to = p->Address();
            to.deviceRoute = p->GetAdapterRoute().data();
            g_CommDispatcher.ReadDiagnosticItem(m_pFrame->GetSafeHwnd(), 0, to,
                                                controltag::kAdapterDiagnostic,
                                                kPresentReferenceItem);
            return;
        }
        case controltag::kAdapterDiagnostic: {
            p->m_nReference = answer.U32(4);
            if (m_pReference)
                m_pReference->SetValue(p->m_nReference);
            // A bar is made only when the reference has a range in display units. A maximum of 60
            // and a minimum of 0 give 60 and a bar; equal limits give 0, and the product is told
            // to hide its bar instead.
            if (m_pReference && m_pReference->RawToDisplay(m_pReference->m_nMaximum) -
                                        m_pReference->RawToDisplay(m_pReference->m_nMinimum) >
                                    0)
                CreateControlBar(*p);
            else
                p->ShowControlBar(false, true);
            return;
        }
        case controltag::kLogicStatus: {
            const ControlStatus s = DecodeControlStatus(
                answer, static_cast<std::uint8_t>(p->Address().linkKind), m_pFeedback.get());
            // Kept in the product even when there is no bar to draw on: OnButtonDown and the
            // kAnalogOutParm branch both work from this stored word.
            p->m_nStatusWord = s.statusWord;
            CControlReBar* bar = m_builder.ReBar();
            CControlButtonBar* buttons = bar ? bar->ButtonBar() : nullptr;
            if (s.hasFeedback && m_pFeedback) {
                m_pFeedback->SetValue(s.feedbackRaw);
                // Text 1 of the button bar is the feedback; text 0 is the status text.
                if (buttons && m_builder.Features().feedback)
                    buttons->SetButtonText(QString::fromStdString(FeedbackText(*m_pFeedback)), 1);
            }
            if (buttons && m_builder.Features().runStateIcon)
                buttons->SetStateIcon(RunState(s.statusWord));
            return;
        }
        case controltag::kStatusText: {
            CControlReBar* bar = m_builder.ReBar();
            if (m_builder.Features().statusText && bar && bar->ButtonBar())
                bar->ButtonBar()->SetButtonText(
                    QString::fromStdString(TrimTrailingBlanks(answer.Text(4))), 0);
            return;
        }
        case controltag::kAnalogOutParmNum:
            m_nAnalogOutParm = answer.U16(4);
            // Starting a running timer would begin its interval anew, and it may already be
            // running for the status text.
            if (!m_textTimer.isActive())
                m_textTimer.start();
            return;
        case controltag::kAnalogOutParm: {
            // The number onTextTimer sent as the user value. An answer without one is ignored.
            const auto number = static_cast<std::uint16_t>(answer.User32());
            CParmRecord* r = number ? p->SetParmFull(number, record.Get()) : nullptr;
            if (!r || !m_pFeedback)
                return;
            // The bar shows its own copy of the parameter, so m_pFeedback holds both the value and
            // the scaling that FeedbackText needs.
            r->CopyTo(*m_pFeedback);
            CControlReBar* bar = m_builder.ReBar();
            CControlButtonBar* buttons = bar ? bar->ButtonBar() : nullptr;
            if (buttons && m_builder.Features().feedback)
                buttons->SetButtonText(QString::fromStdString(FeedbackText(*m_pFeedback)), 1);
            // This answer carries no status word, so the icon is drawn from the one the last
            // status poll stored.
            if (buttons && m_builder.Features().runStateIcon)
                buttons->SetStateIcon(RunState(p->m_nStatusWord));
            return;
        }
        case controltag::kCommandWrite:
            // The drive took the reference: only now is it the product's.
            if (m_bReferencePending && answer.User32() == kUserReference) {
                p->m_nReference = m_nPendingReference;
                m_bReferencePending = false;
            }
            return;
        default:
            return;
    }
}

// The new command word is stored as well as sent, because the keep-alive repeats the stored one: a
// keep-alive that falls between press and release sends the pressed word again.
void CFrameControl::OnButtonDown(int index) {
    CProductDevice* p = Product();
    CControlReBar* bar = m_builder.ReBar();
    const CControlItem* item = bar ? bar->Item(index) : nullptr;
    if (!p || !item)
        return;
    p->m_nCommandWord = ButtonDownCommand(p->m_nCommandWord, *item, p->m_nStatusWord);
    writeCommand(*p, p->m_nCommandWord, commandReference(*p), kUserPress);
}

// Works on the word that the press left in the product, so a press and its release have to reach
// the same product.
void CFrameControl::OnButtonUp(int index) {
    CProductDevice* p = Product();
    CControlReBar* bar = m_builder.ReBar();
    const CControlItem* item = bar ? bar->Item(index) : nullptr;
    if (!p || !item)
        return;
    p->m_nCommandWord = ButtonUpCommand(p->m_nCommandWord, *item);
    writeCommand(*p, p->m_nCommandWord, commandReference(*p), kUserKeepAlive);
}

void CFrameControl::WriteReference(std::uint32_t raw) {
    CProductDevice* p = Product();
    if (!p)
        return;
    // Every link kind writes {command, reference}; the reference becomes the
    // product's when the drive answers.
    m_nPendingReference = raw;
    // Set before the write goes out, so that its answer, or a button pressed meanwhile, finds the
    // pending value.
    m_bReferencePending = true;
    writeCommand(*p, p->m_nCommandWord, raw, kUserReference);
}

void CFrameControl::stopTimers() {
    m_statusTimer.stop();
    m_textTimer.stop();
}

// Only gives the drive back: the bar and the shown flag are left to the caller. The timers stop
// first, so neither a keep-alive nor a poll can follow the release while the loop below runs.
void CFrameControl::ReleaseControl(CProductDevice& product) {
    stopTimers();
    g_CommDispatcher.WritePCCCFile42(m_pFrame->GetSafeHwnd(), kUserRelease, product.Address(),
                                     controltag::kCommTimeoutWrite, 3, 0);
    // The release goes out while the frame waits (the Ethernet link runs on
    // this thread's loop); the user's input waits with it.
    if (m_nReleaseWaitMs > 0) {
        QEventLoop loop;
        QTimer::singleShot(m_nReleaseWaitMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

// A call for a product other than the current one does nothing, but with no current product the
// cleanup still runs. The bar goes before the reference record, since the builder was given a
// plain pointer to that record.
void CFrameControl::RemoveControlBar(CProductDevice& product) {
    if (m_product.Get() != &product && m_product.Get())
        return;
    stopTimers();
    m_builder.Remove();
    m_pFeedback.reset();
    m_pReference.reset();
    // Otherwise the next product's commands would carry a reference chosen for this one.
    m_bReferencePending = false;
    m_nAnalogOutParm = 0;
}

// Takes the bar away without writing a release to the drive. The flag is cleared even when the bar
// on show belongs to another product.
void CFrameControl::DropBar(CProductDevice* product) {
    if (!product)
        return;
    RemoveControlBar(*product);
    product->m_bControlBarShown = 0;
}

// True means that nothing is held any more and the caller may go on; false means the user
// declined, and control and bar stay as they were. The release is written while the bar and its
// product are still in place.
bool CFrameControl::QueryReleaseControl() {
    CProductDevice* p = Product();
    if (!p || !p->m_bControlBarShown)
        return true;
    if (RunExitCaution() != IDYES)
        return false;
    ReleaseControl(*p);
    RemoveControlBar(*p);
    p->m_bControlBarShown = 0;
    return true;
}

// Toggle asks this before hiding as well as before showing, so a product in boot mode or locked
// can do neither from here.
bool CFrameControl::CanToggle(CProductDevice* product) const {
    if (!product || product->m_bBootMode || product->m_nLockState == kLockLocked)
        return false;
    return true;
}

// With A's bar up, toggling A hides it. Toggling B first asks about releasing A: a refusal leaves
// A in control and B untouched, and consent removes A's bar before B's is shown.
void CFrameControl::Toggle(CProductDevice* product) {
    if (!CanToggle(product))
        return;
    if (product->m_bControlBarShown && HoldsControl(product)) {
        product->ShowControlBar(false, false);
        return;
    }
    // Another product's bar goes first, with its caution.
    if (Product() && Product() != product && !QueryReleaseControl())
        return;
    product->ShowControlBar(true, false);
}

// ---- The frame's side ----

CFrameControl* CMainFrame::Control() {
    // Made on first use. The query functions below test m_pControl instead of calling this, so
    // merely asking who holds control creates nothing.
    if (!m_pControl)
        m_pControl = std::make_unique<CFrameControl>(this);
    return m_pControl.get();
}

bool CMainFrame::QueryReleaseControl() {
    return !m_pControl || m_pControl->QueryReleaseControl();
}

bool CMainFrame::ProductHoldsControl(CProductDevice* product) {
    return m_pControl && m_pControl->HoldsControl(product);
}

void CMainFrame::RemoveControlBar(CProductDevice* product) {
    if (m_pControl)
        m_pControl->DropBar(product);
}

CProductDevice* CMainFrame::ControlBarProduct() {
    return m_pControl ? m_pControl->Product() : nullptr;
}

bool CMainFrame::ReloadControlBar(CProductDevice* product) {
    if (!product)
        return false;
    // Called for its effect: creating the object registers it as the control bar host before the
    // product is told to show its bar.
    Control();
    product->ShowControlBar(true, false);
    // On link kinds 0 and 1 the bar appears only after two answers, so HoldsControl can still be
    // false here; the product's shown flag then decides.
    return ProductHoldsControl(product) || product->m_bControlBarShown;
}

void CMainFrame::OnControlBarResponse(UINT tag, kt::comm::AnswerRecord record) {
    if (m_pControl)
        m_pControl->OnResponse(static_cast<std::uint16_t>(tag), std::move(record));
}

CProductDevice* CMainFrame::SelectedControlProduct() {
    if (!m_pDocument)
        return nullptr;
    // Selection kinds 1 to 5 lead to a product through their node; 0 and anything above 5 give
    // none, which disables the command.
    const std::uint8_t kind = m_pDocument->m_selection.kind;
    if (kind == 0 || kind > 5)
        return nullptr;
    return m_pDocument->GetProductDevice(m_pDocument->m_selection.node);
}

void CMainFrame::OnControlBarCommand() {
    if (CProductDevice* product = SelectedControlProduct())
        Control()->Toggle(product);
}

void CMainFrame::OnUpdateControlBar(CCmdUI& ui) {
    CProductDevice* product = SelectedControlProduct();
    bool enabled = product && Control()->CanToggle(product);
    // A product reached through an adapter whose peripheral has
    // configuration code 131 cannot be controlled from here.
    if (enabled && m_pDocument) {
        // The first byte of the adapter route is used as the adapter's port on the selected node;
        // 0 means there is no adapter to look up.
        const std::uint8_t adapterPort = product->GetAdapterRoute().bytes[0];
        const CPeripheralDevice* adapter =
            adapterPort
                ? m_pDocument->Tree().FindPeripheral(m_pDocument->m_selection.node, adapterPort)
                : nullptr;
        if (adapter && adapter->m_nConfig == kNoControlAdapterConfig)
            enabled = false;
    }
    ui.Enable(enabled);
    // A product that cannot be controlled is shown unchecked even if its flag is set. The test of
    // enabled also guards the null product.
    ui.SetCheck(enabled && product->m_bControlBarShown ? 1 : 0);
}
