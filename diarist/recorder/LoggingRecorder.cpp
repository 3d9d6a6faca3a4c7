/*
 * Manages one logging's ring in the archive: slot arithmetic, record writes, lookups by index and
 * the backup copy. Samples go into the slot at m_rear, which the index readers do not see;
 * MoveNext then makes it a stored record and, in a full loop ring, first drops the oldest. Front
 * equal to rear means empty, which is why one slot stays free. Offsets and counts change under
 * m_ringLock and go to the descriptor in the same step. A size of 0 marks a ring not in use, whose
 * reads and writes are refused.
 */
#include "diarist/recorder/LoggingRecorder.h"

#include "diarist/exec/LoggingDeviceAccess.h"
#include "diarist/exec/LoggingTransformFormat.h"
#include "diarist/recorder/LoggingRegionLayout.h"
#include "kernit/backup/DocBuilderLogBK.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/backup/SafeBackupManager.h"
#include "kernit/system/CommUtility.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"

#include <cstring>

namespace lg = logging_region;

CLoggingRecorder::CLoggingRecorder(bool reinit, uint32_t descriptorOffset, uint8_t id, uint8_t count, bool loop,
                                   bool autoBackup, bool cumulative, bool datedFolder, uint16_t maxRows,
                                   uint8_t type, uint8_t width, uint16_t recordSize)
    : m_descriptor(descriptorOffset), m_id(id), m_count(count), m_type(type), m_width(width),
      m_recordSize(recordSize), m_maxRows(maxRows), m_loop(loop), m_autoBackup(autoBackup),
      m_cumulative(cumulative), m_datedFolder(datedFolder)
{
    m_archive = CNimArchiveManager::GetInstance(ARCHIVE_LOG, 1);
    m_ringStart = ReadDescriptor(lg::kRingStartAt);
    m_size = ReadDescriptor(lg::kRingSizeAt);
    // Two slots are the least, because one stays free. A descriptor that cannot be read gives size
    // 0 and is refused here too.
    if (!lg::RingFits(m_ringStart, m_size) || m_size < 2u * m_recordSize) {
        // A ring that would reach into the next region, or that cannot hold
        // one record, is not used at all.
        platform::DebugLog(QStringLiteral("logging %1: ring of %2 bytes at %3 refused")
                               .arg(id).arg(m_size).arg(m_ringStart));
        m_ringStart = 0;
        m_size = 0;
    }
    _InitLogging(reinit);
}

CLoggingRecorder::~CLoggingRecorder()
{
    if (m_archive)
        CNimArchiveManager::ReleaseInstance(ARCHIVE_LOG, 0);
}

// ---- descriptor ------------------------------------------------------------------

uint32_t CLoggingRecorder::ReadDescriptor(uint32_t field)
{
    uint8_t bytes[4] = {};
    if (!m_archive || !m_archive->Read(m_descriptor + field, bytes, 4))
        return 0;
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void CLoggingRecorder::WriteDescriptor(uint32_t field, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    if (m_archive)
        m_archive->Write(m_descriptor + field, bytes, 4);
}

// Offsets read back from the archive are only trusted when they lie on record
// boundaries inside the ring.
bool CLoggingRecorder::DescriptorIsSound() const
{
    // Example: 100 bytes and 24-byte records give 4 slots and 96 usable bytes. Offset 72 passes,
    // 30 and 96 do not, and m_current may be 3 at most.
    const uint32_t slotCount = m_size / m_recordSize;
    const uint32_t usable = slotCount * m_recordSize;
    return m_front < usable && m_rear < usable && m_front % m_recordSize == 0 && m_rear % m_recordSize == 0 &&
           m_current < slotCount;
}

// Without reinit the stored offsets and counts are taken up again if they are sound. Otherwise
// only these are zeroed: the old record bytes stay in the archive, but no index finds them.
void CLoggingRecorder::_InitLogging(bool reinit)
{
    std::lock_guard lock(m_ringLock);
    if (!reinit && m_size != 0) {
        m_front = ReadDescriptor(lg::kFrontAt);
        m_rear = ReadDescriptor(lg::kRearAt);
        m_total = ReadDescriptor(lg::kTotalAt);
        m_current = ReadDescriptor(lg::kCurrentAt);
        if (DescriptorIsSound())
            return;
        platform::DebugLog(QStringLiteral("logging %1: descriptor offsets do not fit the ring; ring emptied")
                               .arg(m_id));
    }
    m_front = m_rear = m_total = m_current = 0;
    WriteDescriptor(lg::kFrontAt, 0);
    WriteDescriptor(lg::kRearAt, 0);
    WriteDescriptor(lg::kTotalAt, 0);
    WriteDescriptor(lg::kCurrentAt, 0);
}

// ---- ring arithmetic ---------------------------------------------------------------

uint32_t CLoggingRecorder::GetRecordableLoggingCount() const
{
    return m_recordSize ? (m_size / m_recordSize == 0 ? 0 : m_size / m_recordSize - 1) : 0;
}

// Bytes from the rear slot to the end of the ring, or 0 once the rear has come round below the
// front.
uint32_t CLoggingRecorder::_GetLoggingSpace() const
{
    return m_rear >= m_front ? m_size - m_rear : 0;
}

bool CLoggingRecorder::IsFull()
{
    std::lock_guard lock(m_ringLock);
    return _GetLoggingSpace() / m_recordSize < 2;
}

// Example with 4 slots of 24 bytes, looping: front 0 and rear 72 hold 3 records, so the front
// moves to 24 and the rear comes round to 0. The next call gives 48 and 24: the front now keeps
// one slot ahead of the rear, and m_current stays 3.
bool CLoggingRecorder::MoveNext()
{
    std::lock_guard lock(m_ringLock);
    if (m_size == 0)
        return false;
    const uint32_t r = m_recordSize;
    if (m_loop) {
        // The front moves before the rear. Stored the other way round, both offsets would be equal
        // for a moment, which reads as empty.
        if ((m_front != 0 && m_rear + r >= m_front) || (m_front == 0 && m_size - m_rear - r < r))
            _IncreaseFrontOffset();
    } else if (_GetLoggingSpace() / r <= 1) {
        // Without looping the last slot stays free: a record written there is not counted, and the
        // next one overwrites it.
        return false;
    }
    _IncreaseRearOffset();
    return true;
}

void CLoggingRecorder::_IncreaseFrontOffset()
{
    std::lock_guard lock(m_ringLock);
    m_front += m_recordSize;
    // Bytes behind the last whole slot are skipped: in 100 bytes, front 96 leaves only 4 and
    // becomes 0.
    if (m_size - m_front < m_recordSize)
        m_front = 0;
    WriteDescriptor(lg::kFrontAt, m_front);
    if (m_current > 0)
        --m_current;
    WriteDescriptor(lg::kCurrentAt, m_current);
}

void CLoggingRecorder::_IncreaseRearOffset()
{
    std::lock_guard lock(m_ringLock);
    if (m_loop && m_rear >= m_front && m_size - m_recordSize - m_rear < m_recordSize)
        m_rear = 0;
    else
        m_rear += m_recordSize;
    WriteDescriptor(lg::kRearAt, m_rear);
    ++m_current;
    ++m_total;
    WriteDescriptor(lg::kCurrentAt, m_current);
    WriteDescriptor(lg::kTotalAt, m_total);
}

// True once when the ring is found empty after a call saw it with records. That call uses up the
// change, so a second caller misses it. The flag starts as true, so a ring that is empty from the
// start is not reported.
bool CLoggingRecorder::IsCleared()
{
    std::lock_guard lock(m_ringLock);
    if (m_front != m_rear) {
        m_cleared = false;
        return false;
    }
    if (m_cleared)
        return false;
    m_cleared = true;
    return true;
}

uint32_t CLoggingRecorder::GetFrontOffset()
{
    std::lock_guard lock(m_ringLock);
    return m_front;
}

uint32_t CLoggingRecorder::GetRearOffset()
{
    std::lock_guard lock(m_ringLock);
    return m_rear;
}

uint32_t CLoggingRecorder::GetTotalLogCount()
{
    std::lock_guard lock(m_ringLock);
    return m_total;
}

uint32_t CLoggingRecorder::GetCurrLogCount()
{
    std::lock_guard lock(m_ringLock);
    return m_current;
}

// ---- record writes ---------------------------------------------------------------

bool CLoggingRecorder::WriteAtRear(uint32_t field, const void* bytes, unsigned count)
{
    std::lock_guard lock(m_ringLock);
    if (!m_archive || m_size == 0 || field + count > m_recordSize)
        return false;
    // Example: ring start 0, rear 72 and field 2 address the archive at 0xD00 + 74.
    return m_archive->Write(lg::kRecordAreaAt + m_ringStart + m_rear + field, bytes, count);
}

bool CLoggingRecorder::ReadAtSlot(uint32_t slot, uint32_t field, void* bytes, unsigned count)
{
    if (!m_archive || m_size == 0 || field + count > m_recordSize || slot + m_recordSize > m_size) {
        // Callers decode the buffer without testing the result, and a validity field of zeros
        // reads as not valid.
        std::memset(bytes, 0, count);
        return false;
    }
    return m_archive->Read(lg::kRecordAreaAt + m_ringStart + slot + field, bytes, count);
}

void CLoggingRecorder::WriteLoggingDataHeader()
{
    const platform::LocalTime now = platform::CurrentClock().Now();
    const uint8_t head[2 + logging_record::kTimeBytes] = {
        lg::kWritten,        lg::kStatusLogging,  uint8_t(now.year % 100), uint8_t(now.month),
        uint8_t(now.day),    uint8_t(now.hour),   uint8_t(now.minute),     uint8_t(now.second)};
    WriteAtRear(lg::kWrittenAt, head, sizeof head);
}

// Acts on the slot at the rear: after MoveNext that is the next slot, not the record just
// finished.
void CLoggingRecorder::SetLoggingStatus(uint8_t status)
{
    WriteAtRear(logging_record::kStateAt, &status, 1);
}

void CLoggingRecorder::SetLoggingCompletion()
{
    SetLoggingStatus(lg::kStatusCompleted);
}

// ---- readers ---------------------------------------------------------------------

bool CLoggingRecorder::IsStoredSlot(int64_t slot) const
{
    if (m_front == m_rear)
        return false;
    // Signed, because rear 0 gives -24 with 24-byte records, and no slot may then pass as lying
    // below the rear.
    const int64_t last = int64_t(m_rear) - m_recordSize;
    if (m_rear >= m_front)
        return slot >= m_front && slot <= last;
    return slot >= m_front || slot <= last;
}

// Every order stops at the records held: an index past them would come round
// the ring again and show a record twice.
bool CLoggingRecorder::LocateRecord(uint8_t order, uint32_t k, uint32_t& slot) const
{
    const int64_t usable = int64_t(m_size / m_recordSize) * m_recordSize;
    if (usable == 0 || k >= m_current)
        return false;
    // Example with 96 usable bytes: the newest record at rear 0 gives -24. A C++ remainder keeps
    // the sign, so usable is added before the second remainder, which gives 72.
    int64_t offset = order == lg::kDescending ? int64_t(m_rear) - int64_t(k + 1) * m_recordSize
                                              : int64_t(m_front) + int64_t(k) * m_recordSize;
    offset = ((offset % usable) + usable) % usable;
    if (!IsStoredSlot(offset))
        return false;
    slot = uint32_t(offset);
    return true;
}

bool CLoggingRecorder::ReadDate(uint32_t slot, uint8_t* dateTime, uint8_t& status)
{
    uint8_t head[2 + logging_record::kTimeBytes] = {};
    ReadAtSlot(slot, lg::kWrittenAt, head, sizeof head);
    status = head[logging_record::kStateAt];
    std::memcpy(dateTime, head + logging_record::kTimeAt, logging_record::kTimeBytes);
    // On false the callers skip the values, but the date bytes and the status are filled all the
    // same.
    return CCommUtility::ValidateCTime(std::span<uint8_t, 6>(dateTime, 6));
}

bool CLoggingRecorder::GetData(uint8_t order, uint32_t sampleIndex, uint16_t, const CDeviceInfo&,
                               uint8_t* dateTime, uint32_t& value, uint8_t& status, bool& valid)
{
    std::lock_guard lock(m_ringLock);
    value = 0;
    valid = false;
    uint32_t slot = 0;
    // Samples are numbered through the records: with 3 elements, index 7 is element 1 of record 2.
    // Elements run upwards within a record in either order.
    if (m_count == 0 || !LocateRecord(order, sampleIndex / m_count, slot)) {
        status = lg::kStatusRefused;
        return false;
    }
    if (ReadDate(slot, dateTime, status))
        ReadSampleValue(slot, sampleIndex % m_count, value, valid);
    return true;
}

bool CLoggingRecorder::GetDataSet(uint8_t order, uint32_t recordIndex, uint16_t, const CDeviceInfo&,
                                  uint8_t* dateTime, uint8_t* values, uint8_t& status, bool& valid)
{
    // One lock from lookup to reading, so that MoveNext cannot drop the record in between.
    std::lock_guard lock(m_ringLock);
    valid = false;
    uint32_t slot = 0;
    if (!LocateRecord(order, recordIndex, slot)) {
        status = lg::kStatusRefused;
        return false;
    }
    if (ReadDate(slot, dateTime, status))
        ReadRecordValues(slot, values, valid);
    return true;
}

void CLoggingRecorder::AdjustElementIndex(uint8_t, uint32_t, uint32_t& front, uint32_t& rear)
{
    // One lock makes the two offsets a matching pair. The order and the window start have no
    // effect.
    std::lock_guard lock(m_ringLock);
    front = m_front;
    rear = m_rear;
}

// ---- backup ----------------------------------------------------------------------

bool CLoggingRecorder::CopyRing(std::vector<uint8_t>& ring, uint64_t& syncId)
{
    ring.assign(m_size, 0);
    uint8_t id[8] = {};
    if (!m_archive || m_size == 0 || !m_archive->Read(lg::kRecordAreaAt + m_ringStart, ring.data(), m_size) ||
        !m_archive->Read(lg::kSyncIdAt, id, 8))
        return false;
    syncId = 0;
    for (int i = 7; i >= 0; --i)
        syncId = syncId << 8 | id[i];
    return true;
}

bool CLoggingRecorder::BackupLoggingData(CDocBuilderLogBK* builder, const uint8_t* format, uint32_t length)
{
    std::vector<uint8_t> ring;
    uint64_t syncId = 0;
    uint32_t total = 0;
    uint32_t current = 0;
    uint32_t front = 0;
    uint32_t rear = 0;
    {
        // The lock covers the copy and the four numbers that describe it, so they match. It ends
        // here, and the job can go on logging while the document is built.
        std::lock_guard lock(m_ringLock);
        if (!CopyRing(ring, syncId)) {
            delete builder;
            return false;
        }
        total = m_total;
        current = m_current;
        front = m_front;
        rear = m_rear;
    }
    // A device read through this callback gives the value at the time of the call, not one from
    // the copied ring.
    builder->SetFPGetDevData([](CDeviceInfo device, void* buffer, unsigned char* status) {
        const bool read = CLoggingDeviceAccess::Current().ReadNow(device, buffer);
        if (status)
            *status = read ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
        return read;
    });
    auto* dump = new unsigned char[ring.size()];
    std::memcpy(dump, ring.data(), ring.size());
    builder->SetDataDump(nullptr, 0, dump, unsigned(ring.size()));
    builder->SetLogInfo(syncId, m_id, m_type, m_count, m_cumulative, m_maxRows);
    builder->SetDateTimeDir(m_datedFolder);
    builder->SetRegionInfo(total, current, m_size, front, rear);
    CDocBuilderLogBKTarget target(*builder);
    if (!CLoggingTransformFormat::Apply(target, format, length, m_width, m_count)) {
        delete builder;
        return false;
    }
    int result = 1;
    // The builder now belongs to the backup worker, so this exit, unlike the earlier ones, must
    // not delete it.
    return CSafeBackupManager::Instance()->DelegateBackup(BAK_TYPE_2, builder, result, 0) == 1;
}
