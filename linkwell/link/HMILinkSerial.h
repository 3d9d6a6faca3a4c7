#pragma once

#include "linkwell/frames/CommSerial.h"
#include "linkwell/link/HMILink.h"

// The command and file link over a serial line: the protocol of CHMILinkEth
// in 1024-byte parts and blocks. A panel-side host makes it with its window
// and opens the port with the listener started.
class CHMILinkSerial : public CHMILinkT<CCommSerial> {
public:
    explicit CHMILinkSerial(platform::WindowId host);
    ~CHMILinkSerial() override;

    // Starts the link thread again when it has ended.
    uint32_t DoCommand(uint16_t id, const void* data, uint32_t length, std::vector<uint8_t>* reply,
                       bool wait) override;
    // Sends the cancel sequence while a command runs, drops the queue and
    // closes the port.
    long Close() override;
    // Ends the link's work; the port stays open.
    void OnCommClose(int error) override;
    void SetCommThreadPriority(int priority) override { static_cast<void>(priority); }
    void OnLinkCommand(unsigned kind, intptr_t value) override
    {
        static_cast<void>(kind);
        static_cast<void>(value);
    }
    void EndFunc() { zflush(0); }
    void _ProcessSerialCmd(uint16_t token, const uint8_t* data, uint32_t length, std::vector<uint8_t>* reply,
                           uint32_t& replyLength)
    {
        ProcessCmd(token, data, length, reply, replyLength);
    }

protected:
    bool LinkOpen() override { return IsOpen(); }
    bool ChannelStopping() override { return StopEvent().IsSet(); }

private:
    // The link thread's body; it returns when asked to stop.
    void LinkThreadProc();
    bool CommandRunning() { return DoneEvent().Wait(0) != platform::kWaitObject0; }
    void SendCancel();
};
