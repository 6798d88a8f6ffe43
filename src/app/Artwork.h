// The program's pictures, drawn at run time: the product bitmap of the splash
// screen (477 x 290), the About box logo (122 x 112), the program icon and
// the toolbar's images.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kt::app {

QPixmap SplashBitmap();  // bitmap 209
QPixmap LogoBitmap();    // bitmap 391
QIcon ProgramIcon();
// Toolbar image for a command id of toolbar 128 (empty for unknown ids):
// the desktop's icon for the standard commands, the program's own for the
// rest.
QIcon ToolbarIcon(int commandId);
// The icon-theme name of a standard toolbar command (empty for the
// program's own pictures).
QString ToolbarThemeName(int commandId);
// The desktop theme's icon of that name (or its symbolic form), else the
// fallback.
QIcon ThemeIcon(const QString& name, const QIcon& fallback);
// One of the program's own pictures, drawn from its SVG (src/res/icons):
// "lock", "lock-open", "run", "stop", "connect-serial", "connect-ethernet",
// "upload", "download", "control-bar". Null for an unknown name.
QIcon ProgramIcon(const QString& name);

}  // namespace kt::app
