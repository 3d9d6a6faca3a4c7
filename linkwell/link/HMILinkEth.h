#pragma once

#include "linkwell/frames/CommEth.h"
#include "linkwell/link/HMILink.h"

// The command and file link over TCP. A panel-side host makes a CListenSock
// with its window and listens on the link port; on kConnectionWaiting it
// makes a CHMILinkEth with its window and accepts the connection into it
// (CCommEth::Accept); on kLinkClosed (lParam: the link) it deletes the link.
class CHMILinkEth : public CHMILinkT<CCommEth> {
public:
    // Messages to the host window.
    static constexpr uint32_t kLinkClosed = 0x400 + 3;
    static constexpr uint32_t kConnectionWaiting = 0x400 + 4;
    // The connection errors a close reports, as link codes.
    static int CloseCode(int socketError);

    explicit CHMILinkEth(platform::WindowId host);
    ~CHMILinkEth() override;

    // Starts the link thread again when it has ended.
    uint32_t DoCommand(uint16_t id, const void* data, uint32_t length, std::vector<uint8_t>* reply,
                       bool wait) override;
    // Cancels a running command at the peer, drops the queue and closes the
    // socket.
    long Close() override;

    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;
    // On the notification window's thread: ends the link's work and asks the
    // host to delete the link.
    void OnCommClose(int error) override;
    bool IsLinkBusy() override;
    // Thread priorities stay as the system gives them.
    void SetCommThreadPriority(int priority) override { static_cast<void>(priority); }
    void OnLinkCommand(unsigned kind, intptr_t value) override
    {
        static_cast<void>(kind);
        static_cast<void>(value);
    }
    void EndFunc() {}
    void _ProcessEthernetCmd(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>* reply,
                             uint32_t& replyLength)
    {
        ProcessCmd(token, data, length, reply, replyLength);
    }

protected:
    bool LinkOpen() override { return IsOpen() != 0; }
    bool ChannelStopping() override { return StoppingEvent().IsSet(); }

private:
    // The link thread's body; it returns when asked to stop.
    void LinkThreadProc();
    bool CommandRunning() { return DoneEvent().Wait(0) != platform::kWaitObject0; }

    // Reset while a received frame is handled.
    platform::Event m_idleEvent{true, false};
    // A lost connection is reported once, however many events tell of it.
    std::atomic<bool> m_closeReported{false};
};

// The listening socket of the link: tells the host about each connection
// that waits to be accepted.
class CListenSock : public CHMILinkEth {
public:
    explicit CListenSock(platform::WindowId host) : CHMILinkEth(host) {}

    void OnCommAccept(int error) override;
    uint32_t RunCommand(uint16_t, const uint8_t*, uint32_t, std::vector<uint8_t>& reply) override
    {
        reply.clear();
        return 0;
    }
    uint32_t OnCmdError(uint16_t, uint32_t) override { return 0; }
};
