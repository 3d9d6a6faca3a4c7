#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

namespace linktest {

// A pseudo-terminal: the port under test opens its device path, and the test
// plays the far end of the line on the master side.
class PtyLine {
public:
    PtyLine()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            char name[128] = {};
            if (::ptsname_r(m_master, name, sizeof name) == 0)
                m_device = QString::fromLocal8Bit(name);
        }
    }
    ~PtyLine()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    bool IsValid() const { return m_master >= 0 && !m_device.isEmpty(); }
    QString Device() const { return m_device; }
    int Master() const { return m_master; }

    // Puts bytes on the line towards the port.
    bool Send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads what the port sent: exactly count bytes, or what came within a
    // generous bound.
    QByteArray Receive(qsizetype count) const
    {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(count - got.size())));
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    // What the port sent up to and with the first byte `last` (within a
    // generous bound).
    QByteArray ReceiveThrough(char last) const
    {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!got.endsWith(last) && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char byte = 0;
            if (::read(m_master, &byte, 1) != 1)
                break;
            got.append(byte);
        }
        return got;
    }

private:
    int m_master = -1;
    QString m_device;
};

}  // namespace linktest
