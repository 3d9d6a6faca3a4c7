#include "platform/Event.h"

#include "platform/Clock.h"
#include "platform/WaitHub.h"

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
    std::lock_guard lock(detail::Hub().mutex);
    m_signalled = true;
    // Every wait for this event looks; an auto-reset event is taken by the
    // first that sees it, under the lock, and the others wait on.
    for (std::condition_variable* waiter : m_waiters)
        waiter->notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(detail::Hub().mutex);
    m_signalled = false;
}

bool Event::IsSet() const
{
    std::lock_guard lock(detail::Hub().mutex);
    return m_signalled;
}

uint32_t Event::Wait(uint32_t timeoutMs)
{
    Event* self = this;
    return WaitMultiple(std::span<Event* const>(&self, 1), false, timeoutMs);
}

uint32_t Event::WaitMultiple(std::span<Event* const> events, bool waitAll, uint32_t timeoutMs)
{
    if (events.empty())
        return kWaitFailed;
    for (Event* e : events)
        if (!e)
            return kWaitFailed;

    // The deadline is read before the hub is locked: the fake clock takes the
    // same lock to read its tick.
    const uint64_t deadline = Deadline(timeoutMs);
    auto& hub = detail::Hub();
    std::unique_lock lock(hub.mutex);

    uint32_t fired = kWaitTimeout;
    auto ready = [&] {
        if (waitAll) {
            for (Event* e : events)
                if (!e->m_signalled)
                    return false;
            fired = kWaitObject0;
            return true;
        }
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->m_signalled) {
                fired = kWaitObject0 + static_cast<uint32_t>(i);
                return true;
            }
        }
        return false;
    };

    if (timeoutMs == 0) {
        if (!ready())
            return kWaitTimeout;
    } else {
        std::condition_variable mine;
        for (Event* e : events)
            e->m_waiters.push_back(&mine);
        const bool released = CurrentClock().WaitUntil(lock, mine, deadline, ready);
        for (Event* e : events)
            std::erase(e->m_waiters, &mine);
        if (!released)
            return kWaitTimeout;
    }

    // Consume auto-reset events while still holding the lock, so that exactly
    // one waiter is released per Set.
    if (waitAll) {
        for (Event* e : events)
            if (!e->m_manual)
                e->m_signalled = false;
    } else {
        Event* e = events[fired - kWaitObject0];
        if (!e->m_manual)
            e->m_signalled = false;
    }
    return fired;
}

}  // namespace platform
