#include "kernit/system/DetachSwitchManager.h"

#include <mutex>

kernit::SingletonSlot<CDetachSwitchManager> CDetachSwitchManager::t_pDetachSwitchManager;

CDetachSwitchManager* CDetachSwitchManager::Instance()
{
    return t_pDetachSwitchManager.Instance([] { return new CDetachSwitchManager; });
}

CDetachSwitchManager* CDetachSwitchManager::GetInstance() { return t_pDetachSwitchManager.GetInstance(); }

void CDetachSwitchManager::ResetForTesting()
{
    t_pDetachSwitchManager.ResetForTesting();
}

CDetachSwitchManager::~CDetachSwitchManager()
{
    StopMonitor();
    t_pDetachSwitchManager.Forget(this);
}

bool CDetachSwitchManager::Occupy(uint8_t, uint32_t) { return true; }

void CDetachSwitchManager::Leave(uint8_t storage, uint32_t)
{
    // A CF or SD card would wake its monitor here; the PC has none.
    if (storage == STORAGE_USB)
        m_usbOccupied = false;
}

bool CDetachSwitchManager::IsOccupied(uint8_t storage) const
{
    // CF and SD cards count as occupied only while their monitor holds them.
    return storage == STORAGE_USB && m_usbOccupied;
}

void CDetachSwitchManager::StorageDetached(uint8_t) {}

void CDetachSwitchManager::StartMonitor() {}

void CDetachSwitchManager::StopMonitor() {}

void CDetachSwitchManager::SetSpecialDevWriter(CStorageManager::DeviceWriter) {}
