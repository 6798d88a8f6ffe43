// The status and feedback pages of the device property sheet, polled on
// timer 101.
#pragma once

#include <QTimer>
#include <array>

#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/StatusChain.h"
#include "res/StringIds.h"

class QCheckBox;
class QLabel;

constexpr int kStatusTimer = 101;
constexpr int kStatusPollMs = 500;

// What the status and feedback pages share: their chain, polled on the timer
// while the page is shown, and the feedback value with its units. A failed
// read shows its message and the chain pauses the poll.
template <class TChain>
class CStatusPollPage : public CDevicePropertyPage {
  public:
    CStatusPollPage(CDevicePropertySheet& sheet, std::uint32_t helpContext, CDevice* device)
        : CDevicePropertyPage(sheet, IDS_STATUS_FEEDBACK_CAPTION, helpContext), m_chain(device) {
        m_chain.onChanged = [this] { Show(); };
        WatchChain(m_chain);
        m_timer.setInterval(kStatusPollMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    }

    void OnPageActivate(bool active) override {
        if (!active)
            m_timer.stop();
    }

    TChain& Chain() { return m_chain; }
    QLabel* FeedbackValue() const { return m_pFeedback; }
    QLabel* FeedbackUnits() const { return m_pUnits; }
    bool Polling() const { return m_timer.isActive(); }
    void OnTimer() {
        if (isVisible())
            m_chain.Tick();
    }

  protected:
    virtual void Show() = 0;

    // Shown anew: a poll paused by a failure goes on.
    void ResumePoll() {
        m_chain.Resume();
        if (m_chain.Polls() && !m_timer.isActive())
            m_timer.start();
    }
    // The poll starts once the chain polls, unless a failure paused it.
    void StartPoll() {
        if (m_chain.Polls() && !m_timer.isActive() && !m_chain.Paused())
            m_timer.start();
    }

    TChain m_chain;
    QTimer m_timer;
    QLabel* m_pFeedback = nullptr;
    QLabel* m_pUnits = nullptr;
};

// The status and feedback page of a drive on the newer interface: the logic
// status word as ticked boxes and the local-control owner, and the feedback
// value with its units.
class CWPLStatusPage : public CStatusPollPage<kt::devicedlg::CWplStatusChain> {
  public:
    static constexpr int IDD = 199;
    CWPLStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnSetActive() override { ResumePoll(); }

    QCheckBox* Box(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
    QLabel* LocalControl() const { return m_pLocal; }

  protected:
    void OnInitPage() override;

  private:
    void Show() override;

    std::array<QCheckBox*, kt::devicedlg::kStatusBoxes> m_boxes{};
    QLabel* m_pLocal = nullptr;
};

// The status and feedback page of a product on the older bus: the status
// parameter's bits as ticked boxes, the local-control owner and the
// reference source, and the feedback parameter's value.
class CStatusPage : public CStatusPollPage<kt::devicedlg::CStatusChain> {
  public:
    static constexpr int IDD = 146;
    static constexpr int kBoxes = 9;
    CStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnSetActive() override { ResumePoll(); }

    QCheckBox* Box(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
    QLabel* LocalControl() const { return m_pLocal; }
    QLabel* ReferenceSelect() const { return m_pReference; }
    QWidget* LocalGroup() const { return m_pLocalGroup; }

  protected:
    void OnInitPage() override;

  private:
    void Show() override;

    std::array<QCheckBox*, kBoxes> m_boxes{};
    QWidget* m_pLocalGroup = nullptr;
    QWidget* m_pReferenceGroup = nullptr;
    QLabel* m_pLocal = nullptr;
    QLabel* m_pReference = nullptr;
};

// The status and feedback page of a drive whose control configuration
// describes its own status bits: one line per status record of the
// configuration, and the feedback value.
class CWPLProdSpecStatusPage : public CStatusPollPage<kt::devicedlg::CProdSpecStatusChain> {
  public:
    static constexpr int IDD = 370;
    static constexpr int kLines = 16;
    CWPLProdSpecStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnPageActivate(bool active) override;

    QLabel* Line(int i) const { return m_lines[static_cast<std::size_t>(i)]; }

  protected:
    void OnInitPage() override;

  private:
    void Show() override;

    std::array<QLabel*, kLines> m_lines{};
};

void RegisterStatusPages();
