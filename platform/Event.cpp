#include "platform/Event.h"

#include "platform/Clock.h"
#include "platform/Waiter.h"

#include <algorithm>

namespace platform {

namespace {
uint64_t Deadline(uint32_t timeoutMs)
{
    if (timeoutMs == kInfinite)
        return UINT64_MAX;
    return CurrentClock().TickCount64() + timeoutMs;
}
}  // namespace

Event::Event(bool manualReset, bool initialState) : m_manual(manualReset), m_signalled(initialState) {}

Event::~Event() = default;

void Event::Set()
{
    std::lock_guard lock(m_lock);
    m_signalled.store(true, std::memory_order_release);
    // Every wait for this event looks; an auto-reset event is taken by the
    // first that takes it under this lock, and the others wait on.
    for (detail::Waiter* waiter : m_waiters)
        waiter->Wake();
}

void Event::Reset()
{
    // An event that is not set stays so: a Set racing with this Reset may
    // as well have come after it.
    if (!m_signalled.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_lock);
    m_signalled.store(false, std::memory_order_release);
}

bool Event::IsSet() const { return m_signalled.load(std::memory_order_acquire); }

uint32_t Event::Wait(uint32_t timeoutMs)
{
    Event* self = this;
    return WaitMultiple(std::span<Event* const>(&self, 1), false, timeoutMs);
}

bool Event::TakeLocked()
{
    if (!m_signalled.load(std::memory_order_relaxed))
        return false;
    if (!m_manual)
        m_signalled.store(false, std::memory_order_release);
    return true;
}

bool Event::TryTake(std::span<Event* const> events, bool waitAll, uint32_t& fired)
{
    if (!waitAll) {
        for (size_t i = 0; i < events.size(); ++i) {
            // An event not set now is passed over without its lock. A wait
            // that finds none set looks again after a Set wakes it: the Set
            // stores before it wakes, and the wait clears its woken flag
            // before it looks.
            if (!events[i]->m_signalled.load(std::memory_order_acquire))
                continue;
            std::lock_guard lock(events[i]->m_lock);
            if (events[i]->TakeLocked()) {
                fired = kWaitObject0 + static_cast<uint32_t>(i);
                return true;
            }
        }
        return false;
    }
    // All of them at once: every event's lock, taken in one order (by
    // address) so that two such waits never hold each other up.
    std::vector<Event*> order(events.begin(), events.end());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (Event* e : order)
        e->m_lock.lock();
    const bool all = std::all_of(order.begin(), order.end(),
                                 [](const Event* e) { return e->m_signalled.load(std::memory_order_relaxed); });
    if (all) {
        for (Event* e : order)
            e->TakeLocked();
        fired = kWaitObject0;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->m_lock.unlock();
    return all;
}

void Event::Enlist(std::span<Event* const> events, detail::Waiter* waiter)
{
    for (Event* e : events) {
        std::lock_guard lock(e->m_lock);
        e->m_waiters.push_back(waiter);
    }
}

void Event::Delist(std::span<Event* const> events, detail::Waiter* waiter)
{
    for (Event* e : events) {
        std::lock_guard lock(e->m_lock);
        std::erase(e->m_waiters, waiter);
    }
}

uint32_t Event::WaitMultiple(std::span<Event* const> events, bool waitAll, uint32_t timeoutMs)
{
    if (events.empty())
        return kWaitFailed;
    for (Event* e : events)
        if (!e)
            return kWaitFailed;

    uint32_t fired = kWaitTimeout;
    if (TryTake(events, waitAll, fired) || timeoutMs == 0)
        return fired;
    // The clock is read only by a wait that waits.
    const uint64_t deadline = Deadline(timeoutMs);

    detail::Waiter me;
    Enlist(events, &me);
    Clock& clock = CurrentClock();
    for (;;) {
        // Cleared before the events are looked at: a set after the look
        // finds the wait enlisted and marks it woken.
        {
            std::lock_guard lock(me.mutex);
            me.woken = false;
        }
        if (TryTake(events, waitAll, fired))
            break;
        std::unique_lock lock(me.mutex);
        if (!clock.WaitUntil(lock, me.cv, deadline, [&] { return me.woken; }))
            break;  // the deadline passed: fired stays kWaitTimeout
    }
    Delist(events, &me);
    return fired;
}

}  // namespace platform
