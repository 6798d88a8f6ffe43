/*
 * Draws and runs a slider that works in floating-point display units, with its own markers, tip
 * window and two small dialogs. Mouse handlers first call layout() so that the channel rectangle
 * is current, then translate between pixels and values through it. A finished drag and an accepted
 * typed value both end in chooseValue, which replaces the marker and emits valueChosen. Markers
 * stay sorted by value between drags, since painting and colour selection take the first and last
 * as the outer ones. The channel colours are kept in the profile.
 */
#include "controlbar/MarkerSlider.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionFocusRect>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "controlbar/SliderScale.h"
#include "platform/Modal.h"
#include "platform/Profile.h"

namespace {

constexpr int kMarkerHalf = 6;     // a marker spans x - 6 to x + 6
constexpr int kThumbHeight = 18;   // the height of a marker
constexpr int kChannelInset = 10;  // half a thumb and the channel's own 2 pixels
constexpr int kChannelTop = 6;
constexpr int kChannelHeight = 8;
constexpr int kTickCount = 11;  // tick frequency 10 over the channel
constexpr int kTipDelayMs = 1000;
constexpr int kTipScreenMargin = 20;

}  // namespace

using kt::controlbar::PixelToValue;
using kt::controlbar::ValueToPixel;

// ---------------------------------------------------------------------------
// Tip window

CTipWnd::CTipWnd(QWidget* parent)
    : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFrameShape(QFrame::Box);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setMargin(3);
}

QRect CTipWnd::screenArea(const QPoint& at) const {
    if (m_screenArea.isValid())
        return m_screenArea;
    // No screen is found for a point that lies in a gap between monitors, so the primary screen
    // stands in, and a fixed area when there is none at all.
    QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CTipWnd::ShowTip(int x, int y, const QString& text) {
    // Mouse moves repeat the same request often; an unchanged visible tip is left alone. The
    // comparison uses the requested point, which is why m_pos keeps that and not the corrected
    // position.
    if (isVisible() && text == m_strText && m_pos == QPoint(x, y))
        return;
    m_strText = text;
    m_pos = QPoint(x, y);
    QString shown = text;
    // A space is put on an empty line so that it is not left without content.
    shown.replace(QStringLiteral("\n\n"), QStringLiteral("\n \n"));
    setText(shown);
    // The size must follow the new text before width() and height() are used below.
    adjustSize();
    const QRect area = screenArea(m_pos);
    int left = x;
    int top = y;
    // QRect::right() is the last pixel inside, hence the + 1. With an area of 1024 pixels from 0
    // and a tip 100 wide, the left edge is at most 924.
    if (left + width() > area.right() + 1)
        left = area.right() + 1 - width();
    if (top + height() > area.bottom() + 1 - kTipScreenMargin)
        top = area.bottom() + 1 - kTipScreenMargin - height();
    // The left and top limits are applied last, so a tip larger than the area shows its beginning.
    move(std::max(left, area.left()), std::max(top, area.top()));
    show();
    raise();
}

void CTipWnd::HideTip() {
    hide();
    m_strText.clear();
}

// ---------------------------------------------------------------------------
// Value entry

CValueEntryDlg::CValueEntryDlg(QWidget* parent, int screenX, int screenY)
    : CKtDialog(IDD, parent), m_x(screenX), m_y(screenY) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* outer = new QVBoxLayout(this);
    m_edit1043 = new QLineEdit(this);
    outer->addWidget(m_edit1043);
    auto* row = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_ok->setDefault(true);
    row->addWidget(m_ok);
    row->addWidget(m_cancel);
    outer->addLayout(row);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

QString CValueEntryDlg::text(double value) const {
    return QString::number(value, 'f', std::clamp(m_nDecimals, 0, 9));
}

// Reads m_dValue and m_nDecimals, so the caller sets them before the dialog runs. The text is
// selected so that typing replaces it.
void CValueEntryDlg::OnInitDialog() {
    m_edit1043->setText(text(m_dValue));
    m_edit1043->selectAll();
    m_edit1043->setFocus();
}

// Placing waits until the dialog is shown because it needs the size the layout gives it.
void CValueEntryDlg::showEvent(QShowEvent* event) {
    CKtDialog::showEvent(event);
    place();
}

void CValueEntryDlg::place() {
    // Centred on the click point, inside the parent's horizontal extent, its
    // bottom at the point.
    const QRect frame = frameGeometry();
    int left = m_x - frame.width() / 2;
    if (QWidget* p = parentWidget()) {
        const QRect extent(p->mapToGlobal(QPoint(0, 0)), p->size());
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires; a dialog wider than its parent then lines up with the parent's left edge. For
        // a parent at 100 to 499 and a frame 200 wide, left stays within 100 to 300.
        left = std::clamp(left, extent.left(),
                          std::max(extent.left(), extent.right() + 1 - frame.width()));
    }
    move(left, m_y - frame.height());
}

// Closes the dialog only for a number within m_dMin to m_dMax, both ends included. Anything else
// puts the last good value back and leaves the dialog open, so after IDOK the caller can rely on
// m_dValue being in range.
void CValueEntryDlg::OnOK() {
    bool ok = false;
    const double value = m_edit1043->text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(value) && value >= m_dMin && value <= m_dMax) {
        m_dValue = value;
        EndDialog(IDOK);
        return;
    }
    m_edit1043->setText(text(m_dValue));
    m_edit1043->setFocus();
    m_edit1043->selectAll();
}

// ---------------------------------------------------------------------------
// Channel colour

CChannelColourDlg::CChannelColourDlg(QWidget* parent, const QColor& colour)
    : CKtDialog(IDD, parent) {
    auto* outer = new QVBoxLayout(this);
    m_picker = new QColorDialog(colour, this);
    // The picker is embedded as a plain child widget, which a native dialog does not allow. Its
    // own buttons are left out so that the box below alone ends the dialog through OnOK and
    // OnCancel.
    m_picker->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_picker->setWindowFlags(Qt::Widget);
    outer->addWidget(m_picker);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
}

// ---------------------------------------------------------------------------
// Marker slider

CMarkerSlider::CMarkerSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent), m_tip(nullptr) {
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held and the hover tip would never
    // start.
    setMouseTracking(true);
    setMinimumSize(200, 46);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(12);
    setFont(f);
    // These are the keys that editColour writes, so a chosen colour returns when a slider is next
    // created.
    m_Colours[0] = static_cast<COLORREF>(
        kt::platform::GetProfileInt("Settings", "Color", static_cast<int>(RGB(255, 255, 255))));
    m_Colours[1] = static_cast<COLORREF>(
        kt::platform::GetProfileInt("Settings", "Color1", static_cast<int>(RGB(255, 255, 255))));
}

CMarkerSlider::~CMarkerSlider() {
    m_tip.HideTip();
}

// Sets the floating-point range, which is separate from the integer range of QSlider. The minimum
// must not exceed the maximum, because chooseValue clamps between them. Markers are moved at the
// next layout(), and those outside the new range are dropped there.
void CMarkerSlider::SetRange(double minimum, double maximum) {
    m_dMin = minimum;
    m_dMax = maximum;
    m_bLayoutValid = false;
    update();
}

void CMarkerSlider::SetColour(int index, COLORREF colour) {
    m_Colours[index != 0 ? 1 : 0] = colour;
    update();
}

QString CMarkerSlider::ValueText(double value) const {
    return QString::number(value, 'f', std::clamp(m_nDecimals, 0, 9));
}

int CMarkerSlider::ChannelLeft() {
    layout();
    return m_rectChannel.left();
}

int CMarkerSlider::ChannelRight() {
    layout();
    return m_rectChannel.right();
}

// Derives the marker's rectangles from its value and the current channel, so m_rectChannel must be
// up to date. The top works out as 6 + 4 - 9 + 4 = 5, and the body spans y 5 to 23. It does not
// touch the order of m_Markers.
void CMarkerSlider::placeMarker(CSliderMarker& marker) {
    const int x =
        ValueToPixel(marker.m_dValue, m_rectChannel.left(), m_rectChannel.right(), m_dMin, m_dMax);
    const int top = kChannelTop + kChannelHeight / 2 - kThumbHeight / 2 + 4;
    marker.m_rectLeft = QRect(QPoint(x - kMarkerHalf, top), QPoint(x, top + kThumbHeight));
    marker.m_rectRight = QRect(QPoint(x, top), QPoint(x + kMarkerHalf, top + kThumbHeight));
    marker.m_rectBody =
        QRect(QPoint(x - kMarkerHalf, top), QPoint(x + kMarkerHalf, top + kThumbHeight));
}

// Keeps m_Markers in ascending order; a marker equal to an existing one goes after it. Inserting
// 30 into 10, 30, 50 gives the new marker index 2.
void CMarkerSlider::insertMarker(CSliderMarker marker) {
    placeMarker(marker);
    auto at = std::upper_bound(m_Markers.begin(), m_Markers.end(), marker.m_dValue,
                               [](double v, const CSliderMarker& m) { return v < m.m_dValue; });
    m_Markers.insert(at, marker);
}

// Adds a marker without removing earlier ones and without emitting valueChosen. The value is not
// clamped here, and a marker outside the range would vanish at the next full layout.
void CMarkerSlider::SetValueWithMarker(double value) {
    m_dValue = value;
    // The channel must be computed before the marker can be placed on it.
    layout();
    CSliderMarker marker;
    marker.m_dValue = value;
    insertMarker(marker);
    update();
}

// Recomputes the channel from the widget's size on each call, but places the markers again only
// after a range or size change has cleared m_bLayoutValid. That makes it cheap enough to call from
// every mouse handler.
void CMarkerSlider::layout() {
    const QRect client = rect();
    // A widget 320 wide has client.right() 319, so the channel runs from x 10 to 309. The max
    // keeps the right end beyond the left one in a very narrow widget.
    m_rectChannel = QRect(QPoint(kChannelInset, kChannelTop),
                          QPoint(std::max(kChannelInset + 1, client.right() - kChannelInset),
                                 kChannelTop + kChannelHeight));
    // The band that takes clicks is larger than the channel: 6 pixels more at each side, for
    // markers at the ends, and y 0 to 24, which covers the marker bodies at 5 to 23.
    m_rectThumbBand = m_rectChannel.adjusted(-kMarkerHalf, -6, kMarkerHalf, 10);
    if (m_bLayoutValid)
        return;
    m_bLayoutValid = true;
    std::vector<CSliderMarker> kept;
    for (CSliderMarker m : m_Markers)
        if (m.m_dValue >= m_dMin && m.m_dValue <= m_dMax)
            kept.push_back(m);
    m_Markers.clear();
    for (CSliderMarker& m : kept)
        insertMarker(m);
    // Dropping markers shifts the indexes, so the old ones could name another marker. A relayout
    // therefore also ends a drag in progress.
    m_nDragged = m_nHovered = -1;
}

void CMarkerSlider::resizeEvent(QResizeEvent* event) {
    QSlider::resizeEvent(event);
    m_bLayoutValid = false;
    layout();
}

// Searches from the last marker because later ones are painted over earlier ones, so the visible
// one wins where they overlap. The hit area is one pixel larger on each side; -1 means no marker.
int CMarkerSlider::markerAt(const QPoint& point) const {
    for (int i = static_cast<int>(m_Markers.size()) - 1; i >= 0; --i)
        if (m_Markers[static_cast<std::size_t>(i)]
                .m_rectBody.adjusted(-1, -1, 1, 1)
                .contains(point))
            return i;
    return -1;
}

// Uses the channel as it stands, so callers run layout() first. They check or clamp the result
// themselves, since the pointer may be beyond the channel's ends.
double CMarkerSlider::valueAt(int x) {
    return PixelToValue(x, m_rectChannel.left(), m_rectChannel.right(), m_dMin, m_dMax,
                        m_nDecimals);
}

void CMarkerSlider::paintEvent(QPaintEvent*) {
    layout();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // The channel, sunken, coloured left of the first and right of the last marker.
    const QRect ch = m_rectChannel;
    p.fillRect(ch, palette().base());
    if (!m_Markers.empty()) {
        // The order of m_Markers makes these the leftmost and rightmost markers. With a single
        // marker both colours meet at its centre; between two markers the base colour stays
        // visible.
        const int first = m_Markers.front().m_rectBody.center().x();
        const int last = m_Markers.back().m_rectBody.center().x();
        p.fillRect(QRect(QPoint(ch.left(), ch.top()), QPoint(first, ch.bottom())),
                   ToQColor(m_Colours[0]));
        p.fillRect(QRect(QPoint(last, ch.top()), QPoint(ch.right() - 2, ch.bottom())),
                   ToQColor(m_Colours[1]));
    }
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(ch.topLeft(), ch.topRight());
    p.drawLine(ch.topLeft(), ch.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(ch.bottomLeft(), ch.bottomRight());
    p.drawLine(ch.topRight(), ch.bottomRight());
    // Ticks with their values.
    p.setPen(palette().color(QPalette::WindowText));
    // The channel's bottom is 14, so ticks start at y 14 + 9 + 2 = 25, just below the markers.
    const int tickTop = ch.bottom() + kThumbHeight / 2 + 2;
    const QFontMetrics fm(font());
    const std::vector<double> ticks =
        kt::controlbar::TickValues(m_dMin, m_dMax, kTickCount, m_nDecimals);
    // Labels: the first left-aligned, the last right-aligned, the others
    // centred, each drawn only where it keeps clear of its neighbours.
    const auto labelRect = [&](std::size_t i, int x) {
        const QString label = ValueText(ticks[i]);
        const int w = fm.horizontalAdvance(label);
        int left = x - w / 2;
        if (i == 0)
            left = x;
        else if (i + 1 == ticks.size())
            left = x - w;
        return QRect(left, tickTop + 4, w, fm.height());
    };
    // The last label's place is found first because the others give way to it.
    const int lastX = ValueToPixel(ticks.back(), ch.left(), ch.right(), m_dMin, m_dMax);
    const QRect lastLabel = labelRect(ticks.size() - 1, lastX);
    int clearFrom = std::numeric_limits<int>::min();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const int x = ValueToPixel(ticks[i], ch.left(), ch.right(), m_dMin, m_dMax);
        p.drawLine(x, tickTop, x, tickTop + 3);
        const QRect r = labelRect(i, x);
        const bool last = i + 1 == ticks.size();
        // A label is skipped if it begins before clearFrom or would come within 6 pixels of the
        // last label; its tick line is already drawn. Since drawn labels stay clear of the last
        // one, the last is never skipped. A label ending at x 60 sets clearFrom to 66.
        if (r.left() < clearFrom || (!last && r.right() + 6 > lastLabel.left()))
            continue;
        p.drawText(r, Qt::AlignLeft, ValueText(ticks[i]));
        clearFrom = r.right() + 6;
    }
    // The markers: a pointer shape in the highlight colour.
    for (const CSliderMarker& m : m_Markers) {
        const QRect b = m.m_rectBody;
        // Five corners: a flat top, straight sides and a point at the bottom centre, which marks
        // the value's pixel.
        const QPolygon shape({QPoint(b.left(), b.top()), QPoint(b.right(), b.top()),
                              QPoint(b.right(), b.bottom() - kMarkerHalf),
                              QPoint(b.center().x(), b.bottom()),
                              QPoint(b.left(), b.bottom() - kMarkerHalf)});
        p.setPen(palette().color(QPalette::Shadow));
        p.setBrush(palette().button());
        p.drawPolygon(shape);
        p.setPen(palette().color(QPalette::Highlight));
        p.drawLine(b.center().x(), b.top() + 3, b.center().x(), b.bottom() - 4);
    }
    if (m_bFocus) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

// QSlider's own handler is not called, so its integer position plays no part. Only a left press on
// a marker starts a drag; a press elsewhere in the band leaves m_nDragged at -1.
void CMarkerSlider::mousePressEvent(QMouseEvent* event) {
    layout();
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && m_rectThumbBand.contains(pos)) {
        m_tip.HideTip();
        m_nDragged = markerAt(pos);
        if (m_nDragged >= 0) {
            const QPoint at = event->globalPosition().toPoint() + QPoint(8, 8);
            m_tip.ShowTip(at.x(), at.y(),
                          ValueText(m_Markers[static_cast<std::size_t>(m_nDragged)].m_dValue));
        }
    }
    event->accept();
}

void CMarkerSlider::mouseMoveEvent(QMouseEvent* event) {
    layout();
    const QPoint pos = event->position().toPoint();
    if (m_nDragged >= 0) {
        // Outside the widget the marker stays where it was and the cursor changes, but m_nDragged
        // is kept, so the drag resumes when the pointer comes back.
        if (!rect().contains(pos)) {
            m_tip.HideTip();
            setCursor(Qt::ForbiddenCursor);
            return;
        }
        unsetCursor();
        const double v = valueAt(pos.x());
        // Past the channel's ends the marker keeps its last position within the range.
        if (v >= m_dMin && v <= m_dMax) {
            CSliderMarker& m = m_Markers[static_cast<std::size_t>(m_nDragged)];
            const QRect old = m.m_rectBody;
            // The value changes in place without sorting, so m_nDragged stays valid while markers
            // are dragged past each other; chooseValue restores the order on release. No
            // valueChosen is emitted during the drag.
            m.m_dValue = v;
            placeMarker(m);
            // The old and new bodies are repainted together, with a border of 6 pixels, to leave
            // no trace of the previous position.
            update(old.united(m.m_rectBody).adjusted(-6, -6, 6, 6));
            const QPoint at = event->globalPosition().toPoint() + QPoint(8, 8);
            m_tip.ShowTip(at.x(), at.y(), ValueText(v));
        }
        return;
    }
    const int hovered = markerAt(pos);
    // The delay restarts only when another marker, or none, comes under the pointer, so small
    // moves on the same marker do not postpone the tip.
    if (hovered != m_nHovered) {
        m_nHovered = hovered;
        m_tip.HideTip();
        m_tipTimer.stop();
        if (hovered >= 0)
            m_tipTimer.start(kTipDelayMs, this);
    }
}

void CMarkerSlider::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_tipTimer.timerId()) {
        QSlider::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped, and the tip needs one tick.
    m_tipTimer.stop();
    // The markers may have changed since the timer was started, so the index is checked again.
    if (m_nHovered < 0 || m_nHovered >= static_cast<int>(m_Markers.size())) {
        m_tip.HideTip();
        return;
    }
    const QPoint at = QCursor::pos() + QPoint(8, 8);
    m_tip.ShowTip(at.x(), at.y(),
                  ValueText(m_Markers[static_cast<std::size_t>(m_nHovered)].m_dValue));
}

// The common end of a drag and of a typed value. The old marker is removed and a new one inserted,
// because the new value may belong elsewhere in the order. The value is clamped first: in a range
// of 0 to 100, 103 becomes 100. A marker index outside the list removes nothing and just adds the
// new one.
void CMarkerSlider::chooseValue(int marker, double value, const QPoint& tipAt) {
    value = std::clamp(value, m_dMin, m_dMax);
    if (marker >= 0 && marker < static_cast<int>(m_Markers.size()))
        m_Markers.erase(m_Markers.begin() + marker);
    CSliderMarker chosen;
    chosen.m_dValue = value;
    insertMarker(chosen);
    m_dValue = value;
    update();
    m_tip.ShowTip(tipAt.x(), tipAt.y(), ValueText(value));
    // Emitted last, so a receiver that queries the slider finds the new value and marker in place.
    emit valueChosen(value);
}

void CMarkerSlider::mouseReleaseEvent(QMouseEvent* event) {
    layout();
    const QPoint pos = event->position().toPoint();
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton) {
        setFocus();
        m_tip.HideTip();
        unsetCursor();
        if (m_nDragged >= 0) {
            // The drag is ended before chooseValue, which rebuilds the list and emits a signal;
            // code run from there then sees no drag in progress.
            const int dragged = m_nDragged;
            m_nDragged = -1;
            chooseValue(dragged, valueAt(pos.x()), global + QPoint(8, 8));
        }
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        const int marker = markerAt(pos);
        if (marker >= 0) {
            editValue(marker, global);
        } else if (m_rectThumbBand.contains(pos)) {
            const double v = valueAt(pos.x());
            // A click at or below the first marker's value edits colour 0, any other colour 1.
            // With the marker at 40, a click at 25 picks colour 0 and one at 60 colour 1.
            editColour(m_Markers.empty() || v <= m_Markers.front().m_dValue ? 0 : 1);
        }
        event->accept();
    }
}

// The marker index must be valid, as markerAt returned it. Cancelling leaves the marker and value
// unchanged.
void CMarkerSlider::editValue(int marker, const QPoint& global) {
    m_tip.HideTip();
    CValueEntryDlg dlg(this, global.x(), global.y());
    dlg.m_dMin = m_dMin;
    dlg.m_dMax = m_dMax;
    dlg.m_nDecimals = m_nDecimals;
    dlg.m_dValue = m_Markers[static_cast<std::size_t>(marker)].m_dValue;
    if (kt::platform::Modal().RunModal(dlg) != IDOK)
        return;
    // The user may type more decimals than the slider shows, so the value is rounded before use:
    // 12.34 with one decimal becomes 12.3. chooseValue then clamps it, in case rounding passed a
    // limit.
    chooseValue(marker, kt::controlbar::RoundToDecimals(dlg.m_dValue, m_nDecimals), global);
}

// Applies the colour and stores it in the profile only when the dialog ends with IDOK.
void CMarkerSlider::editColour(int index) {
    CChannelColourDlg dlg(this, ToQColor(m_Colours[static_cast<std::size_t>(index)]));
    if (kt::platform::Modal().RunModal(dlg) != IDOK)
        return;
    // The picker is a child of dlg and still exists after the modal run, so its colour can be read
    // here.
    const COLORREF colour = FromQColor(dlg.m_picker->currentColor());
    SetColour(index, colour);
    kt::platform::WriteProfileInt("Settings", index == 0 ? "Color" : "Color1",
                                  static_cast<int>(colour));
}

// m_bFocus tells paintEvent to draw the focus frame, hence the repaint on both focus changes.
void CMarkerSlider::focusInEvent(QFocusEvent* event) {
    m_bFocus = true;
    update();
    QSlider::focusInEvent(event);
}

void CMarkerSlider::focusOutEvent(QFocusEvent* event) {
    m_bFocus = false;
    // The tip is a separate window and would otherwise stay on the screen after the focus has
    // moved on.
    m_tip.HideTip();
    update();
    QSlider::focusOutEvent(event);
}
