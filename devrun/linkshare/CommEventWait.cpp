/*
 * Blocks a thread in poll() on two descriptors, the port and an eventfd. SetCommMask(port, 0)
 * writes to the eventfd, which wakes a pending WaitCommEvent at once. The mask is atomic because
 * one thread sets it while another waits.
 */
#include "devrun/linkshare/CommEventWait.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

CCommEventWait::CCommEventWait() : m_nCancel(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CCommEventWait::~CCommEventWait()
{
    if (m_nCancel >= 0)
        close(m_nCancel);
}

bool CCommEventWait::SetCommMask(CommHandle port, uint32_t mask)
{
    m_nMask = mask;
    if (mask == 0 && m_nCancel >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_nCancel, &one, sizeof(one));
    }
    return port != kNoCommHandle && m_nCancel >= 0;
}

bool CCommEventWait::WaitCommEvent(CommHandle port, uint32_t* events)
{
    if (events)
        *events = 0;
    if (port == kNoCommHandle || m_nCancel < 0 || m_nMask.load() == 0)
        return false;
    pollfd fds[2] = {{port, POLLIN, 0}, {m_nCancel, POLLIN, 0}};
    int ready;
    do {
        // There is no time-out; a signal that interrupts the call just starts it again.
        ready = poll(fds, 2, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    // The cancel descriptor is tested first, so ending the wait wins over bytes that arrived
    // together with it. Reading it resets the counter for the next wait.
    if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(m_nCancel, &count, sizeof(count));
        return false;
    }
    // A hung-up or broken line is not worth an event loop spinning on it.
    if (fds[0].revents & (POLLHUP | POLLNVAL))
        return false;
    uint32_t raised = 0;
    if (fds[0].revents & POLLIN)
        raised |= EV_RXCHAR;
    if (fds[0].revents & POLLERR)
        raised |= EV_ERR;
    if (events)
        *events = raised & m_nMask.load();
    return true;
}
