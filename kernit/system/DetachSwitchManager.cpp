#include "kernit/system/DetachSwitchManager.h"

#include <mutex>

std::atomic<CDetachSwitchManager*> CDetachSwitchManager::t_pDetachSwitchManager{nullptr};

namespace {
std::mutex g_instanceMutex;
}  // namespace

CDetachSwitchManager* CDetachSwitchManager::Instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (!t_pDetachSwitchManager.load())
        t_pDetachSwitchManager.store(new CDetachSwitchManager);
    return t_pDetachSwitchManager.load();
}

CDetachSwitchManager* CDetachSwitchManager::GetInstance() { return t_pDetachSwitchManager.load(); }

void CDetachSwitchManager::ResetForTesting()
{
    std::lock_guard lock(g_instanceMutex);
    delete t_pDetachSwitchManager.load();
}

CDetachSwitchManager::~CDetachSwitchManager()
{
    StopMonitor();
    CDetachSwitchManager* self = this;
    t_pDetachSwitchManager.compare_exchange_strong(self, nullptr);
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
