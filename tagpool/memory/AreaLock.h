#pragma once

#include <atomic>
#include <cstdint>

namespace tagpool {

// The lock of the internal device areas. Nearly every holder copies a word or
// two, so a free lock is taken with one atomic exchange and given back with
// one more; a script's loop keeps it over a run of its accesses and gives it
// back as soon as another thread wants it. A thread that finds
// it taken spins a short while (the holder is about to be done), then sleeps
// on the lock's word until the holder wakes it; a long holder (the clone copy,
// the keep area's archive) costs the waiters no processor time. Not
// re-entrant: no holder takes it again.
class AreaLock {
public:
    AreaLock() = default;
    AreaLock(const AreaLock&) = delete;
    AreaLock& operator=(const AreaLock&) = delete;

    void lock()
    {
        uint32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended();
    }
    bool try_lock()
    {
        uint32_t expected = kFree;
        return m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }
    void unlock()
    {
        if (m_state.exchange(kFree, std::memory_order_release) == kWaitedFor)
            m_state.notify_one();
    }

    // Whether another thread waits for the lock, spinning or asleep: a holder
    // that keeps it over a run of accesses then gives it back at once.
    bool Wanted() const { return m_wanted.load(std::memory_order_relaxed) != 0; }

private:
    // Free; held with nobody asleep on it; held, and someone may be asleep.
    static constexpr uint32_t kFree = 0, kHeld = 1, kWaitedFor = 2;

    [[gnu::noinline]] void LockContended();

    std::atomic<uint32_t> m_state{kFree};
    std::atomic<uint32_t> m_wanted{0};  // threads in LockContended
};

}  // namespace tagpool
