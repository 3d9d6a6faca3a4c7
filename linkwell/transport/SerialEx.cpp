/*
 * Runs at most one thread for a port, which sleeps until the port has an event or a stop is asked,
 * and hands events and line errors to OnEvent. A stop is told three ways: m_stopEvent to threads
 * waiting for bytes, m_stop to the loop's own checks, and m_stopPoll to a wait under way.
 * m_threadDone tells the stopping thread that the loop has ended.
 */
#include "linkwell/transport/SerialEx.h"

#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <system_error>

CSerialEx::CSerialEx() = default;

CSerialEx::~CSerialEx()
{
    if (IsListening() || IsOpen())
        CSerialEx::Close();
}

long CSerialEx::Open(const QString& device, uint32_t inQueue, uint32_t outQueue, bool startListener)
{
    const long code = CSerial::Open(device, inQueue, outQueue, true);
    if (code != 0 || !startListener)
        return code;
    const long started = StartListener();
    if (started != 0) {
        // Closing records its own result as the last error, so the start error is put back after
        // it.
        CSerial::Close();
        return SetError(started);
    }
    return 0;
}

long CSerialEx::Close()
{
    StopListener(kInfinite);
    return CSerial::Close();
}

long CSerialEx::StartListener()
{
    m_stopEvent.Reset();
    m_stopPoll.Reset();
    if (m_thread.joinable())
        return 0;
    if (!m_stopPoll.IsValid())
        return SetError(ERROR_NOT_ENOUGH_MEMORY);
    m_stop = false;
    m_threadDone.Reset();
    try {
        m_thread = std::thread(&CSerialEx::ListenerThread, this);
    } catch (const std::system_error&) {
        m_threadDone.Set();
        return SetError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return 0;
}

long CSerialEx::StopListener(uint32_t timeoutMs)
{
    m_stopEvent.Set();
    if (!m_thread.joinable())
        return 0;
    m_stop = true;
    m_stopPoll.Set();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        // Asked from OnEvent: the thread ends when OnEvent returns; a later
        // stop from another thread joins it.
        return 0;
    }
    if (m_threadDone.Wait(timeoutMs) != platform::kWaitObject0)
        platform::DebugLog(QStringLiteral("Serial listener of %1 still busy after %2 ms; waiting for it")
                               .arg(GetPortName())
                               .arg(timeoutMs));
    // The time-out only decides whether the delay is logged: with 500 ms and an OnEvent busy for 2
    // s, this still returns after about 2 s.
    m_thread.join();
    m_stop = false;
    return 0;
}

void CSerialEx::ListenerThread()
{
    while (!m_stop) {
        bool stopped = false;
        if (WaitEventOr(kInfinite, m_stopPoll.Fd(), stopped) != 0 || stopped || m_stop)
            break;
        const EEvent events = GetEventType();
        const EError errors = GetError();
        // A new mask ends the wait with success but no event.
        if (events != EEventNone)
            OnEvent(events, errors);
    }
    m_threadDone.Set();
}
