// The reference band of the control bar: the marker slider over the speed
// reference's display range.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>

#include "controlbar/MarkerSlider.h"
#include "controlbar/SliderScale.h"
#include "model/ParmRecord.h"

class CControlSliderBar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int IDD = 250;

    // The reference record is copied; without scaling (or without a record)
    // the slider runs from 0 to 32767.
    CControlSliderBar(const CParmRecord* reference, bool scaled, QWidget* parent = nullptr);

    // The raw reference for a display value.
    std::uint32_t DisplayToRaw(double display) const;

    CMarkerSlider* Slider() const { return m_slider1237; }
    bool IsScaled() const { return m_bScaled; }
    const kt::controlbar::SliderRange& Range() const { return m_range; }

  signals:
    // A reference chosen on the slider, as the raw value to write.
    void referenceChosen(std::uint32_t raw);

  private:
    CMarkerSlider* m_slider1237 = nullptr;
    std::unique_ptr<CParmRecord> m_pReference;
    bool m_bScaled = false;
    kt::controlbar::SliderRange m_range;
};
