#include "linkwell/transport/PollEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace linkwell {

PollEvent::PollEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollEvent::~PollEvent()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void PollEvent::Set()
{
    const uint64_t one = 1;
    // A counter already at its limit is still signalled; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void PollEvent::Reset()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
}

bool PollEvent::IsSet() const
{
    pollfd entry{m_fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

}  // namespace linkwell
