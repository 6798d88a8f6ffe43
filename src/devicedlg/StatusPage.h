// The status and feedback page of a drive on the newer interface: the logic
// status word as ticked boxes and the local-control owner, and the feedback
// value with its units, polled on timer 101.
#pragma once

#include <QTimer>
#include <array>

#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/StatusChain.h"

class QCheckBox;
class QLabel;

constexpr int kStatusTimer = 101;
constexpr int kStatusPollMs = 500;

class CWPLStatusPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 199;
    CWPLStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnSetActive() override;
    void OnPageActivate(bool active) override;

    kt::devicedlg::CWplStatusChain& Chain() { return m_chain; }
    QCheckBox* Box(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
    QLabel* LocalControl() const { return m_pLocal; }
    QLabel* FeedbackValue() const { return m_pFeedback; }
    QLabel* FeedbackUnits() const { return m_pUnits; }
    bool Polling() const { return m_timer.isActive(); }
    void OnTimer();

  protected:
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CWplStatusChain m_chain;
    QTimer m_timer;
    std::array<QCheckBox*, kt::devicedlg::kStatusBoxes> m_boxes{};
    QLabel* m_pLocal = nullptr;
    QLabel* m_pFeedback = nullptr;
    QLabel* m_pUnits = nullptr;
};

void RegisterStatusPages();
