#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace testsupport {

// What a bounded wait does between two looks at its condition.
enum class Between {
    kYield,       // lets other threads run: the condition is met by another thread
    kPumpEvents,  // turns this thread's event loop: the condition is met by queued events
};

// Waits until done() holds, for at most a generous real-time bound; true when
// it held. The bound only ends a failing test: a passing one returns as soon
// as the condition holds, so no test depends on how fast the machine is.
template <typename Done>
bool Eventually(Done&& done, Between between = Between::kYield,
                std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    const QDeadlineTimer deadline(bound);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        if (between == Between::kPumpEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        else
            std::this_thread::yield();
    }
    return true;
}

}  // namespace testsupport
