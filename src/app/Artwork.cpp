#include "app/Artwork.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace kt::app {
namespace {

const QColor kNavy(16, 40, 96);
const QColor kSteel(70, 110, 170);
const QColor kAmber(255, 176, 32);

// A drive as a cabinet with a keypad display: the product's emblem.
void drawDrive(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient body(r.topLeft(), r.topRight());
    body.setColorAt(0, QColor(200, 205, 215));
    body.setColorAt(1, QColor(140, 148, 160));
    p.setPen(QPen(QColor(40, 40, 48), r.width() / 60.0));
    p.setBrush(body);
    p.drawRoundedRect(r, r.width() / 14, r.width() / 14);
    const QRectF display(r.left() + r.width() * 0.18, r.top() + r.height() * 0.14, r.width() * 0.64,
                         r.height() * 0.22);
    p.setBrush(QColor(30, 60, 40));
    p.drawRect(display);
    p.setPen(QPen(QColor(120, 255, 140), r.width() / 40.0));
    const double y = display.center().y();
    QPainterPath wave;
    wave.moveTo(display.left() + 4, y);
    for (int i = 0; i <= 20; ++i) {
        const double x = display.left() + 4 + (display.width() - 8) * i / 20.0;
        wave.lineTo(x, y + ((i % 4 < 2) ? -1 : 1) * display.height() * 0.25);
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QPen(QColor(40, 40, 48), r.width() / 80.0));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF key(r.left() + r.width() * (0.2 + col * 0.22),
                             r.top() + r.height() * (0.45 + row * 0.14), r.width() * 0.16,
                             r.height() * 0.1);
            p.setBrush(row == 0 && col == 0   ? QColor(40, 170, 60)
                       : row == 0 && col == 2 ? QColor(200, 40, 40)
                                              : QColor(225, 228, 232));
            p.drawRoundedRect(key, 2, 2);
        }
    }
    p.restore();
}

QPixmap glyph(const QString& text, const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 48), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    QFont f = QApplication::font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, text);
    return pm;
}

QPixmap arrow(bool up, const QColor& colour) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 48), 1));
    p.setBrush(QColor(220, 224, 230));
    p.drawRect(QRectF(1.5, 10.5, 13, 4));  // the device
    p.setBrush(colour);
    QPolygonF a;
    if (up)
        a << QPointF(8, 1) << QPointF(13, 6) << QPointF(10, 6) << QPointF(10, 9) << QPointF(6, 9)
          << QPointF(6, 6) << QPointF(3, 6);
    else
        a << QPointF(8, 9) << QPointF(13, 4) << QPointF(10, 4) << QPointF(10, 1) << QPointF(6, 1)
          << QPointF(6, 4) << QPointF(3, 4);
    p.drawPolygon(a);
    return pm;
}

QIcon standard(QStyle::StandardPixmap sp) {
    return QApplication::style()->standardIcon(sp);
}

}  // namespace

QPixmap SplashBitmap() {
    QPixmap pm(477, 290);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 290);
    bg.setColorAt(0, kSteel);
    bg.setColorAt(1, kNavy);
    p.fillRect(pm.rect(), bg);
    p.fillRect(QRect(0, 232, 477, 4), kAmber);
    drawDrive(p, QRectF(28, 40, 120, 170));
    QFont title = QApplication::font();
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(170, 70, 300, 60), Qt::AlignLeft | Qt::AlignVCenter, "KT Utilities");
    QFont sub = QApplication::font();
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(QColor(225, 232, 245));
    p.drawText(QRect(172, 130, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "Drive commissioning and service");
    p.drawText(QRect(172, 152, 300, 24), Qt::AlignLeft | Qt::AlignVCenter,
               "EtherNet/IP and serial DF1");
    QFont small = QApplication::font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(200, 210, 230));
    p.drawText(QRect(16, 246, 445, 30), Qt::AlignLeft | Qt::AlignVCenter, "Version 4.02.06");
    p.drawText(QRect(16, 246, 445, 30), Qt::AlignRight | Qt::AlignVCenter, "Starting...");
    p.setPen(QPen(QColor(10, 20, 50), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 475, 288));
    return pm;
}

QPixmap LogoBitmap() {
    QPixmap pm(122, 112);
    QPainter p(&pm);
    QLinearGradient bg(0, 0, 122, 112);
    bg.setColorAt(0, kSteel);
    bg.setColorAt(1, kNavy);
    p.fillRect(pm.rect(), bg);
    drawDrive(p, QRectF(30, 8, 62, 84));
    QFont f = QApplication::font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 92, 122, 18), Qt::AlignCenter, "KT");
    return pm;
}

QIcon ProgramIcon() {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawDrive(p, QRectF(12, 2, 40, 60));
    return QIcon(pm);
}

QIcon ToolbarIcon(int id) {
    switch (id) {
        case 32775:  // New Custom View
            return standard(QStyle::SP_FileIcon);
        case 32776:  // Open Custom View
            return standard(QStyle::SP_DialogOpenButton);
        case 32777:  // Save Custom View
            return standard(QStyle::SP_DialogSaveButton);
        case 57635:  // Cut
            return QIcon(glyph("X", QColor(150, 60, 60)));
        case 57634:  // Copy
            return QIcon(glyph("C", QColor(60, 100, 160)));
        case 57637:  // Paste
            return QIcon(glyph("V", QColor(60, 130, 80)));
        case 57607:  // Print
            return QIcon(glyph("P", QColor(90, 90, 100)));
        case 32803:  // Connect serial
            return QIcon(glyph("S", QColor(170, 110, 20)));
        case 32969:  // Connect Ethernet
            return QIcon(glyph("E", QColor(30, 120, 150)));
        case 32784:  // Device Properties
            return standard(QStyle::SP_FileDialogDetailedView);
        case 32964:  // Upload and Save
            return QIcon(arrow(true, QColor(60, 130, 200)));
        case 32962:  // Download Saved File
            return QIcon(arrow(false, QColor(200, 120, 40)));
        case 32855:  // Control Bar
            return standard(QStyle::SP_MediaPlay);
        case 57670:  // Help Topics
            return standard(QStyle::SP_DialogHelpButton);
        default:
            return {};
    }
}

}  // namespace kt::app
