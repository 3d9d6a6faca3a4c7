#pragma once

#include <condition_variable>
#include <mutex>

namespace platform::detail {

// One thread's wait for one or several events. It has a lock and a condition
// of its own: a Set wakes only the waits for its event, and two waits never
// contend for one lock. The events a wait is for hold it in their lists while
// it waits, and wake it under their own lock, so it is never woken once it
// has left those lists.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;  // under mutex: an event of the wait was set

    // Called under the lock of an event the wait is for, which keeps the wait
    // from leaving (and this object from going) until the call returns. The
    // condition is told after the wait's own lock is free: a thread woken
    // under it, and run at once on the caller's processor, would only sleep
    // again on that lock and need a second wake.
    void Wake()
    {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        cv.notify_one();
    }
};

}  // namespace platform::detail
