// Test main: every test program runs with a Qt application object, so that
// posted messages and timers work, and every test in a fresh profile folder
// with closed links (see TestListener.h).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "support/TestListener.h"

#ifdef KT_TEST_UI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // Outside the tests too (their listing, the set-up of the test program)
    // nothing reaches the user's own profile.
    QTemporaryDir config(QDir::tempPath() + "/kt-test-config-XXXXXX");
    if (!config.isValid())
        return 2;
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    kt::test::StandAloneListener::Install();
    TestApp app(argc, argv);
    return RUN_ALL_TESTS();
}
