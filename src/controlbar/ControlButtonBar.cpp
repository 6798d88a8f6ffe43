/*
 * Shows the drive's state in two tool buttons used as text displays and an optional icon. Both
 * displays are built in every case and merely hidden when not wanted, so SetButtonText can write
 * to either without a check. The icon label exists only when it was asked for, so SetStateIcon
 * tests for it, but the state itself is stored either way.
 */
#include "controlbar/ControlButtonBar.h"

#include "app/Artwork.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>

#include "app/Colors.h"

namespace {

constexpr int kDisplayWidth = 150;
constexpr int kIconSize = 24;
constexpr COLORREF kDisplayText = RGB(0, 0, 128);  // dark blue

QToolButton* display(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(false);
    // Keeps keyboard focus off the displays, which are there to be read and have no click handler
    // connected here.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setMinimumWidth(kDisplayWidth);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, ToQColor(kDisplayText));
    button->setPalette(pal);
    return button;
}

}  // namespace

CControlButtonBar::CControlButtonBar(std::uint32_t state, bool statusText, bool feedback,
                                     bool runStateIcon, QWidget* parent)
    : QWidget(parent),
      m_bRunStateIcon(runStateIcon),
      m_bStatusText(statusText),
      m_bFeedback(feedback),
      m_nState(state) {
    setObjectName(QStringLiteral("ControlButtonBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_status1223 = display(this);
    m_feedback1224 = display(this);
    row->addWidget(m_status1223);
    row->addWidget(m_feedback1224);
    // An explicit hide survives the showing of the parent, and the layout gives a hidden widget no
    // room.
    m_status1223->setVisible(statusText);
    m_feedback1224->setVisible(feedback);
    if (runStateIcon) {
        m_stateIcon = new QLabel(this);
        m_stateIcon->setAlignment(Qt::AlignCenter);
        m_stateIcon->setMinimumSize(kIconSize + 8, kIconSize);
        row->addWidget(m_stateIcon);
        // Must follow the creation of m_stateIcon; called earlier it would store the state but
        // draw nothing.
        SetStateIcon(state);
    }
    row->addStretch();
}

void CControlButtonBar::SetButtonText(const QString& text, int which) {
    if (which == 0)
        m_status1223->setText(text);
    else if (which == 1)
        m_feedback1224->setText(text);
}

QString CControlButtonBar::StateIconName(std::uint32_t state) {
    return state != 0 ? QStringLiteral("media-playback-start")
                      : QStringLiteral("media-playback-stop");
}

void CControlButtonBar::SetStateIcon(std::uint32_t state) {
    // Stored before the test below, so GetState is right on a band without an icon.
    m_nState = state;
    if (!m_stateIcon)
        return;
    // Used when the desktop's icon theme has no icon of the wanted name.
    const QIcon fallback =
        kt::app::ProgramIcon(state != 0 ? QStringLiteral("run") : QStringLiteral("stop"));
    const QIcon icon = QIcon::fromTheme(StateIconName(state), fallback);
    m_stateIcon->setPixmap(icon.pixmap(kIconSize, kIconSize));
    m_stateIcon->setToolTip(StateIconName(state));
}
