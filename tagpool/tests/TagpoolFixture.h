/*
 * Gives device-memory tests a fake panel mirror, short builders for device codes, and a rig that
 * brings the memory singletons up and down. StartDeviceMemory has to run before anything touches
 * the memory: it fills the settings, initialises the stores and makes the fake the active
 * collector, so that a write to internal memory can be checked both in the store and in the fake's
 * record. StopDeviceMemory has to run before the fixture object goes, since the active collector
 * is a plain pointer to one of its members.
 */
#pragma once

#include "include/SystemDevices.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/InternalMemoryCollectorBase.h"
#include "tagpool/memory/SharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/DeviceCodeWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// Stands in for the collector that mirrors the panel: remembers what was
// enrolled and sent, and answers as it is told.
class FakeCollector : public CInternalMemoryCollectorBase {
public:
    struct Write {
        uint32_t address;
        int count;
        std::vector<uint8_t> bytes;
    };

    // Answers 1 for a device that already counts as enrolled. With alwaysEnrolled set that is the
    // answer to each call; otherwise the first call for a key gives 0 and later ones give 1, which
    // plays a device not yet polled. The address is recorded either way.
    int AddDevice(CDeviceInfo device, int) override
    {
        std::lock_guard lock(m_lock);
        enrolled.push_back(device.m_Device.m_nAddress);
        if (alwaysEnrolled)
            return 1;
        return seen.insert(device.m_Device.Key()).second ? 0 : 1;
    }
    int WriteDevice(CDeviceInfo device, int count, const void* source, int length) override
    {
        std::lock_guard lock(m_lock);
        const auto* bytes = static_cast<const uint8_t*>(source);
        // Copies the bytes, so the record outlives the caller's buffer: a count of 3 with length 2
        // keeps 6 bytes.
        writes.push_back({device.m_Device.m_nAddress, count, {bytes, bytes + size_t(count) * length}});
        return writeResult;
    }
    int IsCopingData() override { return copying; }
    // False until a test adds the address to panelDevices; the device must also be internal and
    // have the access type in syncType.
    int IsSyncHSDevice(CDeviceInfo device) override
    {
        return device.m_bInternal && device.m_Device.m_nAccessType == syncType &&
               panelDevices.count(device.m_Device.m_nAddress);
    }
    void ChangeGlobalScreen(CDeviceInfo device, const void* source, int) override
    {
        // Two bytes are taken whatever length is passed, so the source must hold at least that
        // much.
        uint16_t value = 0;
        std::memcpy(&value, source, 2);
        // What the store held when the change was reported.
        uint16_t before = 0;
        // Reading the store from inside the report lets a test tell the order: if the store were
        // written first, before would equal value.
        CInternalMemory::GetInstance()->GetDevData(device, &before, 2);
        screenChanges.push_back({device.m_Device.m_nAddress, value, before});
    }

    struct ScreenChange {
        uint32_t address;
        uint16_t value;
        uint16_t before;
    };

    std::mutex m_lock;
    bool alwaysEnrolled = true;
    std::set<uint64_t> seen;
    std::vector<uint32_t> enrolled;
    std::vector<Write> writes;
    int writeResult = 1;
    int copying = 0;
    uint8_t syncType = DEV_TYPE_WORD;
    std::set<uint32_t> panelDevices;
    std::vector<ScreenChange> screenChanges;
};

inline CDeviceInfo Internal(uint8_t area, uint32_t number, uint8_t type, uint16_t size)
{
    return testsupport::MakeDevice(0, 0xFF, 0xFF, type, MakeInternalAddress(area, number), size, true);
}
inline CDeviceInfo InternalWord(uint8_t area, uint32_t word, uint16_t size = 2)
{
    return Internal(area, word, DEV_TYPE_WORD, size);
}
// The size of 1 agrees with the single byte that ReadBit asks for.
inline CDeviceInfo InternalBit(uint8_t area, uint32_t index)
{
    return Internal(area, index, DEV_TYPE_BIT, 1);
}
// A PLC word (or larger) device of a connection.
inline CDeviceInfo Plc(uint32_t address, uint8_t connection = 0, uint16_t size = 2)
{
    return testsupport::MakeDevice(connection, 0, 1, DEV_TYPE_WORD, address, size);
}

// Fresh device-memory singletons over a store of storeKiB KiB, the keep area
// in the hardware library's battery-backed memory, a fake mirror, and the
// system-device manager through which the collectors reach the HS area.
class DeviceMemoryRig {
protected:
    void StartDeviceMemory(uint32_t storeKiB)
    {
        CEngineEnvSettings::ResetForTesting();
        CEngineEnvSettings::m_spec.ID = 1;
        CEngineEnvSettings::m_spec.ShMemSize = storeKiB;
        CNimArchiveManager::ResetForTesting();
        CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
        // A failed assertion leaves only this function, with shared and internal still null and no
        // mirror active; gtest then skips the test body because set-up failed fatally.
        ASSERT_TRUE(CNVRAMManager::Instance()->Init()) << "libBoardkit.so beside the test program";
        shared = CSharedMemory::Instance();
        shared->Init();
        internal = CInternalMemory::GetInstance();
        CInternalMemoryCollectorBase::SetActive(&mirror);
    }
    void StopDeviceMemory()
    {
        // Cleared first, so nothing torn down below can still call the fake.
        CInternalMemoryCollectorBase::SetActive(nullptr);
        CSharedMemory::ResetForTesting();
        CDeviceAcq::ResetForTesting();
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        CEngineEnvSettings::ResetForTesting();
    }

    // The system device as the special-device writer hands it.
    static bool WriteHS(CDeviceInfo device, uint16_t value)
    {
        // The length comes from the device while the source is one 16-bit value, so the device may
        // be at most 2 bytes large.
        return CInternalMemory::GetInstance()->SetHSDataBySpecial(device, &value, device.m_Device.m_nSize);
    }
    static uint16_t ReadWord(CDeviceInfo device)
    {
        // A read that succeeds without filling the value shows as 0xEEEE instead of a believable
        // 0.
        uint16_t value = 0xEEEE;
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, 2));
        return value;
    }
    static uint8_t ReadBit(CDeviceInfo device)
    {
        uint8_t value = 0xEE;
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, 1));
        return value;
    }

    FakeCollector mirror;
    // Held by pointer so that a test can destroy the manager midway and see what happens without
    // one.
    std::unique_ptr<CSpecialDevManager> specialDevices = std::make_unique<CSpecialDevManager>();
    CSharedMemory* shared = nullptr;
    CInternalMemory* internal = nullptr;
};

class DeviceMemoryTest : public ::testing::Test, public DeviceMemoryRig {
protected:
    void SetUp() override { StartDeviceMemory(1); }
    void TearDown() override { StopDeviceMemory(); }
};
