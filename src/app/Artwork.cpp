#include "app/Artwork.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QSvgRenderer>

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

QIcon ProgramIcon(const QString& name) {
    QSvgRenderer svg(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!svg.isValid())
        return {};
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        svg.render(&p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon ThemeIcon(const QString& name, const QIcon& fallback) {
    // Without a desktop theme the icons come from the theme the program's
    // packages install.
    static const bool once = [] {
        const QString adwaita = QStringLiteral("Adwaita");
        if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor")
            QIcon::setThemeName(adwaita);
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == "hicolor")
            QIcon::setFallbackThemeName(adwaita);
        return true;
    }();
    (void)once;
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    return icon.isNull() ? fallback : icon;
}

QString ToolbarThemeName(int id) {
    switch (id) {
        case 32775:  // New Custom View
            return QStringLiteral("document-new");
        case 32776:  // Open Custom View
            return QStringLiteral("document-open");
        case 32777:  // Save Custom View
            return QStringLiteral("document-save");
        case 57635:  // Cut
            return QStringLiteral("edit-cut");
        case 57634:  // Copy
            return QStringLiteral("edit-copy");
        case 57637:  // Paste
            return QStringLiteral("edit-paste");
        case 57607:  // Print
            return QStringLiteral("document-print");
        case 32784:  // Device Properties
            return QStringLiteral("document-properties");
        case 57670:  // Help Topics
            return QStringLiteral("help-contents");
        default:
            return {};
    }
}

QIcon ToolbarIcon(int id) {
    switch (id) {
        case 32775:
            return ThemeIcon(ToolbarThemeName(id), standard(QStyle::SP_FileIcon));
        case 32776:
            return ThemeIcon(ToolbarThemeName(id), standard(QStyle::SP_DialogOpenButton));
        case 32777:
            return ThemeIcon(ToolbarThemeName(id), standard(QStyle::SP_DialogSaveButton));
        case 57635:
        case 57634:
        case 57637:
        case 57607:
        case 32784:
            return ThemeIcon(ToolbarThemeName(id), standard(QStyle::SP_FileDialogDetailedView));
        case 57670:
            return ThemeIcon(ToolbarThemeName(id), standard(QStyle::SP_DialogHelpButton));
        // The program's own pictures.
        case 32803:  // Connect serial
            return ProgramIcon(QStringLiteral("connect-serial"));
        case 32969:  // Connect Ethernet
            return ProgramIcon(QStringLiteral("connect-ethernet"));
        case 32964:  // Upload and Save
            return ProgramIcon(QStringLiteral("upload"));
        case 32962:  // Download Saved File
            return ProgramIcon(QStringLiteral("download"));
        case 32855:  // Control Bar
            return ProgramIcon(QStringLiteral("control-bar"));
        default:
            return {};
    }
}

}  // namespace kt::app
