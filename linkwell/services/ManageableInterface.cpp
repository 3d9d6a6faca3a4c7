/*
 * Keeps the protocols on hold for one object in a set that is read and changed under m_heldLock.
 */
#include "linkwell/services/ManageableInterface.h"

CManageableInterface::CManageableInterface(const CManageableInterface& other)
{
    // Only the source needs its lock, since no other thread can know the new object yet.
    std::lock_guard lock(other.m_heldLock);
    m_heldProtocols = other.m_heldProtocols;
}

CManageableInterface& CManageableInterface::operator=(const CManageableInterface& other)
{
    if (this != &other) {
        // Takes both locks without deadlock when two threads assign in opposite directions;
        // locking one mutex twice is ruled out by the test above.
        std::scoped_lock lock(m_heldLock, other.m_heldLock);
        m_heldProtocols = other.m_heldProtocols;
    }
    return *this;
}

bool CManageableInterface::HoldProtocol(unsigned protocol)
{
    if (protocol == GetCurrentProtocol())
        return false;
    std::lock_guard lock(m_heldLock);
    m_heldProtocols.insert(protocol);
    return true;
}

void CManageableInterface::ReleaseProtocol(unsigned protocol)
{
    std::lock_guard lock(m_heldLock);
    m_heldProtocols.erase(protocol);
}

bool CManageableInterface::IsHeldProtocol(unsigned protocol) const
{
    std::lock_guard lock(m_heldLock);
    return m_heldProtocols.count(protocol) != 0;
}

void CManageableInterface::_ClearHeldProtocolList()
{
    std::lock_guard lock(m_heldLock);
    m_heldProtocols.clear();
}
