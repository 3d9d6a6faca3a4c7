/*
 * Drives the trigger filters and their schedules with settable device bits and a clock the tests
 * move by hand, then checks what fires, what is recorded and which control bits are touched. Build
 * makes the filter and its ring from one record; a test then sets device values and polls the
 * filter, calls its start and finish methods, or lets its own thread run. Batch jobs and the time
 * batch's thread run beside the test, so it waits for a condition before it moves the clock on or
 * reads a result.
 */
#include "diarist/tests/LoggingJobFixture.h"

#include "diarist/factory/LoggingSection.h"
#include "diarist/filters/BitBatchFilter.h"
#include "diarist/filters/BitInstantFilter.h"
#include "diarist/filters/LoggingSchedule.h"
#include "diarist/filters/TimeBatchFilter.h"

namespace {

using Head = LoggingRecordHead;

class LoggingFilterTest : public LoggingJobTest {};

// Levels read from the trigger bit, -1 for a failed read.
struct EdgeCase {
    // Kind 2 is the bit batch and kind 4 the bit instant trigger.
    uint8_t kind;
    // 0 fires on a rise and 1 on a fall; 2 fires on both, but for the instant kind only. Other
    // values never fire.
    uint8_t edge;
    std::vector<int> levels;
    std::vector<bool> fires;
};

TEST_F(LoggingFilterTest, TriggerEdgesFireOnlyBetweenTwoGoodReads)
{
    // The first read has no level to compare with, so it never fires. With kind 4 and edge 2, the
    // levels 0, 1, 0, 0, 1 rise at read 1, fall at read 2, stay at read 3 and rise again at read
    // 4.
    const std::vector<EdgeCase> cases = {
        {4, 0, {0, 1, 1, 0, 1}, {false, true, false, false, true}},
        {4, 1, {0, 1, 0, 0, 1}, {false, false, true, false, false}},
        {4, 2, {0, 1, 0, 0, 1}, {false, true, true, false, true}},
        {2, 0, {0, 1, 0, 1}, {false, true, false, true}},
        {2, 1, {1, 0, 1, 0}, {false, true, false, true}},
        {2, 2, {0, 1, 0, 1}, {false, false, false, false}},
        {4, 3, {0, 1, 0}, {false, false, false}},
        // The first good read after a failed one never fires.
        {4, 2, {0, -1, 1, 0}, {false, false, false, true}},
        {2, 0, {0, -1, 1, 0, 1}, {false, false, false, false, true}},
        {4, 0, {-1, 1, 0, 1}, {false, false, false, true}},
    };
    for (const EdgeCase& c : cases) {
        Head head = Record(c.kind, 0, 1, 10);
        head.edge = c.edge;
        // A new filter for each case starts without a remembered level; otherwise the last level
        // of one case could make an edge with the first of the next.
        Build(head);
        for (size_t i = 0; i < c.levels.size(); ++i) {
            devices.Fail(kTrigger, c.levels[i] < 0);
            // For a failed read the stored level is 0 and does not matter. In 0, -1, 1, 0 the
            // failure drops the first 0, so the 1 only becomes the new base and the last 0 fires.
            devices.Set(kTrigger, uint32_t(std::max(c.levels[i], 0)));
            // The call reads the bit and remembers its level, so it must run exactly once per
            // step.
            EXPECT_EQ(filter->_IsVerifiedStartCond(), c.fires[i])
                << "kind " << int(c.kind) << " edge " << int(c.edge) << " read " << i;
        }
    }
}

TEST_F(LoggingFilterTest, InstantTriggerRecordsOneSampleForEachEdge)
{
    Head head = Record(4, Head::kWordSamples, 2, 10);
    head.edge = 2;
    // The repeat count must have no effect here: three edges give three samples, not nine.
    head.repeat = 3;
    Build(head);
    devices.Set(kSampled, 0x1234);
    devices.Set(kSampled + 1, 7);
    const std::vector<CLoggingFilter*> filters{filter.get()};
    // The level changes at the second, fourth and fifth poll. The count is checked right after the
    // loop without waiting, as the instant kind samples within the poll.
    for (const uint32_t level : {0u, 1u, 1u, 0u, 1u}) {
        devices.Set(kTrigger, level);
        VerifyPolledLoggingFilters(filters);
    }
    EXPECT_EQ(ring->GetTotalLogCount(), 3u);
    EXPECT_TRUE(filter->IsReady());
    EXPECT_FALSE(filter->IsBusy());
    uint8_t when[6] = {};
    uint32_t value = 0;
    uint8_t status = 0;
    bool valid = false;
    // Descending index 0 is the first element of the newest record, the word at kSampled.
    ASSERT_TRUE(ring->GetData(logging_region::kDescending, 0, 0, CDeviceInfo{}, when, value, status, valid));
    EXPECT_TRUE(valid);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_TRUE(devices.WritesTo(kBusy).empty()) << "the instant kind is never busy";
}

TEST_F(LoggingFilterTest, BitBatchRaisesShortIntervalsToHalfASecond)
{
    for (const auto& [seconds, interval] : {std::pair{0, 500u}, std::pair{1, 1000u}}) {
        Head head = Record(2, 0, 1, 10);
        head.seconds = uint8_t(seconds);
        head.repeat = 3;
        Build(head);
        EXPECT_EQ(static_cast<CBitBatchFilter*>(filter.get())->GetInterval(), interval);
    }
    Head head = Record(2, 0, 1, 10);
    head.repeat = 3;
    Build(head);
    devices.Set(kSampled, 1);
    PulseTrigger();
    // The first sample comes with the trigger, before the clock has moved.
    ASSERT_TRUE(SamplesReach(1));
    // Each sample is awaited before the next advance, so that one step of 500 ms releases one
    // sample.
    for (uint32_t n = 2; n <= 3; ++n) {
        clock.Advance(500);
        ASSERT_TRUE(SamplesReach(n));
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return filter->IsFinished(); }));
}

TEST_F(LoggingFilterTest, ScheduleTimesHaveMinuteResolutionAndFireOncePerSecond)
{
    struct Case {
        // The braces give kind, year, month, day, hour and minute, with the year in two digits.
        // For kind 4 the day is a weekday, 1 being Sunday.
        LoggingSchedule schedule;
        platform::LocalTime at;
        bool fires;
    };
    auto at = [](int year, int month, int day, int hour, int minute, int second) {
        platform::LocalTime t;
        t.year = uint16_t(year);
        t.month = uint16_t(month);
        t.day = uint16_t(day);
        t.hour = uint16_t(hour);
        t.minute = uint16_t(minute);
        t.second = uint16_t(second);
        return t;
    };
    // 2024-03-17 is a Sunday.
    const Case cases[] = {
        {{1}, at(2024, 3, 15, 9, 41, 0), true},
        {{1}, at(2024, 3, 15, 9, 41, 1), false},
        {{2, 0, 0, 0, 0, 41}, at(2024, 3, 15, 9, 41, 0), true},
        {{2, 0, 0, 0, 0, 42}, at(2024, 3, 15, 9, 41, 0), false},
        {{3, 0, 0, 0, 9, 41}, at(2024, 3, 15, 9, 41, 0), true},
        {{4, 0, 0, 1, 12, 30}, at(2024, 3, 17, 12, 30, 0), true},
        {{4, 0, 0, 1, 12, 30}, at(2024, 3, 18, 12, 30, 0), false},
        {{5, 0, 0, 15, 9, 41}, at(2024, 3, 15, 9, 41, 0), true},
        {{6, 0, 3, 15, 9, 41}, at(2024, 3, 15, 9, 41, 0), true},
        {{6, 0, 4, 15, 9, 41}, at(2024, 3, 15, 9, 41, 0), false},
        {{7, 24, 3, 15, 9, 41}, at(2024, 3, 15, 9, 41, 0), true},
        {{7, 25, 3, 15, 9, 41}, at(2024, 3, 15, 9, 41, 0), false},
        {{8}, at(2024, 3, 15, 9, 41, 0), false},
    };
    for (const Case& c : cases) {
        const std::time_t now = platform::EpochFromLocalTime(c.at);
        // An hour back is far enough that the limit of one match per second cannot hide the first
        // one. Both calls share this variable, through which Matches remembers the second it fired
        // in.
        std::time_t last = now - 3600;
        EXPECT_EQ(c.schedule.Matches(now, last), c.fires) << "kind " << int(c.schedule.kind);
        EXPECT_FALSE(c.schedule.Matches(now, last)) << "at most once in a second";
    }
}

// The time batch's own thread tests the time every 200 ms: a schedule of
// every minute starts a job at second 0 of each minute, and the host's stop
// event ends the thread.
TEST_F(LoggingFilterTest, EveryMinuteTimeBatchStartsAtSecondZeroOfEachMinute)
{
    Head head = Record(1, 0, 1, 10);
    head.scheduleKind = LoggingSchedule::kEveryMinute;
    head.repeat = 1;
    clock.Advance(1000);  // 09:41:01, past this minute's start
    Build(head);
    devices.Set(kSampled, 1);
    LoggingThreadCounter running{0};
    auto* timed = static_cast<CTimeBatchFilter*>(filter.get());
    StartLoggingThreads({filter.get()}, &stop, &running);
    // Waits for the thread's first poll, so the loop below starts from a known count.
    ASSERT_TRUE(testsupport::Eventually([&] { return timed->GetPollCount() == 1; }));
    EXPECT_EQ(running.load(), 1);
    // Up to 09:43:00.8, one poll at a time; a job that starts is waited for.
    for (uint64_t polls = 1; polls <= 5 * 120; ++polls) {
        // The thread has to be waiting on the clock before it moves; an advance that came earlier
        // would not wake it and the counts would drift apart.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(CTimeBatchFilter::kPollWait);
        ASSERT_TRUE(testsupport::Eventually([&] { return timed->GetPollCount() > polls && filter->IsReady(); }));
    }
    // The starts of 09:42 and 09:43 lie within the run; the start of 09:41 was already past when
    // the thread began.
    EXPECT_EQ(ring->GetTotalLogCount(), 2u);
    // Times are in seconds past the hour, so 42 * 60 stands for 09:42:00.
    EXPECT_EQ(SecondOf(0), 42 * 60);
    EXPECT_EQ(SecondOf(1), 43 * 60);
    EXPECT_EQ(devices.WritesTo(kBusy), (std::vector<uint32_t>{1, 0, 1, 0}));
    stop.Set();
    // The threads hold a pointer to the local counter, so the test must not return before they
    // have ended.
    EXPECT_TRUE(testsupport::Eventually([&] { return running.load() == 0; }));
}

// With the extended header and no control flags, no control bit is read or written.
TEST_F(LoggingFilterTest, ControlDevicesNotInUseAreNeverTouched)
{
    // Room for three records means two can be held, as one slot stays free. The three rounds thus
    // fill the ring, which is when the full bit would be written if it were in use.
    Head head = Record(2, Head::kExtended, 1, 3);
    head.repeat = 1;
    Build(head);
    devices.Set(kSampled, 1);
    const std::vector<CLoggingFilter*> filters{filter.get()};
    for (int round = 0; round < 3; ++round) {
        PulseTrigger();
        ASSERT_TRUE(testsupport::Eventually([&] { return filter->IsReady(); }));
        PollLoggingControls(filters, WT_POLLED);
    }
    filter->ClearExec();
    for (const uint32_t bit : {kFull, kClear, kAbort, kBusy}) {
        EXPECT_EQ(devices.ReadsOf(bit), 0) << bit;
        EXPECT_TRUE(devices.WritesTo(bit).empty()) << bit;
    }
    EXPECT_TRUE(ring->GetTotalLogCount() == 0) << "the clear still empties the ring";
}

// A control write that fails leaves the filter as it was, so the next poll
// tries again.
TEST_F(LoggingFilterTest, FailedBusyWriteLeavesTheStateForTheNextPoll)
{
    Head head = Record(1, 0, 1, 10);
    head.scheduleKind = LoggingSchedule::kEveryMinute;
    head.repeat = 2;
    head.seconds = 1;
    Build(head);
    devices.Set(kSampled, 1);
    devices.Fail(kBusy);
    // The start reports failure because busy could not be written, and the filter stays ready. The
    // job still takes its first sample, as the wait below shows.
    EXPECT_FALSE(filter->StartExec());
    EXPECT_TRUE(filter->IsReady());
    EXPECT_FALSE(filter->IsBusy());
    ASSERT_TRUE(SamplesReach(1));
    devices.Fail(kBusy, false);
    EXPECT_FALSE(filter->AbortExec()) << "not busy: nothing to abort";
    // With the device working again the finish goes through, even though busy was never reached.
    EXPECT_TRUE(filter->FinishExec(true));
    EXPECT_TRUE(filter->IsFinished());
}

}  // namespace
