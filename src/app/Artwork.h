// The program's pictures, drawn at run time: the product bitmap of the splash
// screen (477 x 290), the About box logo (122 x 112), the program icon and
// the toolbar's 16 x 16 images.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace kt::app {

QPixmap SplashBitmap();  // bitmap 209
QPixmap LogoBitmap();    // bitmap 391
QIcon ProgramIcon();
// Toolbar image for a command id of toolbar 128 (empty for unknown ids).
QIcon ToolbarIcon(int commandId);

}  // namespace kt::app
