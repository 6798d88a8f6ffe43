#include "app/LinkStatic.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPalette>

#include "app/Arvnt.h"
#include "app/TextFormat.h"
#include "platform/Modal.h"
#include "platform/Strings.h"

namespace {

CLinkStatic::UrlOpener& opener() {
    static CLinkStatic::UrlOpener f;
    return f;
}

// Results of GotoURL, numbered as the error texts are.
constexpr int kOpened = 33;
constexpr int kFileNotFound = 2;
constexpr int kNoAssociation = 31;

}  // namespace

CLinkStatic::CLinkStatic(QWidget* parent)
    : QLabel(parent),
      m_crHoverColour(FromQColor(QApplication::palette().color(QPalette::Highlight))) {
    setMouseTracking(true);
    setTextFormat(Qt::PlainText);
    ApplyColour();
}

CLinkStatic::~CLinkStatic() = default;

void CLinkStatic::SetUrlOpener(UrlOpener f) {
    opener() = std::move(f);
}

void CLinkStatic::PreSubclassWindow() {
    m_bSubclassed = true;
    if (m_strURL.isEmpty())
        m_strURL = text();
    if (text().isEmpty())
        setText(m_strURL);
    QFont f = font();
    f.setUnderline(m_bUnderline);
    setFont(f);
    FitToText();
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_strURL);
    ApplyColour();
}

void CLinkStatic::FitToText() {
    if (!m_bAdjustToFit)
        return;
    const QFontMetrics fm(font());
    const QSize textSize(fm.horizontalAdvance(text()) + 2, fm.height());
    QRect r = geometry();
    // Vertically: centred images shrink evenly, otherwise the top stays.
    if (alignment() & Qt::AlignVCenter)
        r.setTop(r.top() + (r.height() - textSize.height()) / 2);
    r.setHeight(textSize.height());
    // Horizontally by the label's alignment.
    if (alignment() & Qt::AlignHCenter)
        r.setLeft(r.left() + (r.width() - textSize.width()) / 2);
    else if (alignment() & Qt::AlignRight)
        r.setLeft(r.right() + 1 - textSize.width());
    r.setWidth(textSize.width());
    setFixedSize(r.size());
    move(r.topLeft());
}

void CLinkStatic::SetURL(const QString& target) {
    m_strURL = target;
    if (m_bSubclassed) {
        FitToText();
        setToolTip(m_strURL);
    }
}

void CLinkStatic::SetHelpContext(std::uint32_t context) {
    m_bHelpMode = true;
    m_nHelpContext = context;
}

void CLinkStatic::SetVisited(bool visited) {
    m_bVisited = visited;
    ApplyColour();
}

COLORREF CLinkStatic::CurrentColour() const {
    if (m_bOverControl)
        return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

void CLinkStatic::ApplyColour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(CurrentColour()));
    setPalette(p);
    update();
}

void CLinkStatic::showEvent(QShowEvent* event) {
    if (!m_bSubclassed)
        PreSubclassWindow();
    QLabel::showEvent(event);
}

void CLinkStatic::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    const bool inside = rect().contains(event->position().toPoint());
    if (!m_bOverControl && inside) {
        m_bOverControl = true;
        ApplyColour();
    } else if (m_bOverControl && !inside) {
        m_bOverControl = false;
        ApplyColour();
    }
}

void CLinkStatic::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    if (m_bOverControl) {
        m_bOverControl = false;
        ApplyColour();
    }
}

void CLinkStatic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_bPressed = true;
    QLabel::mousePressEvent(event);
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_bPressed &&
        rect().contains(event->position().toPoint())) {
        m_bPressed = false;
        OnClicked();
    }
    m_bPressed = false;
}

void CLinkStatic::OnClicked() {
    if (m_bHelpMode) {
        CArvntApp::ShowHelp(m_nHelpContext);
        SetVisited(true);
        return;
    }
    const int result = GotoURL(m_strURL);
    if (result > 32) {
        SetVisited(true);
    } else {
        QApplication::beep();
        ReportError(result);
    }
}

int CLinkStatic::GotoURL(const QString& target) {
    const QString t = target.trimmed();
    if (t.isEmpty())
        return kFileNotFound;
    QUrl url;
    const QFileInfo file(t);
    if (file.exists()) {
        url = QUrl::fromLocalFile(file.absoluteFilePath());
    } else if (t.startsWith('/')) {
        return kFileNotFound;
    } else {
        url = QUrl(t, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().size() < 2)
            url = QUrl::fromUserInput(t);
    }
    if (!url.isValid())
        return kFileNotFound;
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile()))
        return kFileNotFound;
    const bool ok = opener() ? opener()(url) : QDesktopServices::openUrl(url);
    return ok ? kOpened : kNoAssociation;
}

std::string CLinkStatic::ErrorText(int code) {
    using kt::platform::LoadString;
    switch (code) {
        case 0:
            return LoadString(IDS_LINK_OUT_OF_MEMORY_OR_RESOURCES);
        case 2:
            return LoadString(IDS_LINK_FILE_NOT_FOUND);
        case 3:
            return LoadString(IDS_LINK_PATH_NOT_FOUND);
        case 5:
            return LoadString(IDS_LINK_ACCESS_DENIED);
        case 8:
            return LoadString(IDS_LINK_NOT_ENOUGH_MEMORY);
        case 11:
            return LoadString(IDS_LINK_BAD_EXE_FORMAT);
        case 26:
            return LoadString(IDS_LINK_SHARING_VIOLATION);
        case 27:
            return LoadString(IDS_LINK_ASSOCIATION_INCOMPLETE);
        case 28:
            return LoadString(IDS_LINK_DDE_TIMEOUT);
        case 29:
            return LoadString(IDS_LINK_DDE_FAILED);
        case 30:
            return LoadString(IDS_LINK_DDE_BUSY);
        case 31:
            return LoadString(IDS_LINK_NO_ASSOCIATION);
        case 32:
            return LoadString(IDS_LINK_DLL_NOT_FOUND);
        default:
            return kt::app::FormatString(IDS_LINK_UNKNOWN_ERROR, {code});
    }
}

void CLinkStatic::ReportError(int code) {
    kt::platform::KtMessageBox(
        kt::platform::LoadString(IDS_UNABLE_TO_OPEN_HYPERLINK) + ErrorText(code),
        MB_OK | MB_ICONEXCLAMATION);
}
