// KT Utilities: the program's entry. The whole command line is the name of an
// optional file that gives an Ethernet address to connect to at start.
#include <QApplication>
#include <QStringList>
#include <memory>

#include "app/Arvnt.h"
#include "platform/QtModalService.h"

CArvntApp theApp;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("KT Utilities");
    kt::platform::SetModalService(std::make_shared<kt::platform::QtModalService>());
    theApp.SetCommandLine(QCoreApplication::arguments().mid(1).join(' ').toStdString());
    if (!theApp.InitInstance()) {
        theApp.ExitInstance();
        return 0;
    }
    const int rc = app.exec();
    theApp.ExitInstance();
    return rc;
}
