#include "devicedlg/StatusPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/Strings.h"

using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;

namespace {

constexpr std::uint32_t kHelpWplStatus = 199;
constexpr std::uint32_t kHelpStatus = 146;
constexpr std::uint32_t kHelpProductStatus = 370;

const char* const kOlderBusBoxes[CStatusPage::kBoxes] = {"Enabled",      "Running", "Command Fwd",
                                                         "Rotating Fwd", "Accel",   "Decel",
                                                         "Alarm",        "Faulted", "At Speed"};

// Families whose drives have no local control or reference select.
bool WithoutSourceGroups(std::uint8_t family) {
    return family == 16 || (family >= 32 && family <= 34);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A box of the status word: it follows the device, not the user.
QCheckBox* NewStatusBox(const char* text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// The feedback row of a page: its caption, the value and the units.
void AddFeedbackRow(QWidget* page, QGridLayout* grid, int row, QLabel*& value, QLabel*& units) {
    grid->addWidget(new QLabel("Feedback:", page), row, 0);
    value = new QLabel(page);
    units = new QLabel(page);
    grid->addWidget(value, row, 1);
    grid->addWidget(units, row, 2);
    grid->setColumnStretch(2, 1);
}

}  // namespace

CWPLStatusPage::CWPLStatusPage(CDevicePropertySheet& sheet, CDevice* device)
    : CStatusPollPage(sheet, kHelpWplStatus, device) {}

void CWPLStatusPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    auto* status = new QGroupBox("Status", this);
    auto* boxes = new QGridLayout(status);
    for (int i = 0; i < kt::devicedlg::kStatusBoxes; ++i) {
        auto* box = NewStatusBox(kt::devicedlg::kStatusBoxTexts[i], status);
        m_boxes[static_cast<std::size_t>(i)] = box;
        boxes->addWidget(box, i < 7 ? i : i - 7, i < 7 ? 0 : 1);
    }
    grid->addWidget(status, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Local Control:", this), 1, 0);
    m_pLocal = new QLabel(this);
    grid->addWidget(m_pLocal, 1, 1, 1, 2);
    AddFeedbackRow(this, grid, 2, m_pFeedback, m_pUnits);
    grid->setRowStretch(3, 1);
    m_chain.Begin();
    Show();
}

void CWPLStatusPage::Show() {
    if (!m_pLocal)
        return;
    StartPoll();
    if (m_chain.HasStatus()) {
        const std::uint16_t status = m_chain.Status();
        for (int i = 0; i < kt::devicedlg::kStatusBoxes; ++i)
            m_boxes[static_cast<std::size_t>(i)]->setChecked(
                (status & kt::devicedlg::kStatusBoxBits[i]) != 0);
        m_pLocal->setText(Q(kt::devicedlg::LocalControlText(status, 4)));
    }
    if (m_chain.HasFeedback()) {
        m_pFeedback->setText(Q(m_chain.FeedbackText()));
        m_pUnits->setText(Q(m_chain.FeedbackUnits()));
    }
}

// ---------------------------------------------------------------- older bus

CStatusPage::CStatusPage(CDevicePropertySheet& sheet, CDevice* device)
    : CStatusPollPage(sheet, kHelpStatus, device) {}

void CStatusPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    auto* status = new QGroupBox("Status", this);
    auto* boxes = new QGridLayout(status);
    for (int i = 0; i < kBoxes; ++i) {
        auto* box = NewStatusBox(kOlderBusBoxes[i], status);
        box->setEnabled(false);
        m_boxes[static_cast<std::size_t>(i)] = box;
        boxes->addWidget(box, i < 5 ? i : i - 5, i < 5 ? 0 : 1);
    }
    grid->addWidget(status, 0, 0, 1, 3);
    auto* local = new QGroupBox("Local Control", this);
    m_pLocal = new QLabel(local);
    (new QVBoxLayout(local))->addWidget(m_pLocal);
    auto* reference = new QGroupBox("Reference Select", this);
    m_pReference = new QLabel(reference);
    (new QVBoxLayout(reference))->addWidget(m_pReference);
    m_pLocalGroup = local;
    m_pReferenceGroup = reference;
    grid->addWidget(local, 1, 0, 1, 3);
    grid->addWidget(reference, 2, 0, 1, 3);
    AddFeedbackRow(this, grid, 3, m_pFeedback, m_pUnits);
    grid->setRowStretch(4, 1);
    CDevice* d = m_chain.GetDevice();
    if (d && WithoutSourceGroups(d->m_nFamily)) {
        local->setVisible(false);
        reference->setVisible(false);
    }
    m_chain.Begin();
    Show();
}

void CStatusPage::Show() {
    if (!m_pLocal)
        return;
    StartPoll();
    const std::uint32_t status = m_chain.Status();
    for (int i = 0; i < kBoxes; ++i) {
        QCheckBox* box = m_boxes[static_cast<std::size_t>(i)];
        box->setEnabled(m_chain.BoxesEnabled());
        box->setChecked(m_chain.HasStatus() && ((status >> i) & 1u));
    }
    if (m_chain.HasStatus()) {
        m_pLocal->setText(Q(kt::devicedlg::LocalControlText(status, 9)));
        m_pReference->setText(Q(kt::devicedlg::ReferenceSelectText(status)));
    }
    if (m_chain.HasFeedback()) {
        m_pFeedback->setText(Q(kt::devicedlg::TrimRight(m_chain.FeedbackText())));
        m_pUnits->setText(Q(kt::devicedlg::TrimRight(m_chain.FeedbackUnits())));
    }
}

// ---------------------------------------------------------------- product-specific bits

CWPLProdSpecStatusPage::CWPLProdSpecStatusPage(CDevicePropertySheet& sheet, CDevice* device)
    : CStatusPollPage(sheet, kHelpProductStatus, device) {
    m_chain.onCommError = [this](std::uint32_t id, const kt::wire::ErrorBlock& block) {
        // The poll stops with the message, until the page is activated again.
        m_timer.stop();
        ShowCommError(id, block);
    };
}

void CWPLProdSpecStatusPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    auto* status = new QGroupBox("Status", this);
    auto* lines = new QVBoxLayout(status);
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    for (int i = 0; i < kLines; ++i) {
        auto* line = new QLabel("", status);
        line->setFont(fixed);
        line->setObjectName(QString("text%1").arg(1244 + i));
        m_lines[static_cast<std::size_t>(i)] = line;
        lines->addWidget(line);
    }
    grid->addWidget(status, 0, 0, 1, 3);
    AddFeedbackRow(this, grid, 1, m_pFeedback, m_pUnits);
    m_chain.Begin();
}

void CWPLProdSpecStatusPage::OnPageActivate(bool active) {
    if (!active) {
        m_timer.stop();
        return;
    }
    m_chain.Resume();
    if (!m_timer.isActive())
        m_timer.start();
}

void CWPLProdSpecStatusPage::Show() {
    if (!m_pFeedback)
        return;
    if (m_chain.HasStatus()) {
        CDevice* d = m_chain.GetDevice();
        const auto texts = kt::devicedlg::ProductStatusLines(d ? d->GetControlConfig() : nullptr,
                                                             m_chain.Status());
        for (int i = 0; i < kLines; ++i)
            m_lines[static_cast<std::size_t>(i)]->setText(Q(texts[static_cast<std::size_t>(i)]));
    }
    if (m_chain.HasFeedback()) {
        m_pFeedback->setText(Q(kt::devicedlg::TrimRight(m_chain.FeedbackText())));
        m_pUnits->setText(Q(kt::devicedlg::TrimRight(m_chain.FeedbackUnits())));
    }
}

void RegisterStatusPages() {
    CDevicePropertySheet::RegisterPage(PageKind::Status,
                                       [](CDevicePropertySheet& s, const ChosenPage&, CDevice& d) {
                                           return new CStatusPage(s, &d);
                                       });
    CDevicePropertySheet::RegisterPage(PageKind::ProductStatus,
                                       [](CDevicePropertySheet& s, const ChosenPage&, CDevice& d) {
                                           return new CWPLProdSpecStatusPage(s, &d);
                                       });
    CDevicePropertySheet::RegisterPage(PageKind::WplStatus,
                                       [](CDevicePropertySheet& s, const ChosenPage&, CDevice& d) {
                                           return new CWPLStatusPage(s, &d);
                                       });
}
