// The fault, alarm and adapter event queue page of the device property
// sheet: the entries with their codes, texts and time stamps, the rows in
// view read again on a timer, the faulted or alarmed state, the trip
// index, and the buttons that clear, empty the queue and reset the product.
#pragma once

#include <QTimer>

#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/FWQueueChain.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// The poll of the queue page.
constexpr int kQueueTimer = 101;
constexpr int kQueuePollMs = 500;
constexpr int kQueuePollSlowMs = 1000;  // an adapter's bus to an older drive

class CDeviceFWQueuePage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 140;
    CDeviceFWQueuePage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device,
                       int queue);

    std::uint32_t HelpContext() const override;
    void OnPageActivate(bool active) override;
    void OnSetActive() override;

    kt::devicedlg::CFWQueueChain& Chain() { return m_chain; }
    QTreeWidget* List() const { return m_pList; }
    QLabel* StatusValue() const { return m_pStatus; }
    QLabel* TripValue() const { return m_pTrip; }
    QPushButton* ClearButton() const { return m_pClear; }
    QPushButton* ClearQueueButton() const { return m_pClearQueue; }
    QPushButton* ResetButton() const { return m_pReset; }
    QPushButton* HelpButton() const { return m_pHelp; }
    bool Polling() const { return m_timer.isActive(); }
    int PollInterval() const { return m_timer.interval(); }

    // One tick of timer 101.
    void OnTimer();
    void OnClear();
    void OnClearQueue();
    void OnReset();
    void OnHelp();

  protected:
    void OnInitPage() override;

  private:
    void Show();
    void StartPolling();

    kt::devicedlg::CFWQueueChain m_chain;
    QTimer m_timer;
    QTreeWidget* m_pList = nullptr;
    QLabel* m_pStatusLabel = nullptr;
    QLabel* m_pStatus = nullptr;
    QLabel* m_pTripLabel = nullptr;
    QLabel* m_pTrip = nullptr;
    QPushButton* m_pClear = nullptr;
    QPushButton* m_pClearQueue = nullptr;
    QPushButton* m_pReset = nullptr;
    QPushButton* m_pHelp = nullptr;
    bool m_bLocked = false;
    bool m_bTimeColumn = false;
    QString m_textTitle;
};

// Registers the queue pages with the sheet.
void RegisterQueuePages();
