/*
 * Checks the clock in two parts: the function that builds the text line, from a table of forms,
 * and the clock object itself, fed by a fake system clock, by a partner object or by a source that
 * has no time. A refresh obtains the time and reports whether the line must be redrawn; Draw then
 * paints it. The object tests share a fixed time zone and a painter on an image, so their results
 * do not depend on the machine's zone or display.
 */
#include "platform/Clock.h"
#include "testsupport/ScopedTimeZone.h"
#include "testsupport/WidgetApp.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/DigitalClockObject.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The weekday is taken as given and not derived from the date, and no field is checked. This lets
// the table pass month 13 or weekday 9 to reach the placeholders.
platform::LocalTime At(uint16_t year, uint16_t month, uint16_t day, uint16_t weekday, uint16_t hour,
                       uint16_t minute, uint16_t second)
{
    platform::LocalTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    t.dayOfWeek = weekday;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

TEST(ClockLineTest, FormsPrintTheirFieldsAndPlaceholders)
{
    const platform::LocalTime tuesday = At(2024, 3, 5, 2, 13, 4, 5);
    struct Case {
        ClockLineForm form;  // date?, date form, time?, time form, weekday?, zeros
        bool valid;
        platform::LocalTime time;
        const char* line;
    };
    // Rows marked invalid still carry a real time, whose digits must not appear. With a valid
    // time, a bad month or weekday replaces just its own part, as in "5/---/2024". An unknown date
    // form, here 10, gives an empty line. Parts are joined by one blank: "2024/3/5", "(Tue)" and
    // "13:4:5".
    const Case cases[] = {
        // Date form 3 without zeros pads the year to four places.
        {{1, 3, 0, 0, 0, false}, true, At(999, 3, 5, 2, 0, 0, 0), "3/5/ 999"},
        {{1, 3, 0, 0, 0, true}, true, tuesday, "03/05/2024"},
        {{1, 1, 0, 0, 0, true}, true, tuesday, "2024/03/05"},
        {{1, 2, 0, 0, 0, false}, true, tuesday, "24/3/5"},
        {{1, 4, 0, 0, 0, true}, true, tuesday, "03/05"},
        {{1, 6, 0, 0, 0, false}, true, tuesday, "5/3/2024"},
        {{1, 7, 0, 0, 0, true}, true, tuesday, "05/03/24"},
        {{1, 8, 0, 0, 0, true}, true, tuesday, "05/Mar/2024"},
        {{1, 9, 0, 0, 0, false}, true, tuesday, "5/Mar/24"},
        {{1, 8, 0, 0, 0, false}, true, At(2024, 13, 5, 2, 0, 0, 0), "5/---/2024"},
        {{1, 10, 0, 0, 0, false}, true, tuesday, ""},
        // Time form 1 without a time shows slashes, not colons.
        {{0, 0, 1, 1, 0, false}, false, tuesday, "--/--/--"},
        {{0, 0, 1, 2, 0, true}, false, tuesday, "--/--"},
        {{0, 0, 1, 2, 0, true}, true, tuesday, "13:04"},
        {{0, 0, 1, 1, 0, false}, true, tuesday, "13:4:5"},
        // Weekday and time without a date start without a blank.
        {{0, 0, 1, 1, 1, true}, true, tuesday, "(Tue) 13:04:05"},
        // Flags 0xC4: date, weekday, time with single blanks.
        {{1, 1, 1, 1, 1, false}, true, tuesday, "2024/3/5 (Tue) 13:4:5"},
        {{1, 5, 1, 1, 1, false}, false, tuesday, "--/--/---- (---) --/--/--"},
        {{0, 0, 0, 0, 1, false}, true, At(2024, 3, 5, 9, 0, 0, 0), "(---)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatClockLine(c.form, c.valid, c.time), QString::fromLatin1(c.line));
    }
}

// A graph's marker as a partner: it answers the time of its data.
class TimePartner : public TestObject {
public:
    uint32_t GetObjectData(uint32_t code, uint32_t type, uint8_t* buffer) override
    {
        if (code != OBJECT_DATA_TIME)
            return 0;
        askedKind = type;
        // The buffer must hold a whole LocalTime. It is filled even when the answer is 0, so a
        // clock that ignored the return value would show a time where placeholders are expected.
        std::memcpy(buffer, &time, sizeof time);
        return answer;
    }
    platform::LocalTime time = At(2024, 3, 5, 2, 13, 4, 5);
    uint32_t answer = 1;
    uint32_t askedKind = 0;
};

class DigitalClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureWidgetApp();
        // The painter must be active before MakeClock hands its address to the clock object.
        screen.fill(Qt::white);
        dc.begin(&screen);
    }
    void TearDown() override { dc.end(); }

    // Source kind is the one thing that differs between the clocks. Partner number 7 finds an
    // object only if the test has inserted one under it; the container starts empty.
    std::unique_ptr<CDigitalClockObject> MakeClock(uint8_t sourceKind)
    {
        auto clock = std::make_unique<CDigitalClockObject>(&dc, 1, 1, 1, 1, 1, 1, 1, sourceKind);
        clock->SetTrigger(new CDefaultTrigger);
        clock->SetTextRect(0, 0, 150, 20);
        clock->SetPartnerObjectID(7);
        clock->SetObjectContainer(&container);
        return clock;
    }
    bool Refresh(CDigitalClockObject& clock) { return clock.MakeDrawRegion(nullptr, false); }

    // In this POSIX notation the sign is reversed: JST-9 is nine hours ahead of UTC. Being
    // declared first, the zone is set before the other members are built and restored after they
    // are gone.
    testsupport::ScopedTimeZone zone{"JST-9"};
    QImage screen{200, 50, QImage::Format_RGB32};
    QPainter dc;
    CObjectContainer container;
};

TEST_F(DigitalClockTest, ThePcClockRedrawsOncePerSecond)
{
    // This is 04:04:05 UTC, which plus nine hours gives 13:04:05.
    platform::FakeClock fake(1709611445);  // 2024-03-05 13:04:05 JST
    platform::ScopedClock use(fake);
    auto clock = MakeClock(CLOCK_SOURCE_PC);
    clock->Open();
    EXPECT_TRUE(Refresh(*clock));
    clock->Draw(nullptr);
    EXPECT_EQ(clock->GetLine(), QStringLiteral("2024/03/05 (Tue) 13:04:05"));
    EXPECT_FALSE(Refresh(*clock));
    // Advance counts milliseconds. The start is a whole second, so 999 stays within it and one
    // more reaches 13:04:06.
    fake.Advance(999);
    EXPECT_FALSE(Refresh(*clock));
    fake.Advance(1);
    EXPECT_TRUE(Refresh(*clock));
    clock->Draw(nullptr);
    EXPECT_EQ(clock->GetLine(), QStringLiteral("2024/03/05 (Tue) 13:04:06"));
    EXPECT_FALSE(Refresh(*clock));
}

TEST_F(DigitalClockTest, APartnerClockFollowsThePartnersTimeAndShowsPlaceholdersWithoutIt)
{
    TimePartner partner;
    container.Insert(7, &partner);
    auto clock = MakeClock(6);
    clock->Open();
    EXPECT_TRUE(Refresh(*clock)) << "the first drawing is always whole";
    clock->Draw(nullptr);
    // The first refresh asks for a redraw whatever the partner says; this one asks because the
    // partner's time has changed the line.
    EXPECT_TRUE(Refresh(*clock));
    // The clock passes its source kind on as the type of its request.
    EXPECT_EQ(partner.askedKind, 6u);
    EXPECT_EQ(clock->GetLine(), QStringLiteral("2024/03/05 (Tue) 13:04:05"));
    EXPECT_FALSE(Refresh(*clock));
    partner.time.second = 6;
    EXPECT_TRUE(Refresh(*clock));

    // A refusal counts as a change once: the line turns to dashes, and the refresh after that
    // reports nothing new.
    partner.answer = 0;
    EXPECT_TRUE(Refresh(*clock));
    EXPECT_EQ(clock->GetLine(), QStringLiteral("----/--/-- (---) --/--/--"));
    EXPECT_EQ(clock->GetTime(), CDigitalClockObject::PlaceholderTime());
    EXPECT_FALSE(Refresh(*clock));

    // The valid time has to return first. From placeholders to placeholders nothing would change,
    // and losing the partner would then cause no redraw to check.
    partner.answer = 1;
    EXPECT_TRUE(Refresh(*clock));
    CObjectContainer empty;
    clock->SetObjectContainer(&empty);
    EXPECT_TRUE(Refresh(*clock)) << "a lost partner";
    EXPECT_FALSE(clock->IsTimeValid());
    EXPECT_EQ(clock->GetLine(), QStringLiteral("----/--/-- (---) --/--/--"));
}

TEST_F(DigitalClockTest, ASourceWithoutTimeShowsOnlyDashes)
{
    auto clock = MakeClock(3);
    clock->Open();
    Refresh(*clock);
    clock->Draw(nullptr);
    EXPECT_FALSE(Refresh(*clock));
    EXPECT_EQ(clock->GetLine(), QStringLiteral("----/--/-- (---) --/--/--"));
    // Even without a source the object holds a time, at 12 o'clock local time, so the hour alone
    // does not tell whether the time is real.
    EXPECT_EQ(platform::ToLocalTime(clock->GetTime()).hour, 12);
}

}  // namespace
