#include "linkwell/frames/CommEth.h"

#include "platform/Clock.h"
#include "platform/Win32Error.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kConnectWaitMs = 5000;
constexpr size_t kHeaderFrameSize = 5;
// The receive buffer holds at most a few whole frames: beyond that the socket
// is not read, and TCP holds the peer back until the link thread takes frames.
constexpr size_t kReceiveBound = 4 * (kHeaderFrameSize + zframe::kMaxDataLength);

}  // namespace

CCommEth::CCommEth() : ZChannelSettings(10000, zframe::kMaxDataLength) {}

CCommEth::~CCommEth()
{
    // The event thread calls OnEvent of this class: it stops before the
    // buffer and the events go.
    Close();
}

int CCommEth::Connect(const QString& host, unsigned port)
{
    BeginConnection();
    return FinishConnect(CTcpSocket::Connect(host, port));
}

int CCommEth::Connect(const sockaddr* address, int length)
{
    BeginConnection();
    return FinishConnect(CTcpSocket::Connect(address, length));
}

void CCommEth::BeginConnection()
{
    m_peerClosed.Reset();
    m_closeTold = false;
}

int CCommEth::FinishConnect(int connected)
{
    const unsigned opening = Opening();
    int error = connected ? 0 : GetLastError();
    // While the event thread runs, a connect goes on in the background and
    // the thread finds its outcome. A close that ends the wait first has
    // closed the call's socket.
    bool endedByClose = false;
    if (error == WSAEWOULDBLOCK) {
        error = AwaitConnect(kConnectWaitMs);
        endedByClose = error == WSAEINTR;
    }
    if (error != 0) {
        // A socket opened into the channel since is not this call's.
        if (!endedByClose && Opening() == opening)
            Close();
        // The reason stays the last error, not what the close met.
        platform::SetLastError(static_cast<uint32_t>(error));
        return 0;
    }
    const int on = 1;
    if (!SetSockOpt(TCP_NODELAY, &on, sizeof on, IPPROTO_TCP)) {
        DisplaySockError(GetLastError());
        Close();
        return 0;
    }
    return 1;
}

int CCommEth::Accept(CTcpSocketEx& connection, sockaddr* address, int* addressLength)
{
    if (!CTcpSocket::Accept(connection, address, addressLength))
        return 0;
    if (auto* channel = dynamic_cast<CCommEth*>(&connection))
        channel->BeginConnection();
    const int on = 1;
    if (!connection.SetSockOpt(TCP_NODELAY, &on, sizeof on, IPPROTO_TCP)) {
        DisplaySockError(GetLastError());
        connection.Close();
        return 0;
    }
    return connection.AsyncSelect(FD_ALL_EVENTS);
}

void CCommEth::OnEvent(unsigned short event, int error)
{
    switch (event) {
    case FD_READ: OnReceive(error); break;
    case FD_WRITE: OnSend(error); break;
    case FD_OOB: OnOutOfBandData(error); break;
    case FD_ACCEPT: OnAccept(error); break;
    case FD_CONNECT: OnConnect(error); break;
    case FD_CLOSE:
        // A wait for frames that will no longer come ends now.
        m_peerClosed.Set();
        TellClose(error);
        break;
    default: break;
    }
}

void CCommEth::OnReceive(int error)
{
    static_cast<void>(error);
    const int waiting = CountRecvBuff();
    // The protocol sends no urgent data, and a stray urgent byte stays out of
    // the stream (inline it would break the frame in which it lands). At its
    // mark the count reads 0 though data may follow it: a receive that does
    // not wait steps over the byte, takes what follows and asks for FD_READ
    // again, so the byte costs itself and not the connection.
    unsigned long atMark = 0;
    if (waiting == 0 && (!IOCtl(SIOCATMARK, &atMark) || atMark == 0))
        return;
    bool failed = waiting < 0;
    if (!failed) {
        size_t room = 0;
        {
            std::lock_guard lock(m_recvLock);
            room = kReceiveBound > m_received.size() ? kReceiveBound - m_received.size() : 0;
            // Without a read the socket reports no more data: the link
            // thread asks for it again once it has made room.
            m_readPaused = room == 0;
        }
        if (room == 0)
            return;
        std::vector<uint8_t> chunk(atMark != 0 ? room
                                               : std::min(static_cast<size_t>(waiting), room));
        const int got = atMark != 0
                            ? Receive(chunk.data(), static_cast<int>(chunk.size()), MSG_DONTWAIT)
                            : Read(chunk.data(), static_cast<unsigned>(chunk.size()));
        // Past the mark there may be nothing yet: FD_READ comes again once
        // there is.
        failed = got < 0 && !(atMark != 0 && GetLastError() == WSAEWOULDBLOCK);
        if (got > 0)
            AppendReceived(chunk.data(), static_cast<size_t>(got));
    }
    if (failed) {
        // A read that breaks loses what was buffered. A step over the mark
        // that fails has met the connection's end, which FD_CLOSE would tell:
        // the frames already taken in stay for the link thread, as at a close.
        if (atMark == 0) {
            std::lock_guard lock(m_recvLock);
            DropReceivedLocked();
        }
        m_peerClosed.Set();
        TellClose(GetLastError());
    }
    platform::CurrentClock().Sleep(1);
}

void CCommEth::AppendReceived(const uint8_t* data, size_t size)
{
    std::lock_guard lock(m_recvLock);
    m_received.insert(m_received.end(), data, data + size);
    if (m_received.size() >= kHeaderFrameSize)
        m_dataEvent.Set();
}

size_t CCommEth::BufferedBytes()
{
    std::lock_guard lock(m_recvLock);
    return m_received.size();
}

bool CCommEth::HeaderBuffered()
{
    std::lock_guard lock(m_recvLock);
    if (m_received.size() >= kHeaderFrameSize)
        return true;
    m_dataEvent.Reset();
    return false;
}

void CCommEth::DropReceivedLocked()
{
    m_received.clear();
    m_received.shrink_to_fit();
    m_dataEvent.Reset();
    ResumeReadingLocked();
}

void CCommEth::RemoveLocked(size_t count)
{
    m_received.erase(m_received.begin(), m_received.begin() + static_cast<std::ptrdiff_t>(count));
    if (m_received.empty())
        DropReceivedLocked();
    else
        ResumeReadingLocked();
}

void CCommEth::ResumeReadingLocked()
{
    if (m_readPaused && m_received.size() < kReceiveBound) {
        m_readPaused = false;
        ReenableEvents(FD_READ);
    }
}

int CCommEth::zgethdr(unsigned char* header) { return TakeFrame(header, nullptr, nullptr); }

int CCommEth::zrdata(unsigned char* buffer, unsigned long& length)
{
    length = 0;
    return TakeFrame(nullptr, buffer, &length);
}

int CCommEth::TakeFrame(unsigned char* header, unsigned char* payload, unsigned long* length)
{
    // The stop comes first, so a close is seen even while data waits; a peer
    // that has closed still has its last whole frames taken.
    platform::Event* events[] = {&StoppingEvent(), &m_dataEvent, &m_peerClosed};
    for (;;) {
        const uint32_t woke = platform::Event::WaitMultiple(events, false, GetTimeOut());
        if (woke == platform::kWaitTimeout) {
            std::lock_guard lock(m_recvLock);
            DropReceivedLocked();
            return zframe::kTimedOut;
        }
        if (woke != platform::kWaitObject0 + 1 && woke != platform::kWaitObject0 + 2)
            return zframe::kStopped;
        const bool peerGone = woke == platform::kWaitObject0 + 2;
        {
            std::lock_guard lock(m_recvLock);
            if (m_received.size() >= kHeaderFrameSize) {
                const int type = m_received[0];
                const unsigned long value = zframe::rclhdr(&m_received[1]);
                if (zframe::IsHeaderType(type)) {
                    if (header)
                        std::memcpy(header, &m_received[1], 4);
                    if (payload) {
                        std::memcpy(payload, &m_received[1], 4);
                        *length = 4;
                    }
                    RemoveLocked(kHeaderFrameSize);
                    return type;
                }
                if (!zframe::IsDataType(type)) {
                    DropReceivedLocked();
                    return payload ? zframe::kBadFrame : zframe::kBadHeader;
                }
                // The announced length is checked before anything else is
                // done with it: no block larger than the receiver's buffer.
                if (value > zframe::kMaxDataLength) {
                    DropReceivedLocked();
                    return zframe::kBadFrame;
                }
                if (m_received.size() - kHeaderFrameSize >= value) {
                    if (header)
                        std::memcpy(header, &m_received[1], 4);
                    if (payload) {
                        std::copy_n(m_received.begin() + kHeaderFrameSize, value, payload);
                        *length = value;
                    }
                    RemoveLocked(kHeaderFrameSize + value);
                    return type;
                }
            }
            // Not a whole frame yet: wait for the event thread to bring more.
            m_dataEvent.Reset();
        }
        if (peerGone) {
            // The close is told once the event thread has read every byte
            // the peer sent before it: what is not a whole frame now never
            // becomes one.
            return zframe::kStopped;
        }
        platform::CurrentClock().Sleep(1);
    }
}

int CCommEth::SendFrame(const std::vector<uint8_t>& frame)
{
    if (StoppingEvent().IsSet())
        return zframe::kStopped;
    const int written = Write(frame.data(), static_cast<unsigned>(frame.size()));
    if (written < 0) {
        TellClose(GetLastError());
        return zframe::kStopped;
    }
    return written;
}

int CCommEth::zsbhdr(int length, int type, const unsigned char* header)
{
    std::vector<uint8_t> frame(kHeaderFrameSize, 0);
    frame[0] = static_cast<uint8_t>(type);
    if (header)
        std::copy_n(header, std::clamp(length, 0, 4), frame.begin() + 1);
    return SendFrame(frame);
}

int CCommEth::zsdata(const unsigned char* data, int length, unsigned char endType)
{
    if (length < 0 || static_cast<uint32_t>(length) > zframe::kMaxDataLength || (length > 0 && !data))
        return zframe::kStopped;
    std::vector<uint8_t> frame(kHeaderFrameSize + static_cast<size_t>(length));
    frame[0] = endType;
    zframe::stohdr(&frame[1], static_cast<unsigned long>(length));
    if (length > 0)
        std::copy_n(data, length, frame.begin() + kHeaderFrameSize);
    return SendFrame(frame);
}

void CCommEth::TellClose(int error)
{
    if (!m_closeTold.exchange(true))
        OnClose(error);
}

int CCommEth::zflush(int write)
{
    static_cast<void>(write);
    std::lock_guard lock(m_recvLock);
    DropReceivedLocked();
    return 0;
}
