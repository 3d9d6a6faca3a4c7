#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QObject;
class QWidget;

// The modal runs of the running project: its keyboards and message boxes.
// Each run's event loop dispatches whatever arrives meanwhile, the runtime's
// stop and a disconnect among it, and the window that opened the run stays
// on the stack below it until the run returns. So a stop ends the open runs
// first, and what they belong to (a screen window, the runtime view) is
// deleted only once every run has returned to it.
//
// User-interface thread only.
class CRuntimeModals {
public:
    // Runs `run` as one of the runtime's modal runs; `end` ends it early
    // (it is called only while the run is open) and answers nothing.
    static int Run(const std::function<void()>& end, const std::function<int()>& run);
    // How many runs are open now.
    static int Open();
    // Ends every open run; true when one was open.
    static bool EndAll();
    // Deletes the object now when no run is open, else hides it (a widget)
    // and deletes it once the last run has returned and the stack below it
    // has unwound.
    static void DeleteWhenNoneOpen(QObject* object);
};

// A message box of the running project: a box the runtime's stop ends.
int RuntimeMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& caption = QString());
