/*
 * Runs storing, layout-changing and reading threads against one shared device memory and checks
 * that a value never turns up under another device's key. Global devices are inserted first and
 * their places fetched once. Collector threads then keep writing through those places while screen
 * threads insert and remove neighbouring devices and one thread reads back. Once all threads are
 * joined, the test checks each global value and the bytes in use.
 */
#include "tagpool/tests/TagpoolFixture.h"

#include <array>
#include <atomic>
#include <thread>

namespace {

constexpr int kCollectors = 3;
constexpr int kScreens = 2;
constexpr int kRounds = 300;
constexpr uint32_t kGlobalDevices = 12;

// Every global device's value is derived from its address, so any value
// found under the wrong key shows.
uint16_t ValueOf(uint32_t address)
{
    // Address 5 gives 0xA005 and 115, the highest global used here, gives 0xA073. The addresses
    // stay clear of the bits in 0xA000, so no two devices share a value.
    return static_cast<uint16_t>(0xA000 | address);
}

class SharedMemoryThreadsTest : public DeviceMemoryTest {};

}  // namespace

TEST_F(SharedMemoryThreadsTest, CollectorsStoringWhileScreensComeAndGoKeepEveryValueAtItsKey)
{
    // Global devices spread between the screens' keys, so every screen change
    // moves them.
    std::vector<CDeviceInfo> globals;
    // Addresses run 5, 15, ... 115, and the screens below use 1, 11, ... and 2, 12, ..., so each
    // screen key sorts just before a global one.
    for (uint32_t i = 0; i < kGlobalDevices; ++i)
        globals.push_back(Plc(i * 10 + 5));
    shared->InsertGlobalDevices(globals);

    std::array<std::vector<CDevice>, DEV_MAX_CONNECTIONS> devices;
    std::array<std::vector<_tabSHAREDMEM_PARAM>, DEV_MAX_CONNECTIONS> at;
    shared->GetGlobalDevices(devices.data(), at.data());
    // The collectors index only connection 0, so all twelve devices must be listed there.
    ASSERT_EQ(devices[0].size(), kGlobalDevices);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kCollectors; ++c) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                // One lock spans the whole round of twelve stores, so the collectors take turns by
                // round and not by device.
                CSharedMemory::sSharedMemLock();
                for (size_t i = 0; i < devices[0].size(); ++i) {
                    uint16_t value = ValueOf(devices[0][i].m_nAddress);
                    // Each call gets its own copy, so the collectors never pass the address of an
                    // entry they share.
                    _tabSHAREDMEM_PARAM where = at[0][i];
                    CSharedMemory::sIns2SharedMem(devices[0][i], &where, DEV_STATUS_VALID, &value, 2);
                }
                CSharedMemory::sSharedMemUnLock();
            }
        });
    }
    for (int s = 0; s < kScreens; ++s) {
        // The screen number is captured by value because the loop changes it while the thread may
        // still be starting.
        threads.emplace_back([&, s] {
            std::vector<CDeviceInfo> screen;
            for (uint32_t i = 0; i < kGlobalDevices; ++i)
                screen.push_back(Plc(i * 10 + 1 + s));
            for (int round = 0; round < kRounds / 3; ++round) {
                shared->InsertScreenDevices(screen);
                shared->RemoveScreenDevices(screen);
            }
        });
    }
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (const CDeviceInfo& device : globals) {
                uint16_t value = 0;
                // Only a valid read with a foreign value counts as wrong; a read with another
                // status is passed over.
                if (shared->GetGlobalDevData(device, &value, 2) == DEV_STATUS_VALID &&
                    value != ValueOf(device.m_Device.m_nAddress))
                    ++wrong;
            }
            shared->CopyDevBufMemoryToClone(true);
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(wrong.load(), 0);
    shared->CopyDevBufMemoryToClone(true);
    for (const CDeviceInfo& device : globals) {
        uint16_t value = 0;
        EXPECT_EQ(shared->GetScreenDevData(device, &value, 2), DEV_STATUS_VALID);
        EXPECT_EQ(value, ValueOf(device.m_Device.m_nAddress));
    }
    // Every screen insert was paired with a remove, so just the globals remain: 12 devices of 2
    // bytes, 24 in all.
    EXPECT_EQ(shared->GetUsedBytes(), kGlobalDevices * 2);
}
