#pragma once

#include "linkwell/transport/TcpSocketEx.h"
#include "linkwell/frames/ZFrames.h"
#include "platform/Event.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// A TCP connection as a channel of small typed frames (zframe types): the
// event thread collects what arrives into a receive buffer, and one link
// thread takes whole frames out of it with a time-out and sends frames.
//
// On the wire, little-endian and without escapes or checksums (TCP keeps the
// bytes intact and in order):
//   header frame: type (u8), 4 header bytes (a u32 value)
//   data frame:   type (u8, 104 to 109), length (u32, at most 32768), block
//
// Receiving results: the frame type; -1 when nothing whole came within the
// time-out (the buffered bytes are dropped); -2 once the channel is being
// closed, or once the peer has closed and no whole frame is left; 67 for a
// block longer than 32768 and, from zrdata, for a type byte that is no frame;
// 16 for such a type byte from zgethdr. Each of the last three drops
// everything buffered.
class CCommEth : public CTcpSocketEx,
                    public linkwell::ZFrameSends<CCommEth>,
                    public linkwell::ZChannelSettings {
public:
    CCommEth();
    ~CCommEth() override;

    // 1 once connected (TCP_NODELAY on), 0 after closing the socket, with
    // the reason as the last error: the connect's own (WSAECONNREFUSED, ...),
    // or WSAETIMEDOUT when it is not answered within 5000 ms. A Close from
    // another thread ends the wait at once: 0 with WSAEINTR, as for a data
    // call the close ends.
    int Connect(const QString& host, unsigned port);
    int Connect(const sockaddr* address, int length);

    using CTcpSocket::Accept;
    // Accepts into the connection, turns TCP_NODELAY on and starts its event
    // thread with every event; the result of that start, or 0.
    virtual int Accept(CTcpSocketEx& connection, sockaddr* address, int* addressLength);

    void OnEvent(unsigned short event, int error) override;
    virtual void OnReceive(int error);
    virtual void OnSend(int error) { static_cast<void>(error); }
    virtual void OnOutOfBandData(int error) { static_cast<void>(error); }
    virtual void OnAccept(int error) { static_cast<void>(error); }
    virtual void OnConnect(int error) { static_cast<void>(error); }
    virtual void OnClose(int error) { static_cast<void>(error); }

    // The next frame: a header frame's value, or a data frame's length, goes
    // to the 4 header bytes (a data frame's block is skipped).
    int zgethdr(unsigned char* header);
    // The next frame: a data frame's block goes to the buffer (room for
    // 32768 bytes) and its length to `length`; a header frame gives its 4
    // value bytes with length 4.
    int zrdata(unsigned char* buffer, unsigned long& length);
    // One header frame of `length` (4) header bytes: 5 bytes written, or -2.
    int zsbhdr(int length, int type, const unsigned char* header);
    // One data frame: the bytes written, or -2 (also for a block longer
    // than 32768 bytes, which the peer would refuse).
    int zsdata(const unsigned char* data, int length, unsigned char endType);
    // Drops every received byte not yet taken; 0.
    int zflush(int write = 0);


protected:
    // Appends received bytes to the buffer and signals the data event once
    // more than a header's worth waits; what the event thread does with the
    // bytes a receive brings.
    void AppendReceived(const uint8_t* data, size_t size);
    size_t BufferedBytes();
    // Signalled once a header's worth of bytes waits.
    platform::Event& DataEvent() { return m_dataEvent; }
    // Whether a header's worth waits; when not, the data event is reset, so
    // that only new bytes signal it again.
    bool HeaderBuffered();

private:
    // A new connection's close is yet to be told.
    void BeginConnection();
    int FinishConnect(int connected);
    // OnClose once for each connection, whether its end is told by the
    // event thread or met by a failing send or receive.
    void TellClose(int error);
    // Takes one frame for zgethdr (payload null) or zrdata.
    int TakeFrame(unsigned char* header, unsigned char* payload, unsigned long* length);
    // Under the receive lock: empties the buffer and resets the data event.
    void DropReceivedLocked();
    void RemoveLocked(size_t count);
    // Under the receive lock: reading paused by a full buffer starts again
    // once there is room.
    void ResumeReadingLocked();
    int SendFrame(const std::vector<uint8_t>& frame);

    std::mutex m_recvLock;
    std::vector<uint8_t> m_received;
    bool m_readPaused = false;
    platform::Event m_dataEvent{true, false};
    // Set once the peer has closed (or the connection failed): waits for
    // frames end instead of running out their time-out.
    platform::Event m_peerClosed{true, false};
    std::atomic<bool> m_closeTold{false};
};
