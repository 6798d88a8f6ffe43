// "Save Parameters" (dialog 153): what Upload and Save stores: all
// parameters (all configuration data on a device that keeps configuration
// sets), the selected parameters, or the links.
#pragma once

#include <QPushButton>
#include <QRadioButton>
#include <cstdint>

#include "app/KtDialog.h"

class CSaveParmsDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 153;

    // The choice index: which radio starts checked.
    enum : std::uint32_t { kIndexSelected = 0, kIndexAll = 1, kIndexLinks = 2 };
    // The result after OK.
    enum : std::uint32_t { kResultAll = 1, kResultSelected = 2, kResultLinks = 3 };

    CSaveParmsDlg(std::uint32_t selectedCount, std::uint32_t linksAvailable,
                  std::uint32_t configMode, QWidget* parent = nullptr);
    ~CSaveParmsDlg() override;

    void OnAll();
    void OnSelected();
    void OnLinks();

    std::uint32_t m_nIndex = kIndexAll;
    std::uint32_t m_nLinksAvailable;
    std::uint32_t m_nSelectedCount;
    std::uint32_t m_nConfigMode;
    std::uint32_t m_nResult = kResultAll;

    QRadioButton* m_all1037 = nullptr;
    QRadioButton* m_selected1038 = nullptr;
    QRadioButton* m_links1039 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
};
