#pragma once

#include <condition_variable>
#include <mutex>

namespace platform::detail {

// One lock for every platform wait: events, sleeps on the fake clock and the
// fake clock's advance all meet under it. Each event wait has a condition of
// its own, which the events it waits for (and the fake clock, while the wait
// is timed) notify; the hub's condition serves the fake clock's sleeps and
// those who wait for them.
struct WaitHub {
    std::mutex mutex;
    std::condition_variable cv;
};

WaitHub& Hub();

}  // namespace platform::detail
