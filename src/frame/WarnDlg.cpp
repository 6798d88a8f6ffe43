#include "frame/WarnDlg.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "platform/Profile.h"
#include "platform/Strings.h"

namespace {

constexpr const char* kSection = "WarnDlg";
constexpr int kMargin = 10;
constexpr QRect kOwnRect(100, 100, 400, 250);

QRect ScreenRect() {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

CWarnDlg::CWarnDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IDD_%1").arg(IDD));
    setModal(false);
    setWindowTitle(QString::fromStdString(kt::platform::LoadString(IDS_VIEW_ERRORS_CAPTION)));
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QString::number(kListId));
    m_pList->setSortingEnabled(true);
    m_pList->setSelectionMode(QAbstractItemView::NoSelection);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pClose = new QPushButton(tr("Close"), this);
    m_pClose->setDefault(true);
    m_pClose->adjustSize();
    connect(m_pClose, &QPushButton::clicked, this, [this] { OnClose(); });

    // Edges as the profile keeps them; the dialog's own rectangle when none.
    const QRect stored(QPoint(kt::platform::GetProfileInt(kSection, "Left", kOwnRect.left()),
                              kt::platform::GetProfileInt(kSection, "Top", kOwnRect.top())),
                       QPoint(kt::platform::GetProfileInt(kSection, "Right", kOwnRect.right()),
                              kt::platform::GetProfileInt(kSection, "Bottom", kOwnRect.bottom())));
    setGeometry(FitRect(stored, ScreenRect()));
    LayOut();
}

CWarnDlg::~CWarnDlg() {
    StorePlacement();
}

QRect CWarnDlg::FitRect(const QRect& stored, const QRect& screen) {
    QRect r = stored.normalized();
    r.setWidth(std::clamp(r.width(), kMinWidth, std::max(kMinWidth, screen.width())));
    r.setHeight(std::clamp(r.height(), kMinHeight, std::max(kMinHeight, screen.height())));
    if (r.left() < screen.left())
        r.moveLeft(screen.left());
    if (r.top() < screen.top())
        r.moveTop(screen.top());
    if (r.right() > screen.right())
        r.moveRight(screen.right());
    if (r.bottom() > screen.bottom())
        r.moveBottom(screen.bottom());
    return r;
}

void CWarnDlg::AddWarning(const std::string& text) {
    if (!m_bCollecting || !isVisible())
        return;
    const QString t = QString::fromStdString(text);
    if (!m_pList->findItems(t, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    m_pList->addItem(t);
}

void CWarnDlg::Reset() {
    hide();
    m_bCollecting = 1;
    m_pList->clear();
}

void CWarnDlg::OnClose() {
    m_bCollecting = 0;
    hide();
    if (QWidget* p = parentWidget())
        p->update();
}

std::vector<std::string> CWarnDlg::Warnings() const {
    std::vector<std::string> texts;
    for (int i = 0; i < m_pList->count(); ++i)
        texts.push_back(m_pList->item(i)->text().toStdString());
    return texts;
}

void CWarnDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void CWarnDlg::closeEvent(QCloseEvent* event) {
    // The window's own close box closes as the button does.
    event->ignore();
    OnClose();
}

void CWarnDlg::LayOut() {
    // The button keeps its size, centred, 10 pixels above the bottom; the
    // list fills the rest with a 10-pixel margin.
    const QSize button = m_pClose->size();
    const int buttonTop = height() - kMargin - button.height();
    m_pClose->move((width() - button.width()) / 2, buttonTop);
    m_pList->setGeometry(kMargin, kMargin, std::max(0, width() - 2 * kMargin),
                         std::max(0, buttonTop - 2 * kMargin));
}

void CWarnDlg::StorePlacement() {
    const QRect r = geometry();
    kt::platform::WriteProfileInt(kSection, "Left", r.left());
    kt::platform::WriteProfileInt(kSection, "Top", r.top());
    kt::platform::WriteProfileInt(kSection, "Right", r.right());
    kt::platform::WriteProfileInt(kSection, "Bottom", r.bottom());
}
