#include "app/ColorDanger.h"

#include <QFontDatabase>
#include <QPalette>

CColorDanger::CColorDanger(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
}

void CColorDanger::SetTextStyle(COLORREF colour, const char* face, int height) {
    m_crText = colour;
    m_strFaceName = QString::fromLocal8Bit(face ? face : "").left(31);
    m_nTextHeight = height;
}

void CColorDanger::SetStaticStyle(int style) {
    m_nStyle = style;
    switch (style) {
        case kCenter:
            setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            break;
        case kRight:
            setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        case kLeft:
            setAlignment(Qt::AlignLeft | Qt::AlignTop);
            break;
        case kFrame:
            setFrameStyle(QFrame::Box | QFrame::Plain);
            break;
        default:
            break;
    }
}

void CColorDanger::CreateStyle() {
    if (m_nStyle < kLeft || m_nStyle > kRight || m_bFontCreated)
        return;
    QFont f = font();
    if (m_nTextHeight != 0)
        f.setPixelSize(m_nTextHeight < 0 ? -m_nTextHeight : m_nTextHeight);
    if (!m_strFaceName.isEmpty()) {
        if (m_strFaceName.compare("System", Qt::CaseInsensitive) == 0) {
            // The system face is the desktop's own font, drawn bold.
            f.setFamily(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
            f.setBold(true);
        } else {
            f.setFamily(m_strFaceName);
        }
    }
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(m_crText));
    setPalette(p);
    setAutoFillBackground(false);  // the dialog's background shows through
    m_bFontCreated = true;
}

COLORREF CColorDanger::DrawnColour() const {
    return FromQColor(palette().color(QPalette::WindowText));
}

void CColorDanger::showEvent(QShowEvent* event) {
    CreateStyle();
    QLabel::showEvent(event);
}

void CColorDanger::paintEvent(QPaintEvent* event) {
    CreateStyle();
    QLabel::paintEvent(event);
}
