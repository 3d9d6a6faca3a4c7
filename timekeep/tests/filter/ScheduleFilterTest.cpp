/*
 * Checks when a schedule is due by moving a fake clock and asking the filter, so no test waits for
 * real time. Single moments are tested by setting the clock, making a filter and asking once;
 * repeated firing is tested by polling in small steps and collecting the seconds in which the
 * filter fired. A filter remembers between calls that it has fired or gone inactive, so the order
 * matters: the clock is set first, then the filter is made, then it is asked.
 */
#include "timekeep/tests/ScheduleFixture.h"

#include "testsupport/DebugLines.h"
#include "timekeep/filter/ScheduleFilter.h"

#include <memory>
#include <vector>

namespace {

// Filled in this order by the brace lists below. The year counts from 2000, so 24 is 2024; for
// kind 4 the day is a weekday from 1, Sunday, to 7, Saturday.
struct Fields {
    uint8_t kind = 1;
    uint8_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class ScheduleFilterTest : public ScheduleTest {
protected:
    // No action slots are asked for, as these tests look only at the timing.
    std::unique_ptr<CScheduleFilter> Make(const Fields& f, uint16_t id = 1)
    {
        return std::make_unique<CScheduleFilter>(id, WT_THREAD, f.kind, f.year, f.month, f.day,
                                                 f.hour, f.minute, f.second, 0, nullptr);
    }

    // Polls every `stepMs` from now until `end`: the seconds it fired in.
    std::vector<std::time_t> Poll(CScheduleFilter& filter, std::time_t end, uint32_t stepMs)
    {
        std::vector<std::time_t> fired;
        // The end itself is not polled, so a firing due exactly then is not in the result.
        while (clock.Time() < end) {
            // Asked once per step, because the answer changes the filter: a second call within the
            // same second would no longer say yes. An inactive filter is not asked at all.
            if (filter.GetRunningOK() && filter.IsVerified())
                fired.push_back(clock.Time());
            clock.Advance(stepMs);
        }
        return fired;
    }
};

TEST_F(ScheduleFilterTest, EachKindComparesItsOwnFieldsOnLocalTime)
{
    struct Case {
        const char* what;
        Fields fields;
        std::time_t now;
        bool due;
    };
    // 15 May 2024 is a Wednesday, 19 May a Sunday.
    const Case cases[] = {
        {"minute: second matches", {1, 0, 0, 0, 0, 0, 30}, At(2024, 5, 15, 12, 0, 30), true},
        {"minute: another second", {1, 0, 0, 0, 0, 0, 30}, At(2024, 5, 15, 12, 0, 31), false},
        {"hour: minute and second", {2, 0, 0, 0, 0, 15, 0}, At(2024, 5, 15, 7, 15, 0), true},
        {"hour: another minute", {2, 0, 0, 0, 0, 15, 0}, At(2024, 5, 15, 7, 16, 0), false},
        {"day: hour matches", {3, 0, 0, 0, 7, 15, 0}, At(2024, 5, 15, 7, 15, 0), true},
        {"day: another hour", {3, 0, 0, 0, 7, 15, 0}, At(2024, 5, 15, 8, 15, 0), false},
        {"week: Sunday is day 1", {4, 0, 0, 1, 10, 0, 0}, At(2024, 5, 19, 10, 0, 0), true},
        {"week: Monday is not", {4, 0, 0, 1, 10, 0, 0}, At(2024, 5, 20, 10, 0, 0), false},
        {"week: Saturday is day 7", {4, 0, 0, 7, 10, 0, 0}, At(2024, 5, 18, 10, 0, 0), true},
        {"month: day of month", {5, 0, 0, 15, 7, 15, 0}, At(2024, 6, 15, 7, 15, 0), true},
        {"month: another day", {5, 0, 0, 15, 7, 15, 0}, At(2024, 6, 16, 7, 15, 0), false},
        {"year: month and day", {6, 0, 5, 15, 7, 15, 0}, At(2025, 5, 15, 7, 15, 0), true},
        {"year: another month", {6, 0, 5, 15, 7, 15, 0}, At(2024, 6, 15, 7, 15, 0), false},
        {"once: at its date", {7, 24, 5, 15, 7, 15, 0}, At(2024, 5, 15, 7, 15, 0), true},
        {"once: a second before", {7, 24, 5, 15, 7, 15, 0}, At(2024, 5, 15, 7, 14, 59), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.SetWallTime(c.now);
        auto filter = Make(c.fields);
        EXPECT_EQ(filter->IsVerified(), c.due);
        // Holds for the one-time kind too: it is still active right after firing and goes inactive
        // only when asked again later.
        EXPECT_TRUE(filter->GetRunningOK());
    }
}

TEST_F(ScheduleFilterTest, PolledEvery20MsItFiresOncePerMatchingSecondFromItsLoadOn)
{
    // Loaded within its own second: it counts as fired an hour back.
    const std::time_t start = At(2024, 5, 15, 12, 0, 30);
    clock.SetWallTime(start);
    auto filter = Make({1, 0, 0, 0, 0, 0, 30});
    // With 20 ms steps each second is polled 50 times but must give one entry. The matches are at
    // 0, 60 and 120 seconds; the one at 180 falls on the end, which is not polled.
    const auto fired = Poll(*filter, start + 180, 20);
    EXPECT_EQ(fired, (std::vector<std::time_t>{start, start + 60, start + 120}));
}

TEST_F(ScheduleFilterTest, OnceFiresInItsSecondAndThenGoesInactive)
{
    const std::time_t target = At(2024, 5, 15, 12, 0, 0);
    clock.SetWallTime(target - 2);
    auto filter = Make({7, 24, 5, 15, 12, 0, 0});
    // The polling runs from 2 seconds before the date to 3 seconds after it, so the later polls
    // are there to turn the filter off.
    EXPECT_EQ(Poll(*filter, target + 3, 20), std::vector<std::time_t>{target});
    EXPECT_FALSE(filter->GetRunningOK());

    // Loaded after its date: never fires, inactive at the first test.
    auto late = Make({7, 24, 5, 15, 12, 0, 0});
    // The clock now stands 3 seconds past the date.
    EXPECT_FALSE(late->IsVerified());
    EXPECT_FALSE(late->GetRunningOK());
}

TEST_F(ScheduleFilterTest, KindsOutsideTheTableAndDatesOutsideTheCalendarGoInactive)
{
    testsupport::DebugLines lines;
    clock.SetWallTime(At(2024, 5, 15, 12, 0, 0));
    // Kinds 0 and 8 lie on either side of the valid 1 to 7. The dates each break one limit: month
    // 13 and 0, day 0 and 32, hour 24, minute 60, second 60.
    const Fields inactive[] = {
        {0, 0, 0, 0, 0, 0, 0},   {8, 0, 0, 0, 0, 0, 0},   {7, 24, 13, 1, 0, 0, 0},
        {7, 24, 0, 1, 0, 0, 0},  {7, 24, 6, 0, 0, 0, 0},  {7, 24, 6, 32, 0, 0, 0},
        {7, 24, 6, 1, 24, 0, 0}, {7, 24, 6, 1, 0, 60, 0}, {7, 24, 6, 1, 0, 0, 60},
    };
    for (const Fields& f : inactive) {
        SCOPED_TRACE(testing::Message() << "kind " << int(f.kind) << " month " << int(f.month)
                                        << " day " << int(f.day));
        auto filter = Make(f, 42);
        EXPECT_FALSE(filter->IsVerified());
        EXPECT_FALSE(filter->GetRunningOK());
    }
    EXPECT_TRUE(lines.Lines().join('\n').contains(
        QStringLiteral("schedule 42: 2024-13-01 00:00:00 is no calendar date")))
        << lines.Lines().join('\n').toStdString();

    // A day past the month's end rolls into the next month, as the calendar does.
    clock.SetWallTime(At(2024, 3, 1, 12, 0, 0));
    // February 2024 has 29 days, so day 31 is 31 - 29 = 2 March, a day after the clock, while day
    // 30 is 1 March, the very moment it shows.
    EXPECT_FALSE(Make({7, 24, 2, 31, 12, 0, 0})->IsVerified()) << "31 February is 2 March";
    EXPECT_TRUE(Make({7, 24, 2, 30, 12, 0, 0})->IsVerified()) << "30 February 2024 is 1 March";
}

TEST_F(ScheduleFilterTest, SummerTimeChangeFollowsTheLocalClock)
{
    // Must be in force before the calls to At below, which convert in the current zone. The rule
    // reads: one hour ahead of UTC, summer time from the last Sunday in March to the last Sunday
    // in October.
    testsupport::ScopedTimeZone central("CET-1CEST,M3.5.0,M10.5.0/3");
    // 31 March 2024: at 02:00 the clocks go to 03:00, so 02:30 never comes.
    const std::time_t midnight = At(2024, 3, 31, 0, 0, 0);
    clock.SetWallTime(midnight);
    auto hourly = Make({2, 0, 0, 0, 0, 30, 0});
    // Three real hours from midnight reach local 04:00, because the hour from 02:00 to 03:00 is
    // skipped. One step per second is enough to meet each matching second.
    const auto fired = Poll(*hourly, midnight + 3 * 3600, 1000);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], At(2024, 3, 31, 0, 30, 0));
    EXPECT_EQ(fired[1], At(2024, 3, 31, 1, 30, 0));
    EXPECT_EQ(fired[2], At(2024, 3, 31, 3, 30, 0));
    EXPECT_EQ(fired[2] - fired[1], 3600) << "one real hour between 01:30 and 03:30";

    // A date in summer time fires at its local second: 12:00 CEST is 10:00 UTC.
    const std::time_t summerNoon = 1719828000;  // 2024-07-01 10:00:00 UTC
    // Starts an hour and a second early, so a firing one hour too soon would show up in the list;
    // one an hour too late would leave it empty.
    clock.SetWallTime(summerNoon - 3601);
    auto once = Make({7, 24, 7, 1, 12, 0, 0});
    EXPECT_EQ(Poll(*once, summerNoon + 2, 1000), std::vector<std::time_t>{summerNoon});
}

}  // namespace
