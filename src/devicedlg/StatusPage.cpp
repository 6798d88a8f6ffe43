#include "devicedlg/StatusPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "platform/Strings.h"

using kt::devicedlg::ChosenPage;
using kt::devicedlg::PageKind;

namespace {

constexpr std::uint32_t kHelpWplStatus = 199;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

CWPLStatusPage::CWPLStatusPage(CDevicePropertySheet& sheet, CDevice* device)
    : CDevicePropertyPage(sheet, IDS_STATUS_FEEDBACK_CAPTION, kHelpWplStatus), m_chain(device) {
    m_chain.onChanged = [this] { Show(); };
    // The poll stays paused while the message is up and after it.
    m_chain.onCommError = [this](std::uint32_t id, const kt::wire::ErrorBlock& block) {
        ShowCommError(id, block);
    };
    m_timer.setInterval(kStatusPollMs);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

void CWPLStatusPage::OnInitPage() {
    auto* grid = new QGridLayout(this);
    auto* status = new QGroupBox("Status", this);
    auto* boxes = new QGridLayout(status);
    for (int i = 0; i < kt::devicedlg::kStatusBoxes; ++i) {
        auto* box = new QCheckBox(kt::devicedlg::kStatusBoxTexts[i], status);
        // The boxes follow the device, not the user.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        m_boxes[static_cast<std::size_t>(i)] = box;
        boxes->addWidget(box, i < 7 ? i : i - 7, i < 7 ? 0 : 1);
    }
    grid->addWidget(status, 0, 0, 1, 3);
    grid->addWidget(new QLabel("Local Control:", this), 1, 0);
    m_pLocal = new QLabel(this);
    grid->addWidget(m_pLocal, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Feedback:", this), 2, 0);
    m_pFeedback = new QLabel(this);
    m_pUnits = new QLabel(this);
    grid->addWidget(m_pFeedback, 2, 1);
    grid->addWidget(m_pUnits, 2, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(3, 1);
    m_chain.Begin();
    Show();
}

void CWPLStatusPage::OnSetActive() {
    // Shown anew: a poll paused by a failure goes on.
    m_chain.Resume();
    if (m_chain.Polls() && !m_timer.isActive())
        m_timer.start();
}

void CWPLStatusPage::OnPageActivate(bool active) {
    if (!active)
        m_timer.stop();
}

void CWPLStatusPage::OnTimer() {
    if (isVisible())
        m_chain.Tick();
}

void CWPLStatusPage::Show() {
    if (!m_pLocal)
        return;
    if (m_chain.Polls() && !m_timer.isActive() && !m_chain.Paused())
        m_timer.start();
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

void RegisterStatusPages() {
    CDevicePropertySheet::RegisterPage(PageKind::WplStatus,
                                       [](CDevicePropertySheet& s, const ChosenPage&, CDevice& d) {
                                           return new CWPLStatusPage(s, &d);
                                       });
}
