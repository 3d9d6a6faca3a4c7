#pragma once

#include <QApplication>

namespace testsupport {

// Widget tests need one QApplication per test program; the first call makes
// it (on the offscreen platform the test harness selects) and it lives until
// the program ends.
inline QApplication* EnsureWidgetApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    static int argc = 1;
    static char name[] = "farview-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

}  // namespace testsupport
