#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

namespace detail {
struct Waiter;
}

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;

// An event with Win32 semantics. A manual-reset event stays signalled until
// Reset and releases every waiter; an auto-reset event releases exactly one
// waiter and resets itself. Time-outs are in ms of the current Clock, so a
// FakeClock's advance releases a timed wait without real time passing. Each
// event has a lock of its own and each wait its own lock and condition: a Set
// wakes only the threads that wait for this event, and unrelated events and
// waits never contend. Whether an event is set is also readable without its
// lock: IsSet, a Reset of an event that is not set, and a wait's look at an
// event that is not set take no lock.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool IsManualReset() const { return m_manual; }

    // kWaitObject0 when signalled, kWaitTimeout when the time-out passed.
    uint32_t Wait(uint32_t timeoutMs = kInfinite);

    // Waits for any (waitAll false) or all (waitAll true) of the events.
    // Returns kWaitObject0 + index of the event that released the wait (the
    // lowest signalled index, as Win32 does; 0 for waitAll), kWaitTimeout, or
    // kWaitFailed for an empty or null list.
    static uint32_t WaitMultiple(std::span<Event* const> events, bool waitAll, uint32_t timeoutMs);

private:
    // Takes the event for a wait when it is signalled (an auto-reset event
    // resets); under m_lock.
    bool TakeLocked();
    // Takes what releases the wait, if it is there now, and says which fired.
    static bool TryTake(std::span<Event* const> events, bool waitAll, uint32_t& fired);
    static void Enlist(std::span<Event* const> events, detail::Waiter* waiter);
    static void Delist(std::span<Event* const> events, detail::Waiter* waiter);

    const bool m_manual;
    mutable std::mutex m_lock;
    // Changed under m_lock only; read without it where a snapshot will do.
    std::atomic<bool> m_signalled;
    // The waits for this event now (under m_lock).
    std::vector<detail::Waiter*> m_waiters;
};

}  // namespace platform
