#include "meshwire/NimLLinkUDP.h"

#include "meshwire/LinkConstants.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

CNimLLinkUDP::CNimLLinkUDP() { m_linkType = LINK_TYPE_UDP; }

CNimLLinkUDP::~CNimLLinkUDP() { Close(); }

std::unique_ptr<CSocketComm> CNimLLinkUDP::CreateSocket() { return std::make_unique<CSocketComm>(); }

uint16_t CNimLLinkUDP::GetLocalPort() const { return m_pRecvSocket ? m_pRecvSocket->GetLocalPort() : 0; }

int CNimLLinkUDP::Open(uint16_t option, uint64_t address, uint16_t port)
{
    int result = LINK_OPEN_BIND_FAILED;
    m_bindAddress = static_cast<uint32_t>(address);
    if (option & LINK_OPEN_RECEIVE) {
        m_linkOption |= LINK_OPEN_RECEIVE;
        if (!m_pRecvSocket) {
            std::unique_ptr<CSocketComm> socket = CreateSocket();
            if (!socket->Create(port, AF_INET, SOCK_DGRAM, 0, m_bindAddress)) {
                platform::DebugLog(QStringLiteral("link: cannot bind local port %1").arg(port));
                return LINK_OPEN_BIND_FAILED;
            }
            socket->SetReportErrors(true);
            socket->SetEnabled(true);
            m_pRecvSocket = std::move(socket);
            m_block = std::make_unique_for_overwrite<uint8_t[]>(LINK_MAX_DATAGRAM);
            m_wakeHandle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            OpenWakeSocket();
            result = 0;
        }
    }
    if (option & LINK_OPEN_SEND) {
        m_linkOption |= LINK_OPEN_SEND;
        result = 0;
    }
    return result;
}

void CNimLLinkUDP::OpenWakeSocket()
{
    const uint16_t port = GetLocalPort();
    if (port == 0)
        return;
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(port);
    self.sin_addr.s_addr = htonl(m_bindAddress ? m_bindAddress : INADDR_LOOPBACK);
    m_wakeSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_wakeSocket >= 0 &&
        ::connect(m_wakeSocket, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) {
        ::close(m_wakeSocket);
        m_wakeSocket = -1;
    }
}

void CNimLLinkUDP::StartServer()
{
    if (m_pThread || !m_pRecvSocket)
        return;
    m_running = true;
    m_pStopEvent = std::make_unique<platform::Event>(true, false);
    m_pThread = std::make_unique<std::thread>([this] { ReceiveThread(); });
}

void CNimLLinkUDP::StopServer()
{
    if (!m_pThread)
        return;
    // Wakes the receive wait; the socket itself is closed once the thread has
    // ended, so its number cannot be reused under the thread.
    if (m_pRecvSocket)
        m_pRecvSocket->Interrupt();
    {
        std::lock_guard lock(m_turnLock);
        m_running = false;
        m_turnFreed.notify_all();
    }
    if (m_pStopEvent)
        m_pStopEvent->Set();
    if (m_pThread->joinable())
        m_pThread->join();
    m_pThread.reset();
}

void CNimLLinkUDP::Close()
{
    StopServer();
    {
        std::lock_guard lock(m_sendLock);
        m_pRecvSocket.reset();
        m_sendSockets.clear();
    }
    if (m_wakeHandle >= 0)
        ::close(m_wakeHandle);
    m_wakeHandle = -1;
    if (m_wakeSocket >= 0)
        ::close(m_wakeSocket);
    m_wakeSocket = -1;
    DeleteReassemblies();
    m_hasSweepReference = false;
    m_linkOption = 0;
    m_pStopEvent.reset();
}

void CNimLLinkUDP::ReceiveThread()
{
    // Only closing the socket (or stopping) ends the loop: an empty datagram
    // or a receive error leaves the link listening.
    while (m_running && m_pRecvSocket->IsReady()) {
        if (!TakeTurnForReceiveThread())
            break;
        uint32_t address = 0;
        uint16_t port = 0;
        const int n = m_pRecvSocket->Receive(m_block.get(), LINK_MAX_DATAGRAM,
                                             LINK_RECEIVE_WAIT_MS, address, port);
        if (n > 0)
            OnReceiveBlock(static_cast<uint32_t>(n), address, port);
        else if (n < 0 && m_pRecvSocket->IsReady())
            platform::DebugLog(QStringLiteral("link: receive error on port %1").arg(GetLocalPort()));
        std::lock_guard lock(m_turnLock);
        // A caller that wanted the turn meanwhile reads from now on.
        GiveUpTurnLocked(!m_wanting.empty());
    }
}

bool CNimLLinkUDP::TakeTurnForReceiveThread()
{
    std::unique_lock lock(m_turnLock);
    for (;;) {
        if (!m_running)
            return false;
        // A caller that reads gives the turn up without waking this thread:
        // it looks again once the linger may have passed.
        const auto idle = std::chrono::steady_clock::now() - m_callerReadAt;
        if (!m_turnTaken && idle >= kReaderLinger) {
            m_turnTaken = true;
            return true;
        }
        m_turnFreed.wait_for(lock, m_turnTaken ? kReaderLinger : kReaderLinger - idle);
    }
}

void CNimLLinkUDP::GiveUpTurnLocked(bool standAside)
{
    m_turnTaken = false;
    if (standAside)
        m_callerReadAt = std::chrono::steady_clock::now();
    // Set under the lock: a caller's event lives until its StopWanting.
    for (platform::Event* wake : m_wanting)
        wake->Set();
    m_wanting.clear();
}

bool CNimLLinkUDP::TryTakeReading(platform::Event* wake)
{
    if (!m_pRecvSocket || m_wakeHandle < 0 || !m_pRecvSocket->IsReady())
        return false;
    std::lock_guard lock(m_turnLock);
    if (!m_turnTaken) {
        m_turnTaken = true;
        return true;
    }
    if (wake && std::find(m_wanting.begin(), m_wanting.end(), wake) == m_wanting.end())
        m_wanting.push_back(wake);
    return false;
}

void CNimLLinkUDP::StopWanting(platform::Event* wake)
{
    std::lock_guard lock(m_turnLock);
    m_wanting.erase(std::remove(m_wanting.begin(), m_wanting.end(), wake), m_wanting.end());
}

int CNimLLinkUDP::ReadOnce(uint32_t timeoutMs)
{
    uint32_t address = 0;
    uint16_t port = 0;
    // Waiting in the receive call spares a poll per datagram; an empty
    // datagram from the wake socket ends it as the eventfd ends a poll.
    const int n = m_wakeSocket >= 0
                      ? m_pRecvSocket->ReceiveInCall(m_block.get(), LINK_MAX_DATAGRAM, timeoutMs,
                                                     address, port)
                      : m_pRecvSocket->ReceiveUnlessWoken(m_block.get(), LINK_MAX_DATAGRAM,
                                                          timeoutMs, m_wakeHandle, address, port);
    if (n > 0) {
        OnReceiveBlock(static_cast<uint32_t>(n), address, port);
        return 1;
    }
    if (m_wakeSocket >= 0)
        return m_pRecvSocket->IsReady() ? 0 : -1;
    // Takes back a wake-up, if that is what ended the wait.
    uint64_t count = 0;
    if (::read(m_wakeHandle, &count, sizeof count) < 0 && errno != EAGAIN)
        platform::DebugLog(
            QStringLiteral("link: wake-up of port %1 unreadable").arg(GetLocalPort()));
    return m_pRecvSocket->IsReady() ? 0 : -1;
}

void CNimLLinkUDP::GiveUpReading()
{
    std::lock_guard lock(m_turnLock);
    GiveUpTurnLocked(true);
}

void CNimLLinkUDP::WakeReading()
{
    if (m_wakeSocket >= 0) {
        // The receive queue is empty while a read waits, so the datagram fits;
        // where it is full, the read ends on the datagrams already there.
        if (::send(m_wakeSocket, nullptr, 0, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            platform::DebugLog(
                QStringLiteral("link: cannot wake the reader of port %1").arg(GetLocalPort()));
        return;
    }
    const uint64_t one = 1;
    if (m_wakeHandle >= 0 && ::write(m_wakeHandle, &one, sizeof one) < 0)
        platform::DebugLog(
            QStringLiteral("link: cannot wake the reader of port %1").arg(GetLocalPort()));
}

int CNimLLinkUDP::SendBlock(CSocketComm& socket, const uint8_t* data, uint32_t length)
{
    return socket.Send(data, length, LINK_SEND_TIMEOUT_MS) >= 1 ? 0 : -1;
}

CSocketComm* CNimLLinkUDP::SendSocketFor(uint32_t dstAddr, uint16_t dstPort, uint32_t srcAddr, uint16_t srcPort)
{
    std::unique_ptr<CSocketComm>& socket = m_sendSockets[static_cast<uint64_t>(dstAddr) << 16 | dstPort];
    if (socket)
        return socket.get();
    socket = CreateSocket();
    socket->SetReportErrors(false);
    if (!socket->Connect(dstAddr, dstPort, AF_INET, SOCK_DGRAM, srcAddr, srcPort, m_bindAddress)) {
        m_sendSockets.erase(static_cast<uint64_t>(dstAddr) << 16 | dstPort);
        return nullptr;
    }
    return socket.get();
}

int CNimLLinkUDP::SendData(CNimLPayloadInfo* payload)
{
    if (!payload || !payload->GetBlock())
        return -1;
    std::lock_guard lock(m_sendLock);
    if (!(m_linkOption & LINK_OPEN_SEND))
        return -1;
    const CNimLHeaderInfo* h = payload->GetHeaderInfo();
    const uint32_t client = static_cast<uint32_t>(h->GetClientAddr());
    const uint32_t dstAddr = client ? client : static_cast<uint32_t>(h->GetDestAddr());
    const uint16_t dstPort = h->GetDestPort();
    const uint32_t srcAddr = static_cast<uint32_t>(h->GetSourceAddr());
    const uint16_t srcPort = h->GetSourcePort();
    // A payload that names no sender cannot be answered: never sent.
    if (srcAddr == 0 && srcPort == 0)
        return -1;
    CSocketComm* socket = SendSocketFor(dstAddr, dstPort, srcAddr, srcPort);
    if (!socket)
        return -1;
    const uint32_t size = payload->GetBlockSize();
    const int result = size <= LINK_MAX_DATAGRAM ? SendBlock(*socket, payload->GetBlock(), size)
                                                 : SendFragments(*socket, payload);
    // A failed send (the peer's port closed, a network error) leaves the
    // socket unusable: the next send to that peer connects a new one.
    if (result != 0)
        m_sendSockets.erase(static_cast<uint64_t>(dstAddr) << 16 | dstPort);
    return result;
}

int CNimLLinkUDP::SendFragments(CSocketComm& socket, CNimLPayloadInfo* payload)
{
    std::vector<CNimLPayloadInfo*> fragments;
    CNimLPayloadFactory factory;
    int result = factory.GenerateSubPayloadInformations(fragments, payload, LINK_MAX_DATAGRAM);
    if (result == 0) {
        // A payload with one lost fragment never arrives: the first failed
        // fragment fails the send and the rest are not sent.
        for (CNimLPayloadInfo* fragment : fragments) {
            if (SendBlock(socket, fragment->GetBlock(), fragment->GetBlockSize()) != 0) {
                result = -1;
                break;
            }
            platform::CurrentClock().Sleep(LINK_FRAGMENT_PAUSE_MS);
        }
    }
    for (CNimLPayloadInfo* fragment : fragments)
        delete fragment;
    return result;
}

void CNimLLinkUDP::OnReceiveDatagram(const uint8_t* data, uint32_t length, uint32_t senderAddr, uint16_t senderPort)
{
    if (length == 0)
        return;
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* payload = nullptr;
    if (factory.CreateReceivePayloadInfomation(payload, data, length, senderAddr, senderPort))
        Deliver(payload, senderAddr, senderPort);
}

void CNimLLinkUDP::OnReceiveBlock(uint32_t length, uint32_t senderAddr, uint16_t senderPort)
{
    // A small datagram is copied out, so a payload held in a queue never
    // keeps a whole receive block for a few bytes.
    if (length < kAdoptAtLeast) {
        OnReceiveDatagram(m_block.get(), length, senderAddr, senderPort);
        return;
    }
    // A large one (a file or memory block) keeps the block it was received
    // into: its bytes are not copied again, and the next read gets another.
    // A thread that reads block after block and lets each payload go before
    // the next read (an upload's worker) gets back the block it let go of:
    // no block is allocated per datagram.
    std::unique_ptr<uint8_t[]> block = std::exchange(m_block, CNimLPayloadBuffer::TakeBlock(LINK_MAX_DATAGRAM));
    CNimLPayloadFactory factory;
    CNimLPayloadInfo* payload = nullptr;
    if (factory.CreateReceivePayloadInfomation(payload, std::move(block), length, senderAddr, senderPort,
                                               LINK_MAX_DATAGRAM))
        Deliver(payload, senderAddr, senderPort);
}

void CNimLLinkUDP::Deliver(CNimLPayloadInfo* payload, uint32_t senderAddr, uint16_t senderPort)
{
    // Sweep before a fragment is merged, so that a fragment arriving after its
    // reassembly went stale starts a new one instead of joining the old. With
    // no reassembly under way and a whole payload, there is nothing to time.
    const bool fragment = (payload->GetHeaderInfo()->GetProtocolOption() & LINK_OPT_FRAGMENT) != 0;
    const uint32_t now = fragment || m_hasSweepReference ? platform::CurrentClock().TickCount() : 0;
    Sweep(now);

    if (fragment) {
        payload = Reassemble(payload, senderAddr, senderPort);
        if (!m_hasSweepReference && !m_reassembly.empty()) {
            m_hasSweepReference = true;
            m_sweepReference = now;
        }
    }
    if (payload) {
        if (m_fpRecv)
            m_fpRecv(payload, 0);
        else
            delete payload;
    }
    if (m_reassembly.empty())
        m_hasSweepReference = false;
}

CNimLPayloadInfo* CNimLLinkUDP::Reassemble(CNimLPayloadInfo* fragment, uint32_t senderAddr, uint16_t senderPort)
{
    const uint64_t key = static_cast<uint64_t>(senderAddr) << 32 | static_cast<uint64_t>(senderPort) << 16 |
                         (fragment->GetHeaderInfo()->GetPayloadID() & 0xFFFF);
    auto it = m_reassembly.find(key);
    const bool known = it != m_reassembly.end();
    // A new record joins the map only once its first fragment merged.
    std::unique_ptr<ReassemblyRecord> fresh = known ? nullptr : std::make_unique<ReassemblyRecord>();
    ReassemblyRecord* record = known ? it->second.get() : fresh.get();

    CNimLPayloadFactory factory;
    uint32_t sliceCount = 0;
    const int merged = factory.MergeReceivePayloadInformation(record->merged, fragment, record->total, sliceCount);
    const CNimLHeaderInfo* fh = fragment->GetHeaderInfo();
    if (merged == 0)
        record->received = record->Cover(fh->GetCIDPayloadOffset(), fh->GetFrameSize());
    delete fragment;
    if (merged != 0)
        return nullptr;
    record->lastTick = platform::CurrentClock().TickCount();
    if (record->received != record->total) {
        if (!known)
            m_reassembly.emplace(key, std::move(fresh));
        return nullptr;
    }

    // Whole: the merged block is parsed again as a plain payload.
    CNimLPayloadBuffer* block = record->merged->GetPayloadBuffer();
    const uint8_t optionHigh = block->Reader(2 + CNimLHeaderInfo::kOptionAt + 1).ReadU8();
    block->PutU8(2 + CNimLHeaderInfo::kOptionAt + 1, static_cast<uint8_t>(optionHigh & ~(LINK_OPT_FRAGMENT >> 8)));
    CNimLPayloadInfo* whole = nullptr;
    factory.CreateReceivePayloadInfomation(whole, record->merged->GetBlock(), record->merged->GetBlockSize(),
                                           senderAddr, senderPort);
    if (known)
        m_reassembly.erase(key);
    return whole;
}

void CNimLLinkUDP::Sweep(uint32_t now)
{
    if (!m_hasSweepReference || now - m_sweepReference <= LINK_REASSEMBLY_TIMEOUT_MS)
        return;
    m_hasSweepReference = false;
    for (auto it = m_reassembly.begin(); it != m_reassembly.end();) {
        if (now - it->second->lastTick > LINK_REASSEMBLY_TIMEOUT_MS) {
            platform::DebugLog(QStringLiteral("link: incomplete payload dropped (%1 of %2 bytes)")
                                   .arg(it->second->received)
                                   .arg(it->second->total));
            it = m_reassembly.erase(it);
        } else {
            // The oldest record that stays sets the next reference, so no
            // record outlives twice the time-out.
            if (!m_hasSweepReference || now - it->second->lastTick > now - m_sweepReference)
                m_sweepReference = it->second->lastTick;
            m_hasSweepReference = true;
            ++it;
        }
    }
}
