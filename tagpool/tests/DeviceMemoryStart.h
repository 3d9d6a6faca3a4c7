#pragma once

#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"

#include <cstdint>

// Fresh device-memory singletons over a store of storeKiB KiB, the keep area
// in the hardware library's battery-backed memory (libBoardkit.so beside the
// program). Free of the test framework, so that the benchmarks start the
// device memory the same way. False when the battery-backed memory cannot be
// opened.
inline bool StartDeviceMemorySingletons(uint32_t storeKiB)
{
    CEngineEnvSettings::ResetForTesting();
    CEngineEnvSettings::m_spec.ID = 1;
    CEngineEnvSettings::m_spec.ShMemSize = storeKiB;
    CNimArchiveManager::ResetForTesting();
    CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
    if (!CNVRAMManager::Instance()->Init())
        return false;
    CSharedMemory::Instance()->Init();
    return true;
}

inline void StopDeviceMemorySingletons()
{
    CSharedMemory::ResetForTesting();
    CDeviceAcq::ResetForTesting();
    CNimArchiveManager::ResetForTesting();
    CNVRAMManager::ResetForTesting();
    CHWWrap::ResetForTesting();
    CEngineEnvSettings::ResetForTesting();
}
