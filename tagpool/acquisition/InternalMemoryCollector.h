#pragma once

#include "include/DeviceInfo.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class CNimLinkDeviceClient;

// One enrolled internal device: polled until it goes unread for 2 s, unless
// it is permanent.
struct CDeviceWrap {
    int32_t m_bPermanent = 0;
    uint32_t m_dwLastAccess = 0;
    CDevice m_Device;
};

// Keeps the PC's internal device areas in step with the panel: the devices
// that readers enrol are polled from the panel's internal-memory service
// every few hundred milliseconds and written into the local areas; local
// writes are sent to the panel at once. It also knows which system devices
// are the panel's, and tells the main window when a global window's screen
// word changes.
class CInternalMemoryCollector : public CInternalMemoryCollectorBase {
public:
    static constexpr uint32_t kDropAfterMs = 2000;
    static constexpr uint32_t kDefaultElapseMs = 300;
    static constexpr uint32_t kDefaultTimeoutMs = 5000;
    static constexpr int kDefaultRetries = 7;

    static CInternalMemoryCollector* Instance();
    static CInternalMemoryCollector* GetInstance() { return t_pInstance; }
    static CInternalMemoryCollector* t_pInstance;
    // Deletes the instance and forgets an installed client maker.
    static void ResetForTesting();
    // Makes the device client; tests hand in their own. Empty restores the
    // link client.
    using ClientMaker = std::function<CNimLinkDeviceClient*()>;
    static void SetClientMakerForTesting(ClientMaker make);

    ~CInternalMemoryCollector() override;
    CInternalMemoryCollector(const CInternalMemoryCollector&) = delete;
    CInternalMemoryCollector& operator=(const CInternalMemoryCollector&) = delete;

    void Init();
    void Exit();
    void Start();
    void Stop();

    int AddDevice(CDeviceInfo device, int permanent) override;
    void DeleteDevice(CDeviceInfo device);
    void DeleteGlobalScreenDevices();
    int WriteDevice(CDeviceInfo device, int count, const void* source, int length) override;
    int IsCopingData() override { return m_copying.load(); }
    int IsSyncHSDevice(CDeviceInfo device) override;
    void ChangeGlobalScreen(CDeviceInfo device, const void* source, int length) override;

    CNimLinkDeviceClient* GetClient() const { return m_pClient.get(); }
    // The devices of the next request, in poll order.
    std::vector<CDevice> GetEnrolledDevices();

protected:
    CInternalMemoryCollector();

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    void CreateMonitorThread();
    void DestroyMonitorThread();
    int ReadDevices();
    void CleanupDevices();
    void RemoveAllDevice();
    void MonitorThread();

private:
    struct Settings {
        uint32_t elapseMs;
        uint32_t timeoutMs;
        int retries;
    };
    static Settings ReadSettings();
    void ApplySettings(const Settings& settings);
    void WriteAnswer(const std::vector<CDevice>& devices, const std::vector<uint8_t>& answer);

    std::unique_ptr<CNimLinkDeviceClient> m_pClient;
    platform::Thread m_thread;
    platform::Event m_exitedEvent{true, false};
    platform::Event m_wakeEvent{true, false};
    std::recursive_mutex m_lock;
    std::atomic<int> m_running{0};
    std::atomic<int> m_copying{0};
    std::unordered_map<uint64_t, CDeviceWrap*> m_mapDevices;
    std::vector<std::unique_ptr<CDeviceWrap>> m_arrDevices;
};
