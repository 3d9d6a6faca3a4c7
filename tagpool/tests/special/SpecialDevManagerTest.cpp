#include "tagpool/special/SpecialDevManager.h"
#include "tagpool/tests/TagpoolFixture.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "platform/Clock.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace {

// Waits, bounded in real time, for what another thread does.
bool Eventually(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// The manager over fresh device memory on a fake clock at tick 0, its shared
// block under a name of this test program's own.
class SpecialDevManagerTest : public DeviceMemoryTest {
protected:
    void SetUp() override
    {
        DeviceMemoryTest::SetUp();
        CSpecialDevManager::SetSharedMemoryNameForTesting(SharedName());
    }
    void TearDown() override
    {
        manager.Close();
        platform::NamedSharedMemory::Remove(SharedName());
        CSpecialDevManager::SetSharedMemoryNameForTesting({});
        DeviceMemoryTest::TearDown();
    }
    static QString SharedName() { return QStringLiteral("NIM_SHARED_MEM_test_%1").arg(getpid()); }

    uint8_t Bit(uint32_t address)
    {
        uint8_t value = 0xEE;
        EXPECT_TRUE(manager.GetBitDeviceValue(address, &value, 1));
        return value;
    }
    uint16_t Word(uint32_t address)
    {
        uint16_t value = 0xEEEE;
        EXPECT_TRUE(manager.GetWordDeviceValue(address, &value, 2));
        return value;
    }
    void SetBit(uint32_t address, uint8_t value)
    {
        ASSERT_TRUE(manager.SetBitDeviceValue(address, &value, 1));
    }
    void SetWord(uint32_t address, uint16_t value)
    {
        ASSERT_TRUE(manager.SetWordDeviceValue(address, &value, 2));
    }

    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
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

    // A command word is taken whole: its value comes back and 0 stays in its place.
    uint16_t taken = 0;
    EXPECT_TRUE(CSpecialDevManager::sTakeHSWord(HS_SCRIPT_TIME_BASE, taken));
    EXPECT_EQ(taken, 0x1234);
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_SCRIPT_TIME_BASE, &read, 2, true));
    EXPECT_EQ(read, 0);
    EXPECT_TRUE(CSpecialDevManager::sTakeHSWord(HS_SCRIPT_TIME_BASE, taken));
    EXPECT_EQ(taken, 0);
}

TEST_F(SpecialDevManagerTest, TheSharedWordFollowsTheInterlockBitAndIsNeverReadBack)
{
    EXPECT_EQ(CSpecialDevManager::SharedMemoryName(), SharedName());
    manager.OpenSharedMirror();
    platform::NamedSharedMemory other;
    ASSERT_TRUE(other.Open(SharedName(), 4096));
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
}

TEST_F(SpecialDevManagerTest, TheStartPulseIsOnFromOneToTwoAndAHalfSecondsOnly)
{
    // Ticks after the start, and the bit after the cycle at that tick; the
    // last cycle comes when the tick count has wrapped round to 1200 again.
    const std::vector<std::pair<uint64_t, uint8_t>> cycles{
        {999, 0}, {1000, 1}, {1499, 1}, {2000, 1}, {2499, 1},
        {2500, 0}, {3000, 0}, {(1ull << 32) + 1200, 0}};
    SetBit(HS_BIT_START_PULSE, 0);
    for (const auto& [tick, expected] : cycles) {
        manager.DoCounterJob(uint32_t(tick));
        EXPECT_EQ(Bit(HS_BIT_START_PULSE), expected) << tick;
    }
}

TEST_F(SpecialDevManagerTest, ALateCycleTogglesAPulseOnceAndKeepsItsPace)
{
    SetBit(HS_BIT_PULSE_25MS, 0);
    SetBit(HS_BIT_PULSE_50MS, 0);
    manager.DoTimerJob(10);
    EXPECT_EQ(Bit(HS_BIT_PULSE_25MS), 0);
    // 75 ms late: one toggle, and the timer moves by the whole 75 ms, so the
    // next toggle is due at 100 ms, not at 99 (a timer moved by 25) nor
    // at 150 (a timer moved to now).
    manager.DoTimerJob(75);
    EXPECT_EQ(Bit(HS_BIT_PULSE_25MS), 1);
    EXPECT_EQ(Bit(HS_BIT_PULSE_50MS), 1);
    manager.DoTimerJob(99);
    EXPECT_EQ(Bit(HS_BIT_PULSE_25MS), 1);
    manager.DoTimerJob(100);
    EXPECT_EQ(Bit(HS_BIT_PULSE_25MS), 0);
    EXPECT_EQ(Bit(HS_BIT_PULSE_50MS), 0);
}

TEST_F(SpecialDevManagerTest, CountersRiseOncePerPeriodAndWrap)
{
    SetWord(HS_COUNTER_500MS, 0xFFFF);
    for (uint32_t now = 10; now <= 10000; now += 10)
        manager.DoCounterJob(now);
    EXPECT_EQ(Word(HS_COUNTER_500MS), 19);  // 20 steps from 0xFFFF
    EXPECT_EQ(Word(HS_COUNTER_1S), 10);
    EXPECT_EQ(Word(HS_COUNTER_2S), 5);
    EXPECT_EQ(Word(HS_COUNTER_5S), 2);
    EXPECT_EQ(Word(HS_COUNTER_10S), 1);
}

TEST_F(SpecialDevManagerTest, TheIdleTimeStopsAtItsTopAndAResetClearsItAtOnce)
{
    manager.DoCounterJob(999);
    EXPECT_EQ(Word(HS_IDLE_TIME), 0);
    manager.DoCounterJob(1000);
    EXPECT_EQ(Word(HS_IDLE_TIME), 1);
    uint32_t now = 1000;
    for (int i = 0; i < 65540; ++i)
        manager.DoCounterJob(now += 1000);
    EXPECT_EQ(Word(HS_IDLE_TIME), 65535);

    clock.Advance(now);
    manager.ResetIdleTimeCounter();
    EXPECT_EQ(Word(HS_IDLE_TIME), 0);
    // The next second counts from the reset.
    manager.DoCounterJob(now + 999);
    EXPECT_EQ(Word(HS_IDLE_TIME), 0);
    manager.DoCounterJob(now + 1000);
    EXPECT_EQ(Word(HS_IDLE_TIME), 1);
}

TEST_F(SpecialDevManagerTest, TheClockWordsAndTheirBcdFormsFollowTheLocalTime)
{
    struct Case {
        platform::LocalTime time;
        std::array<uint16_t, 6> bcd;  // year, month, day, hour, minute, second
    };
    const std::vector<Case> cases{
        {{.year = 2024, .month = 3, .day = 9, .hour = 14, .minute = 5, .second = 7},
         {0x24, 3, 9, 0x14, 5, 7}},
        {{.year = 2000, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 0},
         {0, 0x12, 0x31, 0x23, 0x59, 0}},
    };
    for (const Case& c : cases) {
        clock.SetLocalTime(c.time);
        manager.DoClockJob();
        const platform::LocalTime now = clock.Now();
        EXPECT_EQ(Word(HS_CLOCK_YEAR), c.time.year);
        EXPECT_EQ(Word(HS_CLOCK_DAY_OF_WEEK), now.dayOfWeek);
        EXPECT_EQ(Word(HS_CLOCK_SECOND), c.time.second);
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(Word(HS_CLOCK_BCD_YEAR + i), c.bcd[i]) << c.time.year << " word " << 21 + i;
    }
    EXPECT_EQ(clock.Now().dayOfWeek, 0);  // 2000-12-31 was a Sunday

    // The words agree with the clock: the BCD words are left alone.
    SetWord(HS_CLOCK_BCD_SECOND, 0x77);
    manager.DoClockJob();
    EXPECT_EQ(Word(HS_CLOCK_BCD_SECOND), 0x77);
}

TEST_F(SpecialDevManagerTest, BlinkClocksAreSharedByPaceAndKeepTheirOnAndOffTimes)
{
    const int half = manager.AddUserClock(500, 500);
    EXPECT_EQ(manager.AddUserClock(500, 500), half);
    const int blink = manager.AddUserClock(200, 800);
    EXPECT_NE(blink, half);
    EXPECT_FALSE(manager.GetUserClock(blink));
    EXPECT_FALSE(manager.GetUserClock(99));
    EXPECT_FALSE(manager.GetUserClock(-1));

    std::vector<uint32_t> changes;
    bool state = false;
    for (uint32_t now = 10; now < 3000; now += 10) {
        manager.DoUserClockJob(now);
        if (manager.GetUserClock(blink) != state) {
            state = !state;
            changes.push_back(now);
        }
    }
    EXPECT_EQ(changes, (std::vector<uint32_t>{800, 1000, 1800, 2000, 2800}));

    // A clock nobody uses stands still; its index stays its own.
    const bool stopped = manager.GetUserClock(half);
    manager.DelUserClock(half);
    manager.DelUserClock(half);
    manager.DelUserClock(half);
    manager.DoUserClockJob(10000);
    EXPECT_EQ(manager.GetUserClock(half), stopped);
    EXPECT_EQ(manager.AddUserClock(500, 500), half);
}

TEST_F(SpecialDevManagerTest, StartWritesTheDevicesSetOnceAndTheUnitsAddress)
{
    QTemporaryDir mirror;
    ASSERT_TRUE(mirror.isValid());
    qputenv("XDG_STATE_HOME", QFile::encodeName(mirror.path() + QStringLiteral("/state")));
    CProductInfo::ResetForTesting();
    CStorageManager::ResetForTesting();
    const QString root = mirror.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/FlashDisk/PLCDrvs")));
    CProductInfo::SetPath(PATH_PRJROOT, root);

    SetBit(HS_BIT_ALWAYS_ON, 0);
    SetBit(HS_BIT_ALWAYS_OFF, 1);
    SetBit(HS_BIT_KEYPAD_CAPS, 1);
    SetBit(HS_BIT_BACKLIGHT_ON, 0);
    SetWord(HS_SECURITY_LEVEL, 5);
    SetWord(HS_CLEARED_AT_START, 6);
    manager.Init();
    EXPECT_EQ(Bit(HS_BIT_ALWAYS_ON), 1);
    EXPECT_EQ(Bit(HS_BIT_ALWAYS_OFF), 0);
    EXPECT_EQ(Bit(HS_BIT_KEYPAD_CAPS), 0);
    EXPECT_EQ(Bit(HS_BIT_BACKLIGHT_ON), 1);
    EXPECT_EQ(Word(HS_SECURITY_LEVEL), 0);
    EXPECT_EQ(Word(HS_CLEARED_AT_START), 0);
    // The settings file did not exist: the unit has its default address.
    uint32_t expected = 0, address = 0;
    CCommUtility::GetIPFromString(QStringLiteral("192.168.0.2"), expected);
    ASSERT_NE(expected, 0u);
    EXPECT_TRUE(manager.GetWordDeviceValue(HS_PANEL_IP, &address, 4));
    EXPECT_EQ(address, expected);

    CStorageManager::ResetForTesting();
    CProductInfo::ResetForTesting();
}

TEST_F(SpecialDevManagerTest, VersionWordsOwnedByThePanelKeepThePanelsValue)
{
    SetWord(HS_VERSION_MAJOR, 7);
    mirror.panelDevices = {HS_VERSION_MAJOR};
    manager.RegisterVersionInfo();
    EXPECT_EQ(Word(HS_VERSION_MAJOR), 7);
    EXPECT_EQ(Word(HS_VERSION_MINOR), 10);
}

TEST_F(SpecialDevManagerTest, TheWorkerRunsOnTheClockAndStopsWhenAsked)
{
    manager.Start();
    EXPECT_TRUE(manager.GetRunningOK());
    ASSERT_TRUE(clock.WaitForWaiters(1));
    clock.Advance(1200);
    EXPECT_TRUE(Eventually([this] { return Bit(HS_BIT_START_PULSE) == 1; }));
    EXPECT_EQ(Word(HS_VERSION_MINOR), 10);
    manager.Stop();
    EXPECT_FALSE(manager.GetRunningOK());

    // Stopped: time passes and nothing moves.
    const uint16_t count = Word(HS_COUNTER_500MS);
    clock.Advance(5000);
    EXPECT_EQ(Word(HS_COUNTER_500MS), count);
}

// Hardware inputs as a test sets them: a value, or a failed read.
class ScriptedInputs : public CSpecialDevManager {
public:
    ~ScriptedInputs() override { Stop(); }
    std::map<int, std::optional<uint32_t>> inputs;

protected:
    int ReadInput(int input, uint32_t& value) override
    {
        const auto found = inputs.find(input);
        if (found == inputs.end() || !found->second)
            return 5;
        value = *found->second;
        return 0;
    }
};

TEST_F(SpecialDevManagerTest, WithoutTheHardwareNoWarningBitIsEverWritten)
{
    const std::vector<uint32_t> warnings{HS_BIT_GPIO_WARNING, HS_BIT_GPIO_INPUT5,
                                         HS_BIT_GPIO_INPUT5 + 1, HS_BIT_GPIO_INPUT5 + 2,
                                         HS_BIT_GPIO_INPUT5 + 3};
    // The PC's stand-in for the hardware library, whose reads fail, and a
    // wrapper without any library (every read answers 5).
    ScriptedInputs noLibrary;
    for (CSpecialDevManager* checked : {&manager, static_cast<CSpecialDevManager*>(&noLibrary)}) {
        for (size_t i = 0; i < warnings.size(); ++i)
            SetBit(warnings[i], i % 2);
        for (int cycle = 0; cycle < 3; ++cycle)
            checked->CheckGPIOWarning();
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_EQ(Bit(warnings[i]), i % 2) << (checked == &manager) << " " << i;
    }
}

TEST_F(SpecialDevManagerTest, AChangedInputWritesItsInverseAndOnlyInputFourCountsAFailedReadAsOn)
{
    ScriptedInputs inputs;
    inputs.inputs = {{4, 0}, {6, 0}};
    inputs.CheckGPIOWarning();
    EXPECT_EQ(Bit(HS_BIT_GPIO_WARNING), 1);
    EXPECT_EQ(Bit(HS_BIT_GPIO_INPUT5 + 1), 1);
    EXPECT_EQ(Bit(HS_BIT_GPIO_INPUT5), 0);

    // Both reads fail now: input 4 counts as on again, input 6 keeps its state.
    inputs.inputs = {};
    inputs.CheckGPIOWarning();
    EXPECT_EQ(Bit(HS_BIT_GPIO_WARNING), 0);
    EXPECT_EQ(Bit(HS_BIT_GPIO_INPUT5 + 1), 1);

    inputs.inputs = {{6, 1}};
    inputs.CheckGPIOWarning();
    EXPECT_EQ(Bit(HS_BIT_GPIO_INPUT5 + 1), 0);
}

TEST(SpecialDevManagerAlone, StaticFormsDoNothingWithoutAManager)
{
    uint16_t value = 7;
    EXPECT_FALSE(CSpecialDevManager::sWrite2HSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
    EXPECT_FALSE(CSpecialDevManager::sReadHSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(CSpecialDevManager::sTakeHSWord(HS_SCRIPT_TIME_BASE, value));
}

TEST(SpecialDevManagerAlone, InstanceMakesOneManagerThatTheResetDeletes)
{
    CSpecialDevManager* made = CSpecialDevManager::Instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CSpecialDevManager::Instance(), made);
    EXPECT_EQ(CSpecialDevManager::GetInstance(), made);
    CSpecialDevManager::ResetForTesting();
    EXPECT_EQ(CSpecialDevManager::GetInstance(), nullptr);
}
