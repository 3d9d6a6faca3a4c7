#pragma once

#include "include/DeviceInfo.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CNimArchive;
class CDocBuilderLogBK;

// One logging's ring of fixed-size records inside the logging archive region.
// The job writes a record at the rear (the samples, then the head) and then
// advances the ring; viewers, trends and the backup read it. The front and
// rear offsets and the counts are cached here and written back to the
// logging's descriptor on every change, so the ring survives a restart.
//
// Locks: the ring lock guards the offsets and counts (readers hold it for a
// whole page of reads); the clear lock is held by viewers while they show
// records and by a clear. Whoever needs both takes the clear lock first.
class CLoggingRecorder {
public:
    virtual ~CLoggingRecorder();
    CLoggingRecorder(const CLoggingRecorder&) = delete;
    CLoggingRecorder& operator=(const CLoggingRecorder&) = delete;

    // Write path, used by the job: WriteSample for each element in index
    // order, then WriteLoggingDataHeader, then MoveNext.
    // Element k of the record at the rear; false when the element was not
    // stored (not read, or outside the record).
    virtual bool WriteSample(unsigned element, bool ok, const uint8_t* bytes, unsigned size) = 0;
    void WriteLoggingDataHeader();
    void SetLoggingStatus(uint8_t status);
    void SetLoggingCompletion();
    bool MoveNext();

    bool IsFull();
    bool IsCleared();
    void ClearLoggingRegion() { _InitLogging(true); }

    // The readers. Index k counts from the oldest record (ascending) or the
    // newest (descending). A refused index gives false, status 2 and valid
    // false; a record whose date is not a date gives true and valid false.
    // The width and the device are not used: the recorder knows its width.
    bool GetData(uint8_t order, uint32_t sampleIndex, uint16_t width, const CDeviceInfo& device,
                 uint8_t* dateTime, uint32_t& value, uint8_t& status, bool& valid);
    // values receives the 8-byte value mask (bits) or n x w bytes (words).
    bool GetDataSet(uint8_t order, uint32_t recordIndex, uint16_t width, const CDeviceInfo& device,
                    uint8_t* dateTime, uint8_t* values, uint8_t& status, bool& valid);
    void AdjustElementIndex(uint8_t order, uint32_t windowStart, uint32_t& front, uint32_t& rear);

    // The backup: copies the ring and the region's synchronisation id into
    // the builder, applies the transform format and hands the builder to the
    // backup worker, waiting until the document is built. The builder is
    // always taken over. True when the worker built it; the builder's complete
    // callback tells whether the document was written.
    bool BackupLoggingData(CDocBuilderLogBK* builder, const uint8_t* format, uint32_t length);

    void LockLogRec() { m_ringLock.lock(); }
    void UnlockLogRec() { m_ringLock.unlock(); }
    void LockLogClear() { m_clearLock.lock(); }
    void UnlockLogClear() { m_clearLock.unlock(); }

    uint32_t GetFrontOffset();
    uint32_t GetRearOffset();
    uint32_t GetTotalLogCount();
    uint32_t GetCurrLogCount();
    uint32_t GetLogAddress() const { return m_ringStart; }
    uint32_t GetLogRegionSize() const { return m_size; }
    uint16_t GetMaxLogCount() const { return m_maxRows; }
    uint8_t GetEntryCount() const { return m_count; }
    uint8_t GetLoggingType() const { return m_type; }
    uint8_t GetLoggingGroup() const { return m_id; }
    uint16_t GetRecordSize() const { return m_recordSize; }
    uint8_t GetValueWidth() const { return m_width; }
    bool IsLoopOn() const { return m_loop; }
    bool IsAutoBackup() const { return m_autoBackup; }
    bool IsCumulative() const { return m_cumulative; }
    bool IsDatedFolder() const { return m_datedFolder; }
    // Records the ring can hold: one slot always stays free.
    uint32_t GetRecordableLoggingCount() const;

protected:
    CLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count, bool loop,
                     bool autoBackup, bool cumulative, bool datedFolder, uint16_t maxRows, uint8_t type,
                     uint8_t width, uint16_t recordSize);

    // The kind's part of a read, at a slot offset inside the ring whose date
    // was found good.
    virtual void ReadRecordValues(uint32_t slot, uint8_t* values, bool& valid) = 0;
    virtual void ReadSampleValue(uint32_t slot, uint32_t element, uint32_t& value, bool& valid) = 0;

    // Archive access relative to the record at the rear or at a slot.
    bool WriteAtRear(uint32_t field, const void* bytes, unsigned count);
    bool ReadAtSlot(uint32_t slot, uint32_t field, void* bytes, unsigned count);

private:
    void _InitLogging(bool reinit);
    bool DescriptorIsSound() const;
    void _IncreaseFrontOffset();
    void _IncreaseRearOffset();
    uint32_t _GetLoggingSpace() const;
    void WriteDescriptor(uint32_t field, uint32_t value);
    uint32_t ReadDescriptor(uint32_t field);
    // The slot offset of record k, or false when k is not a stored record.
    bool LocateRecord(uint8_t order, uint32_t k, uint32_t& slot) const;
    bool IsStoredSlot(int64_t slot) const;
    bool ReadDate(uint32_t slot, uint8_t* dateTime, uint8_t& status);
    bool CopyRing(std::vector<uint8_t>& ring, uint64_t& syncId);

    CNimArchive* m_archive = nullptr;
    std::recursive_mutex m_ringLock;
    std::recursive_mutex m_clearLock;
    uint32_t m_descriptor;
    uint32_t m_ringStart = 0;
    uint32_t m_size = 0;
    uint32_t m_front = 0;
    uint32_t m_rear = 0;
    uint32_t m_total = 0;
    uint32_t m_current = 0;
    uint8_t m_id;
    uint8_t m_count;
    uint8_t m_type;
    uint8_t m_width;
    uint16_t m_recordSize;
    uint16_t m_maxRows;
    bool m_loop;
    bool m_autoBackup;
    bool m_cumulative;
    bool m_datedFolder;
    bool m_cleared = true;
};
