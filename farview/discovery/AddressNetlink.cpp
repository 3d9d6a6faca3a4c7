/*
 * Adds or removes an IPv4 address of a network interface by sending one request over a routing
 * netlink socket and reading the kernel's acknowledgement. Both public functions run through
 * Change, which opens a socket for each call, builds the request, parses the single answer and
 * turns an errno into a Win32 code. That code is returned and also set as the last error. Building
 * and parsing work on plain bytes and need no socket.
 */
#include "farview/discovery/AddressNetlink.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>

// Netlink speaks the host's byte order; the byte writer and reader are little-endian.
static_assert(std::endian::native == std::endian::little);

namespace {
// Each request takes a new number, also across threads, so that its answer can be matched to it.
std::atomic<uint32_t> g_sequence{1};

constexpr size_t kHeaderSize = 16;    // nlmsghdr
constexpr size_t kAddrMsgSize = 8;    // ifaddrmsg
constexpr size_t kAddressAttrSize = 8;  // rtattr + IPv4 address

// Takes the address as a host-order number: 0x01020304 is written as 01 02 03 04, which WriteU32
// would reverse.
void WriteAddressAttribute(platform::ByteWriter& w, uint16_t type, uint32_t address)
{
    w.WriteU16(static_cast<uint16_t>(kAddressAttrSize));
    w.WriteU16(type);
    // The address itself travels in network order.
    w.WriteU8(static_cast<uint8_t>(address >> 24));
    w.WriteU8(static_cast<uint8_t>(address >> 16));
    w.WriteU8(static_cast<uint8_t>(address >> 8));
    w.WriteU8(static_cast<uint8_t>(address));
}

uint32_t Fail(int err, const char* what)
{
    const uint32_t code = platform::Win32ErrorFromErrno(err);
    platform::SetLastError(code);
    platform::DebugLog(QStringLiteral("%1 of an interface address failed: %2")
                           .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err))));
    return code;
}

uint32_t Change(bool add, int ifindex, uint32_t address, int prefix)
{
    const char* what = add ? "adding" : "removing";
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return Fail(errno, what);
    const uint32_t sequence = g_sequence.fetch_add(1);
    const QByteArray request = BuildAddressRequest(add, ifindex, address, prefix, sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, request.constData(), static_cast<size_t>(request.size()), 0,
               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
        // Saved before close, which may overwrite errno; the same holds after the receive below.
        const int err = errno;
        close(fd);
        return Fail(err, what);
    }
    QByteArray answer(8192, '\0');
    ssize_t n;
    // A signal can interrupt the wait without an answer having come, so the receive is tried
    // again.
    do {
        n = recv(fd, answer.data(), static_cast<size_t>(answer.size()), 0);
    } while (n < 0 && errno == EINTR);
    const int recvErr = errno;
    close(fd);
    if (n < 0)
        return Fail(recvErr, what);
    answer.truncate(n);
    const int err = ParseAddressAnswer(answer, sequence);
    if (err != 0)
        return Fail(err, what);
    platform::SetLastError(ERROR_SUCCESS);
    return ERROR_SUCCESS;
}
}  // namespace

QByteArray BuildAddressRequest(bool add, int ifindex, uint32_t address, int prefix, uint32_t sequence)
{
    platform::ByteWriter w;
    // Creating exclusively makes the kernel refuse an address the interface already has instead of
    // accepting it silently. The acknowledgement flag is needed in both cases, as Change waits for
    // an answer.
    const uint16_t flags = add ? (NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL) : (NLM_F_REQUEST | NLM_F_ACK);
    // The length covers the whole message: 16 + 8 + 2 * 8 = 40 bytes.
    w.WriteU32(static_cast<uint32_t>(kHeaderSize + kAddrMsgSize + 2 * kAddressAttrSize));
    w.WriteU16(add ? RTM_NEWADDR : RTM_DELADDR);
    w.WriteU16(flags);
    w.WriteU32(sequence);
    w.WriteU32(0);  // to the kernel
    w.WriteU8(AF_INET);
    w.WriteU8(static_cast<uint8_t>(prefix));
    w.WriteU8(0);  // flags
    w.WriteU8(RT_SCOPE_UNIVERSE);
    w.WriteI32(ifindex);
    WriteAddressAttribute(w, IFA_LOCAL, address);
    WriteAddressAttribute(w, IFA_ADDRESS, address);
    return w.Take();
}

int ParseAddressAnswer(const QByteArray& answer, uint32_t sequence)
{
    platform::ByteReader r(answer.constData(), static_cast<size_t>(answer.size()));
    const uint32_t length = r.ReadU32();
    const uint16_t type = r.ReadU16();
    r.ReadU16();  // flags
    const uint32_t seq = r.ReadU32();
    r.ReadU32();  // port id
    // An acknowledgement also has the type NLMSG_ERROR, with an error of 0. At least 20 bytes are
    // needed, the header and the error number, and the length stated must not exceed what was
    // received.
    if (!r.Ok() || length < kHeaderSize + 4 || length > static_cast<size_t>(answer.size()) || seq != sequence || type != NLMSG_ERROR) {
        platform::DebugLog(QStringLiteral("routing socket: unexpected answer (%1 bytes, type %2)")
                               .arg(answer.size())
                               .arg(type));
        return EBADMSG;
    }
    const int32_t error = r.ReadI32();
    if (!r.Ok() || error > 0)
        return EBADMSG;
    // The kernel sends a negative errno, so -17 becomes 17 and 0 stays success; a positive number
    // was already turned away as malformed.
    return -error;
}

uint32_t AddInterfaceAddress(int ifindex, uint32_t address, int prefix)
{
    return Change(true, ifindex, address, prefix);
}

uint32_t DeleteInterfaceAddress(int ifindex, uint32_t address, int prefix)
{
    return Change(false, ifindex, address, prefix);
}
