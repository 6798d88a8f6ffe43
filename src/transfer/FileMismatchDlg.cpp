/*
 * Shows one value from a file against the device's and ends with IDOK or IDCANCEL. The constructor
 * only lays out the controls; OnInitDialog fills them from the kind and the two values, so these
 * must be set before the dialog opens. A zero caution switches the dialog to its error form
 * through ShowAsError. The family variant reuses the layout but replaces OnInitDialog, printing a
 * list of codes where the single device value would stand.
 */
#include "transfer/FileMismatchDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/Strings.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kLoadError = IDS_LOAD_ERROR;
constexpr std::uint32_t kCaution = IDS_CAUTION;
constexpr std::uint32_t kUnknownError = IDS_UNKNOWN_ERROR;
constexpr std::uint32_t kFamilyNotInList = IDS_FAMILY_CODE_NOT_IN_LIST;
constexpr std::uint32_t kFamilyCodeList = IDS_FAMILY_CODE_LIST;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

namespace kt::transfer {

// Two runs of string ids cover the kinds: 0 to 7 give 156 to 163, and 8 to 10 give 61218 to 61220.
// From 11 on, the unknown-error text is used.
std::uint32_t MismatchMessageId(std::uint16_t kind) {
    if (kind <= kMismatchMajorRevision)
        return 156u + kind;
    if (kind <= kMismatchMajorRevisionNumber)
        return 61218u + (kind - kMismatchBrand);
    return kUnknownError;
}

std::string MismatchValueText(std::uint16_t kind, std::uint16_t value) {
    switch (kind) {
        case kMismatchFirmwareRevision:
        case kMismatchLanguageRevision:
        case kMismatchCustomRevision:
            // 1203 becomes 12.03 and 5 becomes 0.05; the zero padding keeps 12.03 apart from
            // 12.30.
            return Format("%d.%02d", value / 100, value % 100);
        default:
            return Format("%u", static_cast<unsigned>(value));
    }
}

}  // namespace kt::transfer

CFileMismatchDlg::CFileMismatchDlg(std::uint16_t caution, std::uint16_t kind,
                                   std::uint16_t fileValue, std::uint16_t deviceValue,
                                   QWidget* parent)
    : CKtDialog(IDD, parent),
      m_nCaution(caution),
      m_nKind(kind),
      m_nFileValue(fileValue),
      m_nDeviceValue(deviceValue) {
    setWindowTitle("Verify Error");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_icon200 = new QLabel(this);
    m_icon200->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    top->addWidget(m_icon200, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_heading1039 = new QLabel(this);
    QFont bold = m_heading1039->font();
    bold.setBold(true);
    m_heading1039->setFont(bold);
    m_message1040 = new QLabel(this);
    m_message1040->setWordWrap(true);
    m_message1040->setMinimumWidth(320);
    texts->addWidget(m_heading1039);
    texts->addWidget(m_message1040);
    auto* values = new QGridLayout;
    m_fileLabel = new QLabel("File Value", this);
    m_deviceLabel1264 = new QLabel("Device Value", this);
    m_fileValue1041 = new QLabel(this);
    m_deviceValue1042 = new QLabel(this);
    m_deviceValue1042->setWordWrap(true);
    values->addWidget(m_fileLabel, 0, 0);
    values->addWidget(m_fileValue1041, 0, 1);
    values->addWidget(m_deviceLabel1264, 1, 0);
    values->addWidget(m_deviceValue1042, 1, 1);
    values->setColumnStretch(1, 1);
    values->setHorizontalSpacing(16);
    texts->addLayout(values);
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto* buttons = new QHBoxLayout;
    m_continue = new QPushButton("Continue", this);
    m_cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(m_continue);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The button goes through the virtual OnOK, so a click meets the same test as any other way of
    // accepting.
    connect(m_continue, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CFileMismatchDlg::~CFileMismatchDlg() = default;

void CFileMismatchDlg::OnInitDialog() {
    if (m_nCaution) {
        m_heading1039->setText(qs(LoadString(kCaution)));
        m_continue->setDefault(true);
    } else {
        ShowAsError();
    }
    m_message1040->setText(qs(LoadString(kt::transfer::MismatchMessageId(m_nKind))));
    m_fileValue1041->setText(qs(kt::transfer::MismatchValueText(m_nKind, m_nFileValue)));
    m_deviceValue1042->setText(qs(kt::transfer::MismatchValueText(m_nKind, m_nDeviceValue)));
}

void CFileMismatchDlg::ShowAsError() {
    m_heading1039->setText(qs(LoadString(kLoadError)));
    m_continue->hide();
    // Hiding is not enough: OnOK tests isEnabled, so disabling makes it end with IDCANCEL even
    // where m_nCaution is set.
    m_continue->setEnabled(false);
    m_cancel->setDefault(true);
    m_cancel->setFocus();
}

void CFileMismatchDlg::OnOK() {
    // An error is never passed, not even by Return.
    EndDialog(m_nCaution && m_continue->isEnabled() ? IDOK : IDCANCEL);
}

// Caution 0 makes it an error. The device value passed to the base is a 0 that is not displayed,
// as the code list takes its place.
CFamilyCodeErrorDlg::CFamilyCodeErrorDlg(std::uint16_t fileFamily,
                                         std::span<const std::uint8_t> familyList, QWidget* parent)
    : CFileMismatchDlg(0, kt::transfer::kMismatchFamily, fileFamily, 0, parent),
      m_nFileFamily(fileFamily) {
    if (!familyList.empty()) {
        // The first byte is a count, but the span may be shorter: 3, 10, 20 holds two codes, so
        // two are copied. A list of just the count byte gives none.
        const std::size_t count = std::min<std::size_t>(familyList[0], familyList.size() - 1);
        m_familyCodes.assign(familyList.begin() + 1,
                             familyList.begin() + 1 + static_cast<std::ptrdiff_t>(count));
    }
}

CFamilyCodeErrorDlg::~CFamilyCodeErrorDlg() = default;

// The base version is not called, as it would write the general family message and the single
// device value.
void CFamilyCodeErrorDlg::OnInitDialog() {
    ShowAsError();
    m_message1040->setText(qs(LoadString(kFamilyNotInList)));
    m_deviceLabel1264->setText(qs(LoadString(kFamilyCodeList)));
    m_fileValue1041->setText(qs(Format("%u", static_cast<unsigned>(m_nFileFamily))));
    std::string list;
    // Codes 10 and 20 print as "10, 20"; without codes the value is left blank.
    for (std::size_t i = 0; i < m_familyCodes.size(); ++i)
        list += Format(i == 0 ? "%u" : ", %u", static_cast<unsigned>(m_familyCodes[i]));
    m_deviceValue1042->setText(qs(list));
}
