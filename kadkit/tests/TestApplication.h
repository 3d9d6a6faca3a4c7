#pragma once

#include <QApplication>

// The one application object of the test program, made on first use (menus
// and dialogs need one).
inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "kadkit_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A first base of fixtures whose members are widgets: the application is
// made before them.
struct WithApplication {
    WithApplication() { TestApplication(); }
};
