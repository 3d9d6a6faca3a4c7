#pragma once

#include "devrun/collector/CollectorCallbacks.h"
#include "devrun/collector/OffsetDevice.h"
#include "include/DeviceInfo.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDataCollector;
class CInternalMemoryCollector;
class CSharedMemory;

// States of the acquisition.
enum _tagACQ_STATUS : int {
    ACQ_IDLE = 0,
    ACQ_STARTED = 1,
    ACQ_RESTARTED = 2,
    ACQ_PAUSED = 3,
    ACQ_STOPPED = 4,
};

// A drawing thread's wake-up: its event and the connections that completed a
// scan since it last asked.
struct _tagDISPLAY_EVENT {
    platform::Event* event = nullptr;
    std::atomic<uint32_t> mask{0};
};

// The device acquisition: one collector per project connection, made by the
// connection's module ("CreateInfInstance"), given its device tables and its
// numbered callbacks, started, paused around screen changes and stopped. Its
// monitoring thread copies shared memory to the clone after every scan (and
// at least every 50 ms) and wakes the drawing threads; a drawing thread then
// lets each connection it saw complete start its next scan. It also offers
// the collectors' immediate reads and writes to the access wrappers.
class CDeviceAcq {
public:
    static constexpr int kEventPairs = DEV_MAX_CONNECTIONS;
    static constexpr uint32_t kMonitorWaitMs = 50;

    static CDeviceAcq* Instance();
    static CDeviceAcq* GetInstance() { return t_pDeviceAcq; }
    static CDeviceAcq* t_pDeviceAcq;
    // Deletes the instance and forgets an installed collector source.
    static void ResetForTesting();

    // Where collectors come from: by default the connection's module, loaded
    // by name, through "CreateInfInstance" and "DeleteInfInstance". Tests
    // install their own; empty functions restore the modules.
    using CollectorMaker = std::function<CDataCollector*(int connection)>;
    using CollectorDeleter = std::function<void(int connection, CDataCollector* collector)>;
    static void SetCollectorSourceForTesting(CollectorMaker make, CollectorDeleter remove);

    ~CDeviceAcq();
    CDeviceAcq(const CDeviceAcq&) = delete;
    CDeviceAcq& operator=(const CDeviceAcq&) = delete;

    // Life.
    int Init();
    int Start();
    int Pause();
    int Restart();
    int Stop();

    // Screen change.
    void LockDevAcqControl() { m_controlLock.lock(); }
    void UnlockDevAcqControl() { m_controlLock.unlock(); }
    int GetAcqStatus() const { return m_status.load(); }
    void SetBaseScreenStopStatus(bool stopped) { m_baseScreenStopped = stopped; }
    bool GetBaseScreenStopStatus() const { return m_baseScreenStopped.load(); }

    // Displays.
    void InsertDisplay(uint8_t display, platform::Event* event);
    uint32_t InqureDisplayBuffer(uint8_t display);
    void NotifyDisplay(bool updateMasks, bool signal);
    void SetDoMonitorEvent(uint16_t connection);
    void ReSetDoneMonitorEvent(uint16_t connection);
    // Entries 1-16 get the scan-done events (entry 0 is the caller's).
    void GetDoneMonitorEventHandle(platform::Event** handles);
    platform::Event* GetMonitorStopEvent() { return m_monitorStopEvent.get(); }
    bool IsMonitorStopped() const { return m_monitorStop.load() != 0; }
    // The scan-request event of a connection (below 16), or null.
    platform::Event* GetRequestMonitorEvent(uint16_t connection);

    // Comm status.
    void UpdateCommStatus(uint32_t mask, int set);
    static void sUpdateCommStatus(uint32_t mask, int32_t set);
    uint32_t GetCommStatus();
    // Nonzero when the connection's bit is set in the comm-disable mask.
    int IsCommDisabled(int connection) const;
    void SetCommChangedList(uint8_t connection, int value);
    int GetActiveCommCount() const;
    bool IsCompleteFirstMonitoring() const;

    // Collectors.
    int GetCollectorCount() const { return static_cast<int>(m_vecCollectors.size()); }
    // Null for a connection out of range or without a collector.
    CDataCollector* GetDataCollectorObj(uint8_t connection) const;
    CDataCollector* const* GetAllDataCollectorObj() const;
    CSharedMemory* GetSharedMemory() const { return m_pSharedMemory; }
    CInternalMemoryCollector* GetInternalMemoryCollector() const { return m_pInternalCollector; }
    int IsStarted(uint8_t connection) const;

    // Immediate access. Each does nothing for a disabled connection or one
    // without a collector, and returns 0.
    int GetDataUrgently(CDevice device, uint16_t offset, void* destination, uint8_t* status);
    int GetBulkDataUrgently(CDevice device, uint16_t count, void* destination, uint8_t* status, int option);
    int GetOffsetBulkDataUrgently(CDevice device, uint16_t offset, uint16_t count, void* destination,
                                  uint8_t* status);
    // The collector's read of several devices merged into blocks; 1 when read.
    int GetDatasUrgently(uint8_t connection, std::vector<CDevice>& devices, std::vector<uint8_t*>& values);
    bool GetTimeInfo(uint8_t connection, uint8_t* buffer, int& length);
    int GetDeviceString(CDeviceInfo device, char16_t* text, unsigned int length);

    // Block and indexed devices of a screen; they take effect only while the
    // acquisition is paused or stopped.
    void InsertBulkDevice(CDevice* device, uint16_t count, void* buffer, uint8_t* status,
                          std::recursive_mutex* lock, bool bits);
    void InsertBulkDevice(CDevice* device, CDeviceInfo* offsetDevice, uint16_t count, void* buffer, uint8_t* status,
                          std::recursive_mutex* lock, bool bits);
    void InsertBulkDevicebyLDMon(CDevice* device, _tabSHAREDMEM_PARAM offset, uint16_t count, void* buffer,
                                 uint8_t* status, std::recursive_mutex* lock);
    void RemoveBulkDevice(CDevice* device, uint16_t count, void* buffer, uint8_t* status);
    void InsertMonitorOffsetDevice(CDeviceInfo* device, void* offsetBuffer, uint8_t* offsetStatus, void* buffer,
                                   uint8_t* status, std::recursive_mutex* lock);
    void RemoveMonitorOffsetDevice(CDeviceInfo* device, void* offsetBuffer, uint8_t* offsetStatus, void* buffer,
                                   uint8_t* status);

    // Collector callbacks for internal devices: true when the internal memory
    // took or gave the value; false for PLC devices.
    static uint8_t sSetDevData(CDeviceInfo device, void* data, uint32_t length);
    static uint8_t sGetDevData(CDeviceInfo device, void* data, uint32_t length);
    static void sNotifyRcvEventToSlave(int connection, std::recursive_mutex* lock, unsigned char* data, int length,
                                       unsigned char* answer, int& answerLength);

    // Kept for callers that register through the store instead.
    int InsertDevice() { return 0; }
    int RemoveDevice() { return 0; }
    void ManualStartMonitor() {}
    void ManualStopMonitor() {}

protected:
    CDeviceAcq();

private:
    using DeviceTables = std::array<std::vector<CDevice>, DEV_MAX_CONNECTIONS>;
    using LocationTables = std::array<std::vector<_tabSHAREDMEM_PARAM>, DEV_MAX_CONNECTIONS>;
    using OffsetTables = std::array<std::vector<_tagOFFSETDEV>, DEV_MAX_CONNECTIONS>;

    CDataCollector* MakeCollector(int connection);
    void DeleteCollector(int connection, CDataCollector* collector);
    void InstallCallbacks(CDataCollector* collector, int connection);
    void _RegAcqGlobalDevices();
    void _RegAcqScreenDevices();
    void _RegAcqOffsetDevices();
    void _MakeAcqScreenDevTable();
    void GiveOffsetTable(int connection);
    bool HasDevices(int connection) const;
    bool AcceptsBlocks(uint8_t connection) const;
    uint16_t ReadCommDisableMask() const;
    void MonitorThread();

    std::vector<CDataCollector*> m_vecCollectors;
    // Which collectors scan. Pause and Restart change it on the thread that
    // registers a screen's devices while the refresh thread asks about it.
    std::vector<std::atomic<int>> m_vecStarted;
    std::vector<std::atomic<int>> m_vecChangeList;
    DeviceTables m_globalDevices, m_screenDevices;
    LocationTables m_globalLocations, m_screenLocations;
    OffsetTables m_offsetDevices, m_monitorOffsetDevices;
    LocationTables m_offsetDestinations, m_monitorOffsetDestinations;
    std::array<int, DEV_MAX_CONNECTIONS> m_bulkCount{};
    CSharedMemory* m_pSharedMemory = nullptr;
    CInternalMemoryCollector* m_pInternalCollector = nullptr;

    std::mutex m_displayLock;
    std::vector<std::unique_ptr<_tagDISPLAY_EVENT>> m_displays;

    std::atomic<uint16_t> m_nCommDisableMask{0};
    std::atomic<int> m_status{ACQ_IDLE};
    std::array<std::unique_ptr<platform::Event>, kEventPairs> m_requestEvents;
    std::array<std::unique_ptr<platform::Event>, kEventPairs> m_doneEvents;
    std::mutex m_commStatusLock;
    uint32_t m_commStatus = 0;
    std::atomic<bool> m_baseScreenStopped{false};
    std::recursive_mutex m_controlLock;
    std::atomic<int> m_monitorStop{0};
    std::unique_ptr<platform::Event> m_monitorStopEvent;
    platform::Thread m_monitor;
};
