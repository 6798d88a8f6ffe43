// The window of a chain dialog that shows how far its chain has come: a
// status text, the progress bar between its "0%" and "100%" marks, and Cancel.
#pragma once

#include <functional>
#include <string>

#include "app/KtDialog.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;

class CProgressWindow : public CKtDialog {
  public:
    // Cancel at the right of its row, or in its middle (where a Help button
    // may join it).
    enum class CancelPlace { kRight, kCentre };

    CProgressWindow(int dialogId, std::function<void()> onCancel, QWidget* parent,
                    CancelPlace place = CancelPlace::kRight);

    void SetStatusText(const std::string& text);
    void SetProgressRange(int low, int high);
    void SetProgressPosition(int position);

    void OnCancel() override;
    void OnOK() override {}

  protected:
    QHBoxLayout* ButtonRow() const { return m_buttons; }

  private:
    std::function<void()> m_onCancel;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QHBoxLayout* m_buttons = nullptr;
};
