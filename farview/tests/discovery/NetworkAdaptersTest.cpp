/*
 * Checks how a panel's and an adapter's IPv4 addresses are read, chosen and matched, how echo and
 * address requests are laid out, and what happens when they reach the kernel. The pure functions
 * are compared with fixed values and hand-made interface lists. Code that changes addresses runs
 * in a forked child with namespaces of its own, and the child's exit code tells which step failed,
 * or that the kernel offers no namespace and the test is skipped. Addresses are mostly plain
 * numbers in host order; the kernel's tables and socket structures hold network order, so
 * conversions stand where the two meet.
 */
#include "farview/discovery/AddressNetlink.h"
#include "farview/discovery/IcmpEcho.h"
#include "farview/discovery/NetworkAdapters.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <list>

#include <gtest/gtest.h>

namespace {

uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

// The result 0 means that the text is no address, which covers three parts, five parts and empty
// text. A part over 255 is not refused but cut to its low byte: 300 is 256 + 44, so 44 is kept.
TEST(NetworkAdapters, ParseAddressTakesExactlyFourDecimalParts)
{
    const std::pair<const char*, uint32_t> cases[] = {
        {"10.0.0.1", 0x0A000001},
        {"192.168.1.253", Ip(192, 168, 1, 253)},
        {"255.255.255.255", 0xFFFFFFFF},
        {"10.0.1", 0},
        {"1.2.3.4.5", 0},
        {"", 0},
        {"10..0.0.1", 0x0A000001},  // successive dots count as one
        {".10.0.0.1.", 0x0A000001},
        {"300.0.0.1", Ip(44, 0, 0, 1)},  // each part is kept as a byte
        {" 10.2x.0.1", Ip(10, 2, 0, 1)},  // a part ends at its first non-digit
        {"a.b.c.d", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseAddress(QString::fromLatin1(text)), value) << text;
    // Both directions are checked, so that an address written out as text and read again is the
    // same number.
    EXPECT_EQ(FormatAddress(Ip(192, 168, 1, 252)), QStringLiteral("192.168.1.252"));
    EXPECT_EQ(ParseAddress(FormatAddress(0xC0A80A07)), 0xC0A80A07u);
}

// The first three parts are the panel's and the last becomes 253. Only when the panel itself has
// 253 is 252 taken instead, so a panel at 252 gets 253 again.
TEST(NetworkAdapters, TemporaryAddressAvoidsThePanel)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {Ip(192, 168, 1, 253), Ip(192, 168, 1, 252)},
        {Ip(192, 168, 1, 10), Ip(192, 168, 1, 253)},
        {Ip(192, 168, 1, 252), Ip(192, 168, 1, 253)},
        {Ip(10, 0, 5, 255), Ip(10, 0, 5, 253)},
        {Ip(10, 0, 5, 0), Ip(10, 0, 5, 253)},
    };
    for (const auto& [panel, temporary] : cases)
        EXPECT_EQ(ChooseTemporaryAddress(panel), temporary) << qPrintable(FormatAddress(panel));
}

// A stored number can outlive the adapter it meant. Too high or negative, it falls back to the
// first adapter, and an empty list gives 0, which stands for no address.
TEST(NetworkAdapters, AdapterNumberOutOfRangeGivesTheFirst)
{
    const QStringList two = {QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.7")};
    EXPECT_EQ(AdapterAddressAt(two, 0), Ip(192, 168, 1, 5));
    EXPECT_EQ(AdapterAddressAt(two, 1), Ip(10, 0, 0, 7));
    EXPECT_EQ(AdapterAddressAt(two, 5), Ip(192, 168, 1, 5));
    EXPECT_EQ(AdapterAddressAt(two, -1), Ip(192, 168, 1, 5));
    EXPECT_EQ(AdapterAddressAt({}, 0), 0u);
}

// A hand-made interface list as the platform hands it over: link entries
// first, then the addresses.
class FakeInterfaces {
public:
    ifaddrs* Add(const char* name, unsigned flags, uint32_t ipv4 = 0)
    {
        // The entries point at each other and at their addresses, so they are kept in lists, whose
        // elements stay in place as more are added. A vector would move them and leave the
        // pointers dangling.
        ifaddrs& e = m_entries.emplace_back();
        std::memset(&e, 0, sizeof e);
        // Only the pointer is stored, so the name has to outlive the list; the tests pass
        // literals.
        e.ifa_name = const_cast<char*>(name);
        e.ifa_flags = flags;
        // The address 0 means none: the entry keeps a null address pointer, which the code under
        // test has to cope with.
        if (ipv4) {
            sockaddr_in& sa = m_addresses.emplace_back();
            std::memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(ipv4);
            e.ifa_addr = reinterpret_cast<sockaddr*>(&sa);
        }
        // Hooks the entry to the one before it. The last entry's next pointer is still null from
        // the clearing above, and that ends the list.
        if (m_last)
            m_last->ifa_next = &e;
        m_last = &e;
        return &e;
    }
    const ifaddrs* Head() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    std::list<ifaddrs> m_entries;
    std::list<sockaddr_in> m_addresses;
    ifaddrs* m_last = nullptr;
};

TEST(NetworkAdapters, AdapterListSkipsLoopbackAndTakesEachFirstIpv4)
{
    FakeInterfaces list;
    list.Add("lo", IFF_UP | IFF_LOOPBACK);
    list.Add("eth0", IFF_UP);
    list.Add("wlan0", IFF_UP);
    list.Add("lo", IFF_UP | IFF_LOOPBACK, Ip(127, 0, 0, 1));
    list.Add("eth0", IFF_UP, Ip(192, 168, 1, 5));
    list.Add("eth0", IFF_UP, Ip(10, 0, 0, 2));
    // Old content that must be gone afterwards, which shows that the function clears its results
    // before it fills them.
    QStringList descriptions = {QStringLiteral("stale")};
    QStringList addresses = {QStringLiteral("stale")};
    CollectAdapters(list.Head(), descriptions, addresses);
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0")}));
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("0.0.0.0")}));

    // An empty platform list must empty the results too, not leave those of the previous call.
    CollectAdapters(nullptr, descriptions, addresses);
    EXPECT_TRUE(descriptions.isEmpty());
    EXPECT_TRUE(addresses.isEmpty());
}

TEST(NetworkAdapters, AdaptersThatAreUpLeadTheListSoTheDefaultIsOneThatWorks)
{
    // The platform's order puts a down interface first; index 0 (the
    // setting's default) must still be an adapter that carries traffic.
    constexpr unsigned kRunning = IFF_UP | IFF_RUNNING;
    FakeInterfaces list;
    list.Add("ifb0", 0);
    list.Add("eth1", IFF_UP);  // up but no link
    list.Add("eth0", kRunning);
    list.Add("wlan0", kRunning);
    list.Add("eth0", kRunning, Ip(192, 168, 1, 5));
    list.Add("wlan0", kRunning, Ip(10, 0, 0, 2));
    QStringList descriptions;
    QStringList addresses;
    CollectAdapters(list.Head(), descriptions, addresses);
    // eth0 and wlan0 have both flags and move to the front. ifb0 is down and eth1 has no link, so
    // they follow; within each group the platform's order is kept.
    EXPECT_EQ(descriptions, (QStringList{QStringLiteral("eth0"), QStringLiteral("wlan0"), QStringLiteral("ifb0"),
                                         QStringLiteral("eth1")}));
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("192.168.1.5"), QStringLiteral("10.0.0.2"),
                                      QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")}));
    EXPECT_EQ(AdapterAddressAt(addresses, 0), Ip(192, 168, 1, 5));
}

// What this machine has is unknown, so only rules are checked that hold for any set of adapters,
// even for none.
TEST(NetworkAdapters, ThisMachinesAdaptersAreConsistent)
{
    QStringList descriptions;
    QStringList addresses;
    ListAdapters(descriptions, addresses);
    ASSERT_EQ(descriptions.size(), addresses.size());
    for (const QString& a : addresses)
        EXPECT_TRUE(a == QLatin1String("0.0.0.0") || ParseAddress(a) != 0) << qPrintable(a);
    // The number is three beyond the end and must give the same as index 0. Without adapters both
    // sides are 0.
    EXPECT_EQ(GetAdapterAddress(static_cast<int>(addresses.size()) + 3), AdapterAddressAt(addresses, 0));
    for (const AddressRow& row : ReadAddressTable()) {
        // The table holds network order, so the address is turned round before its first part is
        // compared with loopback's 127.
        EXPECT_NE(ntohl(row.address) >> 24, 127u);
        EXPECT_GT(row.ifindex, 0);
    }
}

TEST(NetworkAdapters, RowOfTheAdapterAddressElseTheFirst)
{
    // The table as the system gives it (network order); the adapter's address
    // as the connection takes it, from the adapter list's text.
    const std::vector<AddressRow> rows = {{htonl(Ip(10, 0, 0, 2)), 2}, {htonl(Ip(192, 168, 1, 5)), 3}};
    const QStringList addresses = {QStringLiteral("10.0.0.2"), QStringLiteral("192.168.1.5"),
                                   QStringLiteral("172.16.0.1")};
    EXPECT_EQ(PickAddressRow(rows, AdapterAddressAt(addresses, 1)).ifindex, 3);
    EXPECT_EQ(PickAddressRow(rows, AdapterAddressAt(addresses, 0)).ifindex, 2);
    EXPECT_EQ(PickAddressRow(rows, AdapterAddressAt(addresses, 2)).ifindex, 2);
    EXPECT_EQ(PickAddressRow(rows, 0).ifindex, 2);
}

// The standard algorithm over the bytes in network order.
uint16_t NetworkOrderChecksum(const QByteArray& bytes)
{
    // A second implementation, independent of the code under test. It adds up 16-bit words with
    // the high byte first, and an odd last byte counts as the high half of a word whose low half
    // is 0.
    uint32_t sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const uint32_t hi = uint8_t(bytes[i]);
        const uint32_t lo = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0;
        sum += (hi << 8) | lo;
    }
    // Adds what overflowed 16 bits back in until nothing is left above them: 0x1FFFF becomes
    // 0x10000 and then 0x0001, so one round is not always enough. A message that contains its
    // right checksum adds up to 0xFFFF, and the complement is 0.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// The 45 bytes are an 8-byte ICMP header, one zero byte, four bytes of tick from offset 9 and 32
// bytes counting up from 32. Identifier, sequence and tick are stored with the low byte first.
TEST(IcmpEcho, RequestLayoutAndChecksum)
{
    const QByteArray request = BuildEchoRequest(0x1234, 0xABCD, 0x01020304);
    // Must be fatal: the checks below read up to the last byte through a bare pointer.
    ASSERT_EQ(request.size(), 45);
    const auto* b = reinterpret_cast<const uint8_t*>(request.constData());
    EXPECT_EQ(b[0], 8);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[4] | (b[5] << 8), 0x1234);
    EXPECT_EQ(b[6] | (b[7] << 8), 0xABCD);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9] | (b[10] << 8) | (b[11] << 16) | (uint32_t(b[12]) << 24), 0x01020304u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(b[13 + i], 32 + i) << i;
    // The checksum verifies to 0 read either way round.
    EXPECT_EQ(InternetChecksum({b, 45}), 0);
    EXPECT_EQ(NetworkOrderChecksum(request), 0);
    // Extreme values for the tick, so that the sum is checked with different carries and not just
    // for one lucky message.
    for (uint32_t tick : {0u, 0xFFFFFFFFu, 0x8000u}) {
        const QByteArray other = BuildEchoRequest(0xFFFF, 0, tick);
        EXPECT_EQ(NetworkOrderChecksum(other), 0) << tick;
    }
}

// Here the words are read low byte first. The bytes 1, 2, 3 give 0x0201 + 0x0003 = 0x0204. FF FF
// 01 00 gives 0xFFFF + 1 = 0x10000, whose carry folds back to 0x0001. No bytes at all leave the
// sum 0, so the complement is 0xFFFF.
TEST(IcmpEcho, ChecksumCountsAnOddLastByteAlone)
{
    const uint8_t one[] = {0x01};
    const uint8_t three[] = {0x01, 0x02, 0x03};
    const uint8_t carry[] = {0xFF, 0xFF, 0x01, 0x00};
    EXPECT_EQ(InternetChecksum(one), 0xFFFE);
    EXPECT_EQ(InternetChecksum(three), uint16_t(~0x0204));
    EXPECT_EQ(InternetChecksum(carry), uint16_t(~0x0001));
    EXPECT_EQ(InternetChecksum({}), 0xFFFF);
}

// The counters carry on through the whole process, so their absolute values are unknown here and
// only the difference of two requests is checked.
TEST(IcmpEcho, EachRequestCountsIdentifierAndSequenceUp)
{
    const QByteArray first = NextEchoRequest();
    const QByteArray second = NextEchoRequest();
    ASSERT_EQ(second.size(), 45);
    auto word = [](const QByteArray& r, int at) { return uint16_t(uint8_t(r[at]) | (uint8_t(r[at + 1]) << 8)); };
    // The difference is cut to 16 bits, so a step from 0xFFFF to 0 also counts as one.
    EXPECT_EQ(uint16_t(word(second, 4) - word(first, 4)), 1);
    EXPECT_EQ(uint16_t(word(second, 6) - word(first, 6)), 1);
    EXPECT_EQ(InternetChecksum({reinterpret_cast<const uint8_t*>(second.constData()), 45}), 0);
}

// The last argument says how the datagram was received. With true an IP header comes first and the
// identifier must match; with false the ICMP message starts at once and only the sequence ties it
// to the request.
TEST(IcmpEcho, OnlyTheReplyToOurRequestCounts)
{
    const QByteArray request = BuildEchoRequest(7, 9, 1000);
    QByteArray reply = request;
    // The type changes from 8 to 0 and the checksum stays that of the request. The reply counts
    // all the same, so it is recognised by its fields and not by its checksum.
    reply[0] = 0;  // echo reply
    QByteArray ipHeader(20, '\0');
    // Version 4 in the upper half and a header length of five 4-byte words, 20 bytes, in the lower
    // half.
    ipHeader[0] = 0x45;

    EXPECT_TRUE(IsEchoReplyTo(ipHeader + reply, request, true));
    QByteArray otherId = reply;
    otherId[4] = 8;
    EXPECT_FALSE(IsEchoReplyTo(ipHeader + otherId, request, true));
    // A ping socket's kernel replaces the identifier with its own.
    EXPECT_TRUE(IsEchoReplyTo(otherId, request, false));
    QByteArray otherSeq = reply;
    otherSeq[6] = 10;
    EXPECT_FALSE(IsEchoReplyTo(otherSeq, request, false));
    // Our own request looped back to a raw socket is no answer.
    EXPECT_FALSE(IsEchoReplyTo(ipHeader + request, request, true));
    QByteArray badHeader = ipHeader;
    badHeader[0] = 0x44;  // header shorter than 20 bytes
    EXPECT_FALSE(IsEchoReplyTo(badHeader + reply, request, true));
    // Every cut-short datagram is refused without reading past its end.
    const QByteArray full = ipHeader + reply;
    // A raw datagram needs the 20 header bytes and 8 of ICMP, so every length below 28 is tried.
    // Without the IP header 8 bytes are the limit, so from there on that case stays at 7.
    for (qsizetype n = 0; n < 28; ++n) {
        EXPECT_FALSE(IsEchoReplyTo(full.left(n), request, true)) << n;
        EXPECT_FALSE(IsEchoReplyTo(reply.left(n < 8 ? n : 7), request, false)) << n;
    }
}

TEST(AddressNetlink, RequestsCarryInterfacePrefixAndAddress)
{
    const QByteArray add = BuildAddressRequest(true, 3, Ip(192, 168, 1, 253), 24, 77);
    const QByteArray del = BuildAddressRequest(false, 3, Ip(192, 168, 1, 253), 24, 78);
    // The 40 bytes are a 16-byte message header, 8 bytes of address header and two attributes of 8
    // bytes. The numbers have the low byte first as on a little-endian machine, while the address
    // itself is in network order.
    const uint8_t expectedAdd[] = {
        40, 0, 0, 0,                  // length
        RTM_NEWADDR, 0,               // type
        0x05, 0x06,                   // request, ack, exclusive, create
        77, 0, 0, 0,                  // sequence
        0, 0, 0, 0,                   // to the kernel
        AF_INET, 24, 0, 0,            // family, prefix, flags, scope
        3, 0, 0, 0,                   // interface
        8, 0, IFA_LOCAL, 0, 192, 168, 1, 253,
        8, 0, IFA_ADDRESS, 0, 192, 168, 1, 253,
    };
    EXPECT_EQ(add, QByteArray(reinterpret_cast<const char*>(expectedAdd), sizeof expectedAdd));
    ASSERT_EQ(del.size(), 40);
    EXPECT_EQ(uint8_t(del[4]), RTM_DELADDR);
    EXPECT_EQ(uint8_t(del[6]) | (uint8_t(del[7]) << 8), 0x05);  // request, ack
    // From offset 16 on, removing names the same interface, prefix and address as adding. The
    // headers differ in type, flags and sequence.
    EXPECT_EQ(del.mid(16), add.mid(16));
}

QByteArray Answer(uint16_t type, uint32_t sequence, int32_t error)
{
    // The shortest answer the parser takes: a 16-byte header and the 4-byte error. Only the low
    // byte of the type is written, which is enough for the small message types used here.
    QByteArray a(20, '\0');
    auto put32 = [&a](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            a[at + i] = char(v >> (8 * i));
    };
    put32(0, 20);
    a[4] = char(type);
    put32(8, sequence);
    put32(16, uint32_t(error));
    return a;
}

// The kernel sends errors as negative numbers and 0 as success. An answer with another sequence,
// another type, a positive error or fewer than 20 bytes is none to this request and gives EBADMSG.
TEST(AddressNetlink, AnswersGiveTheKernelsErrno)
{
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_ERROR, 5, 0), 5), 0);
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_ERROR, 5, -EPERM), 5), EPERM);
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_ERROR, 5, -EEXIST), 5), EEXIST);
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_ERROR, 6, 0), 5), EBADMSG);
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_DONE, 5, 0), 5), EBADMSG);
    EXPECT_EQ(ParseAddressAnswer(Answer(NLMSG_ERROR, 5, 3), 5), EBADMSG);
    const QByteArray ack = Answer(NLMSG_ERROR, 5, 0);
    for (qsizetype n = 0; n < ack.size(); ++n)
        EXPECT_EQ(ParseAddressAnswer(ack.left(n), 5), EBADMSG) << n;
}

// Runs body in a child process and returns its exit code. The children below
// first leave the machine's own privileges behind (a user namespace of their
// own), so nothing they do can change this machine's network set-up; 77 means
// the kernel offers no such namespace.
constexpr int kNoNamespace = 77;

int RunInChild(const std::function<int()>& body)
{
    const pid_t pid = fork();
    // The child leaves through _exit, so it does not run the test program's exit handlers or write
    // out buffered output a second time. Its checks have to come back as an exit code, since a
    // gtest failure recorded in the child would be lost with it.
    if (pid == 0)
        _exit(body());
    int status = 0;
    // A failed fork, a failed wait or a child killed by a signal gives -1. That is neither success
    // nor the code for a missing namespace, so the test fails instead of being skipped.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Looks through the interfaces of the namespace the process is in, with the address in host order.
// If the list cannot be read the answer is no. An entry without an address is passed over, and the
// loop runs to the end so that the list is freed in one place.
bool HasAddress(uint32_t address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET &&
            reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == htonl(address))
            found = true;
    }
    freeifaddrs(list);
    return found;
}

TEST(AddressNetlink, AddsAndRemovesInAPrivateNetwork)
{
    const int rc = RunInChild([] {
        // The new user namespace gives the child full rights over the network namespace made with
        // it, without root. Linux refuses a new user namespace to a process with several threads;
        // the forked child has just one.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return kNoNamespace;
        const int lo = static_cast<int>(if_nametoindex("lo"));
        const uint32_t address = Ip(10, 77, 0, 253);
        if (lo <= 0 || HasAddress(address))
            return 1;
        // The return value and the interface list are both asked, so a success reported without
        // effect shows as well.
        if (AddInterfaceAddress(lo, address, 24) != 0 || !HasAddress(address))
            return 2;
        // The request asks for a new entry only, so adding the same address again has to fail. In
        // the same way, removing it twice must fail the second time.
        if (AddInterfaceAddress(lo, address, 24) == 0)  // already there
            return 3;
        if (DeleteInterfaceAddress(lo, address, 24) != 0 || HasAddress(address))
            return 4;
        if (DeleteInterfaceAddress(lo, address, 24) == 0)  // gone already
            return 5;
        return 0;
    });
    if (rc == kNoNamespace)
        GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(rc, 0);
}

TEST(AddressNetlink, WithoutTheRightNothingChangesAndTheFailureIsReported)
{
    const int rc = RunInChild([] {
        // Only the user namespace is new. The network is still the machine's, and over that the
        // child has no rights, so the kernel must refuse the change.
        if (unshare(CLONE_NEWUSER) != 0)
            return kNoNamespace;
        QStringList log;
        platform::SetDebugSink([&log](const QString& line) { log << line; });
        const uint32_t address = Ip(10, 77, 0, 253);
        const int lo = static_cast<int>(if_nametoindex("lo"));
        if (AddInterfaceAddress(lo, address, 24) != ERROR_ACCESS_DENIED || HasAddress(address))
            return 1;
        // The refusal has to be found in three places: the return value, the last error and the
        // log.
        if (platform::GetLastError() != ERROR_ACCESS_DENIED || log.isEmpty() ||
            !log.last().startsWith(QStringLiteral("adding of an interface address failed")))
            return 2;
        // The temporary address would be 10.77.0.253. After the refusal none of it may remain: no
        // address in the parameters, none noted as installed and none on an interface.
        OneToOneParams params;
        params.panelAddress = Ip(10, 77, 0, 1);
        if (AddTemporaryAddress(params) != 0 || params.tempAddress != 0 || HasTemporaryAddress() ||
            HasAddress(Ip(10, 77, 0, 253)))
            return 3;
        // With nothing installed there is nothing to remove, and that counts as success.
        if (DeleteTemporaryAddress(params) != 1)
            return 4;
        return 0;
    });
    if (rc == kNoNamespace)
        GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(rc, 0);
}

// Test equipment for a private network: a pair of virtual Ethernet
// interfaces, made through the routing socket, and interfaces switched on.
void PutAttribute(platform::ByteWriter& w, uint16_t type, const QByteArray& payload)
{
    // The length covers the 4-byte attribute header and the payload, but not the padding behind
    // it. For "veth" with its zero, 5 bytes, the length is 9 and the attribute takes up 12.
    w.WriteU16(static_cast<uint16_t>(4 + payload.size()));
    w.WriteU16(type);
    w.WriteBytes(payload.constData(), static_cast<size_t>(payload.size()));
    // The outer remainder makes the padding 0 when the payload already ends on a multiple of four;
    // without it four needless bytes would follow.
    w.WriteZeros(static_cast<size_t>((4 - payload.size() % 4) % 4));
}

QByteArray InterfaceInfo(const char* name)
{
    platform::ByteWriter w;
    w.WriteZeros(16);  // ifinfomsg: any family, no index, no flags
    // The name is sent with its closing zero, hence the one byte more.
    PutAttribute(w, IFLA_IFNAME, QByteArray(name, qsizetype(std::strlen(name) + 1)));
    return w.Take();
}

// Builds the request from the inside out, as each attribute needs the finished length of what it
// contains: the peer's description goes into the data, the data beside the kind into the link
// information, and that behind the first interface's own description.
bool MakeVethPair(const char* name, const char* peer)
{
    platform::ByteWriter peerInfo;
    PutAttribute(peerInfo, VETH_INFO_PEER, InterfaceInfo(peer));
    platform::ByteWriter linkInfo;
    PutAttribute(linkInfo, IFLA_INFO_KIND, QByteArray("veth", 5));
    PutAttribute(linkInfo, IFLA_INFO_DATA, peerInfo.Take());
    platform::ByteWriter body;
    body.WriteBytes(InterfaceInfo(name).constData(), static_cast<size_t>(InterfaceInfo(name).size()));
    PutAttribute(body, IFLA_LINKINFO, linkInfo.Take());
    const QByteArray payload = body.Take();

    platform::ByteWriter msg;
    // The total counts the 16-byte message header too, not just the payload.
    msg.WriteU32(static_cast<uint32_t>(16 + payload.size()));
    msg.WriteU16(RTM_NEWLINK);
    // The acknowledgement is asked for so that success is answered as well; otherwise the receive
    // below would wait for a message that never comes.
    msg.WriteU16(NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    msg.WriteU32(4242);
    msg.WriteU32(0);
    msg.WriteBytes(payload.constData(), static_cast<size_t>(payload.size()));

    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    // The port id stays 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    QByteArray answer(4096, '\0');
    bool ok = sendto(fd, msg.Data().constData(), static_cast<size_t>(msg.Size()), 0,
                     reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) > 0;
    const ssize_t n = ok ? recv(fd, answer.data(), static_cast<size_t>(answer.size()), 0) : -1;
    close(fd);
    // The kernel answers in the same form as for an address request, so the same parser is used.
    // It also checks that the answer carries this request's sequence number, 4242.
    return n > 0 && ParseAddressAnswer(answer.left(n), 4242) == 0;
}

// Reads the interface's flags, adds the one for up and writes them back, so the other flags stay
// as they were. If the socket or the first call fails, the second is not made.
bool SwitchOn(const char* name)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq req{};
    // The structure is zeroed and at most 15 characters are copied, so the name ends with a zero
    // even when it is cut.
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Goes through three set-ups in a row on one pair of interfaces: add and remove, add for another
// panel, then add again while the second address is still installed. The codes 1 to 8 tell which
// step went wrong.
TEST(OneToOne, TemporaryAddressIsAddedCheckedAndRemovedInAPrivateNetwork)
{
    const int rc = RunInChild([] {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return kNoNamespace;
        // The PC's adapter v0 at 192.168.1.5 and a panel at 192.168.1.253.
        if (!MakeVethPair("v0", "v1") || !SwitchOn("lo") || !SwitchOn("v0") || !SwitchOn("v1"))
            return kNoNamespace;
        // Both ends of the pair are switched on, since a virtual Ethernet end has a link only
        // while its peer is up.
        const int v0 = static_cast<int>(if_nametoindex("v0"));
        if (AddInterfaceAddress(v0, Ip(192, 168, 1, 5), 24) != 0)
            return 1;
        QStringList log;
        platform::SetDebugSink([&log](const QString& line) { log << line; });
        OneToOneParams params;
        params.panelAddress = Ip(192, 168, 1, 253);
        params.adapterAddress = htonl(Ip(192, 168, 1, 5));
        if (AddTemporaryAddress(params) != 1)
            return 2;
        // The panel holds 253 itself, so the temporary address is 252. It must appear in the
        // parameters, in the state and on the interface.
        if (params.tempAddress != Ip(192, 168, 1, 252) || !HasTemporaryAddress() || !HasAddress(Ip(192, 168, 1, 252)))
            return 3;
        if (!log.contains(QStringLiteral("1:1 connection, Adapter: 192.168.1.5, New IP: 192.168.1.252")) ||
            !log.contains(QStringLiteral("\tOK adding IP address.")))
            return 4;
        if (DeleteTemporaryAddress(params) != 1 || HasTemporaryAddress() || HasAddress(Ip(192, 168, 1, 252)))
            return 5;
        // A second set-up for another panel replaces nothing that is gone.
        params.panelAddress = Ip(192, 168, 1, 20);
        // The panel is at 20 now, so 253 is free and is chosen.
        if (AddTemporaryAddress(params) != 1 || params.tempAddress != Ip(192, 168, 1, 253))
            return 6;
        params.panelAddress = Ip(192, 168, 1, 253);
        // A set-up while one is installed removes the first rather than keep both.
        if (AddTemporaryAddress(params) != 1 || HasAddress(Ip(192, 168, 1, 253)) || !HasAddress(Ip(192, 168, 1, 252)))
            return 7;
        DeleteTemporaryAddress(params);
        // The last removal is judged by the interface itself.
        return HasAddress(Ip(192, 168, 1, 252)) ? 8 : 0;
    });
    if (rc == kNoNamespace)
        GTEST_SKIP() << "no private network with virtual interfaces here";
    EXPECT_EQ(rc, 0);
}

// Where the kernel gives no ICMP socket the echo fails with a reason in the
// log; where it gives one, the loopback address answers.
int PingLoopbackChecked()
{
    QStringList log;
    platform::SetDebugSink([&log](const QString& line) { log << line; });
    bool raw = false;
    // Opened only to learn what this machine allows, and closed at once. Ping opens its own
    // socket, and its result is judged by whether this one could be had.
    const int fd = OpenEchoSocket(raw);
    if (fd >= 0)
        close(fd);
    const int result = Ping(2, "127.0.0.1");
    // The sink holds a reference to the local log, and this function also runs in the test process
    // itself. It must be taken away before the log goes out of scope.
    platform::SetDebugSink({});
    if (fd >= 0)
        return result == 1 ? 0 : 1;
    // A user has to learn both ways out from the log: the group range for ping sockets and the
    // capability for raw ones.
    const bool explained = !log.isEmpty() && log.last().contains(QStringLiteral("ping_group_range")) &&
                           log.last().contains(QStringLiteral("CAP_NET_RAW"));
    // The result is 0 when all is as expected, 1 when a socket was there but loopback did not
    // answer, and 2 when there was none and Ping did not give 0 with its explanation.
    return result == 0 && explained ? 0 : 2;
}

TEST(IcmpEcho, LoopbackAnswersWhereAnIcmpSocketIsAllowed)
{
    EXPECT_EQ(PingLoopbackChecked(), 0);
    // A missing host, empty or null, counts as no answer.
    EXPECT_EQ(Ping(3, ""), 0);
    EXPECT_EQ(Ping(3, nullptr), 0);
}

TEST(IcmpEcho, WithoutPrivilegesTheEchoFailsClearlyOrUsesAPingSocket)
{
    const int rc = RunInChild([] {
        if (unshare(CLONE_NEWUSER) != 0)
            return kNoNamespace;
        // In its new user namespace the child has no rights over the machine's network, so a raw
        // socket is refused. Either a ping socket serves, or the explained failure is expected,
        // and the code of the check is passed on as it is.
        return PingLoopbackChecked();
    });
    if (rc == kNoNamespace)
        GTEST_SKIP() << "no user namespaces here";
    EXPECT_EQ(rc, 0);
}

}  // namespace
