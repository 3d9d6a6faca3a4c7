#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Runs action on the modal dialog once its run has started: the caller then
// starts the run. The check comes back through the event loop a bounded
// number of times, so a run that never starts leaves the action undone.
inline void WhenModal(std::function<void(QWidget*)> action, int attemptsLeft = 1000)
{
    QTimer::singleShot(0, [action, attemptsLeft] {
        if (QWidget* modal = QApplication::activeModalWidget())
            action(modal);
        else if (attemptsLeft > 0)
            WhenModal(action, attemptsLeft - 1);
    });
}

}  // namespace testsupport
