/*
 * Builds a row of labels, each paired with a command id, and links them to the frame through
 * callbacks. SetIndicators has to run first, since the other methods look panes up in the list it
 * fills. On an update pass each pane with a nonzero id gets a temporary update object, through
 * which the frame's handler changes the label. Mouse events travel the other way: the bar filters
 * its labels' events and reports the pane's id to the frame.
 */
#include "frame/StatusBarEx.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>

CStatusBarEx::CStatusBarEx(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(true);
}

CStatusBarEx::~CStatusBarEx() = default;

bool CStatusBarEx::SetIndicators(const std::vector<UINT>& ids,
                                 const std::vector<std::string>& sizingTexts) {
    // The two lists run in parallel, so a mismatch is refused before any pane is made.
    if (ids.size() != sizingTexts.size())
        return false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto* label = new QLabel(this);
        label->setContentsMargins(4, 0, 4, 0);
        if (ids[i] == 0) {
            // A long message is cut at the pane's edge; it never widens the window.
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            label->setMinimumWidth(1);
            addWidget(label, 1);
        } else {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            const QFontMetrics fm(label->font());
            // A sizing text 60 pixels wide gives a minimum of 72; the left and right margins take
            // 8 of the extra 12.
            label->setMinimumWidth(fm.horizontalAdvance(QString::fromStdString(sizingTexts[i])) +
                                   12);
            label->setAlignment(Qt::AlignCenter);
            addPermanentWidget(label);
        }
        label->installEventFilter(this);
        m_panes.push_back({ids[i], label});
    }
    return true;
}

UINT CStatusBarEx::GetItemID(int index) const {
    // An index out of range also gives 0, the id of the message pane, so 0 alone does not prove
    // that the pane exists.
    return index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].id : 0;
}

int CStatusBarEx::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i) {
        if (m_panes[static_cast<std::size_t>(i)].id == id)
            return i;
    }
    // Pane() answers null for -1, so an unknown id can be passed on to the text and tip methods
    // without effect.
    return -1;
}

QLabel* CStatusBarEx::Pane(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[static_cast<std::size_t>(index)].label
                                            : nullptr;
}

std::string CStatusBarEx::GetPaneText(int index) const {
    QLabel* l = Pane(index);
    return l ? l->text().toStdString() : std::string();
}

void CStatusBarEx::SetPaneText(int index, const std::string& text) {
    if (QLabel* l = Pane(index)) {
        const QString t = QString::fromStdString(text);
        // Update passes may set the same text over and over; the label is touched only when it
        // differs.
        if (l->text() != t) {
            l->setText(t);
            // The whole of a message cut at the pane's edge is in its tooltip.
            if (GetItemID(index) == 0)
                l->setToolTip(t);
        }
    }
}

std::string CStatusBarEx::GetPaneTip(int index) const {
    QLabel* l = Pane(index);
    return l ? l->toolTip().toStdString() : std::string();
}

void CStatusBarEx::SetPaneTip(int index, const std::string& text) {
    if (QLabel* l = Pane(index))
        l->setToolTip(QString::fromStdString(text));
}

void CStatusBarEx::OnUpdateCmdUI() {
    for (int i = 0; i < GetCount(); ++i) {
        const UINT id = GetItemID(i);
        if (id == 0)
            continue;
        CStatusBarExCmdUI ui(*this, i, id);
        // A handler that returns false has not dealt with the pane, which is then enabled, undoing
        // an earlier disabling.
        if (!m_frameUpdate || !m_frameUpdate(ui))
            ui.Enable(true);
    }
}

bool CStatusBarEx::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && onPanePress) {
        for (const PaneInfo& p : m_panes) {
            // Returning true ends the event here; when the frame declines the press, it goes on to
            // the label as usual.
            if (p.label == watched && p.id != 0 && onPanePress(p.id))
                return true;
        }
    }
    // Qt delivers the second press of a double click as this event type, so onPanePress has
    // already seen the first press by the time the command is sent.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (const PaneInfo& p : m_panes) {
            if (p.label == watched && p.id != 0) {
                if (onPaneCommand)
                    onPaneCommand(p.id);
                return true;
            }
        }
    }
    return QStatusBar::eventFilter(watched, event);
}

void CStatusBarExCmdUI::Enable(bool on) {
    CCmdUI::Enable(on);
    if (QLabel* l = m_bar.Pane(m_index))
        l->setEnabled(on);
}

void CStatusBarExCmdUI::SetCheck(int check) {
    CCmdUI::SetCheck(check);
    // A checked pane stands out and an unchecked one is sunken, the look it was created with.
    if (QLabel* l = m_bar.Pane(m_index))
        l->setFrameStyle(QFrame::Panel | (check ? QFrame::Raised : QFrame::Sunken));
}

void CStatusBarExCmdUI::SetText(const std::string& text) {
    CCmdUI::SetText(text);
    m_bar.SetPaneText(m_index, text);
}

void CStatusBarExCmdUI::SetTipText(const std::string& text) {
    m_bar.SetPaneTip(m_index, text);
}

void CStatusBarExCmdUI::SetWidth(int width) {
    // Replaces the minimum computed from the sizing text; the pane can still grow if its content
    // needs more.
    if (QLabel* l = m_bar.Pane(m_index))
        l->setMinimumWidth(width);
}

void CStatusBarExCmdUI::SetIcon(const QIcon& icon) {
    // A QLabel shows either text or a pixmap, so the icon takes the place of the pane's text.
    if (QLabel* l = m_bar.Pane(m_index))
        l->setPixmap(icon.pixmap(16, 16));
}
