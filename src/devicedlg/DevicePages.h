// The General, Details, Language and I/O monitor pages of the device
// property sheet. Each keeps its requests in a chain (the *Chain.h headers)
// and shows what the chain holds.
#pragma once

#include <QTimer>
#include <array>
#include <memory>

#include "devicedlg/DetailsChain.h"
#include "devicedlg/DevicePropertySheet.h"
#include "devicedlg/FlashUpdate.h"
#include "devicedlg/IOStatusChain.h"
#include "devicedlg/InfoChain.h"
#include "devicedlg/LanguageChain.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The status poll of the General page.
constexpr int kInfoStatusTimer = 101;
// In milliseconds, which makes at most two polls a second while the page is in view.
constexpr int kInfoStatusMs = 500;

// An edit of the user text is tracked twice: m_bEditing protects the field from being refilled,
// and the chain's changed flag decides whether leaving the page asks the user.
class CDeviceInfoPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 139;
    CDeviceInfoPage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device);

    std::uint32_t HelpContext() const override;
    bool IsKeyTarget(const QObject* widget) const override;
    void OnTargetKey() override;
    void OnSetActive() override;
    bool OnKillActive() override;

    kt::devicedlg::CDeviceInfoChain& Chain() { return m_chain; }
    QLineEdit* UserTextEdit() const { return m_pUserText; }
    QPushButton* ApplyButton() const { return m_pApply; }
    // The row must be from 0 to kRowCount - 1 and is not checked. The result is null until
    // OnInitPage has run.
    QLabel* ValueLabel(int row) const { return m_values[static_cast<std::size_t>(row)]; }
    QLabel* RowLabel(int row) const { return m_labels[static_cast<std::size_t>(row)]; }
    // True while the timer runs, even when the page is hidden and its ticks are skipped.
    bool Polling() const { return m_timer.isActive(); }
    // Does nothing before the widgets exist or when the chain is locked.
    void OnApply();

  protected:
    // Called once through EnsureInit when the page is first shown, not by the constructor. Until
    // then the widget pointers are null.
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CDeviceInfoChain m_chain;
    QTimer m_timer;
    // Same index as the chain's Rows(). The widgets belong to the page as their Qt parent.
    std::array<QLabel*, kt::devicedlg::CDeviceInfoChain::kRowCount> m_labels{};
    std::array<QLabel*, kt::devicedlg::CDeviceInfoChain::kRowCount> m_values{};
    QLabel* m_pCustomText = nullptr;
    QLabel* m_pUserTextLabel = nullptr;
    QLineEdit* m_pUserText = nullptr;
    QPushButton* m_pApply = nullptr;
    // Set by the first key in the field, and cleared when the text has been written or the page is
    // left.
    bool m_bEditing = false;
};

// Mirrors the chain's flat item list in a tree widget, and owns the flash-update control that the
// chain only points to.
class CDeviceDetailsPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 244;
    // control: the flash-update control (the page's own when null).
    CDeviceDetailsPage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device,
                       std::unique_ptr<kt::devicedlg::IFlashUpdateControl> control = {});

    kt::devicedlg::CDeviceDetailsChain& Chain() { return m_chain; }
    QTreeWidget* Tree() const { return m_pTree; }
    QPushButton* FlashButton() const { return m_pFlash; }
    QPushButton* SaveButton() const { return m_pSave; }
    // Writes the report to a file the user picks.
    void OnSaveToFile();
    // Passes the request to the chain only when flash update is allowed for this device.
    void OnFlashUpdate();
    // Replaces the flash-update control (tests).
    void SetFlashControl(std::unique_ptr<kt::devicedlg::IFlashUpdateControl> control);

  protected:
    void OnInitPage() override;

  private:
    void Show();

    // The control outlives the chain that talks to it.
    std::unique_ptr<kt::devicedlg::IFlashUpdateControl> m_pControl;
    // Has to stay declared after m_pControl, since members are destroyed in reverse order.
    kt::devicedlg::CDeviceDetailsChain m_chain;
    QTreeWidget* m_pTree = nullptr;
    QPushButton* m_pFlash = nullptr;
    QPushButton* m_pSave = nullptr;
    // Supported and not blocked, as found in OnInitPage. It does not change while an update runs.
    bool m_bFlashAllowed = false;
    // The number of chain items already in the tree, and so the index of the next one to add.
    std::size_t m_nShown = 0;
};

// The user's choice exists only as the selected row until OnApply passes it to the chain.
class CDeviceLanguagePage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 106;
    CDeviceLanguagePage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device);

    void OnSetActive() override;
    bool OnKillActive() override;

    kt::devicedlg::CDeviceLanguageChain& Chain() { return m_chain; }
    QListWidget* List() const { return m_pList; }
    QPushButton* ApplyButton() const { return m_pApply; }
    bool Changed() const { return m_bChanged; }
    void OnApply();

  protected:
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CDeviceLanguageChain m_chain;
    QListWidget* m_pList = nullptr;
    QPushButton* m_pApply = nullptr;
    // A row was chosen by the user and not yet applied.
    bool m_bChanged = false;
    // True while code changes the list, so that the row signal is ignored.
    bool m_bFilling = false;
};

// Serves both directions: input selects the chain's side and the help topic.
class CIOStatusPage : public CDevicePropertyPage {
  public:
    static constexpr int IDD = 168;
    CIOStatusPage(CDevicePropertySheet& sheet, std::uint32_t captionId, CDevice* device,
                  bool input);

    kt::devicedlg::CIOStatusChain& Chain() { return m_chain; }
    QLabel* ValueLabel(int row) const { return m_values[static_cast<std::size_t>(row)]; }
    QLabel* RowLabel(int row) const { return m_labels[static_cast<std::size_t>(row)]; }

  protected:
    void OnInitPage() override;

  private:
    void Show();

    kt::devicedlg::CIOStatusChain m_chain;
    // Parallel to the chain's Labels() and Values(), with kIOWords entries. The first value label
    // also tells Show whether the widgets exist.
    std::array<QLabel*, kt::devicedlg::kIOWords> m_labels{};
    std::array<QLabel*, kt::devicedlg::kIOWords> m_values{};
};
