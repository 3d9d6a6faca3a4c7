#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace panelsim {

// What a panel tells a probing program about itself.
struct Announcement {
    bool answers = true;   // false: the panel stays silent
    uint32_t port = 0;     // the link port the program connects to
    uint32_t version = 0;  // link version times 1000
    uint32_t modelCode = 0;  // 0: the panel withdraws from the programs' lists
    QString name;
};

// Answers discovery probes as a panel does: the basic probe with the basic
// reply (link port, version, 0, name as zero-terminated UTF-16 when there is
// one), the communication probe with the communication reply (model code,
// engine state, 2100, 22, no connections), any other 16 bytes with an empty
// datagram; other lengths get nothing. Answers go to the prober's address and
// port, from the port that was probed and the panel's own address.
//
// The sockets listen on every local address, so that broadcast probes reach
// them; a probe addressed to another unicast address of this machine is left
// to whoever has that address.
class DiscoveryResponder {
public:
    using Source = std::function<Announcement()>;

    DiscoveryResponder();
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Answers for the address (host order; 0: any) at each port (0: one the
    // system picks); false when a socket cannot be bound.
    bool Start(uint32_t address, const std::vector<uint16_t>& ports, Source source);
    void Stop();
    // The ports listened on, in the order given.
    std::vector<uint16_t> Ports() const;

    // The reply to one datagram; empty with *send false when none is due.
    static QByteArray Reply(const QByteArray& datagram, const Announcement& announcement, bool* send);

private:
    void Serve();
    // Whether a probe sent to `destination` (host order) asks this panel: its
    // own address, the limited broadcast, or the broadcast of the network it
    // came in on.
    bool IsForThisPanel(uint32_t destination, unsigned interfaceIndex) const;

    uint32_t m_address = 0;
    std::vector<int> m_sockets;
    int m_stopPipe[2] = {-1, -1};
    Source m_source;
    std::unique_ptr<std::thread> m_thread;
};

}  // namespace panelsim
