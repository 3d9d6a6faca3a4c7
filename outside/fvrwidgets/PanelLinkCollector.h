#pragma once

#include "devrun/collector/DataCollector.h"
#include "outside/fvrwidgets/NimLinkDeviceClient.h"
#include "platform/SpareThreads.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The collector of one connection on the PC: the panel does the PLC talking,
// so every read and write of the connection's devices goes to the panel's
// device service over the link. Its scan reads the monitored devices one
// block per device, stores them through the shared-memory callbacks, reads
// the cyclic records (the screens' blocks), reports the scan and then waits
// for the next scan request (at most 255 ms). A PLC or a panel that does not
// answer puts the connection in time-out once; its next answer ends it.
class CPanelLinkCollector : public CDataCollector {
public:
    static constexpr uint32_t kRequestWaitMs = 255;

    explicit CPanelLinkCollector(int connection);
    ~CPanelLinkCollector() override;

    int Start() override;
    int Stop(int final) override;
    void End() override;
    int IsAvailableStart() override { return 1; }

    void AddMonitorDeviceTable(int global, const std::vector<CDevice>& devices,
                               const std::vector<_tabSHAREDMEM_PARAM>& locations) override;
    void DeleteAllMonitorDevice(int global) override;

    void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short offset, unsigned short count,
                                   void* destination, unsigned char* status, int scan) override;
    void ReceiveDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                   unsigned char* status, std::recursive_mutex* lock, int scan) override;
    E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short count, void* source) override;
    E_DeviceStatus SendDeviceData(const CDevice* device, unsigned short offset, unsigned short count,
                                  void* source) override;
    E_DeviceStatus SendDeviceDataEx(const CDevice* device, unsigned short offset, unsigned short count,
                                    void* source, unsigned long) override;
    E_DeviceStatus SendDeviceDataEx(const CDevice* device, unsigned short count, void* source,
                                    unsigned long) override;

    int GetDeviceString(const CDevice* device, char16_t* text, unsigned int bytes) override;
    void GetDeviceName(CDeviceInfomation*, char*, int& length, int) override { length = 0; }
    int DoCommSettingDlg() override { return 0; }
    void LoadCommSetting(platform::ByteReader&) override {}
    void SaveCommSetting(platform::ByteWriter&) override {}
    void OnDriverCreated() override {}
    int CheckFrame(unsigned char*, int) override { return 0; }
    int PickoutRealData(unsigned char*, int, unsigned char*, int) override { return 0; }

    CNimLinkDeviceClient& Client() { return m_client; }

private:
    struct Monitored {
        CDevice device;
        _tabSHAREDMEM_PARAM location;
    };
    void Scan();
    void ScanLoop();
    // The panel's PLC reads and writes, noting whether the connection answered.
    int ReadPlc(const CDevice& device, uint16_t count, uint8_t* answer, int length);
    int WritePlc(const CDevice& device, uint16_t count, const void* source, int length);
    void NoteAnswer(int result);
    void Join(bool final);
    bool Connect();

    CNimLinkDeviceClient m_client;
    std::mutex m_tableLock;
    std::vector<Monitored> m_global, m_screen;
    // The scan thread's: the devices of the scan under way and one value.
    std::vector<Monitored> m_scanDevices;
    std::vector<uint8_t> m_scanValue;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_timedOut{false};
    platform::Event m_stop{true, false};
    platform::Thread m_thread;
};
