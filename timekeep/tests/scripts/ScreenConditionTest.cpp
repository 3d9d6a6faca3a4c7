#include "timekeep/tests/scripts/ScreenScriptFixture.h"

#include <string>

namespace {

constexpr uint32_t kTrigger = 500;

struct Read {
    uint8_t value;
    uint8_t status = DEV_STATUS_VALID;
};

struct BitCase {
    const char* name;
    uint8_t edge;
    std::vector<Read> reads;
    // One character per read: '1' the condition fired (and was re-armed at once).
    std::string fires;
};

}  // namespace

TEST_F(ScreenScriptTest, BitConditionsFireOnTheirEdgeSinceTheLastGoodRead)
{
    const Read failed{1, DEV_STATUS_ERROR};
    const BitCase cases[] = {
        {"rising, the bit already 1 at the first test",
         LS_EDGE_RISING,
         {{1}, {1}, {0}, {1}},
         "1001"},
        {"falling, the bit 0 at the first test",
         LS_EDGE_FALLING,
         {{0}, {0}, {1}, {0}, {0}},
         "00010"},
        {"any change, not at the first good read", LS_EDGE_ANY, {{1}, {1}, {0}, {0}, {1}}, "00101"},
        {"any change, the first read failed", LS_EDGE_ANY, {failed, {1}, {0}}, "001"},
        {"rising across a failed read", LS_EDGE_RISING, {{0}, failed, {1}}, "001"},
        {"falling across a failed read", LS_EDGE_FALLING, {{1}, {0, DEV_STATUS_ERROR}, {0}}, "001"},
        {"a value other than 0 is a set bit", LS_EDGE_RISING, {{0}, {0x80}}, "01"},
        {"an edge it does not know", 3, {{0}, {1}, {0}, {1}}, "0000"},
    };
    const CDeviceInfo trigger = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, kTrigger, 1);
    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLSBitCondition condition(c.edge, &trigger);
        std::string fires;
        for (const Read& read : c.reads) {
            store.Set(kTrigger, {read.value}, read.status);
            const bool fired = condition.IsVerified(false, 0);
            fires += fired ? '1' : '0';
            if (fired)
                condition.ReArm();
        }
        EXPECT_EQ(fires, c.fires);
    }
}

TEST_F(ScreenScriptTest, AFiredConditionWaitsForItsReArm)
{
    const CDeviceInfo trigger = testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, kTrigger, 1);
    CLSBitCondition bit(LS_EDGE_ANY, &trigger);
    store.Set(kTrigger, {0});
    EXPECT_FALSE(bit.IsVerified(false, 0));
    store.Set(kTrigger, {1});
    EXPECT_TRUE(bit.IsVerified(false, 0));
    store.Set(kTrigger, {0});
    EXPECT_FALSE(bit.IsVerified(false, 0)) << "fired and not re-armed";
    bit.ReArm();
    EXPECT_TRUE(bit.IsVerified(false, 0)) << "1 -> 0 is measured from the level before it fired";

    CLSBitCondition noDevice(LS_EDGE_RISING, nullptr);
    EXPECT_FALSE(noDevice.IsVerified(true, 0));

    CLSContinuousCondition continuous;
    EXPECT_FALSE(continuous.IsVerified(false, 0)) << "the screen is not drawn";
    EXPECT_TRUE(continuous.IsVerified(true, 0));
    EXPECT_FALSE(continuous.IsVerified(true, 10));
    continuous.ReArm();
    EXPECT_TRUE(continuous.IsVerified(true, 20));
}

// The execution thread re-arms a timer once its script ended, so the period
// runs from the script's end: a 1000 ms timer whose script takes 300 ms runs
// every 1300 ms. Stepped here as the two threads step it, 10 ms a pass.
TEST_F(ScreenScriptTest, ATimerPeriodRunsFromTheEndOfItsScript)
{
    CLSTimerCondition timer(1000);
    std::vector<uint64_t> starts;
    while (clock.TickCount64() < 5000) {
        if (timer.IsVerified(false, clock.TickCount())) {
            starts.push_back(clock.TickCount64());
            clock.Advance(300);
            timer.ReArm();
        }
        clock.Advance(10);
    }
    EXPECT_EQ(starts, (std::vector<uint64_t>{0, 1300, 2600, 3900}));
}

// The verification thread reads the tick before it tests the timer; when the
// execution thread re-arms the timer in between, that tick lies before the
// new start and must not count as a period gone by.
TEST_F(ScreenScriptTest, ATickReadBeforeTheReArmDoesNotFireTheTimer)
{
    CLSTimerCondition timer(1000);
    ASSERT_TRUE(timer.IsVerified(false, clock.TickCount()));
    clock.Advance(300);
    const uint32_t staleTick = clock.TickCount();
    clock.Advance(5);
    timer.ReArm();
    EXPECT_FALSE(timer.IsVerified(false, staleTick));
    clock.Advance(999);
    EXPECT_FALSE(timer.IsVerified(false, clock.TickCount()));
    clock.Advance(1);
    EXPECT_TRUE(timer.IsVerified(false, clock.TickCount()));
}

TEST_F(ScreenScriptTest, ATimerPeriodCountsAcrossTheWrapOfTheTickCount)
{
    clock.Advance(0xFFFFFF00u);
    CLSTimerCondition timer(1000);
    ASSERT_TRUE(timer.IsVerified(false, clock.TickCount())) << "at its first test";
    timer.ReArm();
    clock.Advance(999);
    EXPECT_FALSE(timer.IsVerified(false, clock.TickCount()));
    clock.Advance(1);
    ASSERT_LT(clock.TickCount(), 0x1000u) << "the 32-bit count wrapped";
    EXPECT_TRUE(timer.IsVerified(false, clock.TickCount()));
}
