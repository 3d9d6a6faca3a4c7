#pragma once

#include "linkwell/transport/PollEvent.h"
#include "linkwell/transport/Serial.h"
#include "platform/Event.h"

#include <atomic>
#include <thread>

// A serial port with a listener thread that waits for the port's events and
// calls OnEvent for each wake, so a subclass reacts instead of polling. Reads
// and writes may come from any other thread; the class holds no lock, a
// subclass guards its own data.
class CSerialEx : public CSerial {
public:
    CSerialEx();
    ~CSerialEx() override;

    // Opens with time-outs ("overlapped") and, when asked, starts the listener.
    long Open(const QString& device, uint32_t inQueue = 0, uint32_t outQueue = 0,
              bool startListener = false) override;
    using CSerial::Open;
    long Close() override;

    // Starts the listener unless one runs; 0 or the thread's start error.
    virtual long StartListener();
    // Stops the listener and waits for it. A thread cannot be killed here:
    // one still in OnEvent after the time-out is waited for, and logged.
    virtual long StopListener(uint32_t timeoutMs = kInfinite);

    virtual void OnEvent(EEvent events, EError errors) = 0;

    bool IsListening() const { return m_thread.joinable(); }

protected:
    // Signalled from the start of StopListener until the next StartListener:
    // a thread waiting for bytes from the port gives up on it.
    platform::Event& StopEvent() { return m_stopEvent; }

private:
    void ListenerThread();

    std::atomic<bool> m_stop{false};
    platform::Event m_stopEvent{true, false};
    // The same stop, for the listener's poll beside the port.
    linkwell::PollEvent m_stopPoll;
    std::thread m_thread;
    platform::Event m_threadDone{true, false};
};
