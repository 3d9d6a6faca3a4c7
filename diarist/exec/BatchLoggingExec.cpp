#include "diarist/exec/BatchLoggingExec.h"

#include "diarist/filters/LoggingFilter.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "platform/Clock.h"

#include <algorithm>

CBatchLoggingExec::CBatchLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail)
    : CLoggingExec(id, filter, clearAfterBackup, mail)
{
}

CBatchLoggingExec::~CBatchLoggingExec()
{
    m_running = false;
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
}

bool CBatchLoggingExec::Start(int repeatCount)
{
    CLoggingRecorder* recorder = GetLoggingRecorderObj();
    if (m_started || !recorder || (recorder->IsFull() && !recorder->IsLoopOn()))
        return false;
    SetRepeatCount(repeatCount);
    if (!m_thread.joinable())
        m_thread = platform::Thread([this] { Run(); });
    m_started = true;
    m_wake.Set();
    return true;
}

// Between samples the thread waits one interval; while the job is not
// started it waits for the next start.
void CBatchLoggingExec::Run()
{
    while (m_running) {
        if (m_started)
            WaitInterval();
        else
            m_wake.Wait(platform::kInfinite);
        if (m_running && m_started) {
            SetSampling(true);
            Sample();
            SetSampling(false);
        }
    }
    m_started = false;
}

void CBatchLoggingExec::WaitInterval()
{
    // A wait takes 32 bits of ms and its largest value means no time-out:
    // an interval of 50 days and more is waited in steps below that, each
    // up to the same end.
    constexpr uint64_t kLongestWait = platform::kInfinite - 1;
    platform::Clock& clock = platform::CurrentClock();
    const uint64_t end = clock.TickCount64() + m_interval.load();
    for (;;) {
        const uint64_t now = clock.TickCount64();
        const uint64_t left = end > now ? end - now : 0;
        if (m_wake.Wait(uint32_t(std::min(left, kLongestWait))) != platform::kWaitTimeout || left <= kLongestWait)
            return;
    }
}

void CBatchLoggingExec::SetSampling(bool sampling)
{
    {
        std::lock_guard lock(m_samplingLock);
        m_sampling = sampling;
    }
    if (!sampling)
        m_samplingDone.notify_all();
}

bool CBatchLoggingExec::Stop()
{
    m_started = false;
    if (m_thread.get_id() == std::this_thread::get_id())
        return true;
    std::unique_lock lock(m_samplingLock);
    m_samplingDone.wait(lock, [this] { return !m_sampling; });
    return true;
}

bool CBatchLoggingExec::Clear()
{
    Stop();
    return CLoggingExec::Clear();
}

// The clear after a backup may come from a sample of this job: the job lock
// is re-entered there, and anywhere else waits for the sample to end.
void CBatchLoggingExec::ClearAfterBackup()
{
    LockJob();
    CLoggingExec::Clear();
    UnlockJob();
}

void CBatchLoggingExec::Finish()
{
    if (m_filter)
        m_filter->FinishExec(false);
    m_started = false;
}

bool CBatchLoggingExec::Sample()
{
    std::lock_guard lock(m_jobLock);
    CLoggingRecorder* recorder = GetLoggingRecorderObj();
    if (!m_running || !recorder)
        return false;
    if (HandleFullRing()) {
        Finish();
        return false;
    }
    RecordSample();
    DecreaseRepeatCnt();
    if (recorder->IsFull()) {
        ReportFullAfterRecord();
        if (!recorder->IsLoopOn())
            ResetRepeatCnt();
    }
    if (GetRepeatCnt() <= 0)
        Finish();
    return true;
}
