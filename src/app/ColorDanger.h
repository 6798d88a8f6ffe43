// A text label with its own colour, face name and height, drawn on the
// dialog's own background. Used by the safety notice and the drive control
// dialogs for their warnings.
#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

#include "app/Colors.h"

class CColorDanger : public QLabel {
    Q_OBJECT

  public:
    // Static styles: left, centre and right text take the style; anything
    // else (an icon or a frame) draws as a plain label.
    enum Style { kLeft = 0, kCenter = 1, kRight = 2, kIcon = 3, kFrame = 7 };

    explicit CColorDanger(QWidget* parent = nullptr);

    // Takes effect when the font is first created (the first time the label
    // is drawn). A height of 0 keeps the label's height, an empty face its face.
    void SetTextStyle(COLORREF colour, const char* face, int height);
    void SetStaticStyle(int style);

    bool FontCreated() const { return m_bFontCreated; }
    COLORREF DrawnColour() const;

    int m_nTextHeight = 0;
    QString m_strFaceName;  // at most 31 characters
    COLORREF m_crText = 0;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void CreateStyle();

    int m_nStyle = kLeft;
    bool m_bFontCreated = false;
};
