/*
 * Plays the device end of a serial line: it owns the master descriptor of a pseudo-terminal and
 * gives out the path of the terminal side for a driver to open. The constructor either gets
 * through the set-up or leaves the object without a descriptor, which Ok reports. Reads are
 * bounded by a deadline, and WaitForInput watches a descriptor the caller supplies.
 */
#include "wireport/tests/PseudoTerminal.h"

#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal()
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128] = {};
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        ::close(fd);
        return;
    }
    // The device side works raw too, so that bytes pass untouched both ways.
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    // Stored only once the terminal side is unlocked and named, so Ok also means that there is a
    // path to open.
    m_master = fd;
    m_path = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    CloseDeviceSide();
}

void PseudoTerminal::CloseDeviceSide()
{
    if (m_master >= 0) {
        ::close(m_master);
        // Keeps the destructor from closing the same number again, which may by then belong to
        // another file.
        m_master = -1;
    }
}

bool PseudoTerminal::Write(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take just part of the bytes, so each round goes on from done.
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> PseudoTerminal::Read(size_t n, int timeoutMs)
{
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        // Worked out anew each round, so bytes that trickle in cannot stretch the total wait past
        // the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{m_master, POLLIN, 0};
        // A time-out drops what was gathered so far: the caller gets n bytes or none.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        uint8_t buf[256];
        const ssize_t got = ::read(m_master, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            return {};
        out.insert(out.end(), buf, buf + got);
    }
    return out;
}

bool PseudoTerminal::WaitForInput(int fd, int n, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int waiting = 0;
        if (::ioctl(fd, FIONREAD, &waiting) != 0)
            return false;
        if (waiting >= n)
            return true;
        // Looked at after the count, so input that is already there succeeds even with a time-out
        // of 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The line discipline hands bytes over in bursts; poll wakes on each.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
}
