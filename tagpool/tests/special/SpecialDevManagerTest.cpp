#include "tagpool/special/SpecialDevManager.h"
#include "tagpool/tests/TagpoolFixture.h"

class SpecialDevManagerTest : public DeviceMemoryTest {
protected:
    CSpecialDevManager manager;
};

TEST_F(SpecialDevManagerTest, AnyConnectionInTimeOutCounts)
{
    // A bit per connection: connections 0 and 1 together are still "any".
    for (const auto& [word, expected] : std::vector<std::pair<uint16_t, bool>>{{0, false}, {1, true}, {3, true}, {4, true}}) {
        ASSERT_TRUE(manager.SetWordDeviceValue(HS_COMM_TIMEOUT_WORD, &word, 2));
        EXPECT_EQ(manager.IsAnyCommTimeout(), expected) << word;
    }
}

TEST_F(SpecialDevManagerTest, StaticFormsReachBitsAndWordsThroughTheManager)
{
    const uint16_t value = 0x1234;
    EXPECT_TRUE(CSpecialDevManager::sWrite2HSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
    uint16_t read = 0;
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_SCRIPT_TIME_BASE, &read, 2, true));
    EXPECT_EQ(read, 0x1234);

    // A bit is set only by a source byte of exactly 1.
    const uint8_t two = 2, one = 1;
    uint8_t bit = 9;
    EXPECT_TRUE(CSpecialDevManager::sWrite2HSDevice(HS_BIT_SCRIPT_TIMING, &two, 1, false));
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_BIT_SCRIPT_TIMING, &bit, 1, false));
    EXPECT_EQ(bit, 0);
    EXPECT_TRUE(CSpecialDevManager::sWrite2HSDevice(HS_BIT_SCRIPT_TIMING, &one, 1, false));
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_BIT_SCRIPT_TIMING, &bit, 1, false));
    EXPECT_EQ(bit, 1);
}

TEST_F(SpecialDevManagerTest, TheSharedWordFollowsTheInterlockBitAndIsNeverReadBack)
{
    manager.OpenSharedMirror();
    platform::NamedSharedMemory other;
    ASSERT_TRUE(other.Open(QString::fromLatin1(CSpecialDevManager::kSharedMemoryName), 4096));
    auto shared = [&] {
        uint32_t word = 0;
        std::memcpy(&word, other.Data(), 4);
        return word;
    };
    EXPECT_EQ(shared(), 0u);

    const uint8_t on = 1;
    ASSERT_TRUE(manager.SetBitDeviceValue(HS_BIT_VNC_INTERLOCK, &on, 1));
    manager.MirrorSharedBit();
    EXPECT_EQ(shared(), 1u);

    // Another process scribbles on the block: the bit did not change, so the
    // manager leaves the block alone rather than acting on what it holds.
    const uint32_t scribble = 0xDEAD;
    std::memcpy(other.Data(), &scribble, 4);
    manager.MirrorSharedBit();
    EXPECT_EQ(shared(), 0xDEADu);

    manager.CloseSharedMirror();
    EXPECT_EQ(shared(), 0u);
    other.Close();
    platform::NamedSharedMemory::Remove(QString::fromLatin1(CSpecialDevManager::kSharedMemoryName));
}

TEST(SpecialDevManagerAlone, StaticFormsDoNothingWithoutAManager)
{
    uint16_t value = 7;
    EXPECT_FALSE(CSpecialDevManager::sWrite2HSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
    EXPECT_FALSE(CSpecialDevManager::sReadHSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
    EXPECT_EQ(value, 7);
}
