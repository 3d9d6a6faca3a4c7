#pragma once

#include "alertor/storage/HistoryAlarmRecord.h"
#include "include/DeviceInfo.h"
#include "kernit/system/Singleton.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CHistoryAlarmRecorder;

// The log of history alarms: one record per occurrence, later confirmed by an
// operator and repaired when the condition goes, at most 2000 in memory, with
// per-alarm statistics and the use count of each group. Alarms that ask for it
// also keep their records in archive region 3 through the recorder, so the
// log survives a restart. Backups go to a CSV document through the backup
// queue.
//
// The alarm worker writes (Insert, repairs); the viewers read, confirm and
// delete; the engine threads back up and clear. The store lock guards every
// record, key, statistic and count; the backup lock serialises backups and is
// taken after the store lock, never before it.
class CHistoryAlarmStorage {
public:
    static constexpr int kMaxRecords = 2000;

    static CHistoryAlarmStorage* Instance();
    static CHistoryAlarmStorage* GetInstance() { return t_pHistoryStorage.GetInstance(); }
    static void ResetForTesting() { t_pHistoryStorage.ResetForTesting(); }

    ~CHistoryAlarmStorage();
    CHistoryAlarmStorage(const CHistoryAlarmStorage&) = delete;
    CHistoryAlarmStorage& operator=(const CHistoryAlarmStorage&) = delete;

    // Configuration, from the history alarm section, before Init.
    void SetSyncData(uint64_t syncId) { m_syncId = syncId; }
    void SetFullDevInfo(std::unique_ptr<CDeviceInfo> device) { m_fullDevice = std::move(device); }
    void SetBkFileInfo(uint16_t option, std::unique_ptr<CDeviceInfo> device, uint16_t length);
    void SetBkOption(bool whenFull, bool clearAfter, bool cumulative, bool evenWhenEmpty,
                     int builderOption, uint16_t valueWord);
    // The key is handed only to the backup document builder.
    void SetEncryption(bool on, const QString& key);

    struct BackupOptions {
        bool whenFull = false;
        bool clearAfter = false;
        bool cumulative = false;
        bool evenWhenEmpty = false;
        int builderOption = 1;
        uint16_t valueWord = 0;
        bool operator==(const BackupOptions&) const = default;
    };
    BackupOptions GetBkOption() const
    {
        return {m_backupWhenFull,  m_clearAfterBackup, m_cumulative,
                m_backupWhenEmpty, m_builderOption,    m_valueWord};
    }
    bool IsEncrypted() const { return m_encrypted; }
    const CDeviceInfo* GetFullDevInfo() const { return m_fullDevice.get(); }
    const CDeviceInfo* GetBkFileDevInfo() const { return m_fileNameDevice.get(); }
    uint64_t GetSyncData() const { return m_syncId; }

    // Loads the archive region (or starts it) and the records it holds. Asks
    // the main window where the panel keeps its alarm region, so it runs on
    // the thread that starts the engines, never on a worker that the
    // window's thread waits for.
    void Init();
    void Clear();
    void Close();

    // The number of held records.
    int Insert(uint32_t listId, uint32_t alarmId, uint16_t number, uint32_t groupId,
               std::time_t time, uint8_t displayByte, uint16_t textId, const QString& text);
    // AAT_REPAIR with an alarm id, AAT_CONFIRM with a record key.
    bool Update(uint32_t keyOrId, int actionType, std::time_t time);

    // One page of records: filterFlags bits 1, 2, 3 select by confirmation,
    // repair and activity (bits 4, 5, 6 ask for the unconfirmed, unrepaired,
    // inactive ones); a page is padded with key 0 and empty records.
    void GetAlarmRecord(int newestFirst, uint32_t groupMask, int first, int pageSize,
                        std::vector<uint32_t>& keys, std::vector<_HISTORY_ALARM_RECORD>& records,
                        int filterFlags, bool& more);
    // Pointers stay valid until the alarm's statistics are dropped or the store cleared.
    void GetAlarmStatistics(uint32_t groupMask, int first, int pageSize,
                            std::vector<const _HISTORY_ALARM_STATISTICS*>& statistics,
                            int filterFlags, bool& more);
    void GetGroupRecord(std::list<uint32_t>& prefixes, std::list<int>& depths);
    void GetNumOfRecordsInGroup(uint32_t groupMask, int& count);

    bool Delete(int lock, int newestFirst, int spare, uint32_t key);
    // False when any key could not be deleted.
    bool Delete(int lock, int newestFirst, int spare, const std::vector<uint32_t>& keys);
    // False when any deletion failed.
    bool DeleteAll(int lock, int spare);
    void ResetOccurCounter(uint32_t key);

    uint64_t GetTotalCnt64() const { return m_totalOccurred; }
    uint64_t GetTotalRepairedCnt64() const { return m_totalRepaired; }
    uint64_t GetTotalConfirmedCnt64() const { return m_totalConfirmed; }
    uint64_t GetTotalDeletedCnt64() const { return m_totalDeleted; }
    uint32_t GetTotalOccurredCnt() const { return m_held; }
    uint32_t GetTotalRepairedCnt() const { return m_heldRepaired; }
    uint32_t GetTotalConfirmedCnt() const { return m_heldConfirmed; }
    uint32_t GetGroupCnt() const { return m_groupCount; }

    // Backs the archive up to a document and waits for it; false when there
    // was nothing to back up or the archive could not be read.
    bool BackupToFile(bool forceClear);
    static void BackupCallback(unsigned long result, void* context, unsigned long value);
    bool WriteBKConfirmDev(uint8_t value);
    // The document name from the file-name device: one name in the backup
    // folder, "noname.CSV" when nothing usable is left.
    static QString BackupFileName(const QByteArray& deviceBytes);

    uint32_t GetNVRSizeBytes() const;
    bool GetNVRRecordsBytes(int groupMask, QByteArray& image, uint32_t& length);

private:
    using RecordList = std::list<std::unique_ptr<_HISTORY_ALARM_RECORD>>;

    CHistoryAlarmStorage() = default;

    void ResetCounts();
    void LoadMemBlock(std::list<_MEM_ALARM_INFO>& loaded);
    void LoadRecord(const _MEM_ALARM_INFO& info, std::map<uint32_t, bool>& seen);
    void AddGroupUse(uint32_t groupId);
    _HISTORY_ALARM_STATISTICS& InsertStatistics(uint32_t alarmId, uint32_t groupId,
                                                std::time_t time, uint8_t displayByte,
                                                uint16_t textId);
    void ReadRefDevices(_HISTORY_ALARM_RECORD& record);
    void WriteArchive(_HISTORY_ALARM_RECORD& record, int kind);
    void CheckFull(uint32_t alarmId);
    void DropOne();
    bool Repair(uint32_t alarmId, std::time_t time);
    bool Confirm(uint32_t key, std::time_t time);
    bool DeleteAt(int newestFirst, uint32_t key);
    void WriteHistoryCount();
    QString ReadBackupName();
    static bool Passes(int flags, const _HISTORY_ALARM_RECORD& record);

    static kernit::SingletonSlot<CHistoryAlarmStorage> t_pHistoryStorage;

    std::unique_ptr<CHistoryAlarmRecorder> m_recorder;
    std::list<uint32_t> m_keys;
    RecordList m_records;
    std::map<uint32_t, std::unique_ptr<_HISTORY_ALARM_STATISTICS>> m_statistics;
    std::map<uint32_t, uint32_t> m_groups;
    uint64_t m_syncId = 0;
    uint32_t m_nextKey = 0;
    std::atomic<uint32_t> m_groupCount{0};
    std::atomic<uint64_t> m_totalOccurred{0};
    std::atomic<uint64_t> m_totalRepaired{0};
    std::atomic<uint64_t> m_totalConfirmed{0};
    std::atomic<uint64_t> m_totalDeleted{0};
    std::atomic<uint32_t> m_held{0};
    std::atomic<uint32_t> m_heldRepaired{0};
    std::atomic<uint32_t> m_heldConfirmed{0};
    std::recursive_mutex m_storeLock;
    std::recursive_mutex m_backupLock;
    std::unique_ptr<CDeviceInfo> m_fullDevice;
    std::unique_ptr<CDeviceInfo> m_fileNameDevice;
    uint16_t m_fileNameOption = 0;
    uint16_t m_fileNameLength = 0;
    bool m_backupWhenFull = false;
    bool m_clearAfterBackup = false;
    bool m_cumulative = false;
    bool m_backupWhenEmpty = false;
    int m_builderOption = 1;
    uint16_t m_valueWord = 0;
    bool m_forceClear = false;
    bool m_encrypted = false;
    QString m_key;
    // The outcome the backup job reported, read by the thread that waited for it.
    std::atomic<unsigned long> m_backupResult{1};
};
