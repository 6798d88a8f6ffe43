// The drive control bar of one product: a toolbar band of command buttons,
// a status band and a reference band. It names the product it controls and
// reports button presses and chosen references; the main frame turns them
// into command writes for that same product.
#pragma once

#include <QAction>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <cstdint>
#include <vector>

#include "controlbar/ControlButtonBar.h"
#include "controlbar/ControlLogic.h"
#include "controlbar/ControlSliderBar.h"
#include "model/ProductDevice.h"

class CControlReBar : public QToolBar {
    Q_OBJECT

  public:
    static constexpr int kId = 59396;

    CControlReBar(CProductDevice* product, QWidget* parent = nullptr);

    CProductDevice* GetProduct() const { return m_pProduct; }
    // The control item of button `index` of this bar's product (null outside).
    const CControlItem* Item(int index) const;

    // The bands; null when the product's configuration has none.
    QToolBar* ControlToolBar() const { return m_pToolBar; }
    CControlButtonBar* ButtonBar() const { return m_pButtonBar; }
    CControlSliderBar* SliderBar() const { return m_pSliderBar; }
    // The tool button of button `index` (null for a separator or outside).
    QToolButton* Button(int index) const;

    void AddToolBarBand(QToolBar* toolbar, std::vector<QToolButton*> buttons);
    void AddButtonBand(CControlButtonBar* bar);
    void AddSliderBand(CControlSliderBar* bar);

  signals:
    // The press and release rules of the buttons give a command write.
    void buttonDown(int index);
    void buttonUp(int index);
    // A reference chosen on the slider, as the raw value to write.
    void referenceChosen(std::uint32_t raw);

  private:
    void pressed(int index);
    void released();

    CProductDevice* m_pProduct;
    QToolBar* m_pToolBar = nullptr;
    std::vector<QToolButton*> m_Buttons;
    CControlButtonBar* m_pButtonBar = nullptr;
    CControlSliderBar* m_pSliderBar = nullptr;
    kt::controlbar::CButtonPressTracker m_tracker;
};
