/*
 * Checks whether an IPv4 host answers by sending ICMP echo requests and waiting for the matching
 * reply. Ping opens one socket for all its attempts, builds a fresh request for each, and passes
 * what arrives to IsEchoReplyTo until one matches or the attempt's second is over. OpenEchoSocket
 * reports which kind of socket it got, and that choice decides how a reply is read: a raw socket
 * delivers the IP header too, a ping socket does not. The identifier and sequence counters are
 * shared by the whole process.
 */
#include "farview/discovery/IcmpEcho.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
// fetch_add returns the value before the increment, so the first request carries 1 and 1. Being 16
// bits wide, the counters wrap from 65535 to 0.
std::atomic<uint16_t> g_identifier{1};
std::atomic<uint16_t> g_sequence{1};

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr int kAttemptMs = 1000;

bool ResolveIPv4(const char* host, sockaddr_in& out)
{
    if (!host || !*host)
        return false;
    // With the family fixed to AF_INET, each result is a sockaddr_in, which makes the cast below
    // valid. The first address is used, and it is copied out before the list is freed.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return false;
    out = *reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    freeaddrinfo(list);
    return true;
}
}  // namespace

uint16_t InternetChecksum(std::span<const uint8_t> bytes)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8);
    // The 45-byte echo request has an odd length, so its last byte is added here as a low byte.
    if (i < bytes.size())
        sum += bytes[i];
    // Carries above 16 bits are added back in until none is left: 0x1FFFF folds to 0x10000 and
    // then to 1, so a single pass would not always be enough.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The 8-byte ICMP header, the zero byte, the 4-byte tick count and 32 pattern bytes make the 45
// bytes of kEchoRequestSize.
QByteArray BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t tickCount)
{
    platform::ByteWriter w;
    w.WriteU8(kEchoRequest);
    w.WriteU8(0);   // code
    w.WriteU16(0);  // checksum, filled below
    w.WriteU16(identifier);
    w.WriteU16(sequence);
    w.WriteU8(0);
    w.WriteU32(tickCount);
    for (uint8_t b = 32; b < 64; ++b)
        w.WriteU8(b);
    // The sum is taken over the whole message while its checksum field is still zero, then written
    // over that field at offset 2.
    const uint16_t checksum = InternetChecksum(w.Bytes());
    w.Seek(2);
    w.WriteU16(checksum);
    return w.Take();
}

QByteArray NextEchoRequest()
{
    const uint16_t identifier = g_identifier.fetch_add(1);
    const uint16_t sequence = g_sequence.fetch_add(1);
    return BuildEchoRequest(identifier, sequence, platform::CurrentClock().TickCount());
}

bool IsEchoReplyTo(const QByteArray& datagram, const QByteArray& request, bool withIpHeader)
{
    platform::ByteReader r(datagram.constData(), static_cast<size_t>(datagram.size()));
    if (withIpHeader) {
        // The low half of the first byte is the IP header's length in 4-byte words: 0x45 gives 5 *
        // 4 = 20, the smallest valid header. Options make it longer, so the ICMP message has to be
        // found from this value.
        const size_t headerSize = static_cast<size_t>(r.ReadU8() & 0x0F) * 4;
        if (headerSize < 20 || !r.Seek(headerSize))
            return false;
    }
    platform::ByteReader q(request.constData(), static_cast<size_t>(request.size()));
    // Skips type, code and checksum to reach the identifier and sequence number the request was
    // sent with.
    q.Skip(4);
    const uint16_t identifier = q.ReadU16();
    const uint16_t sequence = q.ReadU16();

    const uint8_t type = r.ReadU8();
    const uint8_t code = r.ReadU8();
    r.ReadU16();  // checksum
    const uint16_t replyIdentifier = r.ReadU16();
    const uint16_t replySequence = r.ReadU16();
    // The readers are checked once after all the fields, so a datagram cut short is refused here.
    // The type test also refuses a raw socket's copy of the request itself, which has type 8 and
    // can turn up when the pinged address is local.
    if (!r.Ok() || !q.Ok() || type != kEchoReply || code != 0 || replySequence != sequence)
        return false;
    // A ping socket's kernel puts its own identifier in and filters on it.
    return !withIpHeader || replyIdentifier == identifier;
}

int OpenEchoSocket(bool& rawSocket)
{
    rawSocket = false;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0)
        return fd;
    // Saved at once because the second socket call overwrites errno, and the log line reports both
    // reasons.
    const int pingErr = errno;
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        rawSocket = true;
        return fd;
    }
    const int rawErr = errno;
    platform::SetLastError(platform::Win32ErrorFromErrno(rawErr));
    platform::DebugLog(QStringLiteral("ICMP echo is not available: ping sockets are not allowed for this user's "
                                      "group (net.ipv4.ping_group_range: %1) and raw sockets need CAP_NET_RAW (%2)")
                           .arg(QString::fromLocal8Bit(std::strerror(pingErr)),
                                QString::fromLocal8Bit(std::strerror(rawErr))));
    return -1;
}

// A socket that cannot be opened, a host that does not resolve and a failed send all give 0, the
// same as no answer. A count of 0 sends nothing and gives 0 as well.
int Ping(unsigned count, const char* host)
{
    bool raw = false;
    const int fd = OpenEchoSocket(raw);
    if (fd < 0)
        return 0;
    sockaddr_in to{};
    if (!ResolveIPv4(host, to)) {
        close(fd);
        return 0;
    }
    to.sin_port = 0;

    int result = 0;
    for (unsigned attempt = 0; attempt < count && !result; ++attempt) {
        const QByteArray request = NextEchoRequest();
        if (sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
            break;
        // Other ICMP traffic may reach a raw socket: wait out the second for our reply.
        const uint64_t deadline = platform::CurrentClock().TickCount64() + kAttemptMs;
        bool failed = false;
        while (!result && !failed) {
            // The wait is worked out anew from the fixed deadline, so interruptions and foreign
            // datagrams do not lengthen the attempt: 300 ms after the start, at most 700 ms are
            // left.
            const uint64_t now = platform::CurrentClock().TickCount64();
            const int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                failed = true;
                break;
            }
            if (ready == 0)
                break;  // time-out: next attempt
            QByteArray datagram(static_cast<qsizetype>(kEchoReplyBufferSize), '\0');
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = recvfrom(fd, datagram.data(), kEchoReplyBufferSize, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 0) {
                // An interrupted read goes back to waiting; another error ends the whole ping, not
                // just this attempt.
                failed = errno != EINTR;
                continue;
            }
            datagram.truncate(n);
            // The sender has to be the pinged address as well, since a raw socket also receives
            // replies meant for other programs.
            if (from.sin_addr.s_addr == to.sin_addr.s_addr && IsEchoReplyTo(datagram, request, raw))
                result = 1;
        }
        if (failed)
            break;
    }
    close(fd);
    return result;
}
