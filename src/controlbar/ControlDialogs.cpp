/*
 * Builds the control bar's modal cautions and its configuration error, and runs them for the
 * product's control-bar host. Each constructor lays out the widgets and connects the buttons to
 * OnOK or OnCancel, while OnInitDialog sets the styles, title and focus that apply on opening. The
 * free functions run a dialog through the modal service and reduce its result to what the caller
 * needs, and CControlCautionHost forwards to them. In both cautions the refusing button is the
 * default and has the focus, so going ahead takes a deliberate choice.
 */
#include "controlbar/ControlDialogs.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {

constexpr std::uint32_t kOperationalNodeText =
    IDS_DEVICE_OPERATIONAL_NODE;  // "The device is operational : Node"
constexpr std::uint32_t kConfigErrorTitle =
    IDS_PRODUCT_CONFIGURATION_ERROR;  // "Product Configuration Error"
constexpr COLORREF kHeadingColour = RGB(0, 0, 0);
constexpr int kTextWidth = 360;

QLabel* cautionIcon(QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    return icon;
}

QLabel* wrapped(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    // The height of a word-wrapped label depends on its width; fixing the width gives the layout a
    // definite size for the fixed-size dialogs.
    label->setFixedWidth(kTextWidth);
    return label;
}

// OK-like and Cancel-like buttons, the second one the default.
void addButtons(QVBoxLayout* outer, QPushButton* first, QPushButton* second) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Qt makes dialog buttons auto-default, so a focused first button would react to Enter. With
    // this off, Enter goes to the default button, the refusing one, even then.
    first->setAutoDefault(false);
    second->setDefault(true);
    row->addWidget(first);
    row->addWidget(second);
    outer->addLayout(row);
}

}  // namespace

CLoadControlBarDlg::CLoadControlBarDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    setWindowTitle(QStringLiteral("Load Control Bar"));
    // Customised hints with only the title bar leave out the close button, so the user is led to
    // answer with OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(cautionIcon(this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_heading1251 = new CColorDanger(this);
    m_heading1251->setText(QStringLiteral("Caution:"));
    texts->addWidget(m_heading1251);
    texts->addWidget(wrapped(
        "This feature will allow you to START, STOP, and otherwise control a device. Misuse of "
        "the Control Bar may result in death, injury, or damage to equipment.  You should have "
        "an external safe method of controlling the device nearby when using this feature.",
        this));
    auto* see = new QHBoxLayout;
    see->setSpacing(4);
    see->addWidget(new QLabel(QStringLiteral("See"), this));
    m_link1260 = new CLinkStatic(this);
    m_link1260->setText(QStringLiteral("Control Bar"));
    see->addWidget(m_link1260);
    see->addWidget(new QLabel(QStringLiteral("topic for assistance."), this));
    see->addStretch();
    texts->addLayout(see);
    top->addLayout(texts, 1);
    outer->addLayout(top);
    m_check1119 =
        new QCheckBox(QStringLiteral("Do not show this message again during this session."), this);
    outer->addWidget(m_check1119);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    addButtons(outer, m_ok, m_cancel);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    // Ties the dialog's size to its layout's size hint, so the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void CLoadControlBarDlg::OnInitDialog() {
    m_heading1251->SetTextStyle(kHeadingColour, "System", 11);
    m_link1260->SetHelpContext(IDD);
    // With the focus here the space bar refuses too, not just Enter.
    m_cancel->setFocus();
}

// The tick box is read only on this path; after Cancel m_nDoNotShow keeps its 0, even with the box
// ticked. It has to be stored before EndDialog because RunLoadCaution reads it once the modal run
// is over.
void CLoadControlBarDlg::OnOK() {
    m_nDoNotShow = m_check1119->isChecked() ? 1 : 0;
    EndDialog(IDOK);
}

// The product is kept as a plain pointer and read again in OnInitDialog for the title, so it must
// outlive the opening of the dialog. Null is allowed.
CControlExitDlg::CControlExitDlg(QWidget* parent, const CProductDevice* product)
    : CKtDialog(IDD, parent), m_pProduct(product) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(cautionIcon(this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_heading1251 = new CColorDanger(this);
    m_heading1251->setText(QStringLiteral("Caution:"));
    texts->addWidget(m_heading1251);
    texts->addWidget(wrapped("Exit control, leaving device in current state?", this));
    m_static1250 = wrapped(
        "You will no longer be able to control this device if you close the Control Bar, select "
        "another device, reconnect, lock, or exit the application.",
        this);
    texts->addWidget(m_static1250);
    texts->addWidget(
        wrapped("Failure to bring this device to a known safe state may result in "
                "injury, death, or damage to personal property.",
                this));
    top->addLayout(texts, 1);
    outer->addLayout(top);
    m_yes = new QPushButton(QStringLiteral("Yes"), this);
    m_no = new QPushButton(QStringLiteral("No"), this);
    addButtons(outer, m_yes, m_no);
    connect(m_yes, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_no, &QPushButton::clicked, this, [this] { OnCancel(); });
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

// Takes the node number from the parent when that is a CNodeItem, else from the product itself.
// Node 5 with the name "Drive A" gives "The device is operational : Node 5: Drive A"; a null
// product gives node 0 and an empty name.
QString CControlExitDlg::TitleFor(const CProductDevice* product) {
    unsigned node = 0;
    std::string name;
    if (product) {
        // The cast gives null both for a missing parent and for a parent of another type, so one
        // test covers the two cases.
        const auto* item = dynamic_cast<const CNodeItem*>(product->GetParent());
        node = item ? item->m_nNodeNumber : product->m_nNodeNumber;
        name = product->GetDeviceName();
    }
    return QString::fromStdString(kt::platform::Format(
        "%s %u: %s", kt::platform::LoadString(kOperationalNodeText).c_str(), node, name.c_str()));
}

void CControlExitDlg::OnInitDialog() {
    m_heading1251->SetTextStyle(kHeadingColour, "System", 11);
    setWindowTitle(TitleFor(m_pProduct));
    m_no->setFocus();
}

// Only informs: the one button ends in OnOK, and RunConfigError ignores the result.
CControlConfigErrorDlg::CControlConfigErrorDlg(QWidget* parent) : CKtDialog(IDD, parent) {
    auto* outer = new QVBoxLayout(this);
    m_text = wrapped(
        "Cannot create Control Bar : Product must be configured for a Reference Minimum that is "
        "less than the Reference Maximum !",
        this);
    outer->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setDefault(true);
    row->addWidget(m_close);
    outer->addLayout(row);
    connect(m_close, &QPushButton::clicked, this, [this] { OnOK(); });
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void CControlConfigErrorDlg::OnInitDialog() {
    setWindowTitle(QString::fromStdString(kt::platform::LoadString(kConfigErrorTitle)));
}

namespace kt::controlbar {

// Writes doNotShowAgain on every call, so the caller's old value never survives: true needs both
// OK and the ticked box. A result other than IDOK is reported as IDCANCEL.
int RunLoadCaution(bool& doNotShowAgain) {
    CLoadControlBarDlg dlg;
    const int result = platform::Modal().RunModal(dlg);
    doNotShowAgain = result == IDOK && dlg.m_nDoNotShow == 1;
    return result == IDOK ? IDOK : IDCANCEL;
}

// Any result but IDOK counts as "No", so a dialog that ends in another way does not let go of the
// drive.
bool RunExitCaution(const CProductDevice* product, QWidget* parent) {
    CControlExitDlg dlg(parent, product);
    return platform::Modal().RunModal(dlg) == IDOK;
}

void RunConfigError() {
    CControlConfigErrorDlg dlg;
    platform::Modal().RunModal(dlg);
}

int CControlCautionHost::RunLoadCaution(bool& doNotShowAgain) {
    // The qualified name is needed: inside the class the plain name finds this member first, and
    // the call would recurse without end.
    return kt::controlbar::RunLoadCaution(doNotShowAgain);
}

// Turns the yes-or-no answer into the IDYES and IDNO codes this interface uses, unlike the load
// caution, which passes IDOK or IDCANCEL through.
int CControlCautionHost::RunExitCaution() {
    return kt::controlbar::RunExitCaution(CautionProduct(), CautionParent()) ? IDYES : IDNO;
}

void CControlCautionHost::ShowCannotCreateBar() {
    RunConfigError();
}

}  // namespace kt::controlbar
