#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A grid's lock: recursive, as the system's locks are, and it also carries
// the refresh cycle's hold, which a drawing thread enters in MakeDrawRegion
// and leaves in Draw. A cycle that never reaches its Draw (the screen was
// disabled in between) leaves the hold behind on a thread that may be gone;
// unlike a mutex's lock, the hold can be ended by any thread, so that the
// next cycle or a Close on the interface thread ends it instead of waiting
// for ever.
class CGridLock {
public:
    CGridLock() = default;
    CGridLock(const CGridLock&) = delete;
    CGridLock& operator=(const CGridLock&) = delete;

    void lock();
    bool try_lock();
    void unlock();

    // Enters the lock for the cycle's Draw; a hold already taken by this
    // thread is not entered twice.
    void Hold();
    // Ends the hold, whichever thread took it; nothing without one. The
    // taker's own nested entries stay until it leaves them.
    void EndHold();
    bool IsHeld() const { return m_held.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_free;
    std::thread::id m_owner;
    unsigned m_depth = 0;
    // Under m_mutex; atomic for IsHeld, which reads it without.
    std::atomic<bool> m_held{false};
};
