// The node lock: a product with write protection stays read-only until the
// user types its write-access value. The Enter Write Access Password dialog,
// the lock pane of the status bar and the Lock/Unlock command live here; the
// lock is a state of the program only, nothing is written to the device.
#pragma once

#include <cstdint>
#include <string>

#include "app/KtDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// Dialog 375 "Enter Write Access Password": IDOK once the typed value is the
// expected one; a wrong value is said so and the dialog stays open.
class CWriteAccessPasswordDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 375;

    CWriteAccessPasswordDlg(std::uint32_t expected, const std::string& nodeText,
                            QWidget* parent = nullptr);
    ~CWriteAccessPasswordDlg() override;

    void OnOK() override;

    std::uint32_t m_nExpected;
    std::string m_strNodeText;
    QLineEdit* m_edit1245 = nullptr;
    QLabel* m_static1339 = nullptr;
    QLabel* m_icon419 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
};

namespace kt::frame {

// The typed text as the unsigned value it stands for; false when it is not
// one (empty, not digits, or beyond 32 bits).
bool ParseAccessValue(const std::string& text, std::uint32_t& value);

}  // namespace kt::frame
