// The reference slider: a channel between the reference minimum and maximum
// with labelled ticks and a marker at the present reference. The user drags
// the marker, or right-clicks it and types a value, to choose a reference;
// a small tip window shows the marker's value meanwhile.
#pragma once

#include <QBasicTimer>
#include <QColor>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSlider>
#include <QString>
#include <array>
#include <vector>

#include "app/Colors.h"
#include "app/KtDialog.h"

class CSliderMarker {
  public:
    double m_dValue = -1.0;
    QRect m_rectLeft;
    QRect m_rectRight;
    QRect m_rectBody;
};

// A popup without activation that shows a text of one or more lines.
class CTipWnd : public QLabel {
    Q_OBJECT

  public:
    explicit CTipWnd(QWidget* parent = nullptr);

    // Shows the text at a screen point, moved so that it stays on the screen.
    void ShowTip(int x, int y, const QString& text);
    void HideTip();
    const QString& TipText() const { return m_strText; }

    // The screen area the tip keeps inside (the screen's available area
    // unless a test sets one).
    void SetScreenArea(const QRect& area) { m_screenArea = area; }

  private:
    QRect screenArea(const QPoint& at) const;
    QString m_strText;
    QPoint m_pos;
    QRect m_screenArea;
};

// Dialog 251: a value typed within a range.
class CValueEntryDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 251;

    CValueEntryDlg(QWidget* parent, int screenX, int screenY);

    void OnOK() override;

    int m_x = 0;
    int m_y = 0;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    double m_dValue = 0.0;
    int m_nDecimals = 0;
    QLineEdit* m_edit1043 = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

  protected:
    void OnInitDialog() override;
    void showEvent(QShowEvent* event) override;

  private:
    void place();
    QString text(double value) const;
};

// The colour dialog for one of the channel's colours, run through the
// modal service.
class CChannelColourDlg : public CKtDialog {
    Q_OBJECT

  public:
    static constexpr int IDD = 0;
    CChannelColourDlg(QWidget* parent, const QColor& colour);
    QColorDialog* m_picker = nullptr;
};

class CMarkerSlider : public QSlider {
    Q_OBJECT

  public:
    explicit CMarkerSlider(QWidget* parent = nullptr);
    ~CMarkerSlider() override;

    void SetRange(double minimum, double maximum);
    double GetRangeMin() const { return m_dMin; }
    double GetRangeMax() const { return m_dMax; }
    void SetDecimals(int decimals) { m_nDecimals = decimals; }
    int GetDecimals() const { return m_nDecimals; }
    void SetValue(double value) { m_dValue = value; }
    double GetValue() const { return m_dValue; }
    void SetValueWithMarker(double value);
    // Channel colour 0 (left of the first marker) or 1 (right of the last).
    void SetColour(int index, COLORREF colour);
    COLORREF GetColour(int index) const { return m_Colours[index != 0 ? 1 : 0]; }

    const std::vector<CSliderMarker>& Markers() const { return m_Markers; }
    // The channel's ends in pixels (after layout).
    int ChannelLeft();
    int ChannelRight();
    // The text of a value with the slider's decimals.
    QString ValueText(double value) const;
    CTipWnd& Tip() { return m_tip; }

  signals:
    // A new reference chosen by drag or by typing, in display units.
    void valueChosen(double value);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void layout();
    void placeMarker(CSliderMarker& marker);
    void insertMarker(CSliderMarker marker);
    int markerAt(const QPoint& point) const;
    double valueAt(int x);
    void chooseValue(int marker, double value, const QPoint& tipAt);
    void editValue(int marker, const QPoint& global);
    void editColour(int index);

    double m_dMin = 0.0;
    double m_dMax = 100.0;
    double m_dValue = 0.0;
    int m_nDecimals = 0;
    std::vector<CSliderMarker> m_Markers;
    std::array<COLORREF, 2> m_Colours{RGB(255, 255, 255), RGB(255, 255, 255)};
    int m_nDragged = -1;
    int m_nHovered = -1;
    QRect m_rectChannel;
    QRect m_rectThumbBand;
    bool m_bLayoutValid = false;
    bool m_bFocus = false;
    QBasicTimer m_tipTimer;
    CTipWnd m_tip;
};
