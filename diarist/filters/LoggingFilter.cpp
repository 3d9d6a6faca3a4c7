/*
 * Holds what the trigger kinds share: handing the control devices to the job, writing control
 * bits, and turning bit levels into one-time requests through CBitEdge. Each check stores the
 * level it saw, so asking for a request also uses it up. Control devices must be set before
 * SetLoggingExecObj, which passes on only those in use at that moment.
 */
#include "diarist/filters/LoggingFilter.h"

#include "diarist/exec/LoggingDeviceAccess.h"
#include "diarist/exec/LoggingExec.h"
#include "diarist/recorder/LoggingInfo.h"

CLoggingFilter::CLoggingFilter(uint8_t id, E_WatcherType type, int repeatCount)
    : m_repeat(repeatCount), m_id(id), m_type(type)
{
}

CLoggingFilter::~CLoggingFilter()
{
    if (CLoggingInfo* info = CLoggingInfo::GetInstance())
        info->RemoveLoggingFilter(this);
}

void CLoggingFilter::StartFilter(platform::Event*, LoggingThreadCounter*) {}
void CLoggingFilter::SetActiveCond(uint8_t) {}

void CLoggingFilter::SetControlDev(CONTROL_DEVTYPE type, const CDeviceInfo& device)
{
    m_control[type] = device;
    m_inUse[type] = true;
}

void CLoggingFilter::SetBackupDevs(bool inUse, const CDeviceInfo& request, const CDeviceInfo& confirm)
{
    m_control[CDT_BACKUP_REQUEST] = request;
    m_control[CDT_BACKUP_CONFIRM] = confirm;
    m_inUse[CDT_BACKUP_REQUEST] = m_inUse[CDT_BACKUP_CONFIRM] = inUse;
}

void CLoggingFilter::SetLoggingExecObj(CLoggingExec* job)
{
    m_job.reset(job);
    if (!job)
        return;
    // The job gets pointers into this filter's own members, so they last as long as the filter; a
    // device not in use is passed as null.
    auto device = [this](CONTROL_DEVTYPE type) { return m_inUse[type] ? &m_control[type] : nullptr; };
    job->SetControlDevs(device(CDT_BUSY), device(CDT_ABORT), device(CDT_FULL), device(CDT_CLEAR));
    job->SetBackupDevs(device(CDT_BACKUP_REQUEST), device(CDT_BACKUP_CONFIRM));
    job->SetClearChkDev(device(CDT_CLEAR_CHECK));
    job->SetLoggingDevs(&m_devices);
    // Needs m_job to be set already: the batch kinds pass their interval to it.
    UpdateExecInterval();
    job->SetRepeatCount(m_repeat);
}

// ---- control bits ----------------------------------------------------------------

bool CLoggingFilter::_SetControlDevVal(CONTROL_DEVTYPE type, uint8_t value)
{
    if (!m_inUse[type])
        return true;
    return CLoggingDeviceAccess::Current().Write(m_control[type], &value, 1);
}

bool CLoggingFilter::_GetControlDevVal(CONTROL_DEVTYPE type, uint8_t& value)
{
    value = 0;
    return m_inUse[type] && CLoggingDeviceAccess::Current().ReadMonitored(m_control[type], &value, 1);
}

bool CBitEdge::Read(const CDeviceInfo& device, uint8_t edge, bool anyChange)
{
    uint8_t value = 0;
    if (!CLoggingDeviceAccess::Current().ReadMonitored(device, &value, 1)) {
        m_valid = false;
        return false;
    }
    const bool level = value != 0;
    // With edge 0, the reads 0, 1, 1, 0, 1 give false, true, false, false, true. The reads 0,
    // failed, 1 give false each time, since the 1 only sets a new starting level.
    const bool changed = m_valid && level != m_level;
    m_level = level;
    m_valid = true;
    if (!changed)
        return false;
    return (edge == 0 && level) || (edge == 1 && !level) || (edge == 2 && anyChange);
}

bool CLoggingFilter::ControlRequest(CONTROL_DEVTYPE type, CBitEdge& state)
{
    return m_inUse[type] && state.Read(m_control[type], 0, false);
}

bool CLoggingFilter::IsAbortReq()
{
    const bool request = ControlRequest(CDT_ABORT, m_abortState);
    // After a failed read the last known level stays, so an abort bit last seen on still holds off
    // a start.
    if (m_inUse[CDT_ABORT] && m_abortState.IsValid())
        m_abortLevel = m_abortState.Level();
    return request;
}

bool CLoggingFilter::MayStart(bool fired)
{
    if (!m_ready || !fired)
        return false;
    // Called to refresh m_abortLevel; the edge it returns is dropped, because a bit that has long
    // been on must block the start too.
    IsAbortReq();
    return !m_abortLevel;
}

bool CLoggingFilter::IsClearReq() { return ControlRequest(CDT_CLEAR, m_clearState); }
bool CLoggingFilter::IsBackupReq() { return ControlRequest(CDT_BACKUP_REQUEST, m_backupState); }

bool CLoggingFilter::BackupExec()
{
    if (!m_job)
        return true;
    m_job->Backup();
    if (m_job->GetBackupComplete()) {
        FinishExec(true);
        // CBitBatchFilter::StartExec refuses a job that still counts as started, so the mark is
        // taken off here.
        m_job->SetStarted(false);
    }
    return true;
}
