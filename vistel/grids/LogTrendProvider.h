#pragma once

#include "vistel/grids/LoggingExtProvider.h"

#include <cstdint>

// The logging rows of a trend graph: its window is given as the running log
// number of its first record and a count, and it offers the log number
// arithmetic by which the trend scrolls. Log numbers run from 1 since the
// last clear; the ring holds the newest `cur` of the `total` written.
class CLogTrendProvider : public CLoggingExtProvider {
public:
    // LocateWindow's answers: where the window [start, start + page size)
    // lies against the stored logs first..total.
    static constexpr uint8_t kBeforeFirst = 0x01;     // ends before the first stored log
    static constexpr uint8_t kEndsAtFirst = 0x02;     // ends where the stored logs begin
    static constexpr uint8_t kStartsBeforeFirst = 0x04;
    static constexpr uint8_t kInside = 0x08;
    static constexpr uint8_t kEndsAtNewest = 0x10;
    static constexpr uint8_t kPassesNewest = 0x20;
    static constexpr uint8_t kAfterNewest = 0x40;
    static constexpr uint8_t kNothingLogged = 0x80;

    explicit CLogTrendProvider(uint32_t pageSize);

    // first = the running number of the first log, count = the window's
    // length; logs of the window no longer stored give empty rows.
    bool Fetch(uint32_t first, uint32_t count, std::vector<CRecordObj*>** records) override;

    // The oldest stored log number, 0 when nothing is stored.
    void GetFirstLogNo(int32_t* out);
    // The number the next log will get.
    void GetNextLogNo(int32_t* out);
    // Whether the ring has dropped old logs.
    bool IsLogOverwritten();
    // Newest first only: pulls a window start back so that the page ends at
    // the newest log, never below 1.
    void ClampToNewest(int32_t* start);
    // One of the k… flags above; *distance is the distance to the nearer end
    // of the stored logs (0 when nothing is logged).
    uint8_t LocateWindow(uint32_t start, int32_t* distance);

private:
    void Counts(uint32_t& total, uint32_t& current);
};
