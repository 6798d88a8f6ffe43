#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>

#include "app/Artwork.h"
#include "app/Arvnt.h"
#include "comm/AnswerRecord.h"
#include "comm/CommDispatcher.h"
#include "comm/CommErrorDlg.h"
#include "frame/DrvListView.h"
#include "frame/MainFrame.h"
#include "model/Device.h"
#include "model/ParmRecord.h"
#include "parmdlg/ParmEditSheet.h"
#include "platform/Numbers.h"
#include "platform/Strings.h"
#include "vexlink/Vexlink.h"
#include "wire/Record.h"

using kt::platform::Format;
using kt::platform::LoadString;

namespace {

constexpr std::uint32_t kIdsValueNotRead = IDS_VALUE_NOT_READ;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.left(80).toStdString();
}
std::uint32_t low32(std::int64_t v) {
    return static_cast<std::uint32_t>(v);
}

// Texts arrive blank-padded to their field.
QString Trimmed(const std::string& s) {
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ')
        --n;
    return QString::fromStdString(s.substr(0, n));
}

// Value fields are drawn red while the edit value is invalid.
void Paint(QWidget* w, bool invalid) {
    if (!w)
        return;
    QPalette p = QApplication::palette(w);
    if (invalid) {
        p.setColor(QPalette::Text, QColor(255, 0, 0));
        p.setColor(QPalette::WindowText, QColor(255, 0, 0));
    }
    w->setPalette(p);
}

std::uint8_t NodeNumberOf(const CDevice* device, std::uint8_t fallback) {
    if (device && device->m_pNode)
        return device->m_pNode->m_nNodeNumber;
    return fallback;
}

QLabel* AddRow(QGridLayout* grid, int row, const char* label, QWidget* parent) {
    grid->addWidget(new QLabel(label, parent), row, 0);
    auto* value = new QLabel(parent);
    grid->addWidget(value, row, 1);
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------
// CParmEdit

CParmEdit::CParmEdit(CParmEditPage* page, QWidget* parent) : QLineEdit(parent), m_pPage(page) {}

void CParmEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
        case Qt::Key_F1:
        case Qt::Key_Shift:
        case Qt::Key_CapsLock:
            return;
        default:
            break;
    }
    if (!m_pPage->IsWritable() || (m_pPage->Sheet() && m_pPage->Sheet()->LockState() == 1))
        return;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            break;
        default:
            m_pPage->MarkChanged(true);
            break;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// CParmEditPage

CParmEditPage::CParmEditPage(std::uint8_t node, int templateId, std::uint32_t captionId,
                             bool fromDiagnostics, CDevice* device)
    : m_pDevice(device),
      m_nNode(node),
      m_bFromDiagnostics(fromDiagnostics),
      m_nTemplate(templateId),
      m_nCaptionId(captionId) {}

CParmEditPage::~CParmEditPage() {
    StartRefreshTimer(false);
    g_CommDispatcher.CancelMessages(GetSafeHwnd());
}

bool CParmEditPage::IsWritable() const {
    return m_pParm && m_pParm->IsWritable();
}

LRESULT CParmEditPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        if (wParam == kEditRefreshTimer && m_nTimer && !m_bReadFailed)
            ReadParmValue();
        return 0;
    }
    const kt::comm::AnswerRecord answer = kt::comm::TakeAnswer(message, lParam);
    const std::uint8_t* record = answer.Get();
    if (message == WM_COMM_ANSWER) {
        OnAnswer(static_cast<UINT>(wParam), record);
        return 0;
    }
    if (message == WM_COMM_FAILURE) {
        kt::wire::ErrorBlock block = kt::wire::ErrorBlock::FromRecord(record);
        block.SetNode(NodeNumberOf(m_pDevice, m_nNode));
        m_bReadFailed = true;
        m_bReading = false;
        CCommErrorDlg dlg(
            block,
            Format(LoadString(IDS_PARAMETER_NUMBER).c_str(), m_pParm ? m_pParm->m_nNumber : 0),
            LoadString(IDS_ERROR_READING_VALUE), 0, 0, this);
        kt::platform::Modal().RunModal(dlg);
        ShowValue();
        ShowValueNotRead();
        return 0;
    }
    return 0;
}

void CParmEditPage::OnAnswer(UINT, const std::uint8_t*) {}

void CParmEditPage::ShowValueNotRead() {
    // The value shown is the last one read; it is greyed so that it is not
    // taken for the device's current value.
    const QString why = Q(LoadString(kIdsValueNotRead));
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QCheckBox*>(w)) {
            w->setEnabled(false);
            w->setToolTip(why);
        }
    }
}

void CParmEditPage::OnInitDialog() {
    m_bInitialized = true;
    m_bInvalid = m_pParm && parmedit::CurrentOutOfRange(*m_pParm);
    StartRefreshTimer(true);
}

void CParmEditPage::StartRefreshTimer(bool on) {
    if (on && !m_nTimer) {
        if (SetTimer(kEditRefreshTimer, kEditRefreshMs))
            m_nTimer = kEditRefreshTimer;
    } else if (!on && m_nTimer) {
        KillTimer(m_nTimer);
        m_nTimer = 0;
    }
}

void CParmEditPage::ReadParmValue() {
    if (!m_pDevice || !m_bReading || !m_pParm)
        return;
    const std::uint16_t number = m_pParm->m_nNumber;
    const HWND wnd = GetSafeHwnd();
    const int kind = m_pDevice->m_nLinkKind;
    auto full = [&] {
        g_CommDispatcher.ReadParmFull(wnd, number, m_pDevice->Address().WithLinkKind(kind),
                                      kTagEditRead, number);
    };
    switch (kind) {
        case 0:
        case 1:
            if (m_bFromDiagnostics)
                g_CommDispatcher.ReadDiagnosticItem(
                    wnd, number, m_pDevice->Address().WithLinkKind(kind), kTagEditRead, number);
            else
                full();
            break;
        case 2:
        case 4:
        case 5:
        case 6:
            full();
            break;
        case 3:
        case 7:
            if (m_pParm->m_nRecordKind == kRecordLocalConverter)
                vexlink::ReadAdapterPortParmValue(wnd, number, m_nNode, kTagEditRead, number);
            else if (m_pParm->m_nRecordKind == kRecordAdapterParms)
                vexlink::ReadAdapterParmFull(wnd, number, m_nNode, kTagEditRead, number);
            else
                full();
            break;
        default:
            break;
    }
}

void CParmEditPage::LoadAnswer(const std::uint8_t* record) {
    switch (m_pDevice ? m_pDevice->m_nLinkKind : 0) {
        case 0:
        case 1:
            if (m_bFromDiagnostics)
                m_pParm->ReloadDescriptor32(record);
            else
                m_pParm->LoadDescriptor32(record);
            break;
        case 3:
            if (m_pParm->m_nRecordKind == kRecordLocalConverter)
                m_pParm->LoadAdapterParm(record);
            else
                m_pParm->LoadDescriptor16(record);
            break;
        default:
            m_pParm->LoadDescriptor16(record);
            break;
    }
}

bool CParmEditPage::WriteParmValue() {
    if (!m_pDevice || !m_pParm)
        return false;
    if (m_bInvalid) {
        kt::platform::KtMessageBox(LoadString(IDS_VALUE_OUT_RANGE), MB_OK | MB_ICONSTOP,
                                   LoadString(IDS_KT_UTILITIES_ERROR));
        return false;
    }
    CMainFrame* frame = CParmEditSheet::MainFrame();
    if (!frame)
        return false;
    const std::int64_t value = GetEditValue();
    m_bReading = true;
    frame->m_nLastWrittenValue = value;
    frame->m_nLastWrittenParm = m_pParm->m_nNumber;
    const std::vector<std::uint8_t> bytes = parmedit::WriteBytes(*m_pParm, value);
    const auto size = static_cast<std::uint8_t>(bytes.size());
    const HWND wnd = frame->GetSafeHwnd();
    const std::uint16_t number = m_pParm->m_nNumber;
    // Every path sends the node number as user value: the write failure shows
    // the node of the parameter written.
    const std::uint8_t node = NodeNumberOf(m_pDevice, m_nNode);
    int kind = m_pDevice->m_nLinkKind;
    auto write = [&](int linkKind) {
        g_CommDispatcher.WriteParmValue(wnd, node, m_pDevice->Address().WithLinkKind(linkKind),
                                        kTagEditWrite, number, size, bytes.data());
    };
    if ((kind == 0 || kind == 1) && m_bFromDiagnostics) {
        g_CommDispatcher.WriteDiagnosticParmValue(wnd, node,
                                                  m_pDevice->Address().WithLinkKind(kind),
                                                  kTagEditWrite, number, size, bytes.data());
    } else if ((kind == 3 || kind == 7) && m_pParm->m_nRecordKind == kRecordLocalConverter) {
        vexlink::WriteAdapterPortParmValue(wnd, node, m_nNode, kTagEditWrite, number,
                                           static_cast<std::uint16_t>(low32(value)));
    } else if ((kind == 3 || kind == 7) && m_pParm->m_nRecordKind == kRecordAdapterParms) {
        write(7);
    } else {
        write(kind);
    }
    m_nLastShown = m_pParm->m_nValue + 1;
    MarkChanged(false);
    if (parmedit::CurrentOutOfRange(*m_pParm) && m_pSheet)
        m_pSheet->SetSheetCaption(false);
    return true;
}

void CParmEditPage::SetEditValue(std::int64_t value, bool invalid) {
    m_nEditValue = value;
    m_bInvalid = invalid;
}

void CParmEditPage::MarkChanged(bool changed) {
    m_bChanged = changed;
    if (IsWritable() && changed && m_pSheet) {
        if (m_pRead)
            m_pRead->setEnabled(true);
        m_pSheet->ApplyButton()->setEnabled(!m_bInvalid);
        m_pSheet->OkButton()->setEnabled(!m_bInvalid);
        return;
    }
    if (m_pSheet)
        m_pSheet->UpdateButtons();
}

void CParmEditPage::RefuseButtons() {
    if (!m_pSheet)
        return;
    m_pSheet->ApplyButton()->setEnabled(false);
    m_pSheet->OkButton()->setEnabled(false);
}

void CParmEditPage::UpdateReadDefaultButtons(bool notWritable) {
    const bool locked = m_pSheet && m_pSheet->LockState() == 1;
    if (!notWritable && !locked) {
        m_pRead->setVisible(true);
        m_pRead->setEnabled(m_bInvalid || m_bChanged);
        m_pDefault->setVisible(true);
        m_pDefault->setEnabled(true);
        m_pLock->hide();
    } else {
        m_pRead->hide();
        m_pRead->setEnabled(false);
        m_pDefault->hide();
        m_pDefault->setEnabled(false);
        m_pLock->setVisible(locked && IsWritable());
        if (!m_pLock->isHidden())
            m_pLock->raise();
    }
}

void CParmEditPage::OnRead() {
    if (m_pParm)
        m_nLastShown = m_pParm->m_nValue + 1;
    m_bReading = true;
    MarkChanged(false);
}

bool CParmEditPage::OnKillActive() {
    if (m_pSheet && m_pSheet->LockState() != 1 && m_bChanged && m_pParm &&
        m_pParm->GetDataType() == kTypeBinary32 && IsWritable()) {
        if (kt::platform::KtMessageBox(IDS_SAVE_UNWRITTEN_CHANGES,
                                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return false;
        if (!WriteParmValue())
            return false;
        UpdateReadDefaultButtons(!IsWritable());
    }
    return true;
}

void CParmEditPage::AddCommonButtons(QBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    m_pRead = new QPushButton("&Read", this);
    m_pDefault = new QPushButton("Select &Default", this);
    m_pLock = new QLabel(this);
    m_pLock->setObjectName("lock");
    m_pLock->setPixmap(kt::app::ProgramIcon(QStringLiteral("lock")).pixmap(16, 16));
    m_pLock->hide();
    row->addWidget(m_pLock);
    row->addStretch();
    row->addWidget(m_pRead);
    row->addWidget(m_pDefault);
    layout->addLayout(row);
    QObject::connect(m_pRead, &QPushButton::clicked, this, [this] { OnRead(); });
    QObject::connect(m_pDefault, &QPushButton::clicked, this, [this] { OnSelectDefault(); });
}

// ---------------------------------------------------------------------------
// CParmValuePage

CParmValuePage::CParmValuePage(std::uint8_t node, bool fromDiagnostics, CDevice* device)
    : CParmEditPage(node, 131, IDS_VALUE_EDIT_TAB, fromDiagnostics, device) {}

void CParmValuePage::ShowPageHelp() {
    CArvntApp::ShowHelp(131);
}

void CParmValuePage::SetReadOnly(bool readOnly) {
    if (m_pRaw)
        m_pRaw->setReadOnly(readOnly);
    if (m_pDisplay)
        m_pDisplay->setReadOnly(readOnly);
}

void CParmValuePage::OnInitDialog() {
    CParmEditPage::OnInitDialog();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    m_pMinimum = AddRow(grid, 0, "Minimum", this);
    m_pMaximum = AddRow(grid, 1, "Maximum", this);
    m_pDefaultText = AddRow(grid, 2, "Default", this);
    m_pUnits = AddRow(grid, 3, "Units", this);
    grid->addWidget(new QLabel("Value", this), 4, 0);
    m_pDisplay = new CParmEdit(this, this);
    m_pDisplay->setObjectName("value");
    grid->addWidget(m_pDisplay, 4, 1);
    grid->addWidget(new QLabel("Internal Value", this), 5, 0);
    auto* rawRow = new QHBoxLayout;
    m_pHexLabel = new QLabel("0x", this);
    m_pRaw = new CParmEdit(this, this);
    m_pRaw->setObjectName("raw");
    rawRow->addWidget(m_pHexLabel);
    rawRow->addWidget(m_pRaw);
    grid->addLayout(rawRow, 5, 1);
    auto* radixRow = new QHBoxLayout;
    // Alt+C is the sheet's Cancel, and D and E are taken by Select Default
    // and the page's tab: Dec has no mnemonic.
    const char* names[3] = {"He&x", "Dec", "&Oct"};
    for (int i = 0; i < 3; ++i) {
        m_pRadix[i] = new QRadioButton(names[i], this);
        radixRow->addWidget(m_pRadix[i]);
        QObject::connect(m_pRadix[i], &QRadioButton::clicked, this,
                         [this, i] { OnRadix(static_cast<parmedit::Radix>(i)); });
    }
    grid->addLayout(radixRow, 6, 1);
    AddCommonButtons(layout);
    layout->addStretch();
    m_pDisplay->installEventFilter(this);
    m_pRaw->installEventFilter(this);
    QObject::connect(m_pDisplay, &QLineEdit::textEdited, this, [this] { OnDisplayChanged(); });
    QObject::connect(m_pRaw, &QLineEdit::textEdited, this, [this] { OnRawChanged(); });
    if (!m_pParm) {
        kt::platform::KtMessageBox(IDS_EDITING_DIALOG_FAILED, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    UpdateReadDefaultButtons(!IsWritable());
    const bool real = m_pParm->GetDataType() == kTypeReal32;
    m_pRaw->setEnabled(!real);
    for (QRadioButton* r : m_pRadix)
        r->setVisible(!real);
    m_nEditValue = m_pParm->m_nValue;
    m_nLastShown = m_pParm->m_nValue;
    m_pMinimum->setText(Q(m_pParm->FormatValue(m_pParm->m_nMinimum)));
    m_pMaximum->setText(Q(m_pParm->FormatValue(m_pParm->m_nMaximum)));
    m_pDefaultText->setText(Q(m_pParm->FormatValue(m_pParm->m_nDefault)));
    m_pUnits->setText(Q(m_pParm->m_strUnits.substr(0, 4)));
    m_pRadix[CParmEditSheet::RawRadix()]->setChecked(true);
    ShowEditValue();
    if (m_pListView && m_pListView->m_bMonitor) {
        m_pListView->StopMonitor();
        ReadParmValue();
        m_pListView->ResumeMonitor();
    } else {
        ReadParmValue();
    }
}

parmedit::Radix CParmValuePage::CheckedRadix() const {
    for (int i = 0; i < 3; ++i)
        if (m_pRadix[i] && m_pRadix[i]->isChecked())
            return static_cast<parmedit::Radix>(i);
    return parmedit::kRadixDec;
}

void CParmValuePage::ShowEditValue() {
    m_pDisplay->setText(Q(m_pParm->FormatValue(m_nEditValue)));
    if (IsWritable())
        m_pDisplay->selectAll();
    ShowRawValue();
}

void CParmValuePage::ShowRawValue() {
    const bool real = m_pParm->GetDataType() == kTypeReal32;
    m_pHexLabel->setVisible(!real && CheckedRadix() == parmedit::kRadixHex);
    if (m_bInvalid)
        m_pRaw->setText(Q(LoadString(IDS_INVALID)));
    else
        m_pRaw->setText(Q(parmedit::RawText(*m_pParm, m_nEditValue, CheckedRadix())));
    Paint(m_pRaw, m_bInvalid);
    Paint(m_pDisplay, m_bInvalid);
    Paint(m_pHexLabel, m_bInvalid);
}

void CParmValuePage::OnDisplayChanged() {
    if (!IsWritable() || !m_pSheet)
        return;
    const std::string text = S(m_pDisplay->text());
    const parmedit::Entry e = m_pParm->GetDataType() == kTypeReal32
                                  ? parmedit::RealDisplayEntry(*m_pParm, text)
                                  : parmedit::DisplayEntry(*m_pParm, text);
    SetEditValue(e.value, e.invalid);
    ShowRawValue();
    MarkChanged(true);
    if (m_bInvalid)
        RefuseButtons();
}

void CParmValuePage::OnRawChanged() {
    if (!IsWritable() || m_pParm->GetDataType() == kTypeReal32)
        return;
    const parmedit::Entry e = parmedit::RawEntry(*m_pParm, S(m_pRaw->text()), CheckedRadix());
    SetEditValue(e.value, e.invalid);
    if (m_bInvalid)
        m_pDisplay->setText(Q(LoadString(IDS_INVALID)));
    else
        m_pDisplay->setText(Q(m_pParm->FormatValue(e.value)));
    MarkChanged(true);
    if (m_bInvalid)
        RefuseButtons();
    Paint(m_pRaw, m_bInvalid);
    Paint(m_pDisplay, m_bInvalid);
    Paint(m_pHexLabel, m_bInvalid);
}

void CParmValuePage::OnRadix(parmedit::Radix radix) {
    m_pRadix[radix]->setChecked(true);
    CParmEditSheet::SetRawRadix(radix);
    ShowRawValue();
}

void CParmValuePage::OnSelectDefault() {
    SetEditValue(m_pParm->m_nDefault, false);
    if (m_pParm->GetDataType() == kTypeReal32)
        m_pDisplay->setText(Q(m_pParm->FormatReal(m_pParm->m_nDefault)));
    else
        m_pDisplay->setText(Q(m_pParm->FormatValue(m_pParm->m_nDefault)));
    ShowRawValue();
    MarkChanged(true);
    m_pDisplay->setFocus();
}

void CParmValuePage::OnAnswer(UINT tag, const std::uint8_t* record) {
    if (tag == kTagEditRead && m_pParm) {
        LoadAnswer(record);
        if (m_pParm->m_nValue != m_nLastShown && !(m_bChanged && IsWritable())) {
            m_nLastShown = m_pParm->m_nValue;
            SetEditValue(m_pParm->m_nValue, false);
            ShowEditValue();
        } else if (!IsWritable()) {
            ShowEditValue();
        }
    }
}

bool CParmValuePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_pParm) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int vk = key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z   ? key->key()
                       : key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9 ? key->key()
                       : key->key() == Qt::Key_Minus                        ? 189
                       : key->key() == Qt::Key_Period                       ? 190
                       : key->key() < 0x100                                 ? -1
                                            : 8;  // navigation and editing keys
        if (vk >= 0 && key->text().size() == 1) {
            const bool shift = key->modifiers() & Qt::ShiftModifier;
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            int code = vk;
            if (key->modifiers() & Qt::KeypadModifier) {
                if (vk >= '0' && vk <= '9')
                    code = 96 + (vk - '0');
                else if (vk == 189)
                    code = 109;
                else if (vk == 190)
                    code = 110;
            }
            if (!parmedit::PassValueKey(CheckedRadix(), m_pParm->GetDataType() == kTypeReal32,
                                        watched == m_pRaw, code, shift, ctrl))
                return true;
        }
    }
    return CParmEditPage::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// CParmEnumPage

CParmEnumPage::CParmEnumPage(std::uint8_t node, bool fromDiagnostics, CDevice* device,
                             std::uint16_t enumOffset)
    : CParmEditPage(node, 133, IDS_LIST_SELECTION_TAB, fromDiagnostics, device),
      m_nEnumOffset(enumOffset) {}

void CParmEnumPage::ShowPageHelp() {
    CArvntApp::ShowHelp(133);
}

void CParmEnumPage::OnInitDialog() {
    CParmEditPage::OnInitDialog();
    auto* layout = new QVBoxLayout(this);
    m_pList = new QComboBox(this);
    m_pList->setObjectName("list");
    layout->addWidget(m_pList);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    m_pMinimum = AddRow(grid, 0, "Minimum", this);
    m_pMaximum = AddRow(grid, 1, "Maximum", this);
    m_pDefaultText = AddRow(grid, 2, "Default", this);
    grid->addWidget(new QLabel("Internal Value", this), 3, 0);
    m_pInternal = new CParmEdit(this, this);
    m_pInternal->setObjectName("internal");
    grid->addWidget(m_pInternal, 3, 1);
    AddCommonButtons(layout);
    layout->addStretch();
    QObject::connect(m_pList, QOverload<int>::of(&QComboBox::activated), this,
                     [this](int i) { OnSelChange(i); });
    QObject::connect(m_pInternal, &QLineEdit::textEdited, this, [this] { OnInternalChanged(); });
    if (!m_pParm)
        return;
    SetEditValue(m_pParm->m_nValue, m_bInvalid);
    m_nLastShown = m_pParm->m_nValue + 1;
    m_pMinimum->setText(Q(Format("%d", static_cast<int>(low32(m_pParm->m_nMinimum)))));
    m_pMaximum->setText(Q(Format("%d", static_cast<int>(low32(m_pParm->m_nMaximum)))));
    m_pDefaultText->setText(Q(Format("%d", static_cast<int>(low32(m_pParm->m_nDefault)))));
    UpdateReadDefaultButtons(!IsWritable());
    m_pList->setEnabled(IsWritable() && !(m_pSheet && m_pSheet->LockState() == 1));
    const bool monitoring = m_pListView && m_pListView->m_bMonitor;
    if (monitoring)
        m_pListView->StopMonitor();
    const std::uint32_t count = std::min<std::uint32_t>(low32(m_pParm->m_nMaximum), 255);
    if (m_pParm->m_Texts.size() != count + 1)
        m_pParm->m_Texts.resize(count + 1);
    if (m_pDevice && m_pDevice->m_pNode) {
        const int kind = m_pDevice->m_nLinkKind;
        const bool noTexts =
            (kind == 3 && m_pParm->m_nRecordKind == kRecordLocalConverter) || kind > 7;
        for (std::uint32_t v = low32(m_pParm->m_nMinimum) & 0xFF; !noTexts && v <= count; ++v) {
            g_CommDispatcher.ReadParmEnum(
                GetSafeHwnd(), v, m_pDevice->Address().WithLinkKind(kind), kTagEditEnumText,
                static_cast<std::uint16_t>(m_pParm->m_nNumber + m_nEnumOffset),
                static_cast<std::uint16_t>(v));
            ++m_nTextRequests;
        }
        ReadParmValue();
    }
    if (monitoring)
        m_pListView->ResumeMonitor();
    ShowValue();
}

std::int64_t CParmEnumPage::GetEditValue() {
    // The edit value already is minimum + the selected position; with nothing
    // selected it is the value that was read, never minimum - 1.
    return m_nEditValue;
}

void CParmEnumPage::ShowValue() {
    if (!m_pParm || !m_pList)
        return;
    const int avail =
        static_cast<int>(m_pParm->m_Texts.size()) - static_cast<int>(m_pParm->m_nMinimum);
    for (int i = m_pList->count(); i < avail; ++i) {
        const std::size_t index = static_cast<std::size_t>(m_pParm->m_nMinimum + i);
        if (m_pParm->m_Texts[index].empty())
            break;  // the texts arrive in order; the rest come with a later refresh
        m_pList->insertItem(i, Trimmed(m_pParm->m_Texts[index]));
    }
    const int pos = parmedit::EnumPosition(*m_pParm, m_nEditValue, m_pList->count());
    m_pList->setCurrentIndex(pos);
    m_pInternal->setText(Q(parmedit::RawText(*m_pParm, m_nEditValue, parmedit::kRadixDec)));
    Paint(m_pInternal, m_bInvalid);
}

void CParmEnumPage::OnSelChange(int position) {
    if (!IsWritable() || position < 0)
        return;
    SetEditValue(m_pParm->m_nMinimum + position, false);
    m_pInternal->setText(Q(parmedit::RawText(*m_pParm, m_nEditValue, parmedit::kRadixDec)));
    MarkChanged(true);
    Paint(m_pInternal, false);
}

void CParmEnumPage::OnInternalChanged() {
    if (!IsWritable())
        return;
    const parmedit::Entry e = parmedit::EnumEntry(*m_pParm, S(m_pInternal->text()));
    SetEditValue(e.value, e.invalid);
    m_pList->setCurrentIndex(parmedit::EnumPosition(*m_pParm, e.value, m_pList->count()));
    MarkChanged(true);
    if (m_bInvalid)
        RefuseButtons();
    Paint(m_pInternal, m_bInvalid);
}

void CParmEnumPage::OnSelectDefault() {
    if (!m_bValueAnswered)
        return;
    m_pInternal->setText(
        Q(Format("%ld", static_cast<long>(static_cast<std::int32_t>(low32(m_pParm->m_nDefault))))));
    SetEditValue(m_pParm->m_nDefault, false);
    m_pList->setCurrentIndex(
        parmedit::EnumPosition(*m_pParm, m_pParm->m_nDefault, m_pList->count()));
    m_pList->setFocus();
    MarkChanged(true);
    Paint(m_pInternal, false);
}

void CParmEnumPage::OnAnswer(UINT tag, const std::uint8_t* record) {
    if (tag == kTagEditEnumText && m_pParm) {
        const auto index = static_cast<std::uint16_t>(kt::wire::RecordUserValue(record) & 0xFFFF);
        m_pParm->SetEnumText(index, kt::wire::AnswerView(record).Text(4));
        if (m_bValueAnswered)
            ShowValue();
    } else if (tag == kTagEditRead && m_pParm) {
        m_bValueAnswered = true;
        LoadAnswer(record);
        if (m_pParm->m_nValue != m_nLastShown && !(m_bChanged && IsWritable())) {
            m_nLastShown = m_pParm->m_nValue;
            SetEditValue(m_pParm->m_nValue, false);
            ShowValue();
        } else if (!IsWritable()) {
            ShowValue();
        }
    }
}

// ---------------------------------------------------------------------------
// CParmBitPage

CParmBitPage::CParmBitPage(std::uint8_t node, bool fromDiagnostics, CDevice* device,
                           std::uint16_t enumOffset, bool upper, std::uint32_t captionId)
    : CParmEditPage(node, 132, captionId, fromDiagnostics, device),
      m_bUpper(upper),
      m_nEnumOffset(enumOffset),
      m_nFirstBit(upper ? 16 : 0) {}

void CParmBitPage::ShowPageHelp() {
    CArvntApp::ShowHelp(132);
}

void CParmBitPage::OnInitDialog() {
    CParmEditPage::OnInitDialog();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    for (int k = 0; k < 16; ++k) {
        m_pBox[k] = new QCheckBox(Q(Format("Bit %d", k)), this);
        m_pBox[k]->setObjectName(Q(Format("box%d", k)));
        m_pBox[k]->setEnabled(false);
        grid->addWidget(m_pBox[k], k % 8, k / 8);
        QObject::connect(m_pBox[k], &QCheckBox::clicked, this, [this, k] { OnBoxClicked(k); });
    }
    AddCommonButtons(layout);
    if (!m_pParm)
        return;
    UpdateReadDefaultButtons(!IsWritable());
    SetEditValue(m_pParm->m_nValue, m_bInvalid);
    m_nLastShown = m_pParm->m_nValue + 1;
    const bool monitoring = m_pListView && m_pListView->m_bMonitor;
    if (monitoring)
        m_pListView->StopMonitor();
    if (m_pParm->GetDataType() == kTypeBinary8)
        for (int k = 8; k < 16; ++k)
            m_pBox[k]->hide();
    const int n = parmedit::SignificantBits(low32(m_pParm->m_nMaximum));
    if (m_pParm->m_Texts.size() != static_cast<std::size_t>(n))
        m_pParm->m_Texts.resize(static_cast<std::size_t>(n));
    const int first = static_cast<int>(m_nFirstBit);
    const int last = m_bUpper ? n - 1 : std::min(n, 16) - 1;
    if (m_bUpper)
        for (int k = 0; k < 16; ++k)
            m_pBox[k]->setText(Q(Format(LoadString(IDS_BIT_NUMBER).c_str(), 16 + k)));
    if (m_pDevice && m_pDevice->m_pNode) {
        for (int i = first; i <= last; ++i) {
            if (!m_pParm->IsBitEnum()) {
                m_pBox[i - first]->setEnabled(true);
                m_pBox[i - first]->setText(
                    Q(LoadString(IDS_BIT_PREFIX) + Format("%u", static_cast<unsigned>(i))));
            } else {
                g_CommDispatcher.ReadParmEnum(
                    GetSafeHwnd(), 0, m_pDevice->Address(), static_cast<std::uint16_t>(i - first),
                    static_cast<std::uint16_t>(m_pParm->m_nNumber + m_nEnumOffset),
                    static_cast<std::uint16_t>(i));
            }
        }
        ReadParmValue();
    }
    if (monitoring)
        m_pListView->ResumeMonitor();
    ShowValue();
}

std::uint16_t CParmBitPage::Boxes() const {
    std::uint16_t b = 0;
    for (int k = 0; k < 16; ++k)
        if (m_pBox[k] && m_pBox[k]->isChecked())
            b = static_cast<std::uint16_t>(b | (1u << k));
    return b;
}

std::int64_t CParmBitPage::GetEditValue() {
    return parmedit::BitEditValue(*m_pParm, m_bUpper, Boxes());
}

void CParmBitPage::ShowValue() {
    if (!m_pParm || !m_pBox[0])
        return;
    const int count = m_pParm->GetDataType() == kTypeBinary8 ? 8 : 16;
    const std::uint16_t boxes = parmedit::BitBoxes(m_nEditValue, m_bUpper);
    for (int k = 0; k < count; ++k)
        m_pBox[k]->setChecked((boxes >> k) & 1);
}

void CParmBitPage::OnBoxClicked(int) {
    if (!IsWritable() || (m_pSheet && m_pSheet->LockState() == 1)) {
        ShowValue();
        return;
    }
    m_nEditValue = GetEditValue();
    MarkChanged(true);
}

void CParmBitPage::OnSelectDefault() {
    SetEditValue(m_pParm->m_nDefault, false);
    ShowValue();
    MarkChanged(true);
}

void CParmBitPage::OnAnswer(UINT tag, const std::uint8_t* record) {
    if (tag < 16 && m_pParm && m_pParm->IsBitEnum()) {
        const std::uint32_t bit = m_nFirstBit + tag;
        const std::string text = kt::wire::AnswerView(record).Text(4);
        m_pParm->SetEnumText(static_cast<std::uint16_t>(bit), text);
        m_pBox[tag]->setEnabled(true);
        m_pBox[tag]->setText(Q(Format("%u - ", bit)) + Trimmed(text));
    } else if (tag == kTagEditRead && m_pParm) {
        LoadAnswer(record);
        if (m_pParm->m_nValue != m_nLastShown && !(m_bChanged && IsWritable())) {
            m_nLastShown = m_pParm->m_nValue;
            SetEditValue(m_pParm->m_nValue, false);
            ShowValue();
        }
    }
}

// ---------------------------------------------------------------------------
// CASCIIValuePage

CASCIIValuePage::CASCIIValuePage(std::uint8_t node, bool fromDiagnostics, CDevice* device)
    : CParmEditPage(node, 159, IDS_ASCII_CHARACTER_TAB, fromDiagnostics, device) {}

void CASCIIValuePage::ShowPageHelp() {
    CArvntApp::ShowHelp(159);
}

void CASCIIValuePage::OnInitDialog() {
    CParmEditPage::OnInitDialog();
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    grid->addWidget(new QLabel("Minimum", this), 0, 0);
    grid->addWidget(new QLabel("Maximum", this), 1, 0);
    grid->addWidget(new QLabel("Default", this), 2, 0);
    m_pMinChar = new QLabel(this);
    m_pMaxChar = new QLabel(this);
    m_pDefChar = new QLabel(this);
    m_pMinHex = new QLabel(this);
    m_pMaxHex = new QLabel(this);
    m_pDefHex = new QLabel(this);
    grid->addWidget(m_pMinChar, 0, 1);
    grid->addWidget(m_pMaxChar, 1, 1);
    grid->addWidget(m_pDefChar, 2, 1);
    grid->addWidget(m_pMinHex, 0, 2);
    grid->addWidget(m_pMaxHex, 1, 2);
    grid->addWidget(m_pDefHex, 2, 2);
    m_pUnits = AddRow(grid, 3, "Units", this);
    grid->addWidget(new QLabel("Value", this), 4, 0);
    m_pChar = new CParmEdit(this, this);
    m_pChar->setObjectName("char");
    grid->addWidget(m_pChar, 4, 1);
    grid->addWidget(new QLabel("Hex Value", this), 5, 0);
    auto* hexRow = new QHBoxLayout;
    m_pHexLabel = new QLabel("0x", this);
    m_pHex = new CParmEdit(this, this);
    m_pHex->setObjectName("hex");
    hexRow->addWidget(m_pHexLabel);
    hexRow->addWidget(m_pHex);
    grid->addLayout(hexRow, 5, 1);
    AddCommonButtons(layout);
    layout->addStretch();
    QObject::connect(m_pChar, &QLineEdit::textEdited, this, [this] { OnCharChanged(); });
    QObject::connect(m_pHex, &QLineEdit::textEdited, this, [this] { OnHexChanged(); });
    if (!m_pParm) {
        kt::platform::KtMessageBox("m_pBaseDevice == NULL", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SetEditValue(m_pParm->m_nValue & 0xFF, m_bInvalid);
    m_nLastShown = m_pParm->m_nValue & 0xFF;
    m_pMinChar->setText(Q(parmedit::CharText(m_pParm->m_nMinimum)));
    m_pMaxChar->setText(Q(parmedit::CharText(m_pParm->m_nMaximum)));
    m_pDefChar->setText(Q(parmedit::CharText(m_pParm->m_nDefault)));
    m_pMinHex->setText(Q(Format("0x%x", low32(m_pParm->m_nMinimum))));
    m_pMaxHex->setText(Q(Format("0x%x", low32(m_pParm->m_nMaximum))));
    m_pDefHex->setText(Q(Format("0x%x", low32(m_pParm->m_nDefault))));
    m_pUnits->setText(Q(m_pParm->m_strUnits));
    ShowCharValue();
    const bool monitoring = m_pListView && m_pListView->m_bMonitor;
    if (monitoring)
        m_pListView->StopMonitor();
    ReadParmValue();
    UpdateReadDefaultButtons(!IsWritable());
    if (monitoring)
        m_pListView->ResumeMonitor();
}

void CASCIIValuePage::ShowCharValue() {
    m_pChar->setText(Q(parmedit::CharText(m_nEditValue)));
    if (IsWritable())
        m_pChar->selectAll();
    m_pHex->setText(Q(parmedit::RawText(*m_pParm, m_nEditValue, parmedit::kRadixHex)).toLower());
    Paint(m_pChar, m_bInvalid);
    Paint(m_pHex, m_bInvalid);
    Paint(m_pHexLabel, m_bInvalid);
}

void CASCIIValuePage::OnCharChanged() {
    if (!IsWritable())
        return;
    const std::string text = S(m_pChar->text());
    if (text.empty()) {
        m_bInvalid = true;
        m_pHex->setText(Q(LoadString(IDS_INVALID)));
        RefuseButtons();
    } else if (kt::platform::FirstCp1252Code(text) == 216) {
        return;  // the placeholder of an unprintable value
    } else {
        const parmedit::Entry e = parmedit::CharEntry(*m_pParm, text);
        SetEditValue(e.value, e.invalid);
        m_pHex->setText(m_bInvalid ? Q(LoadString(IDS_INVALID))
                                   : Q(kt::platform::FormatHex(low32(m_nEditValue), false)));
        MarkChanged(true);
        if (m_bInvalid)
            RefuseButtons();
        // The next keystroke replaces the character.
        m_pChar->setText(Q(kt::platform::Cp1252ToUtf8(
            static_cast<unsigned>(kt::platform::FirstCp1252Code(text)))));
        m_pChar->selectAll();
    }
    Paint(m_pChar, m_bInvalid);
    Paint(m_pHex, m_bInvalid);
    Paint(m_pHexLabel, m_bInvalid);
}

void CASCIIValuePage::OnHexChanged() {
    if (!IsWritable())
        return;
    const parmedit::Entry e = parmedit::HexCharEntry(*m_pParm, S(m_pHex->text()));
    SetEditValue(e.value, e.invalid);
    if (m_bInvalid) {
        m_pChar->setText(Q(LoadString(IDS_INVALID)));
        RefuseButtons();
    } else {
        m_pChar->setText(Q(parmedit::CharText(m_nEditValue)));
    }
    MarkChanged(true);
    if (m_bInvalid)
        RefuseButtons();
    Paint(m_pChar, m_bInvalid);
    Paint(m_pHex, m_bInvalid);
    Paint(m_pHexLabel, m_bInvalid);
}

void CASCIIValuePage::OnSelectDefault() {
    SetEditValue(m_pParm->m_nDefault & 0xFF, false);
    ShowCharValue();
    MarkChanged(true);
}

void CASCIIValuePage::OnAnswer(UINT tag, const std::uint8_t* record) {
    if (tag == kTagEditRead && m_pParm) {
        LoadAnswer(record);
        const std::int64_t byte = m_pParm->m_nValue & 0xFF;
        if (byte != m_nLastShown && !(m_bChanged && IsWritable())) {
            m_nLastShown = byte;
            SetEditValue(byte, false);
            ShowCharValue();
        } else if (!IsWritable()) {
            ShowCharValue();
        }
    }
}

// ---------------------------------------------------------------------------
// CParmAttributePage

CParmAttributePage::CParmAttributePage(CParmRecord* parm, unsigned interfaceClass) : m_pParm(parm) {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    m_pDataType = new QLabel(this);
    m_pDecimals = new QLabel(this);
    m_pAccess = new QLabel(this);
    grid->addWidget(m_pDataType, 0, 0);
    grid->addWidget(m_pDecimals, 0, 1);
    grid->addWidget(m_pAccess, 1, 0);
    struct Def {
        int id;
        const char* text;
        std::uint32_t flag;
        bool class139;
    };
    const Def defs[] = {
        {1152, "Enhanced Bit Enum", parmflag::kEnhancedBitEnum, true},
        {1148, "Writable Enum", parmflag::kWritableEnum, true},
        {1142, "Writable", parmflag::kWritable, false},
        {1145, "Offline Edit", parmflag::kOfflineEdit, true},
        {1134, "Not NVS Recallable", parmflag::kNotNvsRecall, false},
        {1143, "Not Writable in Run Mode", parmflag::kNotWritableInRun, false},
        {1149, "Not a Link Source", parmflag::kNotLinkSource, true},
        {1133, "Not a Link Sink", parmflag::kNotLinkSink, false},
        {1147, "Formula Links", parmflag::kFormulaLinks, true},
        {1141, "ENUM Text", parmflag::kEnumText, false},
        {1150, "Enhanced Enum", parmflag::kEnhancedEnum, true},
    };
    int row = 2;
    for (const Def& d : defs) {
        auto* box = new QCheckBox(d.text, this);
        box->setObjectName(Q(Format("attr%d", d.id)));
        grid->addWidget(box, row / 2 + 1, row % 2);
        ++row;
        m_boxes.push_back({d.id, d.flag, d.class139, box});
        // A mirror, never an editor: every click puts the boxes back.
        QObject::connect(box, &QCheckBox::clicked, this, [this] { SetBoxes(); });
        box->setVisible(!d.class139 || interfaceClass == 139);
    }
    layout->addStretch();
    if (!m_pParm)
        return;
    m_pDataType->setText(Q(parmedit::DataTypeText(*m_pParm)));
    m_pDecimals->setText(Q(parmedit::DecimalsText(*m_pParm)));
    m_pAccess->setVisible(interfaceClass == 139);
    m_pAccess->setText(
        Q(LoadString(IDS_ACCESS_LEVEL) +
          Format(" %d", static_cast<int>((m_pParm->m_nFlags & parmflag::kAccessLevelMask) >>
                                         parmflag::kAccessLevelShift))));
    SetBoxes();
}

void CParmAttributePage::SetBoxes() {
    if (!m_pParm)
        return;
    for (Box& b : m_boxes)
        b.box->setChecked((m_pParm->m_nFlags & b.flag) != 0);
}
