#pragma once

#include "include/DeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {
class Event;
}

class CNimArchive;
class CLoggingExec;
class CLoggingFilter;
class CLoggingRecorder;
struct LoggingRecordHead;

// Builds the loggings of the logging section: checks the region header
// against the project's synchronisation id, then turns each record into its
// trigger, its job and its ring. A throw-away object the host makes for one
// section; it holds the logging archive region while it lives.
class CLoggingFactory {
public:
    // Trigger kinds.
    static constexpr uint8_t kTimeBatch = 1;
    static constexpr uint8_t kBitBatch = 2;
    static constexpr uint8_t kBitInstant = 4;

    CLoggingFactory();
    ~CLoggingFactory();
    CLoggingFactory(const CLoggingFactory&) = delete;
    CLoggingFactory& operator=(const CLoggingFactory&) = delete;

    // True when the region held another project's id: the count and the new
    // id are written and every ring is rebuilt. False when the ids match or
    // there is no region.
    bool MakeLoggingRegionHeader(uint16_t count, uint64_t syncId);

    // Parses one logging record of at most `available` bytes: *filter gets
    // the trigger (null for an unknown kind, or a logging whose id or ring
    // cannot be placed), and the devices the host must monitor are appended.
    // Returns the record's size, or 0 when the record runs past the bytes
    // given (the host stops there).
    uint32_t CreateLoggingFilter(CLoggingFilter** filter, platform::Event* stopEvent, bool reinit,
                                 const uint8_t* record, size_t available, std::vector<CDeviceInfo>& devices);

    bool IsReinit() const { return m_reinit; }

protected:
    uint32_t _CreateTimeBatchFilter(CLoggingFilter** filter, const LoggingRecordHead& head);
    uint32_t _CreateBitBatchFilter(CLoggingFilter** filter, const LoggingRecordHead& head);
    uint32_t _CreateBitInstantFilter(CLoggingFilter** filter, const LoggingRecordHead& head);
    CLoggingExec* _CreateLoggingExec(CLoggingFilter* filter, const LoggingRecordHead& head);
    CLoggingExec* _CreateBatchLoggingExec(CLoggingFilter* filter, const LoggingRecordHead& head);
    CLoggingExec* _CreateInstantLoggingExec(CLoggingFilter* filter, const LoggingRecordHead& head);
    CLoggingRecorder* _CreateLoggingRecorder(const LoggingRecordHead& head);
    CLoggingRecorder* _CreateBitRecorder(const LoggingRecordHead& head);
    CLoggingRecorder* _CreateWordRecorder(const LoggingRecordHead& head);
    void _MakeLoggingRegion(uint8_t id, uint32_t ringStart, uint32_t ringSize);

private:
    CNimArchive* m_archive = nullptr;
    bool m_reinit = false;
};
