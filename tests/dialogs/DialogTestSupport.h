// Keys typed into widgets, the help file F1 looks for, and shots of dialogs
// saved into the test output folder.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/Profile.h"

namespace kt::test {

inline void PressKey(QWidget* w, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

// Types printable ASCII text: the key code of each character is its upper
// case code.
inline void TypeText(QWidget* w, const QString& text) {
    for (QChar c : text)
        PressKey(w, c.toUpper().unicode(), QString(c));
}

inline void SaveShot(QWidget& w, const QString& name) {
    QDir().mkpath(KT_TEST_OUTPUT_DIR);
    w.grab().save(QString(KT_TEST_OUTPUT_DIR) + "/" + name + ".png");
}

// A help file where the program looks for it, for the life of the object.
class HelpFile {
  public:
    HelpFile() {
        const QString folder = m_dir.path() + "/";
        QFile f(folder + "ktutilities.chm");
        f.open(QIODevice::WriteOnly);
        f.close();
        platform::WriteCommonKeyValue("Help Path", folder.toStdString());
    }

  private:
    QTemporaryDir m_dir;
};

}  // namespace kt::test
