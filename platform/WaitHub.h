#pragma once

#include <condition_variable>
#include <mutex>

namespace platform::detail {

// One lock and one condition for every platform wait: events, sleeps on the
// fake clock and the fake clock's advance all meet here, so an advance wakes
// any timed wait and a Set wakes every wait that could see it.
struct WaitHub {
    std::mutex mutex;
    std::condition_variable cv;
};

WaitHub& Hub();

}  // namespace platform::detail
