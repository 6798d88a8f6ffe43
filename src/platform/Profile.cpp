#include "platform/Profile.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <memory>
#include <mutex>

namespace kt::platform {
namespace {

constexpr const char* kOrganisation = "kt-utilities";
constexpr const char* kApplication = "kt-utilities";
constexpr const char* kCommonKey = "common";

std::mutex g_mutex;
std::unique_ptr<QSettings> g_profile;
std::unique_ptr<QSettings> g_commonUser;
std::unique_ptr<QSettings> g_commonMachine;

QSettings& profile() {
    if (!g_profile) {
        g_profile = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                kOrganisation, kApplication);
    }
    return *g_profile;
}

QSettings& commonUser() {
    if (!g_commonUser) {
        g_commonUser = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                   kOrganisation, kCommonKey);
    }
    return *g_commonUser;
}

QSettings& commonMachine() {
    if (!g_commonMachine) {
        g_commonMachine = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::SystemScope,
                                                      kOrganisation, kCommonKey);
    }
    return *g_commonMachine;
}

QString keyOf(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

}  // namespace

int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
    std::lock_guard lock(g_mutex);
    QVariant v = profile().value(keyOf(section, key));
    if (!v.isValid())
        return defaultValue;
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok, 0);
    return ok ? n : defaultValue;
}

bool WriteProfileInt(const std::string& section, const std::string& key, int value) {
    std::lock_guard lock(g_mutex);
    profile().setValue(keyOf(section, key), value);
    profile().sync();
    return profile().status() == QSettings::NoError;
}

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
    std::lock_guard lock(g_mutex);
    QVariant v = profile().value(keyOf(section, key));
    return v.isValid() ? v.toString().toStdString() : defaultValue;
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value) {
    std::lock_guard lock(g_mutex);
    profile().setValue(keyOf(section, key), QString::fromStdString(value));
    profile().sync();
    return profile().status() == QSettings::NoError;
}

std::string GetCommonKeyValue(const std::string& name, const std::string& defaultValue) {
    std::lock_guard lock(g_mutex);
    const QString k = QString::fromStdString(name);
    QVariant v = commonUser().value(k);
    if (!v.isValid())
        v = commonMachine().value(k);
    return v.isValid() ? v.toString().toStdString() : defaultValue;
}

bool WriteCommonKeyValue(const std::string& name, const std::string& value) {
    std::lock_guard lock(g_mutex);
    commonUser().setValue(QString::fromStdString(name), QString::fromStdString(value));
    commonUser().sync();
    return commonUser().status() == QSettings::NoError;
}

std::string ProfileFilePath() {
    std::lock_guard lock(g_mutex);
    return profile().fileName().toStdString();
}

void ResetProfileForTests() {
    std::lock_guard lock(g_mutex);
    // Qt settles the user's settings folder once per process; a changed
    // XDG_CONFIG_HOME only counts when the folder is set again.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    g_profile.reset();
    g_commonUser.reset();
    g_commonMachine.reset();
}

}  // namespace kt::platform
