/*
 * Gives the link tests payloads to send, a plain UDP socket to talk to a link with, and a place
 * for received payloads to land. A test builds a payload, writes it, takes its bytes with BlockOf
 * and sends them through a LoopbackPeer or parses them back. ReceivedPayloads keeps what it is
 * handed in one process-wide collector under a mutex, so receiving threads can fill it while a
 * test waits; its contents last until popped or cleared.
 */
#include "meshwire/tests/LinkTestSupport.h"

#include "meshwire/LinkConstants.h"

#include <QDir>
#include <QSaveFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <thread>
#include <mutex>

namespace linktest {

// Returns the payload not yet written: callers may still change header options, and call
// WritePayload before BlockOf.
PayloadPtr MakeRequest(const Node& src, const Node& dst, uint16_t methodId, uint16_t subId,
                       const std::vector<ParamSpec>& params)
{
    CNimLPayloadFactory f;
    PayloadPtr p(f.CreatePayload(LINK_TYPE_UDP, src.address, src.port, src.cCode, src.classId, src.objectId,
                                 src.instanceId, LINK_TYPE_UDP, dst.address, dst.port, dst.cCode, dst.classId,
                                 dst.objectId, dst.instanceId));
    CNimLMethod* m = f.CreateMethod(methodId, subId);
    if (!params.empty())
        m->SetParameterCount(static_cast<int>(params.size()));
    for (size_t k = 0; k < params.size(); ++k) {
        const ParamSpec& s = params[k];
        // Widened before multiplying, so the product is computed as size_t.
        Bytes data(static_cast<size_t>(s.unitSize) * s.count);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = Pattern(k, i);
        m->InsertParameter(static_cast<int>(k), f.CreateParameter(s.dCode, s.typeId, s.unitSize, s.count, data.data()));
    }
    p->GetCIDInfo()->AddMethod(m);
    return p;
}

PayloadPtr MakeSizedRequest(const Node& src, const Node& dst, uint32_t dataSize)
{
    // One byte-typed parameter of dataSize bytes in all: 8 gives 8 patterned bytes.
    return MakeRequest(src, dst, 7, 1, {{LINK_DCODE_BASIC, LINK_TYPE_BYTE, dataSize, 1}});
}

Bytes BlockOf(const CNimLPayloadInfo& payload)
{
    const uint8_t* b = payload.GetBlock();
    return b ? Bytes(b, b + payload.GetBlockSize()) : Bytes();
}

// Returns null when the factory refuses the datagram; otherwise the header and body are already
// read.
PayloadPtr Parse(const Bytes& datagram, uint32_t senderAddr, uint16_t senderPort)
{
    CNimLPayloadFactory f;
    CNimLPayloadInfo* p = nullptr;
    // An exact-size heap copy, so that any read past the end trips the sanitizer.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[datagram.size() ? datagram.size() : 1]);
    std::copy(datagram.begin(), datagram.end(), copy.get());
    if (!f.CreateReceivePayloadInfomation(p, copy.get(), static_cast<uint32_t>(datagram.size()), senderAddr,
                                          senderPort))
        return nullptr;
    p->ReadPayload();
    return PayloadPtr(p);
}

// Does nothing unless FARVIEW_SEED_DIR is set and not empty. File errors are silently ignored, so
// dumping cannot fail a test.
void DumpSeed(const std::string& corpus, const Bytes& bytes)
{
    const char* dir = std::getenv("FARVIEW_SEED_DIR");
    if (!dir || !*dir)
        return;
    // The name is computed from the contents, so dumping the same bytes again replaces the same
    // file instead of adding one.
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 1099511628211ull;
    const QString folder = QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(corpus);
    QDir().mkpath(folder);
    // QSaveFile puts the file in place only on commit, so a half-written seed never appears under
    // the final name.
    QSaveFile file(folder + QStringLiteral("/seed-%1").arg(hash, 16, 16, QLatin1Char('0')));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.commit();
    }
}

Bytes FrameForReassembly(const std::vector<Bytes>& datagrams, const std::vector<uint8_t>& senders)
{
    Bytes out;
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const Bytes& d = datagrams[i];
        // Each record is a sender byte, the size in two bytes with the low one first, then the
        // data. 300 bytes from sender 2 become 2, 44, 1 and the data. Datagrams beyond the senders
        // list get sender 0.
        out.push_back(i < senders.size() ? senders[i] : 0);
        out.push_back(static_cast<uint8_t>(d.size()));
        out.push_back(static_cast<uint8_t>(d.size() >> 8));
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

LoopbackPeer::LoopbackPeer(uint32_t address, uint16_t port) : m_address(address)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    // With port 0 the system picks a free port, so the real one has to be read back after binding.
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
}

LoopbackPeer::~LoopbackPeer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Returns false on timeout or error. An empty datagram still counts as received. Address and port
// come back in host order.
bool LoopbackPeer::Receive(Bytes& datagram, uint32_t boundMs, uint32_t* fromAddr, uint16_t* fromPort)
{
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(boundMs)) <= 0)
        return false;
    // Larger than any UDP datagram over IPv4, so nothing is cut off; resized below to what
    // arrived.
    datagram.assign(65536, 0);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return false;
    datagram.resize(static_cast<size_t>(n));
    if (fromAddr)
        *fromAddr = ntohl(from.sin_addr.s_addr);
    if (fromPort)
        *fromPort = ntohs(from.sin_port);
    DumpSeed("link_payload", datagram);
    return true;
}

bool LoopbackPeer::Quiet(uint32_t lookMs)
{
    pollfd p{m_fd, POLLIN, 0};
    // Only a full timeout counts as quiet; a poll error gives false. A waiting datagram is left
    // unread for Receive.
    return ::poll(&p, 1, static_cast<int>(lookMs)) == 0;
}

bool LoopbackPeer::SendTo(uint32_t address, uint16_t port, const Bytes& datagram)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    DumpSeed("link_payload", datagram);
    return ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(datagram.size());
}

namespace {
struct Collector {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<PayloadPtr> payloads;
    // One entry per Take, in arrival order. Pop leaves these alone, so there may be more entries
    // than payloads.
    std::vector<std::thread::id> threads;
};
Collector& TheCollector()
{
    static Collector c;
    return c;
}
}  // namespace

// Takes ownership of the payload, and reads it before locking so that other threads are not held
// up by parsing.
void ReceivedPayloads::Take(CNimLPayloadInfo* payload, uint32_t)
{
    payload->ReadPayload();
    auto& c = TheCollector();
    std::lock_guard lock(c.lock);
    c.payloads.emplace_back(payload);
    c.threads.push_back(std::this_thread::get_id());
    c.arrived.notify_all();
}

void ReceivedPayloads::Clear()
{
    auto& c = TheCollector();
    std::lock_guard lock(c.lock);
    c.payloads.clear();
    c.threads.clear();
}

std::vector<std::thread::id> ReceivedPayloads::Threads()
{
    auto& c = TheCollector();
    std::lock_guard lock(c.lock);
    return c.threads;
}

size_t ReceivedPayloads::Count()
{
    auto& c = TheCollector();
    std::lock_guard lock(c.lock);
    return c.payloads.size();
}

// Counts payloads held now, not all that ever arrived: after a Pop, the popped one no longer
// counts towards n.
bool ReceivedPayloads::WaitFor(size_t n, uint32_t boundMs)
{
    auto& c = TheCollector();
    std::unique_lock lock(c.lock);
    return c.arrived.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return c.payloads.size() >= n; });
}

// Hands over the oldest payload without waiting, or null if there is none; call WaitFor first.
PayloadPtr ReceivedPayloads::Pop()
{
    auto& c = TheCollector();
    std::lock_guard lock(c.lock);
    if (c.payloads.empty())
        return nullptr;
    PayloadPtr p = std::move(c.payloads.front());
    c.payloads.pop_front();
    return p;
}

}  // namespace linktest
