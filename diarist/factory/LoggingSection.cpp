/*
 * Turns a logging section body into filters and runs the host's steps on them. Loading walks the
 * records one after another; the later steps take a filter list, pick the filters by GetType and
 * act through the CLoggingFilter interface alone.
 */
#include "diarist/factory/LoggingSection.h"

#include "diarist/factory/LoggingFactory.h"
#include "diarist/recorder/LoggingInfo.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

bool LoadLoggingSection(const uint8_t* body, size_t size, uint16_t count, platform::Event* stopEvent,
                          std::vector<CLoggingFilter*>& filters, std::vector<CDeviceInfo>& devices)
{
    platform::ByteReader in(body, size);
    const uint64_t syncId = in.ReadU64();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("logging section: shorter than its synchronisation id"));
        return false;
    }
    CLoggingInfo::Instance();
    CLoggingFactory factory;
    // Settled once before the first record, so the same answer is passed on for each ring.
    const bool reinit = factory.MakeLoggingRegionHeader(count, syncId);
    size_t at = in.Pos();
    for (uint16_t record = 0; record < count; ++record) {
        CLoggingFilter* filter = nullptr;
        const uint32_t used = factory.CreateLoggingFilter(&filter, stopEvent, reinit, body + at, size - at, devices);
        // A record does not store its own total length, so without a size the start of the next
        // one is unknown.
        if (used == 0)
            return false;
        at += used;
        // A null filter with a size is a record that built no logging; the walk still moves past
        // it.
        if (filter)
            filters.push_back(filter);
    }
    return true;
}

void StartLoggingThreads(const std::vector<CLoggingFilter*>& filters, platform::Event* stopEvent,
                         LoggingThreadCounter* running)
{
    for (CLoggingFilter* filter : filters) {
        if (filter->GetType() == WT_THREAD)
            filter->StartFilter(stopEvent, running);
    }
}

void VerifyPolledLoggingFilters(const std::vector<CLoggingFilter*>& filters)
{
    for (CLoggingFilter* filter : filters) {
        if (filter->GetType() == WT_POLLED)
            filter->DoVerification();
    }
    // A second pass, so that the triggers of all polled filters are read before the first Execute
    // takes a sample.
    for (CLoggingFilter* filter : filters) {
        if (filter->GetType() == WT_POLLED)
            filter->Execute();
    }
}

void PollLoggingControls(const std::vector<CLoggingFilter*>& filters, E_WatcherType type)
{
    for (CLoggingFilter* filter : filters) {
        if (filter->GetType() != type || filter->IsReady())
            continue;
        // IsBusy comes first because IsAbortReq uses up the edge it reports.
        if (filter->IsBusy() && filter->IsAbortReq())
            filter->AbortExec();
    }
    for (CLoggingFilter* filter : filters) {
        if (filter->GetType() != type)
            continue;
        // Backup comes before clear: when both are asked for in one pass, the backup is called
        // before the ring is cleared.
        if (filter->IsBackupReq())
            filter->BackupExec();
        if (filter->IsClearReq())
            filter->ClearExec();
    }
}

bool ClearLogging(uint8_t id)
{
    CLoggingInfo* info = CLoggingInfo::GetInstance();
    CLoggingFilter* filter = info ? info->GetLoggingFilter(id) : nullptr;
    return filter && filter->ClearExec();
}
