#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

// A thin wrapper of one IPv4 socket, as the link uses it: a datagram socket
// bound to a local port for receiving, or one connected to a destination for
// sending. Waits use poll with a time-out in ms (kInfinite: no limit).
//
// Besides the plain mode the wrapper has a broadcast mode (Create option
// LINK_SOCKET_BROADCAST: sends go to every peer heard from) and an addressed
// mode (buffers begin with the 16-byte socket address of the peer); the link
// uses neither.
//
// The operations are virtual so that a test can stand in for the network:
// lose, fail, reorder or duplicate datagrams on purpose.
class CSocketComm {
public:
    CSocketComm();
    virtual ~CSocketComm();
    CSocketComm(const CSocketComm&) = delete;
    CSocketComm& operator=(const CSocketComm&) = delete;

    // Called by ReceiveLoop for every datagram and event; empty here.
    virtual void OnData(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port);
    virtual void OnEvent(int code);
    // Receives until the socket closes (not started by the link).
    virtual void ReceiveLoop();

    // Makes and binds a socket at `port` (0: the system picks one) on
    // `bindAddress` (0: every local address). Options: LINK_SOCKET_REUSE_ADDRESS,
    // LINK_SOCKET_KEEP_ALIVE, LINK_SOCKET_BROADCAST. False when a socket is
    // already held or a step fails (nothing is kept then).
    virtual bool Create(uint16_t port, int family, int type, uint32_t options, uint32_t bindAddress = 0);
    // Makes a socket connected to the destination. The source values are not
    // bound: both 0 refuse the connect; a source port of 0 makes the wrapper
    // avoid LINK_AVOIDED_SOURCE_PORT as the port the system picks. With a
    // bindAddress the socket leaves from that local address.
    virtual bool Connect(uint32_t dstAddr, uint16_t dstPort, int family, int type, uint32_t srcAddr,
                         uint16_t srcPort, uint32_t bindAddress = 0);
    // Closes the socket (lingering off); the handle becomes -1.
    virtual void CloseSocket();
    // Bytes sent, 0 (no socket, no data, not writable in time) or -1.
    virtual int Send(const uint8_t* data, uint32_t length, uint32_t timeoutMs);
    // Bytes of one datagram, 0 (nothing in time, or an empty datagram) or -1
    // (an error, with report errors set). The sender comes back as an IPv4
    // number (first octet most significant) and a port.
    virtual int Receive(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& address, uint16_t& port);
    // As Receive, but the wait also ends, with 0, once `wakeHandle` (a
    // descriptor such as an eventfd; the wrapper does not read it) can be read.
    virtual int ReceiveUnlessWoken(uint8_t* buffer, uint32_t size, uint32_t timeoutMs,
                                   int wakeHandle, uint32_t& address, uint16_t& port);
    // As Receive, but the wait is the receive call itself, with no poll before
    // it: one system call per datagram. Only a datagram (an empty one too),
    // the time-out or Interrupt end it. One thread at a time.
    virtual int ReceiveInCall(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, uint32_t& address,
                              uint16_t& port);
    // Wakes a thread waiting in Receive and makes the wrapper not ready; the
    // handle stays until CloseSocket, so no other thread can reuse it meanwhile.
    virtual void Interrupt();

    bool IsReady() const;
    void SetEnabled(bool enabled);
    void SetReportErrors(bool report) { m_reportErrors = report; }
    void SetAddressedBuffers(bool addressed) { m_addressed = addressed; }
    bool IsBroadcast() const { return m_broadcast; }
    int GetHandle() const { return m_socket; }
    // The local port the socket is bound to, 0 without a socket.
    uint16_t GetLocalPort() const;

private:
    int SendTo(const uint8_t* data, uint32_t length, const uint8_t* address16);
    int SendToPeers(const uint8_t* data, uint32_t length);
    // Send on a connected socket that is neither addressed nor broadcast.
    static int SendConnected(int fd, const uint8_t* data, uint32_t length, uint32_t timeoutMs);
    void RememberPeer(const uint8_t* address16);
    // Waits for a datagram (or the wake-up handle, when not negative).
    int WaitAndReceive(uint8_t* buffer, uint32_t size, uint32_t timeoutMs, int wakeHandle,
                       uint32_t& address, uint16_t& port);
    // Receives the datagram that is there now (the wait is done), or with
    // `waitInCall` waits for one in the call, up to the socket's time-out.
    int ReceiveReady(int fd, uint8_t* buffer, uint32_t size, uint32_t& address, uint16_t& port,
                     bool waitInCall = false);
    // The receive time-out of the socket, set only when it changes.
    bool SetReceiveTimeout(int fd, uint32_t timeoutMs);

    std::atomic<int> m_socket{-1};
    bool m_reportErrors = false;
    bool m_broadcast = false;
    bool m_addressed = false;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_interrupted{false};
    // The receive time-out the socket holds (none at first).
    uint32_t m_receiveTimeoutMs = 0xFFFFFFFFu;
    // Peers heard from, as 16-byte IPv4 socket addresses, most recent last.
    std::list<std::array<uint8_t, 16>> m_peers;
    std::mutex m_peerLock;
};
