// "Go To Parameter" (dialog 160): the number of the parameter to go to, kept
// within its range while it is typed.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

#include "app/KtDialog.h"

class CGoToParmDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 160;

    CGoToParmDlg(std::uint32_t minimum, std::uint32_t maximum, QWidget* parent = nullptr);
    ~CGoToParmDlg() override;

    // Each change of the number box: a number outside the range is replaced
    // by the nearer bound, selected so that the next digit replaces it.
    void OnChangeNumber();

    QLineEdit* m_edit1057 = nullptr;
    QLabel* m_range1058 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    std::uint32_t m_nMinimum;
    std::uint32_t m_nMaximum;
    std::uint32_t m_nNumber;

  protected:
    void OnInitDialog() override;

  private:
    void ShowNumber(std::uint32_t number);
    bool m_bSetting = false;
};
