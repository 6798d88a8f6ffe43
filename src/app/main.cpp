#include <QApplication>
#include <QMainWindow>
#include <memory>

#include "comm/CommDispatcher.h"
#include "platform/QtModalService.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("KT Utilities");
    kt::platform::SetModalService(std::make_shared<kt::platform::QtModalService>());
    QMainWindow window;
    window.setWindowTitle("KT Utilities");
    window.resize(900, 600);
    window.show();
    const int rc = app.exec();
    g_CommDispatcher.Close();
    return rc;
}
