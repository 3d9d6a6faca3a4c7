#pragma once

#include "alertor/storage/HistoryAlarmRecord.h"

#include <QByteArray>

#include <cstdint>
#include <list>
#include <memory>

class CNimArchive;

// Writes the history alarms that keep their records to archive region 3 and
// loads them back at start. The region is a 32-byte head and 56-byte records
// appended from 0x80920; it is not a ring: when no room is left the store
// rewrites it from the records it holds (Renew). Addresses are those of the
// battery-backed memory, in which the region begins at 0x80900.
class CHistoryAlarmRecorder {
public:
    static constexpr uint32_t kRegionStart = 0x80900;
    static constexpr uint32_t kFirstRecord = 0x80920;
    static constexpr uint32_t kRegionEnd = 0xC08AF;  // a record is appended while rear + 56 <= this
    static constexpr uint32_t kExhausted = 0xFFFFFFFFu;

    // Write results.
    static constexpr int kNoRoom = 0;
    static constexpr int kFailed = 1;
    static constexpr int kWritten = 2;
    static constexpr int kNoArchive = 3;

    // Kinds of write.
    static constexpr int kOccurrence = 0;
    static constexpr int kConfirmation = 1;
    static constexpr int kRepair = 2;
    static constexpr int kDeletion = 3;

    CHistoryAlarmRecorder();
    virtual ~CHistoryAlarmRecorder();
    CHistoryAlarmRecorder(const CHistoryAlarmRecorder&) = delete;
    CHistoryAlarmRecorder& operator=(const CHistoryAlarmRecorder&) = delete;

    // Loads the region (its records into loaded, newest first, at most
    // maxRecords looked at) or initialises it; a sync id other than 0 that
    // differs from the stored one clears the region first.
    bool Init(bool reset, bool full, int maxRecords, std::list<_MEM_ALARM_INFO>* loaded,
              uint64_t syncId);
    // Signature, front = rear = first record, count 0; a full initialisation
    // also stamps the head, restarts the running numbers and clears the
    // store-full system bit.
    bool InitializeRegion(bool full);
    int WriteAlarmData(_HISTORY_ALARM_RECORD& record, int kind);
    // Rewrites the region from the held records, oldest first.
    void Renew(const std::list<std::unique_ptr<_HISTORY_ALARM_RECORD>>& records);

    uint32_t GetRecordsSizeBytes() const { return m_rear - m_front + 32; }
    // The used region, head and records, for the link (groupMask <= 0) or
    // the records of the groups that contain all bits of groupMask.
    bool GetRecordsBytes(int groupMask, int headMode, QByteArray& image);
    // The used region for a backup document: records written at 4, front and
    // rear relative to the first record at 16 and 20.
    bool ReadBackupImage(QByteArray& image);
    uint16_t GetTotalAlarmCount() const { return m_written; }
    uint32_t GetFrontOffset() const { return m_front; }
    uint32_t GetRearOffset() const { return m_rear; }
    uint32_t GetSequence() const { return m_sequence; }

    // The stamp form of the archive: local time, year - 2000 first.
    static void MakeStamp(std::time_t time, uint8_t* stamp);
    static std::time_t ReadStamp(const uint8_t* stamp);

private:
    bool WriteHead();
    bool LoadHead();
    // Moves front and rear from the panel's layout into ours; false when
    // they do not describe records inside the region.
    bool Rebase();
    void LoadRecords(int maxRecords, std::list<_MEM_ALARM_INFO>& loaded);
    void BuildRecord(const _HISTORY_ALARM_RECORD& record, uint8_t state, uint8_t* bytes) const;
    int MarkState(uint32_t address, uint8_t bit);
    bool ReadUsed(QByteArray& image);

    uint32_t m_front = kFirstRecord;
    uint32_t m_rear = kFirstRecord;
    uint32_t m_sequence = 0;
    uint16_t m_written = 0;
    CNimArchive* m_archive = nullptr;
};
