#pragma once

#include "include/DeviceInfo.h"

#include <atomic>
#include <memory>

class CNimLApp;

// One action of a schedule or of a screen's script condition: set or reset a
// bit, write a value, or run a script. The owner (a schedule, a condition)
// keeps it; the schedule worker or the condition's thread runs it.
class CScheduleExec {
public:
    CScheduleExec() = default;
    virtual ~CScheduleExec();
    CScheduleExec(const CScheduleExec&) = delete;
    CScheduleExec& operator=(const CScheduleExec&) = delete;

    virtual void Execute() = 0;

    // Takes the device over; one already held is deleted first.
    void SetDevInfo(CDeviceInfo* device) { m_device.reset(device); }
    CDeviceInfo* GetDevInfo() const { return m_device.get(); }

    // Read by the screens' script conditions, which run only enabled actions.
    bool IsEnabled() const { return m_enabled; }
    void SetEnable(bool enabled) { m_enabled = enabled; }

    void StopExecuting() { m_stopped = true; }
    bool IsStopped() const { return m_stopped; }

    // The remote schedule link's endpoints, through which the action may
    // address target stations; null while it is not bound to a link.
    void SetLinkEndpoints(CNimLApp* server, CNimLApp* client)
    {
        m_linkServer = server;
        m_linkClient = client;
    }
    CNimLApp* GetLinkServer() const { return m_linkServer; }
    CNimLApp* GetLinkClient() const { return m_linkClient; }

private:
    std::unique_ptr<CDeviceInfo> m_device;
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_stopped{false};
    CNimLApp* m_linkServer = nullptr;
    CNimLApp* m_linkClient = nullptr;
};
