/*
 * Polls global script filters against a fake clock and checks on which polls, or at which times,
 * the script runs. ScriptedFilter replaces the trigger read and the script run, while the edge
 * test, the 50 ms limit and the timing word stay those of the base class. The edge and pulse tests
 * need only the clock; the timing test also starts device memory, because the timing bit and word
 * are read from there.
 */
#include "scriven/trigger/GlobalScriptFilter.h"
#include "tagpool/special/SpecialDevManager.h"
#include "tagpool/tests/TagpoolFixture.h"

#include "include/SystemDevices.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The internal flag matters: without it the pulse bit's address would not make a filter periodic.
CDeviceInfo Bit(uint32_t address)
{
    CDeviceInfo info;
    info.m_bInternal = 1;
    info.m_Device.m_nAccessType = DEV_TYPE_BIT;
    info.m_Device.m_nAddress = address;
    info.m_Device.m_nSize = 1;
    return info;
}

// A filter whose trigger reads come from a list (none: a failed read) and
// whose script runs are counted by poll.
class ScriptedFilter : public CGlobalScriptFilter {
public:
    // Index 0 makes the filter's timing word HS_SCRIPT_TIME_BASE itself, the one Longest reads.
    ScriptedFilter(CDeviceInfo trigger, std::vector<std::optional<uint8_t>> reads)
        : CGlobalScriptFilter(0, 1, trigger), m_reads(std::move(reads))
    {
    }
    std::vector<int> runs;
    int poll = 0;
    uint32_t scriptMs = 0;

    void Poll()
    {
        // Counted before the poll, so poll numbers start at 1 and poll n takes entry n - 1 of the
        // reads.
        ++poll;
        DoVerification();
    }

protected:
    bool _Execute() override
    {
        runs.push_back(poll);
        // The pause passes on the current clock, so a script's duration shows up in the time the
        // poll measures.
        platform::CurrentClock().Sleep(scriptMs);
        return false;
    }
    uint8_t ReadTrigger(uint8_t& byte) override
    {
        // at() throws when there are more polls than reads. A periodic filter can have an empty
        // list because it never reads its trigger.
        const std::optional<uint8_t> read = m_reads.at(size_t(poll - 1));
        byte = read.value_or(0);
        return read ? DEV_STATUS_VALID : DEV_STATUS_NONE;
    }

private:
    std::vector<std::optional<uint8_t>> m_reads;
};

}  // namespace

class GlobalScriptFilterTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetClock(&clock); }
    // The clock is a member of the fixture, so it must be unset before the fixture is destroyed.
    void TearDown() override { platform::SetClock(nullptr); }
    platform::FakeClock clock;
};

TEST_F(GlobalScriptFilterTest, EdgesNeedTwoValidReadsInARow)
{
    struct Case {
        const char* name;
        uint8_t condition;
        std::vector<std::optional<uint8_t>> reads;
        std::vector<int> runs;
    };
    // In the first list the bit goes up at polls 3 and 6 and down at poll 5. In the last one the 2
    // counts as a clear bit, so the 1 after it is a rising edge.
    const std::vector<Case> cases = {
        {"rising", CGlobalScriptFilter::kRising, {0, 0, 1, 1, 0, 1}, {3, 6}},
        {"falling", CGlobalScriptFilter::kFalling, {0, 0, 1, 1, 0, 1}, {5}},
        {"a failed read between breaks the edge", CGlobalScriptFilter::kRising, {0, std::nullopt, 1}, {}},
        {"the first read only records", CGlobalScriptFilter::kRising, {1, 1}, {}},
        {"only a byte of 1 is a set bit", CGlobalScriptFilter::kRising, {0, 2, 1}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFilter filter(Bit(HS_BIT_ALWAYS_ON), c.reads);
        filter.SetActiveCond(c.condition);
        for (size_t i = 0; i < c.reads.size(); ++i)
            filter.Poll();
        EXPECT_EQ(filter.runs, c.runs);
        EXPECT_EQ(filter.GetType(), CGlobalScriptFilter::WT_POLLED);
    }
}

TEST_F(GlobalScriptFilterTest, APulseTriggerRunsAtMostEvery50Ms)
{
    // Polls come at 0, 20, 40 and so on up to 140 ms. Those at 20 and 40 are too early; 60 is the
    // first at least 50 ms after the run at 0, and 120 the first after the run at 60.
    ScriptedFilter filter(Bit(HS_BIT_PULSE_25MS), {});
    std::vector<uint64_t> runsAt;
    const uint64_t start = clock.TickCount64();
    for (int poll = 0; poll <= 7; ++poll) {
        const size_t before = filter.runs.size();
        filter.Poll();
        if (filter.runs.size() != before)
            runsAt.push_back(clock.TickCount64() - start);
        clock.Advance(20);
    }
    EXPECT_EQ(runsAt, (std::vector<uint64_t>{0, 60, 120}));
}

class GlobalScriptTimingTest : public GlobalScriptFilterTest, public DeviceMemoryRig {
protected:
    void SetUp() override
    {
        // The clock is in place before device memory starts and is taken away only after it has
        // stopped.
        GlobalScriptFilterTest::SetUp();
        StartDeviceMemory(1);
    }
    void TearDown() override
    {
        StopDeviceMemory();
        GlobalScriptFilterTest::TearDown();
    }
    uint16_t Longest()
    {
        uint16_t value = 0;
        EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(HS_SCRIPT_TIME_BASE, &value, 2, true));
        return value;
    }
    CSpecialDevManager manager;
};

TEST_F(GlobalScriptTimingTest, TheTimingWordKeepsTheLongestPollWhileTheBitIsOn)
{
    ScriptedFilter filter(Bit(HS_BIT_PULSE_25MS), {});
    filter.scriptMs = 30;
    filter.Poll();
    EXPECT_EQ(Longest(), 0) << "timing is off";

    const uint8_t on = 1;
    ASSERT_TRUE(manager.SetBitDeviceValue(HS_BIT_SCRIPT_TIMING, &on, 1));
    // Gets past the 50 ms limit; otherwise the script would not run and the poll would measure 0
    // ms.
    clock.Advance(100);
    filter.Poll();
    EXPECT_EQ(Longest(), 30);
    filter.scriptMs = 10;
    clock.Advance(100);
    filter.Poll();
    EXPECT_EQ(Longest(), 30) << "a shorter run keeps the longest";
}
