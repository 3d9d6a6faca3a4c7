#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/SystemResource.h"

#include "platform/Clock.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

TEST(DetachSwitchManager, ThePcGrantsEveryOccupationAndHoldsNone)
{
    CDetachSwitchManager::ResetForTesting();
    EXPECT_EQ(CDetachSwitchManager::GetInstance(), nullptr);
    CDetachSwitchManager* manager = CDetachSwitchManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CDetachSwitchManager::Instance(), manager);

    // Before any monitor exists these do nothing and do not fail.
    manager->Leave(STORAGE_CF, CDetachSwitchManager::kOwnerDiskArchive);
    manager->StopMonitor();
    manager->SetSpecialDevWriter([](uint32_t, const void*, uint32_t, bool) { FAIL() << "no monitor writes"; });
    manager->StartMonitor();

    for (uint8_t storage : {1, 2, 3, 4, 9, 15}) {
        EXPECT_TRUE(manager->Occupy(storage, CDetachSwitchManager::kOwnerDiskArchive)) << int(storage);
        EXPECT_FALSE(manager->IsOccupied(storage)) << int(storage);
        manager->StorageDetached(storage);
        manager->Leave(storage, CDetachSwitchManager::kOwnerDiskArchive);
        EXPECT_FALSE(manager->IsOccupied(storage)) << int(storage);
    }
    CDetachSwitchManager::ResetForTesting();
    EXPECT_EQ(CDetachSwitchManager::GetInstance(), nullptr);
}

class SystemResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetAutoAdvanceOnSleep(false);
        CSystemResource::ResetForTesting();
    }
    void TearDown() override { CSystemResource::ResetForTesting(); }

    platform::FakeClock m_clock;
    platform::ScopedClock m_scoped{m_clock};
};

TEST_F(SystemResourceTest, MeasuresOncePerIntervalOfTheClock)
{
    CSystemResource* resource = CSystemResource::Instance();
    platform::Event measured(false, false);
    resource->SetMeasuredEventForTesting(&measured);
    EXPECT_EQ(resource->GetInterval(), 1000u);
    EXPECT_FALSE(resource->IsRun());
    EXPECT_EQ(resource->GetStopEvent(), nullptr);

    m_clock.Advance(5000);  // a tick count of 0 would read as "no sample yet"
    ASSERT_TRUE(resource->StartCPUMonitor());
    EXPECT_TRUE(resource->IsRun());
    ASSERT_NE(resource->GetStopEvent(), nullptr);
    ASSERT_TRUE(m_clock.WaitForWaiters(1));

    // One ms short of the interval: no sample. The event waits on the fake clock too.
    m_clock.Advance(999);
    EXPECT_FALSE(measured.IsSet());
    m_clock.Advance(1);
    ASSERT_EQ(measured.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(resource->GetCPUUsage(), 0u);  // the first sample has nothing to compare with

    ASSERT_TRUE(m_clock.WaitForWaiters(1));
    m_clock.Advance(1000);
    ASSERT_EQ(measured.Wait(10000), platform::kWaitObject0);
    EXPECT_LE(resource->GetCPUUsage(), 100u);

    // Stopping wakes the measuring thread at once, without the clock moving.
    resource->StopCPUMonitor();
    EXPECT_FALSE(resource->IsRun());
    EXPECT_EQ(resource->GetStopEvent(), nullptr);
    EXPECT_FALSE(measured.IsSet());
    resource->StopCPUMonitor();  // twice is harmless
}

TEST_F(SystemResourceTest, LoadStaysAPercentage)
{
    CSystemResource* resource = CSystemResource::Instance();
    // Without a spinner the idle time reads 0; samples on one tick give 0.
    m_clock.Advance(10);
    resource->Measure();
    resource->Measure();
    EXPECT_EQ(resource->GetCPUUsage(), 0u);
    m_clock.Advance(1000);
    resource->Measure();
    EXPECT_LE(resource->GetCPUUsage(), 100u);

    EXPECT_EQ(CSystemResource::GetThreadTick(20000, 30000), 5u);
    uint64_t physical = 0, virtualBytes = 0;
    EXPECT_TRUE(CSystemResource::GetAvailableMemory(physical, virtualBytes));
    EXPECT_GT(physical, 0u);
    EXPECT_GE(virtualBytes, physical);
    EXPECT_LE(CSystemResource::GetPhyUsedPercentile(), 100);
    EXPECT_LE(CSystemResource::GetVirUsedPercentile(), 100);
}
