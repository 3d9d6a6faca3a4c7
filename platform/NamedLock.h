#pragma once

#include <QString>

#include <cstdint>

namespace platform {

// A lock that other processes take by the same name (the Win32 named mutex).
// On Linux it is the POSIX named semaphore of this user's name for it
// (NamedObjectName.h) with a count of one. A holder that dies keeps the name
// taken, so every wait is bounded and the caller decides whether to go on
// without it.
class NamedLock {
public:
    // Opens the lock, creating it when missing. The name is one plain
    // component (no "/").
    explicit NamedLock(const QString& name);
    // Releases the lock when this object holds it.
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool IsOpen() const { return m_sem != nullptr; }
    bool IsHeld() const { return m_held; }

    // Takes the lock at once when it is free; otherwise tries up to `rounds`
    // times, each a wait of waitMs followed, when that timed out, by a pause
    // of pauseMs. Whether the lock is now held.
    bool Acquire(int rounds, uint32_t waitMs, uint32_t pauseMs);
    void Release();

    // Removes the name (tests clean up after themselves).
    static bool Remove(const QString& name);

private:
    void* m_sem = nullptr;  // sem_t*, kept out of this header
    bool m_held = false;
};

}  // namespace platform
