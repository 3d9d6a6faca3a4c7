#include "tagpool/memory/AreaLock.h"

namespace tagpool {

namespace {

// About a microsecond of spinning: longer than most holders keep the lock,
// far shorter than a sleep and a wake-up.
constexpr int kSpins = 100;

void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void AreaLock::LockContended()
{
    // Counted as waiting from the first spin to the taking of the lock.
    struct Waiting {
        std::atomic<uint32_t>& count;
        explicit Waiting(std::atomic<uint32_t>& c) : count(c)
        {
            count.fetch_add(1, std::memory_order_relaxed);
        }
        ~Waiting() { count.fetch_sub(1, std::memory_order_relaxed); }
    } waiting(m_wanted);
    for (int spin = 0; spin < kSpins; ++spin) {
        Relax();
        uint32_t expected = kFree;
        if (m_state.load(std::memory_order_relaxed) == kFree &&
            m_state.compare_exchange_weak(expected, kHeld, std::memory_order_acquire,
                                          std::memory_order_relaxed))
            return;
    }
    // From here the lock is marked as waited for, so its holder wakes a
    // sleeper when it gives it back; whoever takes it this way keeps the mark,
    // which costs at most one needless wake-up.
    while (m_state.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        m_state.wait(kWaitedFor, std::memory_order_relaxed);
}

}  // namespace tagpool
