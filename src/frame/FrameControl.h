// The main frame's hold on a drive under control: taking control when a
// product's bar is built, the logic status poll and the keep-alive, the
// status text and feedback, the command and reference writes of the bar, and
// releasing control. Every request goes with the frame's window; the frame's
// router hands the control tags here.
#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "comm/AnswerRecord.h"
#include "controlbar/ControlBarBuilder.h"
#include "controlbar/ControlDialogs.h"
#include "controlbar/ControlLogic.h"
#include "model/DeviceTree.h"
#include "model/ItemRef.h"
#include "model/ParmRecord.h"
#include "model/ProductDevice.h"

class CMainFrame;

class CFrameControl : public kt::controlbar::CControlCautionHost {
  public:
    explicit CFrameControl(CMainFrame* frame);
    ~CFrameControl() override;

    // IControlBarHost.
    void ShowLocatingFileError(const std::string& fileName, const std::string& page) override;
    void ShowControlBar(CProductDevice& product) override;
    void RemoveControlBar(CProductDevice& product) override;
    void ReleaseControl(CProductDevice& product) override;
    const CProductDevice* CautionProduct() const override { return Product(); }
    QWidget* CautionParent() const override;

    // Builds the bar and takes control of the drive.
    void CreateControlBar(CProductDevice& product);
    // The product whose bar is shown; null when none.
    CProductDevice* Product() const;
    bool HoldsControl(const CProductDevice* product) const;
    // Asks before letting go of the drive under control: true when the
    // caller may go on (no drive held, or the user agreed and control was
    // released).
    bool QueryReleaseControl();
    // The bar went away with the drive still held (a communication failure):
    // the timers stop and the product's bar is marked not shown.
    void DropBar(CProductDevice* product);

    void OnResponse(std::uint16_t tag, kt::comm::AnswerRecord record);
    void OnButtonDown(int index);
    void OnButtonUp(int index);
    void WriteReference(std::uint32_t raw);

    // The Control Bar command.
    bool CanToggle(CProductDevice* product) const;
    void Toggle(CProductDevice* product);

    // How long the frame waits after the release write (tests shorten it).
    int m_nReleaseWaitMs = static_cast<int>(kt::controlbar::kReleaseWaitMs);
    const kt::controlbar::ControlFeatures& Features() const { return m_builder.Features(); }
    CControlReBar* ReBar() const { return m_builder.ReBar(); }
    std::uint32_t StatusPeriodMs() const { return m_nStatusTextPeriod; }
    std::uint16_t AnalogOutParm() const { return m_nAnalogOutParm; }
    bool Polling() const { return m_statusTimer.isActive(); }

  private:
    void writeCommand(CProductDevice& product, std::uint16_t command, std::uint32_t reference,
                      std::uint32_t user);
    std::uint32_t commandReference(const CProductDevice& product) const;
    void onStatusTimer();
    void onTextTimer();
    void stopTimers();
    bool sending() const;

    CMainFrame* m_pFrame;
    ItemRef<CProductDevice> m_product;
    CControlBarBuilder m_builder;
    std::unique_ptr<CParmRecord> m_pFeedback;
    std::unique_ptr<CParmRecord> m_pReference;
    kt::controlbar::CKeepAliveCounter m_keepAlive;
    QTimer m_statusTimer;  // 101
    QTimer m_textTimer;    // 103
    std::uint32_t m_nStatusTextPeriod = 1100;
    // The parameter that carries the feedback on the older bus; 0 until read.
    std::uint16_t m_nAnalogOutParm = 0;
    // A reference written and not yet confirmed by the drive's answer.
    std::uint32_t m_nPendingReference = 0;
    bool m_bReferencePending = false;
    // The bar goes with its product when the product leaves the tree.
    CDeviceTree::Watch m_productGone;
};
