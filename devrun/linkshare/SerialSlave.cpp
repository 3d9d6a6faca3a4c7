/*
 * Answers a master on a serial port from one monitor thread. The loop opens the port, sets the
 * event mask, sleeps until an event comes and, when bytes have arrived, gathers and answers one
 * request before it waits again. The running flag is tested in both loops and before an answer is
 * made, so a stop takes effect once the current wait ends.
 */
#include "devrun/linkshare/SerialSlave.h"

#include "platform/Clock.h"

#include <algorithm>

namespace {
constexpr int kFrameComplete = 1;
constexpr int kFrameIncomplete = 2;
}  // namespace

CSerialSlave::CSerialSlave() = default;

CSerialSlave::~CSerialSlave()
{
    // Called here because the overrides of this class still apply; in a base destructor virtual
    // calls would no longer reach them.
    End();
}

unsigned int CSerialSlave::OnMonitorProcess()
{
    auto answer = std::make_unique<unsigned char[]>(kReceiveChunkSize);
    if (!m_pReceiveChunk)
        m_pReceiveChunk = std::make_unique<unsigned char[]>(kReceiveChunkSize);
    m_pLastRequest = answer.get();
    while (m_bThreadRunning.load() == 1) {
        bool open = m_pDriver && m_pDriver->Open();
        if (open && !m_Events.SetCommMask(m_pDriver->GetSerialHandle(), kEventMask)) {
            m_pDriver->Close();
            open = false;
        }
        uint32_t events = 0;
        if (!open || !m_Events.WaitCommEvent(m_pDriver->GetSerialHandle(), &events)) {
            if (m_bThreadRunning.load() == 1)
                WaitWake(m_nPollWait);
            continue;
        }
        if ((events & EV_RXCHAR) == 0)
            continue;
        AnswerRequest(answer.get());
    }
    m_pLastRequest = nullptr;
    return 0;
}

void CSerialSlave::AnswerRequest(unsigned char* answer)
{
    // Widened before the addition so that the sum cannot wrap in 32 bits; 3000 and 50 let a
    // request gather for 3050 ticks.
    const uint64_t limit = uint64_t{m_nTimeout} + m_nWaitSend;
    const uint64_t start = platform::CurrentClock().TickCount64();
    int check = 0;
    m_ReceiveBuffer.ResetMemory();
    while (platform::CurrentClock().TickCount64() - start < limit && m_bThreadRunning.load() == 1) {
        const int received = m_pDriver->Receive(m_pReceiveChunk.get(), kReceiveChunkSize);
        if (received > 0)
            m_ReceiveBuffer.Add(m_pReceiveChunk.get(), std::min(received, kReceiveChunkSize));
        check = CheckFrame(m_ReceiveBuffer.GetBuffer(), m_ReceiveBuffer.GetSize());
        if (check != kFrameIncomplete)
            break;
        WaitWake(m_nPollWait);
    }
    // A request that was refused or ran out of time is answered just when a NAK value is set.
    if (m_bThreadRunning.load() == 1 && (check == kFrameComplete || m_nNakValue != 0)) {
        int length = 0;
        MakeSlaveAnswer(m_ReceiveBuffer.GetBuffer(), m_ReceiveBuffer.GetSize(), answer, length);
        // The module cannot make the loop send more than its answer buffer holds.
        length = std::clamp(length, 0, kReceiveChunkSize);
        if (length > 0) {
            if (m_nWaitSend != 0)
                WaitWake(m_nWaitSend);
            m_pDriver->Send(answer, static_cast<uint32_t>(length));
            m_bEchoRemoved = 0;
            m_nLastRequestLength = length;
        }
    }
    m_ReceiveBuffer.ResetMemory();
    m_Members.SetValue(CMemberContainer::kScanning, 0);
    m_nNakValue = 0;
}

void CSerialSlave::DestroyMonitorThread()
{
    if (!m_MonitorThread.joinable())
        return;
    // Cleared before the wake-ups below, so that the woken loop finds the flag down and leaves
    // instead of waiting again.
    m_bThreadRunning = 0;
    // Ends a pending port wait and a timed wait alike.
    m_Events.SetCommMask(m_pDriver ? m_pDriver->GetSerialHandle() : kNoCommHandle, 0);
    m_evWake.Set();
    m_evThreadEnded.Wait(platform::kInfinite);
    m_MonitorThread.join();
}
