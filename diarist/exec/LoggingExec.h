#pragma once

#include "include/DeviceInfo.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CLoggingFilter;
class CLoggingRecorder;

// A logging job: samples its logging's devices into its ring, reports a full
// ring on the full bit, clears the ring on request and backs it up to a CSV
// document. Created by the logging factory, owned by its filter; it owns its
// recorder, its file-name device and its transform format.
class CLoggingExec {
public:
    virtual ~CLoggingExec();
    CLoggingExec(const CLoggingExec&) = delete;
    CLoggingExec& operator=(const CLoggingExec&) = delete;

    virtual bool Sample() = 0;
    virtual bool Start(int repeatCount) = 0;
    virtual bool Stop() = 0;
    // Empties the ring under the recorder's clear lock, sets the clear-check
    // bit and resets the full bit; the clear-check write's result (false
    // without that device).
    virtual bool Clear();
    virtual void SetInterval(uint64_t milliseconds) = 0;

    void Lock() {}
    void UnLock() {}
    bool VerifyAbortCond() { return false; }

    // True when the ring may take samples: not full, or looping; a full ring
    // with automatic backup is backed up first.
    bool IsJobOK();
    // Without a full device: on false, result true.
    bool ReadFullDev(bool& on);
    void WriteFullDev(uint8_t value);
    bool ReadBKConfirmDev(bool& on);
    void WriteBKConfirmDev(uint8_t value);

    // Backs the ring up (nothing to do for an empty ring: true) and, when the
    // document was written and the job clears after a backup, clears it once,
    // here, after the backup worker is done.
    bool Backup();
    // The document's completion, on the backup worker: it only records the
    // result and confirms it on the confirm bit.
    static void BackupCallback(unsigned long code, void* job, unsigned long value);
    // The document name from the file-name device: empty without one.
    QString BackupFileName();

    void SetControlDevs(CDeviceInfo* busy, CDeviceInfo* abort, CDeviceInfo* full, CDeviceInfo* clear);
    void SetBackupDevs(CDeviceInfo* request, CDeviceInfo* confirm);
    void SetClearChkDev(CDeviceInfo* device) { m_clearCheck = device; }
    void SetLoggingDevs(const std::vector<CDeviceInfo>* devices) { m_devices = devices; }
    // Takes the device over.
    void SetBkFileInfo(uint16_t options, CDeviceInfo* device, uint16_t length);
    void SetEncryption(bool on, const QString& key);
    // Takes the recorder over.
    void SetLoggingRecorderObj(CLoggingRecorder* recorder);
    CLoggingRecorder* GetLoggingRecorderObj() const { return m_recorder.get(); }
    void SetTransFormat(std::vector<uint8_t> format) { m_format = std::move(format); }

    void SetRepeatCount(int count) { m_repeat = count; }
    int GetRepeatCnt() const { return m_repeat; }
    void DecreaseRepeatCnt();
    void ResetRepeatCnt() { m_repeat = 0; }
    void SetStarted(bool started) { m_started = started; }
    bool IsStarted() const { return m_started; }
    bool IsClearAfterBackup() const { return m_clearAfterBackup; }
    void SetBackupComplete(bool complete) { m_backupComplete = complete; }
    bool GetBackupComplete() const { return m_backupComplete; }
    uint8_t GetLoggingID() const { return m_id; }

protected:
    CLoggingExec(uint8_t id, CLoggingFilter* filter, bool clearAfterBackup, bool mail);

    // Reads the sampled devices, each unit with its own status, and writes
    // one record at the rear; MoveNext's result.
    bool RecordSample();
    // A full ring that does not loop: the full bit goes on, and with
    // automatic backup the ring is backed up. True when that was the case.
    bool HandleFullRing();
    // After a record: a ring now full is backed up (automatic backup) or
    // reported on the full bit. A looping ring that has wrapped is full at
    // every record; it is backed up once per fill since its last backup.
    void ReportFullAfterRecord();
    // The clear after a successful backup; a job that samples on its own
    // thread keeps a sample from running meanwhile.
    virtual void ClearAfterBackup() { CLoggingExec::Clear(); }

    CLoggingFilter* m_filter;
    std::atomic<int> m_repeat{0};
    std::atomic<bool> m_started{false};

private:
    bool WriteDev(CDeviceInfo* device, uint8_t value);
    bool ReadDev(CDeviceInfo* device, bool& on);

    uint8_t m_id;
    const std::vector<CDeviceInfo>* m_devices = nullptr;
    CDeviceInfo* m_busy = nullptr;
    CDeviceInfo* m_abort = nullptr;
    CDeviceInfo* m_full = nullptr;
    CDeviceInfo* m_clear = nullptr;
    CDeviceInfo* m_backupRequest = nullptr;
    CDeviceInfo* m_backupConfirm = nullptr;
    CDeviceInfo* m_clearCheck = nullptr;
    std::unique_ptr<CDeviceInfo> m_nameDevice;
    uint16_t m_nameOptions = 0;
    uint16_t m_nameLength = 0;
    bool m_clearAfterBackup;
    bool m_mail;
    std::atomic<bool> m_backupComplete{false};
    // Records written since the last successful backup or clear.
    std::atomic<uint32_t> m_recordsSinceBackup{0};
    bool m_encrypted = false;
    QString m_key;
    std::unique_ptr<CLoggingRecorder> m_recorder;
    std::vector<uint8_t> m_format;
};
