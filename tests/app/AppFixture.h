// A fresh profile, common key and data folders for each test, and a way to
// save what a window looks like into the test output folder.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/ScriptedModal.h"

namespace kt::test {

class FreshFolders {
  public:
    FreshFolders() {
        save("XDG_CONFIG_HOME", m_config);
        save("XDG_DATA_HOME", m_dataHome);
        save("KT_DATA_DIR", m_data);
        setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
        setenv("XDG_DATA_HOME", Path("user-data").c_str(), 1);
        setenv("KT_DATA_DIR", Path("data").c_str(), 1);
        QDir().mkpath(QString::fromStdString(Path("data")));
        platform::ResetProfileForTests();
        platform::ClearStringOverrides();
    }
    ~FreshFolders() {
        restore("XDG_CONFIG_HOME", m_config);
        restore("XDG_DATA_HOME", m_dataHome);
        restore("KT_DATA_DIR", m_data);
        platform::ResetProfileForTests();
        platform::ClearStringOverrides();
    }
    std::string Path(const std::string& leaf) const {
        return m_root.path().toStdString() + "/" + leaf;
    }

  private:
    struct Saved {
        bool set = false;
        QByteArray value;
    };
    static void save(const char* name, Saved& s) {
        s.set = qEnvironmentVariableIsSet(name);
        s.value = qgetenv(name);
    }
    static void restore(const char* name, const Saved& s) {
        if (s.set)
            setenv(name, s.value.constData(), 1);
        else
            unsetenv(name);
    }
    QTemporaryDir m_root;
    Saved m_config, m_dataHome, m_data;
};

// Saves a picture of the widget as <name>.png for a person to look at.
inline void SaveShot(QWidget& w, const std::string& name, const char* area = "app") {
    const QString dir = QString(KT_TEST_OUTPUT_DIR) + "/" + area;
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace kt::test
