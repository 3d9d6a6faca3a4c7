#pragma once

#include "linkwell/transport/PollEvent.h"
#include "linkwell/transport/TcpSocket.h"

#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// A datagram socket that sends discovery probes and hands every answer to a
// callback on a receive thread of its own.
//
// Panels answer from the port they were probed on, so an answer from any
// other port is dropped; when the probes go to one named host, answers are
// taken from that host only.
class CHMIHello : public CTcpSocket {
public:
    using ReceiveCallback = void (*)(const uint8_t* data, int length, const sockaddr* from, int fromLength,
                                     void* userData);

    explicit CHMIHello(uint32_t destinationPort);
    ~CHMIHello() override;

    // Opens the broadcast socket bound to (localPort, the bind address or
    // any) and starts the receive thread; 1 when it runs (also when it ran
    // already), 0 when the socket, its option or the bind failed.
    int Open(unsigned localPort, uint32_t destinationPort, ReceiveCallback callback, void* userData);
    // The local address the next Open binds to; empty means any.
    void SetBindAddress(const QString& address) { m_strLocalAddress = address; }
    const QString& BindAddress() const { return m_strLocalAddress; }
    // Where the probes go (set before Open): empty is the limited broadcast
    // address; otherwise a dotted address, a network's own broadcast address
    // or (singleHost) one host, which is then the only one whose answers are taken.
    void SetDestination(const QString& host, bool singleHost)
    {
        m_strDestination = host;
        m_bSingleHost = singleHost;
    }
    const QString& Destination() const { return m_strDestination; }
    uint32_t DestinationPort() const { return m_nDestPort; }

    // Sends the bytes to the destination; false when the send failed.
    bool SendToAll(const void* data, int length);
    // Stops the receive thread, then closes the socket.
    void Stop();
    // Raises (positive) or lowers the receive thread's priority; where the
    // system does not allow it, the debug log says so and it stays.
    virtual void SetPriority(int priority);
    // The receive thread's system id while it runs, else 0.
    pid_t ReceiveThreadId() const { return m_threadId.load(); }

    // Whether an answer from this sender is one the probes can have caused.
    bool AcceptsSender(const sockaddr* from, int fromLength) const;

private:
    void ReceiveThread();
    void ReceiveOne();
    void ApplyPriority(pid_t tid);

    std::atomic<bool> m_bStop{false};
    linkwell::PollEvent m_stopEvent;
    std::unique_ptr<std::thread> m_pThread;
    QString m_strLocalAddress;
    QString m_strDestination;
    bool m_bSingleHost = false;
    // Read by the receive thread while a second Open may replace them.
    std::atomic<ReceiveCallback> m_callback{nullptr};
    std::atomic<uint32_t> m_nDestPort;
    std::atomic<void*> m_pUserData{nullptr};
    std::atomic<int> m_priority{0};
    std::atomic<pid_t> m_threadId{0};
};
