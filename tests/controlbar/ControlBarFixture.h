// Shared pieces of the control bar tests: a product with control items, a
// help file to open, pictures of widgets, and mouse and key events.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <string>

#include "model/ProductDevice.h"
#include "platform/Profile.h"

namespace kt::test {

// Saves a picture of the widget as controlbar/<name>.png for a person to look at.
inline QString SaveBarShot(QWidget& w, const std::string& name) {
    const QString dir = QString(KT_TEST_OUTPUT_DIR) + "/controlbar";
    QDir().mkpath(dir);
    const QString path = dir + "/" + QString::fromStdString(name) + ".png";
    QCoreApplication::processEvents();
    w.grab().save(path);
    return path;
}

// A help file in a temporary folder named as the program's help path.
class HelpFolder {
  public:
    HelpFolder() {
        const QString path = m_dir.path() + "/ktutilities.chm";
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
        platform::WriteCommonKeyValue("Help Path", m_dir.path().toStdString() + "/");
    }

  private:
    QTemporaryDir m_dir;
};

inline void SendMouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

inline void SendKey(QWidget& w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

struct ButtonEntry {
    std::uint8_t style;
    const char* icon;
    const char* text;
    const char* tip;
    std::uint16_t stateMask, commandMask, setBits, altSetBits, releaseBits;
};

// Gives a product the control items of a configuration: its buttons, then
// the feature items of the given kinds.
inline void GiveControlItems(CProductDevice& product, std::initializer_list<ButtonEntry> buttons,
                             std::initializer_list<std::uint16_t> features) {
    auto list = std::make_unique<CControlItemList>(1, static_cast<std::uint8_t>(buttons.size()));
    for (const ButtonEntry& b : buttons) {
        auto item = std::make_unique<CControlItem>();
        item->m_nKind = kControlButton;
        item->m_nStyle = b.style;
        item->m_strIconFile = b.icon;
        item->m_strText = b.text;
        item->m_strTip = b.tip;
        item->m_nStateMask = b.stateMask;
        item->m_nCommandMask = b.commandMask;
        item->m_nSetBits = b.setBits;
        item->m_nAltSetBits = b.altSetBits;
        item->m_nReleaseBits = b.releaseBits;
        list->Add(std::move(item));
    }
    for (std::uint16_t kind : features) {
        auto item = std::make_unique<CControlItem>();
        item->m_nKind = kind;
        list->Add(std::move(item));
    }
    product.m_pControlItems = std::move(list);
}

}  // namespace kt::test
