#pragma once

#include "linkwell/transport/PollEvent.h"
#include "linkwell/transport/TcpSocket.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>
#include <vector>

// The panel's answerer of the network discovery: a datagram socket on one
// port that answers each 16-byte probe (the tags of include/DiscoveryTags.h)
// with a reply describing the panel, sent to the prober's port. Datagrams of
// any other length get nothing; a 16-byte datagram that is no probe gets an
// empty datagram.
class CHMIEcho : public CTcpSocket {
public:
    // What the communication reply says of the panel.
    struct PanelState {
        uint32_t modelCode = 0;
        uint32_t engineState = 0;
        std::vector<uint32_t> connectionTypes;
    };

    CHMIEcho();
    ~CHMIEcho() override;

    // Binds the port on every local address and starts answering; the
    // announcement bytes follow the basic reply unchanged. 1 on success or
    // when already running (nothing changes then), 0 when the socket cannot
    // be set up.
    int Start(unsigned adapter, unsigned port, const void* data, unsigned length);
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Where the replies go: the limited broadcast unless set (a host on a
    // network without broadcast route names the address here).
    void SetReplyHost(const QString& host) { m_replyHost = host; }

    // Turns a received 16-byte probe into its reply in the same buffer,
    // which grows to the reply's size; false only when the project
    // properties could not be loaded (the buffer then holds the reply tag
    // alone).
    bool _MakeData(std::vector<uint8_t>& buffer);

    // The reply to a probe, from the given facts; `answer` says whether one
    // is due at all (16 bytes). An unknown 16-byte datagram gives an empty
    // reply that is still due.
    static std::vector<uint8_t> BuildReply(std::span<const uint8_t> probe, std::span<const uint8_t> announcement,
                                           const PanelState& state, bool* answer);

    // The panel's own address text from the environment settings at Start.
    QString OwnAddress() const { return m_ownAddress; }

private:
    void ThreadProc();
    // The facts of the communication reply, from the library's singletons;
    // false when the project properties cannot be loaded.
    static bool CurrentPanelState(PanelState& state);

    std::atomic<bool> m_stop{false};
    linkwell::PollEvent m_stopEvent;
    std::thread m_thread;
    std::vector<uint8_t> m_announcement;
    QString m_ownAddress;
    QString m_replyHost = QStringLiteral("255.255.255.255");
};
