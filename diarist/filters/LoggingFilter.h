#pragma once

#include "include/DeviceInfo.h"
#include "include/EngineSections.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class Event;
}

class CLoggingExec;

// The control devices of a logging, by index.
enum CONTROL_DEVTYPE : int {
    CDT_BUSY = 0,
    CDT_ABORT = 1,
    CDT_FULL = 2,
    CDT_CLEAR = 3,
    CDT_CLEAR_CHECK = 4,
    CDT_BACKUP_REQUEST = 5,
    CDT_BACKUP_CONFIRM = 6,
    CDT_COUNT = 7,
};

// The host's count of running filter threads.
using LoggingThreadCounter = std::atomic<int>;

// A bit watched for a change: its last level and whether the read that gave
// it succeeded.
class CBitEdge {
public:
    // Reads the bit and tells whether it changed as `edge` asks (0 rising,
    // 1 falling, 2 either way when anyChange is allowed). The first good read
    // after a failed one never counts.
    bool Read(const CDeviceInfo& device, uint8_t edge, bool anyChange);
    bool Level() const { return m_level; }
    bool IsValid() const { return m_valid; }

private:
    bool m_level = false;
    bool m_valid = false;
};

// The trigger bit of the bit kinds and the edge that starts them.
class CBitTrigger {
public:
    CBitTrigger(const CDeviceInfo& device, uint8_t edge) : m_device(device), m_edge(edge) {}
    bool Fired(bool anyChange) { return m_state.Read(m_device, m_edge, anyChange); }
    bool IsValid() const { return m_state.IsValid(); }
    void SetEdge(uint8_t edge) { m_edge = edge; }
    const CDeviceInfo& Device() const { return m_device; }

private:
    CDeviceInfo m_device;
    uint8_t m_edge;
    CBitEdge m_state;
};

// The trigger of one logging: decides when its job samples, and carries the
// control bits through which the operator or the PLC aborts, clears and backs
// up the logging and sees it busy and full. Owned by the host; owns its job.
class CLoggingFilter {
public:
    virtual ~CLoggingFilter();
    CLoggingFilter(const CLoggingFilter&) = delete;
    CLoggingFilter& operator=(const CLoggingFilter&) = delete;

    virtual bool StartExec() = 0;
    virtual bool _IsVerifiedStartCond() = 0;
    virtual void UpdateExecInterval() = 0;
    virtual bool DoVerification() = 0;
    virtual void Execute() {}
    virtual E_WatcherType GetType() const = 0;
    virtual bool AbortExec() = 0;
    virtual bool FinishExec(bool stop) = 0;
    virtual bool ClearExec() = 0;
    virtual void StartFilter(platform::Event* stopEvent, LoggingThreadCounter* running);
    virtual void SetActiveCond(uint8_t edge);

    bool IsReady() const { return m_ready; }
    bool IsBusy() const { return m_busy; }
    bool IsFinished() const { return m_finished; }
    bool IsAbortDevON() const { return m_abortLevel; }
    uint8_t GetLoggingID() const { return m_id; }
    int GetRepeatCount() const { return m_repeat; }

    // Backs the ring up; a written document ends the job. Always true.
    bool BackupExec();
    // True once for each 0-to-1 change of the bit seen between two good reads.
    bool IsAbortReq();
    bool IsClearReq();
    bool IsBackupReq();

    // Takes the job over and hands it the devices it reports on.
    void SetLoggingExecObj(CLoggingExec* job);
    CLoggingExec* GetLoggingExecObj() const { return m_job.get(); }
    void SetBusyDev(const CDeviceInfo& device) { SetControlDev(CDT_BUSY, device); }
    void SetAbortDev(const CDeviceInfo& device) { SetControlDev(CDT_ABORT, device); }
    void SetFullDev(const CDeviceInfo& device) { SetControlDev(CDT_FULL, device); }
    void SetClearDev(const CDeviceInfo& device) { SetControlDev(CDT_CLEAR, device); }
    void SetClearChkDev(const CDeviceInfo& device) { SetControlDev(CDT_CLEAR_CHECK, device); }
    void SetBackupDevs(bool inUse, const CDeviceInfo& request, const CDeviceInfo& confirm);
    void InsertLoggingDev(const CDeviceInfo& device) { m_devices.push_back(device); }
    const std::vector<CDeviceInfo>& GetLoggingDevs() const { return m_devices; }
    bool IsControlDevInUse(CONTROL_DEVTYPE type) const { return m_inUse[type]; }
    const CDeviceInfo& GetControlDev(CONTROL_DEVTYPE type) const { return m_control[type]; }

    // One byte 0 or 1 to a control device: true when it is not in use or was written.
    bool _SetControlDevVal(CONTROL_DEVTYPE type, uint8_t value);
    // The bit's level from the monitored copy; false when not in use or not read.
    bool _GetControlDevVal(CONTROL_DEVTYPE type, uint8_t& value);
    static bool _IsValidDevValue(uint8_t value) { return value == 0 || value == 1; }

protected:
    CLoggingFilter(uint8_t id, E_WatcherType type, int repeatCount);

    // A trigger that fired may start the job only while the filter is
    // ready and the abort bit is off.
    bool MayStart(bool fired);

    std::atomic<bool> m_ready{true};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_abortLevel{false};
    std::atomic<bool> m_triggerValid{false};
    std::unique_ptr<CLoggingExec> m_job;
    int m_repeat;

private:
    void SetControlDev(CONTROL_DEVTYPE type, const CDeviceInfo& device);
    bool ControlRequest(CONTROL_DEVTYPE type, CBitEdge& state);

    uint8_t m_id;
    [[maybe_unused]] E_WatcherType m_type;
    std::vector<CDeviceInfo> m_devices;
    std::array<CDeviceInfo, CDT_COUNT> m_control{};
    std::array<bool, CDT_COUNT> m_inUse{};
    CBitEdge m_abortState;
    CBitEdge m_clearState;
    CBitEdge m_backupState;
};
