// Request and answer exchanges with time-outs, retries and NAK handling, the
// pass-through of a second device's requests, and the turn-taking of scan and
// direct access on the collector's lock.

#include "devrun/collector/DataCollector.h"

#include "include/UserMessages.h"
#include "wireport/CommDrvFactory.h"
#include "kernit/files/WriteDebug.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>

namespace {

// HS words of the default statistics layout: word + 5 * connection index.
constexpr uint32_t kHSDefaultStatisticsWord = 971;
// Longest wait of a direct access for its turn; after it DirectSyncLock returns 0.
constexpr uint32_t kDirectWaitMs = 5000;
constexpr uint32_t kFailedSendWaitMs = 10;
constexpr uint32_t kLineErrorWaitMs = 100;
constexpr uint32_t kClosedWaitMs = 50;
constexpr uint32_t kEchoSettleMs = 3;

// What CheckFrame reports.
constexpr int kFrameComplete = 1;
// Has no case of its own in JudgeAnswer: the bytes stay in the buffer and more are awaited.
constexpr int kFrameIncomplete = 2;
constexpr int kFrameNak = 3;
constexpr int kFrameSendAgain = 4;
constexpr int kFrameDiscard = 5;
constexpr int kFrameDiscardToo = 7;
constexpr int kFrameEcho = 8;

// Values a time-out fails, noted while the device lists are held and
// stored once they are let go.
struct FailedValue {
    CDevice device;
    _tabSHAREDMEM_PARAM where;
    int32_t length;
};
// The store callback has no argument for a context, so MarkStation hands its list to NoteFailed
// through this pointer. It is set only while the monitored blocks are being marked.
thread_local std::vector<FailedValue>* t_failedValues = nullptr;

// Copies the device and the location, so the later store does not depend on the block still
// existing.
void NoteFailed(CDevice& device, _tabSHAREDMEM_PARAM* where, uint8_t, void*, int32_t length)
{
    t_failedValues->push_back({device, *where, length});
}

}  // namespace

// Outcome of a whole exchange over its attempts. A code of 0 means no frame was ever judged; sends
// also counts failed sends; gaveUp marks a deliberate stop, which must not be treated as a
// time-out.
struct CDataCollector::ExchangeResult {
    int code = 0;
    int sends = 0;
    bool gaveUp = false;
};

// Waits on an event rather than sleeping, so that a signal can cut the pause short.
void CDataCollector::WaitWake(uint32_t ms)
{
    if (ms > 0)
        m_evWake.Wait(ms);
}

// What a step of an exchange tells the loop around it.
enum class CDataCollector::ExchangeStep {
    keepOn,       // the attempt goes on: send again once the driver is ready
    sendAgain,    // send the request again at once within this attempt
    attemptOver,  // this attempt ends; another may follow
    finished,     // the exchange ends with the result as it stands
};

struct CDataCollector::Exchange {
    unsigned char* request = nullptr;
    unsigned int length = 0;
    bool passThrough = false;
    bool removeEcho = false;
};

namespace {

uint64_t Since(uint64_t from)
{
    return platform::CurrentClock().TickCount64() - from;
}

}  // namespace

// Checked before an attempt and again before each send. Pass-through ignores the pause of the
// scan, since its requests come from the second device.
bool CDataCollector::GivesUp(bool passThrough) const
{
    const bool hardStop = m_Members.Value(CMemberContainer::kHardStop) != 0;
    if (passThrough)
        return hardStop || !m_bCommEnabled || !m_bThreadRunning;
    return !m_bCommEnabled || hardStop || (m_bStarted && m_bPaused && m_bStationErrorMarking) || !m_bThreadRunning;
}

// Looser than GivesUp: once a request is out, switching communication off does not end the wait,
// so the answer can still be taken in. Pass-through goes on even under a hard stop as long as the
// thread runs.
bool CDataCollector::GivesUpWaitingForAnswer(bool passThrough) const
{
    const bool hardStop = m_Members.Value(CMemberContainer::kHardStop) != 0;
    const bool reporting = m_bTimeoutReported != 0;
    if (passThrough)
        return !m_bThreadRunning && (hardStop || reporting);
    if (hardStop)
        return true;
    if (m_bStarted && m_bPaused)
        return !m_bThreadRunning || reporting || (m_bStationErrorMarking && m_bAbortWhilePaused);
    return !m_bThreadRunning;
}

// Makes up to m_nRetry + 1 attempts, each with its own time-out, under a common time budget.
// SendReceive and SendReceiveNimVSP share it and differ in what they do with the result.
CDataCollector::ExchangeResult CDataCollector::RunExchange(unsigned char* request, unsigned int length,
                                                           bool passThrough)
{
    platform::Clock& clock = platform::CurrentClock();
    // With a send wait of 10 ms, a time-out of 3000 ms and 2 retries this is 3010 * 3 = 9030 ms.
    // The cast keeps the arithmetic in 64 bits.
    const uint64_t budget = (static_cast<uint64_t>(m_nWaitSend) + m_nTimeout) * (m_nRetry + 1u);
    m_pLastRequest = request;
    m_nLastRequestLength = static_cast<int>(length);
    const uint64_t start = clock.TickCount64();
    const Exchange exchange{request, length, passThrough,
                            passThrough || m_Members.Value(CMemberContainer::kRemoveEcho) != 0};
    ExchangeResult r;
    // With no time allowed nothing is sent, and the code of 0 makes SendReceive treat it as a
    // time-out.
    if (budget == 0)
        return r;

    for (int attempt = 0; attempt <= m_nRetry; ++attempt) {
        if (GivesUp(passThrough)) {
            r.gaveUp = true;
            return r;
        }
        if (m_nWaitSend != 0)
            clock.Sleep(m_nWaitSend);
        if (RunAttempt(exchange, r) == ExchangeStep::finished)
            return r;
        // After a NAK another attempt follows only if m_bRetryAfterNak allows it. The budget is
        // tested between attempts, so it does not cut a running one short.
        if ((!m_bRetryAfterNak && m_nNakValue != 0) || Since(start) >= budget)
            break;
    }
    return r;
}

// Opens the driver if needed, sends, and listens; while time remains, a failed send, a closed line
// or a request to send again leads back to the top of the loop. Several sends can therefore fall
// into one attempt.
CDataCollector::ExchangeStep CDataCollector::RunAttempt(const Exchange& exchange, ExchangeResult& r)
{
    const auto hardStop = [this] { return m_Members.Value(CMemberContainer::kHardStop) != 0; };
    const uint64_t attemptStart = platform::CurrentClock().TickCount64();
    while (Since(attemptStart) < m_nTimeout) {
        if (!m_pDriver || hardStop() || !m_pDriver->Open()) {
            if (hardStop()) {
                r.gaveUp = true;
                return ExchangeStep::finished;
            }
            if (Since(attemptStart) > m_nTimeout)
                break;
            // A driver that is not open is tried again after a quarter of the time-out, so 3000 ms
            // gives pauses of 750 ms. The minimum of 1 matters because WaitWake returns at once
            // for 0 and the loop would spin.
            WaitWake(m_pDriver && m_pDriver->IsOpened() ? m_nPollWait : std::max<uint32_t>(m_nTimeout / 4, 1));
            continue;
        }
        if (GivesUp(exchange.passThrough)) {
            r.gaveUp = true;
            return ExchangeStep::finished;
        }
        // Bytes left from an earlier answer must go before the send, or they would be judged as
        // part of the new one.
        m_ReceiveBuffer.ResetMemory();
        const int sent = m_pDriver->Send(exchange.request, exchange.length);
        ++r.sends;
        m_bEchoRemoved = 0;
        if (sent == -1) {
            WaitWake(kFailedSendWaitMs);
            continue;
        }
        const ExchangeStep step = ReceiveAnswer(exchange, attemptStart, r);
        if (step == ExchangeStep::finished || step == ExchangeStep::attemptOver)
            return step;
    }
    return ExchangeStep::attemptOver;
}

// Collects bytes until JudgeAnswer decides. It measures from the attempt's start, not from the
// send, so a repeated send gets only the time that is left.
CDataCollector::ExchangeStep CDataCollector::ReceiveAnswer(const Exchange& exchange, uint64_t attemptStart,
                                                           ExchangeResult& r)
{
    while (Since(attemptStart) < m_nTimeout) {
        if (GivesUpWaitingForAnswer(exchange.passThrough)) {
            r.gaveUp = true;
            return ExchangeStep::finished;
        }
        std::memset(m_pReceiveChunk.get(), 0, kReceiveChunkSize);
        int received = m_pDriver->Receive(m_pReceiveChunk.get(), kReceiveChunkSize);
        // An answer that has just arrived is dropped unjudged here, and the exchange counts as
        // given up rather than timed out.
        if (!exchange.passThrough && m_bAbortAfterReceive && m_bStationErrorMarking) {
            r.gaveUp = true;
            return ExchangeStep::finished;
        }
        if (received == -1) {
            m_bLastReceiveFailed = 1;
            WaitWake(kLineErrorWaitMs);
            // For a Mitsubishi driver a failed receive counts as no bytes and listening goes on;
            // for the others the request is sent again.
            if (!IsMITSUBISHIDriver()) {
                r.code = kFrameSendAgain;
                WaitWake(m_nPollWait);
                return ExchangeStep::sendAgain;
            }
            received = 0;
        }
        // Leaving the loop returns keepOn, which lets RunAttempt open the line again and resend if
        // time is left.
        if (!m_pDriver->IsOpened()) {
            WaitWake(kClosedWaitMs);
            break;
        }
        if (received > 0)
            m_ReceiveBuffer.Add(m_pReceiveChunk.get(), std::min(received, kReceiveChunkSize));
        if (m_nConnectionType == COMM_TYPE_RS485 && exchange.removeEcho && !m_bEchoRemoved) {
            // Nothing is judged until as many bytes as the request have come in, since the
            // request's own echo could pass for a frame. With a request of 12 bytes and 15
            // received, the last 3 are kept as the start of the answer.
            if (m_ReceiveBuffer.GetSize() < static_cast<int>(exchange.length)) {
                WaitWake(m_nPollWait);
                continue;
            }
            m_ReceiveBuffer.RemoveData(0, static_cast<int>(exchange.length));
            m_bEchoRemoved = 1;
        }
        const ExchangeStep step = JudgeAnswer(exchange, r);
        if (step != ExchangeStep::keepOn)
            return step;
        WaitWake(m_nPollWait);
    }
    // The attempt ran out (or the line closed) while the answer was still due.
    if (r.code == kFrameIncomplete || r.code == kFrameSendAgain)
        WaitWake(m_nPollWait);
    return ExchangeStep::keepOn;
}

CDataCollector::ExchangeStep CDataCollector::JudgeAnswer(const Exchange& exchange, ExchangeResult& r)
{
    r.code = CheckFrame(m_ReceiveBuffer.GetBuffer(), m_ReceiveBuffer.GetSize());
    switch (r.code) {
    case kFrameComplete:
        return ExchangeStep::finished;
    case kFrameNak:
        // A NAK proves that the other side answers, so the run of time-outs is over.
        m_nConsecutiveTimeouts = 0;
        // In pass-through the NAK is itself the answer to hand back; otherwise RunExchange decides
        // whether to try again.
        return exchange.passThrough ? ExchangeStep::finished : ExchangeStep::attemptOver;
    case kFrameSendAgain:
        WaitWake(m_nPollWait);
        return ExchangeStep::sendAgain;
    case kFrameDiscard:
    case kFrameDiscardToo:
        m_ReceiveBuffer.ResetMemory();
        break;
    case kFrameEcho:
        m_ReceiveBuffer.RemoveData(0, std::min<int>(static_cast<int>(exchange.length), m_ReceiveBuffer.GetSize()));
        break;
    default:
        break;
    }
    return ExchangeStep::keepOn;
}

// Returns what PickoutRealData makes of a complete frame, and 0 for a NAK, a time-out or an
// exchange given up. The last leaves time-out state, error list and statistics untouched.
int CDataCollector::SendReceive(unsigned char* request, unsigned int length, unsigned char* answer,
                                unsigned int size, int)
{
    const ExchangeResult r = RunExchange(request, length, false);
    if (r.gaveUp)
        return 0;
    int result = 0;
    if (r.code == kFrameComplete) {
        m_nConsecutiveTimeouts = 0;
        m_bLastReceiveFailed = 0;
        result = PickoutRealData(m_ReceiveBuffer.GetBuffer(), m_ReceiveBuffer.GetSize(), answer,
                                 static_cast<int>(size));
        m_pErrorManager->ErrorClear(static_cast<int>(length), request);
        if (!m_bStationErrorMarking)
            RstTimeout();
    } else if (r.code == kFrameNak) {
        // The error manager decides whether this NAK is reported; kMuteNak can still silence the
        // message.
        if (m_pErrorManager->ErrorOccur(m_nNakValue, static_cast<int>(length), request)) {
            m_bTimeoutReported = 0;
            if (m_Members.Value(CMemberContainer::kMuteNak) == 0) {
                ReportError(UM_COMM_NAK, static_cast<uintptr_t>(m_nCommID), m_nNakValue);
                m_Members.SetValue(CMemberContainer::kLastNakTick, platform::CurrentClock().TickCount());
            }
        }
    } else {
        m_pErrorManager->RemoveAllError();
        SetTimeout();
    }
    // The first send is no retry: 3 sends count as 2, and no send at all as 0 instead of wrapping
    // below zero.
    const auto retries = static_cast<uint16_t>(r.sends > 0 ? r.sends - 1 : 0);
    m_nMaxRetries = std::max(m_nMaxRetries, retries);
    WriteStatistic(CMemberContainer::kHSMaxRetries, m_nMaxRetries);
    WriteStatistic(CMemberContainer::kHSLastRetries, retries);
    return result;
}

// A base of 0 selects the default layout, five words per connection: for connection 2, the member
// one after kHSTotalTimeouts goes to word 971 + 1 + 10 = 982. A set base is indexed by connection
// alone, so each statistic then has its own run of addresses.
void CDataCollector::WriteStatistic(int member, uint16_t value)
{
    const uint32_t base = m_Members.Value(member);
    const auto id = static_cast<uint32_t>(m_nCommID);
    const uint32_t address = base == 0
        ? HSWordAddress(kHSDefaultStatisticsWord + static_cast<uint32_t>(member - CMemberContainer::kHSTotalTimeouts) + 5 * id)
        : base + id;
    SetHMISpecialDevice(address, &value, sizeof(value), true);
}

void CDataCollector::MarkStation(uint8_t station)
{
    // No holder of the lists waits for the collector's lock (scans exchange
    // without the lists), so a time-out takes them at once. The monitored
    // values are stored once the lists are let go: the store may wait for a
    // lock that a thread registering devices holds while it waits for them.
    std::vector<FailedValue> failed;
    {
        std::lock_guard lists(m_DeviceListLock);
        // Station 255 stands for the global station and is resolved before comparing.
        const auto stationOf = [this](uint8_t s) { return s == 255 ? m_nGlobalStation : s; };
        t_failedValues = &failed;
        for (CDeviceInfomation* block : m_MonitorList.Items()) {
            if (stationOf(block->GetStationNumber()) == station)
                block->SetDeviceErrorStat(&NoteFailed);
        }
        t_failedValues = nullptr;
        for (auto& record : m_vecCyclic) {
            if (!record->GetStatus())
                continue;
            // The record's lock is optional; where there is one, the status byte is written under
            // it.
            std::unique_lock<std::recursive_mutex> guard;
            if (std::recursive_mutex* lock = record->GetCSLock())
                guard = std::unique_lock(*lock);
            *record->GetStatus() = DEV_STATUS_ERROR;
        }
        const auto indexedStore = m_Members.Function<PFN_SET_OFFSET_OBJ_DATA>(DCFN_SET_OFFSET_OBJ_DATA);
        for (auto& record : m_vecOffset) {
            if (indexedStore && stationOf(record->GetDevice().m_nStation) == station)
                indexedStore(&record->GetDstDevMemInfo(), DEV_STATUS_ERROR, nullptr, 0, record->GetCriticSec());
        }
    }
    if (const auto store = m_Members.Function<PFN_INS_TO_SHAREDMEM>(DCFN_INS_TO_SHAREDMEM)) {
        for (FailedValue& f : failed)
            store(f.device, &f.where, DEV_STATUS_ERROR, nullptr, f.length);
    }
}

// Marks the values first, then leaves early when stopping, so a shutdown raises no message and no
// counter. SendReceive calls it when an exchange ends with neither a complete frame nor a NAK.
void CDataCollector::SetTimeout()
{
    // The values of a station that no longer answers fail at once, also
    // when the time-out comes from a direct access while the scan is paused.
    if (m_bStationErrorMarking)
        MarkStation(m_nProtocolStation);
    if (IsStopping())
        return;
    m_Members.SetValue(CMemberContainer::kInTimeout, 1);
    // Closing a network connection makes the next attempt open it afresh.
    if (m_pDriver && (m_nConnectionType == COMM_TYPE_ETHERNET || m_nConnectionType == COMM_TYPE_ETHERNET_UDP))
        m_pDriver->Close();
    // Reads and clears the flag in one step; the message below then carries 0 if the connection
    // was up until now and 2 if it was already down.
    const int wasConnected = m_bConnected.exchange(0);
    WriteDebug(0, L"Port[%d] Timeout\r\n", static_cast<int>(m_nSerialPort));

    if (m_bStationErrorMarking) {
        if (!IsStopping()) {
            m_bTimeoutReported = 1;
            ReportError(UM_COMM_TIMEOUT_STATE, static_cast<uintptr_t>(m_nCommID), wasConnected ? 0 : 2);
        }
        m_bRefreshed = 1;
        // The mask has 32 bits, so only connections 0 to 31 can be shown: connection 3 sets 0x8.
        if (auto update = m_Members.Function<PFN_UPDATE_COMM_STATUS>(DCFN_UPDATE_COMM_STATUS);
            update && m_nCommID >= 0 && m_nCommID < 32)
            update(1u << m_nCommID, 1);
        if (m_pScanDone)
            m_pScanDone->Set();
    } else {
        m_bTimeoutReported = 1;
        ReportError(UM_COMM_TIMEOUT_IDLE, static_cast<uintptr_t>(m_nCommID), 0);
    }

    ++m_nConsecutiveTimeouts;
    ++m_nTotalTimeouts;
    WriteStatistic(CMemberContainer::kHSTotalTimeouts, m_nTotalTimeouts);
    m_nMaxConsecutiveTimeouts = std::max(m_nMaxConsecutiveTimeouts, m_nConsecutiveTimeouts);
    WriteStatistic(CMemberContainer::kHSMaxConsecutiveTimeouts, m_nMaxConsecutiveTimeouts);
}

// The exchange on the flag lets a recovery be reported once, and only after a reported time-out.
// The in-time-out member is cleared in either case.
void CDataCollector::RstTimeout()
{
    m_Members.SetValue(CMemberContainer::kInTimeout, 0);
    if (!m_bTimeoutReported.exchange(0))
        return;
    ReportError(m_bStationErrorMarking ? UM_COMM_TIMEOUT_STATE : UM_COMM_TIMEOUT_IDLE,
                static_cast<uintptr_t>(m_nCommID), 1);
    WriteDebug(0, L"Port[%d] Timeout recovered\r\n", static_cast<int>(m_nSerialPort));
}

// ---- Pass-through ----

void CDataCollector::OnReceivedData(std::recursive_mutex*, unsigned char* data, int length, unsigned char* answer,
                                    int& answerLength)
{
    if (!m_pSecondDriver)
        return;
    // Takes the lock the way the scan does, so the second device's requests never mix with a scan
    // or a direct access on the line.
    MonitorSyncLock();
    answerLength = 0;
    m_Members.SetValue(CMemberContainer::kPassThrough, 1);
    // An incomplete request is not forwarded and leaves the answer length at 0.
    if (data && length > 0 && CheckFrame(data, length) != kFrameIncomplete) {
        const bool noAnswer = length > 3 && data[0] == 0x02 && (data[1] == 'l' || data[1] == 'L') && data[2] == 'D';
        if (noAnswer)
            SendOnly(data, static_cast<unsigned long>(length));
        else
            SendReceiveNimVSP(data, static_cast<unsigned int>(length), answer, answerLength);
    }
    m_Members.SetValue(CMemberContainer::kPassThrough, 0);
    CommunicationUnlock(1);
}

// Hands back the raw frame, a NAK included, without extracting data. Errors, time-outs and
// statistics are left alone, as they belong to the collector's own requests.
int CDataCollector::SendReceiveNimVSP(unsigned char* request, unsigned int length, unsigned char* answer,
                                      int& answerLength)
{
    const ExchangeResult r = RunExchange(request, length, true);
    if (r.gaveUp || (r.code != kFrameComplete && r.code != kFrameNak))
        return 0;
    // The answer buffer holds kReceiveBufferSize bytes, as the receive buffer does.
    answerLength = std::min(m_ReceiveBuffer.GetSize(), kReceiveBufferSize);
    if (answer && answerLength > 0)
        std::memcpy(answer, m_ReceiveBuffer.GetBuffer(), static_cast<size_t>(answerLength));
    return 1;
}

unsigned long CDataCollector::SendOnly(unsigned char* data, unsigned long length)
{
    if (!m_pDriver || !m_pDriver->Open())
        return 0;
    const int sent = m_pDriver->Send(data, static_cast<uint32_t>(length));
    if (m_nConnectionType == COMM_TYPE_RS485) {
        // The line's echo of what was sent is read and dropped.
        platform::CurrentClock().Sleep(kEchoSettleMs);
        m_pDriver->Receive(m_pReceiveChunk.get(), kReceiveChunkSize);
        std::memset(m_pReceiveChunk.get(), 0, kReceiveChunkSize);
    }
    return static_cast<unsigned long>(sent);
}

// ---- Scan and direct access on the collector's lock ----

void CDataCollector::MonitorSyncLock()
{
    // The gate is closed while a direct access waits for its turn; without it the scan could take
    // the lock again first.
    m_evMonitorGate.Wait(platform::kInfinite);
    m_Lock.lock();
    m_bMonitorHoldsLock = 1;
}

// The event is set after the unlock, so that a direct access woken by it finds the lock free.
void CDataCollector::MonitorSyncUnlock()
{
    m_bMonitorHoldsLock = 0;
    m_Lock.unlock();
    m_evDirectDone.Set();
}

// Returns 1 with the lock held, or 0 without it, in which case the caller must not unlock.
int CDataCollector::DirectSyncLock()
{
    if (!m_Lock.try_lock()) {
        // The scan finishes its exchange and cannot take the lock again
        // until this access has had it.
        m_evMonitorGate.Reset();
        if (m_evDirectDone.Wait(kDirectWaitMs) != platform::kWaitObject0) {
            // The gate must open again on this path too, or the scan would wait at it without
            // limit.
            m_evMonitorGate.Set();
            return 0;
        }
        m_Lock.lock();
    }
    // Opened only with the lock in hand: the scan may pass the gate now but then waits at the lock
    // itself.
    m_evMonitorGate.Set();
    return 1;
}

void CDataCollector::DirectSyncUnlock()
{
    m_Lock.unlock();
    // Lists busy with a scan have devices to scan; the access does not wait
    // for the scan to end to find that out.
    bool devices = true;
    if (std::unique_lock lists(m_DeviceListLock, std::try_to_lock); lists.owns_lock())
        devices = IsAvailableStart() != 0;
    // If the scan has taken the lock in the meantime and has devices to read, MonitorSyncUnlock
    // will set the event; setting it here would wake the next direct access too early.
    if (!(devices && m_bMonitorHoldsLock))
        m_evDirectDone.Set();
}

// With monitor 1 this waits without limit and succeeds; any other value may return 0.
// CommunicationUnlock needs the same value, because the two sides signal differently.
int CDataCollector::CommunicationLock(int monitor)
{
    if (monitor == 1) {
        MonitorSyncLock();
        return 1;
    }
    return DirectSyncLock();
}

void CDataCollector::CommunicationUnlock(int monitor)
{
    if (monitor == 1)
        MonitorSyncUnlock();
    else
        DirectSyncUnlock();
}
