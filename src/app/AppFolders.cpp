#include "app/AppFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef KT_INSTALL_DATA_DIR
#define KT_INSTALL_DATA_DIR ""
#endif

namespace kt::app {

std::string ExecutableFolder() {
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string ProgramDataFolder() {
    // KT_DATA_DIR names another data folder (a relocated installation).
    const QString relocated = qEnvironmentVariable("KT_DATA_DIR");
    if (!relocated.isEmpty())
        return QDir::cleanPath(relocated).toStdString();
    const QString installed = QString::fromUtf8(KT_INSTALL_DATA_DIR);
    if (!installed.isEmpty() && QFileInfo(installed).isDir())
        return QDir::cleanPath(installed).toStdString();
    return ExecutableFolder();
}

std::string UserDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + "/kt-utilities").toStdString();
}

std::string WritableDataFolder() {
    const std::string data = ProgramDataFolder();
    const QFileInfo info(QString::fromStdString(data));
    if (!data.empty() && info.isDir() && info.isWritable())
        return data;
    return UserDataFolder();
}

}  // namespace kt::app
