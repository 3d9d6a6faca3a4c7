/*
 * Answers UDP discovery probes from a thread of its own. Start opens one socket per port and a
 * stop pipe, then launches Serve, which waits on them together. A probe passes through
 * ReceiveProbe, which also learns where it was addressed, then IsForThisPanel, then Reply, which
 * builds the bytes from what the source announces at that moment, and SendReply. The thread reads
 * the members without a lock, so they are set before it starts, and Stop joins it before closing
 * the descriptors.
 */
#include "tools/panelsim/DiscoveryResponder.h"

#include "linkwell/link/HMIEcho.h"

#include "include/DiscoveryTags.h"
#include "platform/ByteWriter.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace panelsim {

namespace {

// A socket for the port on every local address: Linux hands broadcasts only
// to sockets bound to no address. Several simulators on one machine share
// the port; each answers only for its own address.
int OpenProbeSocket(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Both options come before bind: SO_REUSEADDR lets several sockets share the port, and
    // IP_PKTINFO makes the system report the destination and interface of a datagram, which a
    // socket bound to no address could not tell otherwise.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// True when the network address (host order) is the broadcast address of a
// network of the interface the datagram came in on.
bool IsDirectedBroadcast(uint32_t destination, unsigned interfaceIndex)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // An interface can be listed without an address or netmask, and it appears once for each
        // address it has, so the search goes on until one matches.
        if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != AF_INET ||
            if_nametoindex(a->ifa_name) != interfaceIndex)
            continue;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
        // The broadcast address keeps the network bits and sets the host bits: with a 24-bit mask
        // the last byte becomes 255. A full 32-bit mask has no host bits, and the formula would
        // give the interface's own address, so it is left out.
        found = mask != 0xFFFFFFFFu && destination == ((address & mask) | ~mask);
    }
    freeifaddrs(list);
    return found;
}

// What one probe was: its bytes, who sent it and where it was addressed.
struct Probe {
    QByteArray datagram;
    sockaddr_in from{};
    uint32_t destination = 0;  // host order
    unsigned interfaceIndex = 0;
};

bool ReceiveProbe(int fd, Probe& probe)
{
    // A datagram longer than this is cut to 2048 bytes by recvmsg.
    char buffer[2048];
    iovec data{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &probe.from;
    message.msg_namelen = sizeof probe.from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd, &message, 0);
    if (received < 0)
        return false;
    probe.datagram = QByteArray(buffer, static_cast<int>(received));
    // Without a packet-info record the destination and the interface index stay 0.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // ipi_addr is the destination from the packet's header, so a broadcast still shows as
            // one here; ipi_spec_dst would give a local address instead.
            probe.destination = ntohl(info.ipi_addr.s_addr);
            probe.interfaceIndex = static_cast<unsigned>(info.ipi_ifindex);
        }
    }
    return true;
}

// Sends the reply from `source` (host order; 0: the address the system picks).
void SendReply(int fd, const QByteArray& reply, const sockaddr_in& to, uint32_t source)
{
    // iovec and msghdr take non-const pointers, but sendmsg only reads through them.
    iovec data{const_cast<char*>(reply.constData()), static_cast<size_t>(reply.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // The socket is bound to no address, so on a machine with several the system could answer from
    // another panel's. The control record names the source; the interface index stays 0, which
    // leaves the route to the system.
    if (source != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(source);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    // The result is not used: a reply that cannot be sent is dropped, and the prober has to ask
    // again.
    sendmsg(fd, &message, 0);
}

}  // namespace

DiscoveryResponder::DiscoveryResponder() = default;

DiscoveryResponder::~DiscoveryResponder()
{
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here.
    Stop();
}

bool DiscoveryResponder::Start(uint32_t address, const std::vector<uint16_t>& ports, Source source)
{
    // An earlier run must end before m_source and m_address change, because its thread reads both.
    Stop();
    m_source = std::move(source);
    m_address = address;
    for (const uint16_t port : ports) {
        const int fd = OpenProbeSocket(port);
        if (fd < 0) {
            // Closes the sockets opened for the ports before this one, so a failed start leaves
            // nothing open.
            Stop();
            return false;
        }
        m_sockets.push_back(fd);
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    // Started last, when the sockets, the pipe and the source are in place.
    m_thread = std::make_unique<std::thread>([this] { Serve(); });
    return true;
}

void DiscoveryResponder::Stop()
{
    if (m_thread) {
        const char stop = 1;
        // The byte wakes the poll in Serve, which otherwise waits without a time limit. The join
        // must come before the closes below, since the thread may still be using the descriptors.
        [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &stop, 1);
        m_thread->join();
        m_thread.reset();
    }
    for (int& fd : m_stopPipe) {
        if (fd >= 0)
            close(fd);
        // Marks the end as closed, so that a second Stop does not close a number that has since
        // been reused.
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
        // Asks the system for the bound port, so a port requested as 0 is reported as the one it
        // picked.
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        ports.push_back(ntohs(local.sin_port));
    }
    return ports;
}

bool DiscoveryResponder::IsForThisPanel(uint32_t destination, unsigned interfaceIndex) const
{
    // With address 0 the panel answers whatever the destination was. INADDR_BROADCAST has all bits
    // set, so it needs no byte-order conversion.
    if (m_address == 0 || destination == m_address || destination == INADDR_BROADCAST)
        return true;
    // Another address of this machine is another panel's (or nobody's).
    return IsDirectedBroadcast(destination, interfaceIndex);
}

QByteArray DiscoveryResponder::Reply(const QByteArray& datagram, const Announcement& announcement, bool* send)
{
    *send = false;
    if (!announcement.answers)
        return {};
    // The panel's own answerer builds the bytes; the simulator only says
    // what its panel announces.
    platform::ByteWriter announced;
    announced.WriteU32(announcement.port);
    announced.WriteU32(announcement.version);
    announced.WriteU32(0);
    // An empty name adds neither text nor terminator, and the data ends after the three numbers.
    if (!announcement.name.isEmpty()) {
        announced.WriteUtf16(announcement.name);
        announced.WriteU16(0);
    }
    CHMIEcho::PanelState state;
    state.modelCode = announcement.modelCode;
    state.engineState = 0;  // running, no connections described
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.constData());
    // BuildReply sets *send itself, because an empty result can still be a datagram that is due;
    // callers test the flag and not the size.
    const std::vector<uint8_t> reply = CHMIEcho::BuildReply(
        std::span<const uint8_t>(bytes, static_cast<size_t>(datagram.size())), announced.Bytes(), state, send);
    return QByteArray(reinterpret_cast<const char*>(reply.data()), static_cast<qsizetype>(reply.size()));
}

void DiscoveryResponder::Serve()
{
    std::vector<pollfd> fds;
    // The stop pipe takes entry 0, and the sockets follow from entry 1, where the loop below
    // starts.
    fds.push_back({m_stopPipe[0], POLLIN, 0});
    for (const int fd : m_sockets)
        fds.push_back({fd, POLLIN, 0});
    for (;;) {
        // A failed wait, such as one interrupted by a signal, is simply repeated.
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            return;
        for (size_t i = 1; i < fds.size(); ++i) {
            Probe probe;
            // The order matters: the sockets block, so one without POLLIN must not be read. A
            // probe for another address is still received, which takes it off the queue; otherwise
            // poll would report it again at once.
            if (!(fds[i].revents & POLLIN) || !ReceiveProbe(fds[i].fd, probe) ||
                !IsForThisPanel(probe.destination, probe.interfaceIndex))
                continue;
            bool send = false;
            // The source is called on this thread for each accepted probe, so a changed
            // announcement shows in the next reply.
            const QByteArray reply = Reply(probe.datagram, m_source(), &send);
            // Sending on the socket that received the probe makes the reply come from the probed
            // port.
            if (send)
                SendReply(fds[i].fd, reply, probe.from, m_address);
        }
    }
}

}  // namespace panelsim
