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

// The status and feedback page of a product on the older bus: the status
// parameter's bits as ticked boxes, the local-control owner and the
// reference source, and the feedback parameter's value.
class CStatusPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 146;
    static constexpr int kBoxes = 9;
    CStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnSetActive() override;
    void OnPageActivate(bool active) override;

    kt::devicedlg::CStatusChain& Chain() { return m_chain; }
    QCheckBox* Box(int i) const { return m_boxes[static_cast<std::size_t>(i)]; }
    QLabel* LocalControl() const { return m_pLocal; }
    QLabel* ReferenceSelect() const { return m_pReference; }
    QWidget* LocalGroup() const { return m_pLocalGroup; }
    QLabel* FeedbackValue() const { return m_pFeedback; }
    QLabel* FeedbackUnits() const { return m_pUnits; }
    bool Polling() const { return m_timer.isActive(); }
    void OnTimer();

  protected:
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CStatusChain m_chain;
    QTimer m_timer;
    std::array<QCheckBox*, kBoxes> m_boxes{};
    QWidget* m_pLocalGroup = nullptr;
    QWidget* m_pReferenceGroup = nullptr;
    QLabel* m_pLocal = nullptr;
    QLabel* m_pReference = nullptr;
    QLabel* m_pFeedback = nullptr;
    QLabel* m_pUnits = nullptr;
};

// The status and feedback page of a drive whose control configuration
// describes its own status bits: one line per status record of the
// configuration, and the feedback value.
class CWPLProdSpecStatusPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 370;
    static constexpr int kLines = 16;
    CWPLProdSpecStatusPage(CDevicePropertySheet& sheet, CDevice* device);

    void OnPageActivate(bool active) override;

    kt::devicedlg::CProdSpecStatusChain& Chain() { return m_chain; }
    QLabel* Line(int i) const { return m_lines[static_cast<std::size_t>(i)]; }
    QLabel* FeedbackValue() const { return m_pFeedback; }
    QLabel* FeedbackUnits() const { return m_pUnits; }
    bool Polling() const { return m_timer.isActive(); }
    void OnTimer();

  protected:
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CProdSpecStatusChain m_chain;
    QTimer m_timer;
    std::array<QLabel*, kLines> m_lines{};
    QLabel* m_pFeedback = nullptr;
    QLabel* m_pUnits = nullptr;
};

void RegisterStatusPages();
