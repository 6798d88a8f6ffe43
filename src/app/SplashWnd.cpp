#include "app/SplashWnd.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/Artwork.h"

CSplashWnd* CSplashWnd::c_pSplashWnd = nullptr;
bool CSplashWnd::c_bShowSplashWnd = false;

CSplashWnd::CSplashWnd(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
}

CSplashWnd::~CSplashWnd() {
    if (c_pSplashWnd == this)
        c_pSplashWnd = nullptr;
}

void CSplashWnd::EnableSplashScreen(bool enable) {
    c_bShowSplashWnd = enable;
}

void CSplashWnd::ShowSplashScreen(QWidget* parent) {
    if (!c_bShowSplashWnd || c_pSplashWnd)
        return;
    c_pSplashWnd = new CSplashWnd(parent);
    if (!c_pSplashWnd->Create(parent)) {
        delete c_pSplashWnd;
        return;
    }
    c_pSplashWnd->repaint();
}

void CSplashWnd::HideSplashScreen() {
    delete c_pSplashWnd;
}

bool CSplashWnd::Create(QWidget* parent) {
    m_bitmap = kt::app::SplashBitmap();
    if (m_bitmap.isNull())
        return false;
    setFixedSize(m_bitmap.size());
    // Centred on the owner, or on the screen without one.
    QRect area;
    if (parent)
        area = parent->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - rect().center());
    setWindowTitle("KT Utilities");
    show();
    return true;
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, m_bitmap);
}
