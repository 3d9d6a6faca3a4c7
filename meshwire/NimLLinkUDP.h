#pragma once

#include "meshwire/NimLLink.h"
#include "meshwire/SocketComm.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Event.h"

// The UDP link: one receive socket bound to a local port and served by its
// own receive thread, one send socket per peer connected to it and kept for
// the link's life (made again after a failed send), fragments for payloads
// larger than one datagram, and the reassembly of received fragments.
//
// Reading on a waiting thread: a thread that waits for a payload of this link
// may take the reader's turn and receive and deliver the link's datagrams
// itself, so an answer wakes the one thread that waits for it instead of the
// receive thread, which then hands it over. One thread reads at a time. The
// receive thread stands aside while waiting threads read (a caller that finds
// the turn taken is served by whoever reads) and takes the socket back once
// no caller has read for kReaderLinger; until then a payload that nobody waits
// for stays in the socket's queue.
class CNimLLinkUDP : public CNimLLink {
public:
    CNimLLinkUDP();
    ~CNimLLinkUDP() override;

    // Option LINK_OPEN_RECEIVE binds the receive socket to `port` on the
    // address in the low 32 bits of `address` (0: every local address; port 0:
    // a port the system picks, see GetLocalPort); LINK_OPEN_SEND readies
    // sending, which then leaves from that address too. 0, or
    // LINK_OPEN_BIND_FAILED when the port cannot be bound.
    int Open(uint16_t option, uint64_t address, uint16_t port) override;
    // Stops the receive thread, closes both sockets and drops every partial
    // reassembly.
    void Close() override;
    // Sends a written payload to the header's client address (or, when that is
    // 0, its destination address) and destination port: one datagram up to
    // LINK_MAX_DATAGRAM bytes, else fragments paced LINK_FRAGMENT_PAUSE_MS
    // apart. 0 when every datagram went out, -1 otherwise.
    int SendData(CNimLPayloadInfo* payload) override;
    void StartServer() override;
    void StopServer() override;

    // Takes the reader's turn; false when another thread reads now or the
    // link has no receive socket. A caller that finds the turn taken has
    // `wake` set once it comes free (until StopWanting).
    bool TryTakeReading(platform::Event* wake) override;
    void StopWanting(platform::Event* wake) override;
    // With the turn: receives one datagram within timeoutMs and delivers it as
    // the receive thread does. 1 one datagram handled, 0 none (time-out or
    // WakeReading), -1 the receive socket is closed.
    int ReadOnce(uint32_t timeoutMs) override;
    void GiveUpReading() override;
    // Ends the wait of the caller that reads now (or the next one's).
    void WakeReading() override;
    // How long after a caller last read the receive thread stays aside.
    static constexpr std::chrono::milliseconds kReaderLinger{20};
    // A received datagram of at least this many bytes (a file or memory
    // block of 4 KiB and more) becomes its payload's block as it is; a
    // smaller one is copied into a block of its size.
    static constexpr uint32_t kAdoptAtLeast = 4096;

    // Handles one received datagram: parses it, puts fragments together, and
    // hands every whole payload to the receive function. Called by the receive
    // thread; a test may call it directly to deliver datagrams in any order.
    virtual void OnReceiveDatagram(const uint8_t* data, uint32_t length, uint32_t senderAddr, uint16_t senderPort);

    // The port the receive socket is bound to (0 when it has none).
    uint16_t GetLocalPort() const;
    // Partial reassemblies held now.
    size_t GetReassemblyCount() const { return m_reassembly.size(); }

protected:
    // Makes the socket wrapper of a receive or send socket; a test returns
    // one of its own to stand in for the network.
    virtual std::unique_ptr<CSocketComm> CreateSocket();

private:
    void ReceiveThread();
    // The receive thread's turn: false once the link stops.
    bool TakeTurnForReceiveThread();
    void GiveUpTurnLocked(bool standAside);
    // Handles the datagram of `length` bytes read into m_block.
    void OnReceiveBlock(uint32_t length, uint32_t senderAddr, uint16_t senderPort);
    // Puts fragments together and hands a whole payload to the receive function.
    void Deliver(CNimLPayloadInfo* payload, uint32_t senderAddr, uint16_t senderPort);
    void Sweep(uint32_t now);
    CNimLPayloadInfo* Reassemble(CNimLPayloadInfo* fragment, uint32_t senderAddr, uint16_t senderPort);
    int SendBlock(CSocketComm& socket, const uint8_t* data, uint32_t length);
    // The connected send socket of the peer, made on first use; null when it
    // cannot be connected.
    CSocketComm* SendSocketFor(uint32_t dstAddr, uint16_t dstPort, uint32_t srcAddr, uint16_t srcPort);
    int SendFragments(CSocketComm& socket, CNimLPayloadInfo* payload);
    // Connects m_wakeSocket to the bound receive socket (loopback when it is
    // bound to every address).
    void OpenWakeSocket();

    std::unique_ptr<CSocketComm> m_pRecvSocket;
    // Send sockets by peer: address << 16 | port.
    std::map<uint64_t, std::unique_ptr<CSocketComm>> m_sendSockets;
    std::unique_ptr<std::thread> m_pThread;
    std::unique_ptr<platform::Event> m_pStopEvent;
    uint32_t m_bindAddress = 0;
    // When the oldest partial reassembly was last looked at.
    bool m_hasSweepReference = false;
    uint32_t m_sweepReference = 0;
    std::recursive_mutex m_sendLock;

    // The reader's turn. The receive block is the reader's, whoever that is.
    std::mutex m_turnLock;
    std::condition_variable m_turnFreed;
    bool m_turnTaken = false;
    std::chrono::steady_clock::time_point m_callerReadAt{};
    std::vector<platform::Event*> m_wanting;
    std::unique_ptr<uint8_t[]> m_block;
    // An eventfd that ends a caller's read (WakeReading) where the wait is a poll.
    int m_wakeHandle = -1;
    // A socket connected to the receive socket: WakeReading sends it an empty
    // datagram, which ends a caller's read that waits in the receive call.
    // -1 where none could be made; callers then poll with m_wakeHandle.
    int m_wakeSocket = -1;
};
