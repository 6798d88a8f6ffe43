/*
 * Holds the bands of a drive control bar and turns raw button events into buttonDown and buttonUp
 * signals. The caller builds the bands and hands them over; the tool buttons are wired by their
 * place in the list. A press asks the tracker, which weighs the item count, style and check state,
 * and a release uses the button the tracker remembered. Slider references pass straight through.
 */
#include "controlbar/ControlReBar.h"

CControlReBar::CControlReBar(CProductDevice* product, QWidget* parent)
    : QToolBar(parent), m_pProduct(product) {
    setObjectName(QStringLiteral("ControlReBar"));
    setWindowTitle(QStringLiteral("Control Bar"));
    setMovable(false);
    setFloatable(false);
}

const CControlItem* CControlReBar::Item(int index) const {
    const CControlItemList* items = m_pProduct ? m_pProduct->GetControlItems() : nullptr;
    // The bound is the button count and not the list's length, since the feature items follow the
    // buttons in the same list.
    if (!items || index < 0 || index >= items->m_nButtonCount)
        return nullptr;
    return items->GetAt(index);
}

QToolButton* CControlReBar::Button(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Buttons.size()))
        return nullptr;
    return m_Buttons[static_cast<std::size_t>(index)];
}

void CControlReBar::AddToolBarBand(QToolBar* toolbar, std::vector<QToolButton*> buttons) {
    m_pToolBar = toolbar;
    m_Buttons = std::move(buttons);
    addWidget(toolbar);
    for (std::size_t i = 0; i < m_Buttons.size(); ++i) {
        QToolButton* button = m_Buttons[i];
        // A separator keeps its null slot, so position i stays the index of the matching control
        // item.
        if (!button)
            continue;
        const int index = static_cast<int>(i);
        connect(button, &QToolButton::pressed, this, [this, index] { pressed(index); });
        connect(button, &QToolButton::released, this, [this] { released(); });
    }
}

void CControlReBar::AddButtonBand(CControlButtonBar* bar) {
    m_pButtonBar = bar;
    if (!actions().isEmpty())
        addSeparator();
    addWidget(bar);
}

void CControlReBar::AddSliderBand(CControlSliderBar* bar) {
    m_pSliderBar = bar;
    if (!actions().isEmpty())
        addSeparator();
    addWidget(bar);
    connect(bar, &CControlSliderBar::referenceChosen, this, &CControlReBar::referenceChosen);
}

void CControlReBar::pressed(int index) {
    const CControlItemList* items = m_pProduct ? m_pProduct->GetControlItems() : nullptr;
    // Without control items the count is 0, which puts every index outside the buttons, so the
    // tracker answers kNone.
    const int count = items ? items->m_nButtonCount : 0;
    const int style = items ? items->GetButtonStyle(index) : -1;
    QToolButton* button = Button(index);
    const bool checked = button && button->isChecked();
    switch (m_tracker.Press(index, count, style, checked)) {
        case kt::controlbar::ButtonAction::kDown:
            emit buttonDown(index);
            break;
        case kt::controlbar::ButtonAction::kUp:
            emit buttonUp(index);
            break;
        case kt::controlbar::ButtonAction::kNone:
            break;
    }
}

void CControlReBar::released() {
    // Read before Release(), so the signal does not depend on what that call leaves in the
    // tracker.
    const int index = m_tracker.Pressed();
    if (m_tracker.Release() == kt::controlbar::ButtonAction::kUp)
        emit buttonUp(index);
}
