/*
 * Places a marker slider over the display range of a speed reference and converts what the user
 * chooses back to the raw value to write. The constructor copies the record, derives the range
 * from the copy and sets up the slider from it; DisplayToRaw later uses the same copy and scaling
 * flag, so both directions agree.
 */
#include "controlbar/ControlSliderBar.h"

#include <QHBoxLayout>
#include <algorithm>

#include "platform/Profile.h"

CControlSliderBar::CControlSliderBar(const CParmRecord* reference, bool scaled, QWidget* parent)
    : QWidget(parent), m_bScaled(scaled && reference) {
    setObjectName(QStringLiteral("ControlSliderBar"));
    if (reference) {
        m_pReference = std::make_unique<CParmRecord>();
        reference->CopyTo(*m_pReference);
    }
    m_range = kt::controlbar::SliderRangeOf(m_pReference.get(), m_bScaled);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    m_slider1237 = new CMarkerSlider(this);
    m_slider1237->setMinimumWidth(320);
    row->addWidget(m_slider1237);
    m_slider1237->SetDecimals(m_range.decimals);
    m_slider1237->SetRange(m_range.minimum, m_range.maximum);
    m_slider1237->SetColour(1, static_cast<COLORREF>(kt::platform::GetProfileInt(
                                   "Settings", "Color1", static_cast<int>(RGB(255, 255, 255)))));
    // A present reference outside the range is drawn at the nearer end: with a range of 0 to 1500,
    // 1600 becomes 1500. Setting it emits no valueChosen, so opening the bar writes nothing.
    m_slider1237->SetValueWithMarker(
        std::max(m_range.minimum, std::min(m_range.value, m_range.maximum)));
    connect(m_slider1237, &CMarkerSlider::valueChosen, this,
            [this](double value) { emit referenceChosen(DisplayToRaw(value)); });
}

std::uint32_t CControlSliderBar::DisplayToRaw(double display) const {
    return kt::controlbar::SliderDisplayToRaw(m_pReference.get(), m_bScaled, display);
}
