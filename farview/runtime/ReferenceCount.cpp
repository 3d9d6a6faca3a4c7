/*
 * Counts references under a mutex; the last release deletes the object after unlocking, because
 * the mutex is its member.
 */
#include "farview/runtime/ReferenceCount.h"

void CReferenceCount::AddRef()
{
    std::lock_guard lock(m_lock);
    ++m_count;
}

void CReferenceCount::Release()
{
    bool last = false;
    {
        std::lock_guard lock(m_lock);
        last = m_count == 1;
        --m_count;
    }
    if (last)
        delete this;
}

int CReferenceCount::GetCount() const
{
    std::lock_guard lock(m_lock);
    return m_count;
}
