// The status band of the control bar: the drive's status text, its feedback
// value and the run-state icon, each shown only when the product's control
// configuration asks for it.
#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <cstdint>

class CControlButtonBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int IDD = 365;

    CControlButtonBar(std::uint32_t state, bool statusText, bool feedback, bool runStateIcon,
                      QWidget* parent = nullptr);

    // which 0: the status text, 1: the feedback; any other value nothing.
    void SetButtonText(const QString& text, int which);
    // Remembers the run state and shows the running icon for a non-zero state.
    void SetStateIcon(std::uint32_t state);
    std::uint32_t GetState() const { return m_nState; }
    // The icon's theme name for a state ("media-playback-start" while it runs).
    static QString StateIconName(std::uint32_t state);

    QToolButton* m_status1223 = nullptr;
    QToolButton* m_feedback1224 = nullptr;
    QLabel* m_stateIcon = nullptr;
    bool m_bRunStateIcon = false;
    bool m_bStatusText = false;
    bool m_bFeedback = false;

  private:
    std::uint32_t m_nState = 0;
};
