/*
 * Makes a lock between processes from a named semaphore that starts with a count of one. The
 * constructor opens it; when that fails m_sem stays null and Acquire answers false. m_held records
 * whether this object took the count, so Release gives back only what was taken. That flag has no
 * guard, so threads sharing one object must take turns themselves.
 */
#include "platform/NamedLock.h"

#include "platform/DebugLog.h"
#include "platform/NamedObjectName.h"
#include "platform/NamedObjectUsers.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

namespace {

sem_t* Sem(void* handle) { return static_cast<sem_t*>(handle); }

// One bounded wait; sem_timedwait takes a deadline on the real-time clock.
bool TimedWait(sem_t* sem, uint32_t waitMs)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += waitMs / 1000;
    deadline.tv_nsec += long(waitMs % 1000) * 1000000L;
    // sem_timedwait rejects nanoseconds of a full second or more. A wait of 2500 ms begun at 10.8
    // s gives 12 s and 1300000000 ns, carried to 13.3 s; one carry is enough, as both parts are
    // below a second.
    if (deadline.tv_nsec >= 1000000000L) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }
    int rc = 0;
    // The deadline is absolute, so a retry after a signal does not lengthen the wait.
    while ((rc = sem_timedwait(sem, &deadline)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

}  // namespace

NamedLock::NamedLock(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
        DebugLog(QStringLiteral("Named lock \"%1\" refused: the name must be one plain component").arg(name));
        return;
    }
    // Counted in before the name is opened: the last process out removes it.
    UseNamedObjects();
    // The mode and the count of 1 apply only when the semaphore is created; an existing one keeps
    // its count, even if taken.
    sem_t* sem = sem_open(NamedObjectPosixName(name).constData(), O_CREAT, 0600, 1);
    if (sem == SEM_FAILED) {
        DebugLog(QStringLiteral("Named lock \"%1\" cannot be opened (errno %2)").arg(name).arg(errno));
        return;
    }
    m_sem = sem;
}

NamedLock::~NamedLock()
{
    // Closing a semaphore does not post it, so a held lock has to be given back first.
    Release();
    if (m_sem)
        sem_close(Sem(m_sem));
}

bool NamedLock::Acquire(int rounds, uint32_t waitMs, uint32_t pauseMs)
{
    if (!m_sem)
        return false;
    // Taking it again does not nest: one Release frees the lock however often Acquire succeeded.
    if (m_held)
        return true;
    if (sem_trywait(Sem(m_sem)) == 0) {
        m_held = true;
        return true;
    }
    for (int round = 0; round < rounds; ++round) {
        if (TimedWait(Sem(m_sem), waitMs)) {
            m_held = true;
            return true;
        }
        // The pause follows the last round too, so 3 rounds of 100 ms with pauses of 50 ms can
        // take about 450 ms.
        if (errno == ETIMEDOUT && pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    return false;
}

void NamedLock::Release()
{
    if (!m_held)
        return;
    sem_post(Sem(m_sem));
    m_held = false;
}

bool NamedLock::Remove(const QString& name)
{
    // Processes that have the semaphore open keep using it; a later open by this name creates a
    // new one.
    return sem_unlink(NamedObjectPosixName(name).constData()) == 0;
}

}  // namespace platform
