/*
 * Turns running log numbers into positions in the recorder's ring and back. Each method reads the
 * total and current counts afresh through Counts, and without a recorder both are 0. Fetch places
 * the window for the sort direction and leaves the reading to FetchRecords; the other methods only
 * compute.
 */
#include "vistel/grids/LogTrendProvider.h"

#include "diarist/recorder/LoggingRecorder.h"

#include <algorithm>

CLogTrendProvider::CLogTrendProvider(uint32_t pageSize) : CLoggingExtProvider(pageSize, 0) {}

void CLogTrendProvider::Counts(uint32_t& total, uint32_t& current)
{
    total = m_recorder ? m_recorder->GetTotalLogCount() : 0;
    current = m_recorder ? m_recorder->GetCurrLogCount() : 0;
}

bool CLogTrendProvider::Fetch(uint32_t first, uint32_t count, std::vector<CRecordObj*>** records)
{
    if (!m_recorder) {
        SetAvailable(0);
    } else {
        uint32_t total = 0;
        uint32_t current = 0;
        Counts(total, current);
        int64_t start = 0;
        // With 100 logs written and 40 stored, the oldest is number 61: first 61 gives start 0,
        // and first 58 gives -3, so three leading rows stay empty.
        if (m_sortDirection == 0)
            start = int64_t(current) - int64_t(total) + int64_t(first) - 1;
        else
            start = std::max<int64_t>(0, int64_t(total) - int64_t(first) - int64_t(count) + 1);
        // A window that starts before the oldest stored log keeps each log
        // on its own row: the rows of logs no longer stored stay empty.
        const int64_t leading = start < 0 ? std::min<int64_t>(-start, int64_t(m_records.size())) : 0;
        m_windowStart = uint32_t(std::max<int64_t>(start, 0));
        FetchRecords(m_windowStart, uint32_t(leading));
    }
    if (records)
        *records = &m_records;
    return true;
}

void CLogTrendProvider::GetFirstLogNo(int32_t* out)
{
    uint32_t total = 0;
    uint32_t current = 0;
    Counts(total, current);
    if (out)
        *out = current == 0 ? 0 : int32_t(total - current + 1);
}

void CLogTrendProvider::GetNextLogNo(int32_t* out)
{
    uint32_t total = 0;
    uint32_t current = 0;
    Counts(total, current);
    if (out)
        *out = int32_t(total + 1);
}

bool CLogTrendProvider::IsLogOverwritten()
{
    uint32_t total = 0;
    uint32_t current = 0;
    Counts(total, current);
    return total > current;
}

void CLogTrendProvider::ClampToNewest(int32_t* start)
{
    if (!start || m_sortDirection != 1)
        return;
    uint32_t total = 0;
    uint32_t current = 0;
    Counts(total, current);
    // With total 100 and page size 10, start 95 gives d = -4 and moves to 91; with total 5, start
    // 1 would fall to -4 and is held at 1.
    const int64_t d = int64_t(total) - int64_t(m_pageSize) - int64_t(*start) + 1;
    if (d < 1)
        *start = int32_t(std::max<int64_t>(int64_t(*start) + d, 1));
}

uint8_t CLogTrendProvider::LocateWindow(uint32_t start, int32_t* distance)
{
    uint32_t total = 0;
    uint32_t current = 0;
    Counts(total, current);
    int32_t unused = 0;
    int32_t& out = distance ? *distance : unused;
    if (total == 0) {
        out = 0;
        return kNothingLogged;
    }
    const int64_t first = int64_t(total) - int64_t(current) + 1;
    const int64_t end = int64_t(start) + int64_t(m_pageSize);
    out = int32_t(int64_t(total) - end);
    if (end > int64_t(total))
        return start > total ? kAfterNewest : kPassesNewest;
    if (end == int64_t(total))
        return kEndsAtNewest;
    if (int64_t(start) >= first)
        return kInside;
    // Now measured from the oldest log: with first 61 and page size 10, start 55 gives 4, 51 gives
    // 0 and 45 gives -6.
    out = int32_t(end - first);
    if (end > first)
        return kStartsBeforeFirst;
    return end == first ? kEndsAtFirst : kBeforeFirst;
}
