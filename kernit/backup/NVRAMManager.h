#pragma once

#include "kernit/system/Singleton.h"
#include "kernit/backup/NimArchive.h"

class CHWWrap;

// The battery-backed memory (1 MiB) through the hardware wrapper. Without the
// hardware library Init fails, so every Read and Write is false and
// GetReadBuffer null, while the header-clearing operations report true.
class CNVRAMManager : public CNimArchive {
public:
    // Creates the object (taking the hardware wrapper's instance) on first call.
    static CNVRAMManager* Instance();
    static CNVRAMManager* GetInstance() { return t_pNVRAMManager.GetInstance(); }
    static void ResetForTesting();

    ~CNVRAMManager() override;
    CNVRAMManager(const CNVRAMManager&) = delete;
    CNVRAMManager& operator=(const CNVRAMManager&) = delete;

    bool Init() override;
    void Close() override;
    bool Write(uint32_t offset, const void* source, unsigned count) override;
    bool Read(uint32_t offset, void* destination, unsigned count) override;
    uint8_t* GetReadBuffer(uint32_t offset) override;

    bool InitLoggingRegion();
    bool InitRecipeRegion();
    bool InitAlarmRegion();
    bool InitUserLogRegion() { return false; }
    bool ClearMemory();
    // 1 logging, 2 recipe, 3 alarm.
    void UseRegion(int region);
    void InitUnusedRegion();
    bool IsAllocated() const { return m_allocated; }

private:
    CNVRAMManager();
    bool ClearHeader(uint32_t offset, unsigned count);

    static kernit::SingletonSlot<CNVRAMManager> t_pNVRAMManager;

    CHWWrap* m_wrap = nullptr;
    bool m_allocated = false;
    bool m_useLog = false;
    bool m_useAlarm = false;
    bool m_useRecipe = false;
};
