// The node lock (see FrameLock.h): the write access dialog, the main frame's
// lock pane and ToggleNodeLock, and the document's Lock/Unlock command.
#include "frame/FrameLock.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/Artwork.h"
#include "app/TextFormat.h"
#include "frame/ArvntDoc.h"
#include "frame/DrvTreeView.h"
#include "frame/FrameIds.h"
#include "frame/FrameModel.h"
#include "frame/MainFrame.h"
#include "frame/StatusBarEx.h"
#include "model/ProductDevice.h"
#include "model/TreeItem.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

using kt::platform::KtMessageBox;
using kt::platform::LoadString;

namespace {

constexpr int kSmallIconSize = 16;
constexpr int kPaneMargins = 8;

bool lockableKind(std::uint8_t kind) {
    return kind >= kTreeNode && kind <= kTreeParmGroup;
}

// A product the lock applies to: protected, or whose protection could not
// be read.
bool hasLock(const CProductDevice* product) {
    return product && (product->m_nWriteProtect != 0 || product->m_bWriteProtectUnread);
}

CMainFrame* mainFrameOf(const CArvntDoc& doc) {
    return doc.m_pTreeView ? qobject_cast<CMainFrame*>(doc.m_pTreeView->window()) : nullptr;
}

}  // namespace

bool kt::frame::ParseAccessValue(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 10)
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull)
        return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

// ---- Dialog 375 ----

CWriteAccessPasswordDlg::CWriteAccessPasswordDlg(std::uint32_t expected,
                                                 const std::string& nodeText, QWidget* parent)
    : CKtDialog(IDD, parent), m_nExpected(expected), m_strNodeText(nodeText) {
    setWindowTitle(QStringLiteral("Enter Write Access Password"));
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_icon419 = new QLabel(this);
    m_icon419->setPixmap(kt::app::ProgramIcon(QStringLiteral("lock")).pixmap(32, 32));
    top->addWidget(m_icon419, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_static1339 = new QLabel(this);
    texts->addWidget(m_static1339);
    texts->addWidget(new QLabel(QStringLiteral("Please type access password value."), this));
    m_edit1245 = new QLineEdit(this);
    m_edit1245->setEchoMode(QLineEdit::Password);
    m_edit1245->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    texts->addWidget(m_edit1245);
    top->addLayout(texts, 1);
    outer->addLayout(top);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_ok->setDefault(true);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    outer->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CWriteAccessPasswordDlg::~CWriteAccessPasswordDlg() = default;

void CWriteAccessPasswordDlg::OnInitDialog() {
    m_static1339->setText(QString::fromStdString(m_strNodeText));
    m_edit1245->setFocus();
}

void CWriteAccessPasswordDlg::OnOK() {
    std::uint32_t typed = 0;
    if (kt::frame::ParseAccessValue(m_edit1245->text().toStdString(), typed) &&
        typed == m_nExpected) {
        EndDialog(IDOK);
        return;
    }
    KtMessageBox(IDS_PASSWORD_NOT_CORRECT, MB_OK | MB_ICONSTOP);
    m_edit1245->setFocus();
    m_edit1245->selectAll();
}

// ---- The main frame's side ----

int CMainFrame::ToggleNodeLock() {
    if (!m_pTreeView || !m_pDocument || !lockableKind(m_pDocument->m_selection.kind) ||
        !m_pListView)
        return 1;
    CProductDevice* product = GetCurrentDevice();
    if (!product || !product->m_pNode || !hasLock(product))
        return 1;
    if (product->m_bWriteProtectUnread) {
        // No value can be checked: the node stays locked until it is read.
        kt::platform::MessageBoxRequest box;
        box.text =
            kt::app::FormatString(IDS_WRITE_PROTECT_NOT_READ, {kt::frame::NodeNumberOf(product)});
        box.textId = IDS_WRITE_PROTECT_NOT_READ;
        box.flags = MB_OK | MB_ICONSTOP;
        kt::platform::Modal().MessageBox(box);
        return 1;
    }
    if (product->m_nLockState == kLockUnlocked) {
        if (KtMessageBox(IDS_LOCK_THIS_NODE, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return 1;
        // A drive under control is let go first, or stays unlocked.
        if (ProductHoldsControl(product) && !QueryReleaseControl())
            return 1;
        product->m_nLockState = kLockLocked;
        m_bLockStateChanged = 1;
        return 1;
    }
    if (product->m_nLockState == kLockLocked) {
        const std::string nodeText = kt::app::FormatString(
            IDS_LOCK_NODE_TEXT,
            {kt::frame::NodeNumberOf(product), kt::frame::DeviceNameOf(product)});
        CWriteAccessPasswordDlg dlg(product->m_nWriteProtect, nodeText, this);
        if (kt::platform::Modal().RunModal(dlg) == IDOK) {
            product->m_nLockState = kLockUnlocked;
            m_bLockStateChanged = 1;
        }
    }
    return 1;
}

void CMainFrame::OnUpdateLockPane(CStatusBarExCmdUI& ui) {
    if (!m_bLockStateChanged)
        return;
    m_bLockStateChanged = 0;
    CProductDevice* product = nullptr;
    if (m_pTreeView && m_pDocument && lockableKind(m_pDocument->m_selection.kind))
        product = GetCurrentDevice();
    const std::uint32_t state = product ? product->m_nLockState : kLockNone;
    if (state == kLockLocked) {
        ui.SetIcon(kt::app::ProgramIcon(QStringLiteral("lock")));
        ui.SetTipText(LoadString(IDS_NODE_LOCKED_TIP));
    } else if (state == kLockUnlocked) {
        ui.SetIcon(kt::app::ProgramIcon(QStringLiteral("lock-open")));
        ui.SetTipText(LoadString(IDS_NODE_UNLOCKED_TIP));
    } else {
        ui.SetIcon(QIcon());
        ui.SetTipText("");
    }
    // No text: the pane is as wide as the icon and a little room, besides
    // the pane's own margins.
    const QString text;
    const int textWidth =
        m_pStatusBar ? QFontMetrics(m_pStatusBar->font()).horizontalAdvance(text) : 0;
    ui.SetWidth(textWidth + 4 + kSmallIconSize + kPaneMargins);
}

// ---- The document's Lock/Unlock command ----

void CArvntDoc::OnUpdateLockCommand(UINT, CCmdUI& ui) {
    const CProductDevice* product =
        lockableKind(m_selection.kind) ? GetProductDevice(m_selection.node) : nullptr;
    ui.Enable(hasLock(product));
    if (!product)
        return;
    if (product->m_nLockState == kLockLocked)
        ui.SetText("Unloc&k Node...");
    else if (product->m_nLockState == kLockUnlocked)
        ui.SetText("Loc&k Node");
    else
        ui.SetText("Unloc&k...");
}

void CArvntDoc::OnLockCommand(UINT) {
    if (CMainFrame* frame = mainFrameOf(*this))
        frame->ToggleNodeLock();
}
