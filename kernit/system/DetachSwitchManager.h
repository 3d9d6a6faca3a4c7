#pragma once

#include "kernit/system/Singleton.h"

#include "kernit/storage/StorageManager.h"

#include <atomic>
#include <cstdint>

// Reservations of removable storages around writes. On the panel a writer
// reserves a storage so that it is not detached in the middle of a write, and
// card-detach monitors watch the CF and SD cards. The PC has neither detach
// switches nor card monitors: an occupation is always granted, the monitor
// slots stay empty, and only the USB flag is state.
//
// Every writer pairs Occupy with Leave and goes on only when Occupy is true.
class CDetachSwitchManager {
public:
    // The purpose of a reservation, as callers name it.
    static constexpr uint32_t kOwnerDiskArchive = 0xF0000;

    static CDetachSwitchManager* Instance();
    static CDetachSwitchManager* GetInstance();
    static void ResetForTesting();

    virtual ~CDetachSwitchManager();
    CDetachSwitchManager(const CDetachSwitchManager&) = delete;
    CDetachSwitchManager& operator=(const CDetachSwitchManager&) = delete;

    // Storages are STORAGE_CODE values.
    bool Occupy(uint8_t storage, uint32_t owner);
    void Leave(uint8_t storage, uint32_t owner);
    bool IsOccupied(uint8_t storage) const;
    void StorageDetached(uint8_t storage);
    void StartMonitor();
    void StopMonitor();
    void SetSpecialDevWriter(CStorageManager::DeviceWriter writer);

protected:
    CDetachSwitchManager() = default;

private:
    static kernit::SingletonSlot<CDetachSwitchManager> t_pDetachSwitchManager;
    std::atomic<bool> m_usbOccupied{false};
};
