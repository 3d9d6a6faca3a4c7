#pragma once

#include <QApplication>

// One application object for the test program: widgets, icons and
// animations need it. It lives until the program ends.
inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "farview_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
}
