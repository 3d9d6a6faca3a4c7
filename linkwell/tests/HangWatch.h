#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace linktest {

// Ends the test program with a message when the stretch of a test it spans
// has not ended within its bound. Threads caught in a deadlock can never be
// let go, and the test's teardown, which joins them, would wait for ever:
// ending the program makes the deadlock a failed test instead of a hung run.
class HangWatch {
public:
    HangWatch(std::chrono::seconds bound, std::string what)
        : m_watch([this, bound, what = std::move(what)] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, bound, [this] { return m_done; })) {
                  std::fprintf(stderr, "Still waiting after %llds: %s\n", static_cast<long long>(bound.count()),
                               what.c_str());
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~HangWatch()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_watch.join();
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watch;
};

}  // namespace linktest
