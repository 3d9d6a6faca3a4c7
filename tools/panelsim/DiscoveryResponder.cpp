#include "tools/panelsim/DiscoveryResponder.h"

#include "include/DiscoveryTags.h"
#include "platform/ByteWriter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace panelsim {

namespace {

constexpr int kProbeSize = 16;
constexpr uint16_t kCommVersion = 2100;
constexpr uint16_t kCommRevision = 22;

bool Is(const QByteArray& datagram, const discovery::Tag& tag)
{
    return std::memcmp(datagram.constData(), tag.data(), tag.size()) == 0;
}

}  // namespace

DiscoveryResponder::DiscoveryResponder() = default;

DiscoveryResponder::~DiscoveryResponder()
{
    Stop();
}

bool DiscoveryResponder::Start(uint32_t address, const std::vector<uint16_t>& ports, Source source)
{
    Stop();
    m_source = std::move(source);
    for (const uint16_t port : ports) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(address);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            if (fd >= 0)
                close(fd);
            Stop();
            return false;
        }
        m_sockets.push_back(fd);
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    m_thread = std::make_unique<std::thread>([this] { Serve(); });
    return true;
}

void DiscoveryResponder::Stop()
{
    if (m_thread) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &stop, 1);
        m_thread->join();
        m_thread.reset();
    }
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
    for (const int fd : m_sockets)
        close(fd);
    m_sockets.clear();
}

std::vector<uint16_t> DiscoveryResponder::Ports() const
{
    std::vector<uint16_t> ports;
    for (const int fd : m_sockets) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        ports.push_back(ntohs(local.sin_port));
    }
    return ports;
}

QByteArray DiscoveryResponder::Reply(const QByteArray& datagram, const Announcement& announcement, bool* send)
{
    *send = announcement.answers && datagram.size() == kProbeSize;
    if (!*send)
        return {};
    platform::ByteWriter out;
    if (Is(datagram, discovery::kBasicProbe)) {
        out.WriteBytes(discovery::kBasicReply.data(), discovery::kBasicReply.size());
        out.WriteU32(announcement.port);
        out.WriteU32(announcement.version);
        out.WriteU32(0);
        if (!announcement.name.isEmpty()) {
            out.WriteUtf16(announcement.name);
            out.WriteU16(0);
        }
    } else if (Is(datagram, discovery::kCommProbe)) {
        out.WriteBytes(discovery::kCommReply.data(), discovery::kCommReply.size());
        out.WriteU32(announcement.modelCode);
        out.WriteU32(0);  // engine state: running
        out.WriteU16(kCommVersion);
        out.WriteU16(kCommRevision);
        out.WriteU16(0);  // no connections described
        out.WriteU16(0);
    }
    return out.Data();
}

void DiscoveryResponder::Serve()
{
    std::vector<pollfd> fds;
    fds.push_back({m_stopPipe[0], POLLIN, 0});
    for (const int fd : m_sockets)
        fds.push_back({fd, POLLIN, 0});
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received =
                recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0)
                continue;
            bool send = false;
            const QByteArray reply = Reply(QByteArray(buffer, static_cast<int>(received)), m_source(), &send);
            if (send)
                sendto(fds[i].fd, reply.constData(), static_cast<size_t>(reply.size()), 0,
                       reinterpret_cast<const sockaddr*>(&from), fromLength);
        }
    }
}

}  // namespace panelsim
