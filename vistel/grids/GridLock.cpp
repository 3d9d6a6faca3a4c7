/*
 * Keeps recursive ownership as an owner id and a depth, both guarded by one mutex. A hold counts
 * as one more entry in that depth. Whichever of unlock and EndHold takes the depth to 0 clears the
 * owner and wakes the waiters.
 */
#include "vistel/grids/GridLock.h"

void CGridLock::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(m_mutex);
    if (m_depth && m_owner == self) {
        ++m_depth;
        return;
    }
    m_free.wait(guard, [this] { return m_depth == 0; });
    m_owner = self;
    m_depth = 1;
}

bool CGridLock::try_lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard guard(m_mutex);
    if (m_depth && m_owner != self)
        return false;
    m_owner = self;
    ++m_depth;
    return true;
}

void CGridLock::unlock()
{
    std::lock_guard guard(m_mutex);
    if (m_depth == 0)
        return;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        m_free.notify_all();
    }
}

void CGridLock::Hold()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock guard(m_mutex);
    if (m_held && m_owner == self)
        return;
    // A thread already inside nests its hold, since waiting here for depth 0 would block it on its
    // own entries.
    if (!(m_depth && m_owner == self))
        m_free.wait(guard, [this] { return m_depth == 0; });
    m_owner = self;
    ++m_depth;
    m_held = true;
}

void CGridLock::EndHold()
{
    std::lock_guard guard(m_mutex);
    if (!m_held)
        return;
    // With one nested lock besides the hold, depth goes from 2 to 1 and the owner stays.
    m_held = false;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        m_free.notify_all();
    }
}
