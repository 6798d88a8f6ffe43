// The three dialogs that guard the drive control bar: the load caution that
// comes before a bar is built, the exit caution that comes before a drive
// under control is let go, and the configuration error that says why no bar
// can be built. Each runs through the modal service.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "app/ColorDanger.h"
#include "app/KtDialog.h"
#include "app/LinkStatic.h"
#include "model/ProductDevice.h"

// Dialog 378 "Load Control Bar". DoModal gives IDOK or IDCANCEL; afterwards
// the do-not-show result is 1 only when OK was pressed with the box ticked.
class CLoadControlBarDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 378;

    explicit CLoadControlBarDlg(QWidget* parent = nullptr);

    void OnOK() override;

    CLinkStatic* m_link1260 = nullptr;
    QCheckBox* m_check1119 = nullptr;
    CColorDanger* m_heading1251 = nullptr;
    std::uint32_t m_nDoNotShow = 0;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
};

// Dialog 377, the exit caution, titled with the product's node and name.
// DoModal gives IDOK for "Yes" and IDCANCEL for "No" (the default).
class CControlExitDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 377;

    CControlExitDlg(QWidget* parent, const CProductDevice* product);

    // The title the dialog takes for its product.
    static QString TitleFor(const CProductDevice* product);

    QLabel* m_static1250 = nullptr;
    CColorDanger* m_heading1251 = nullptr;
    const CProductDevice* m_pProduct = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;

  protected:
    void OnInitDialog() override;
};

// Dialog 379: the product's reference limits leave no range.
class CControlConfigErrorDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 379;

    explicit CControlConfigErrorDlg(QWidget* parent = nullptr);

    QLabel* m_text = nullptr;
    QPushButton* m_close = nullptr;

  protected:
    void OnInitDialog() override;
};

namespace kt::controlbar {

// Runs the load caution; IDOK or IDCANCEL, and whether the user asked not to
// be warned again during this session.
int RunLoadCaution(bool& doNotShowAgain);
// Runs the exit caution for a product; true when the user answered "Yes".
bool RunExitCaution(const CProductDevice* product, QWidget* parent = nullptr);
// Shows the configuration error.
void RunConfigError();

// The caution part of the product's control-bar host: the load-caution flag
// lives in memory only, so that "not again" holds for this session and no
// longer. The frame adds the bar itself and names the product under control.
class CControlCautionHost : public IControlBarHost {
  public:
    bool GetLoadCautionFlag() const override { return m_bLoadCaution; }
    void SetLoadCautionFlag(bool on) override { m_bLoadCaution = on; }
    int RunLoadCaution(bool& doNotShowAgain) override;
    int RunExitCaution() override;
    void ShowCannotCreateBar() override;

    // The product the exit caution names (the one whose bar is shown).
    virtual const CProductDevice* CautionProduct() const = 0;
    virtual QWidget* CautionParent() const { return nullptr; }

  private:
    bool m_bLoadCaution = false;
};

}  // namespace kt::controlbar
