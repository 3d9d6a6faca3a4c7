/*
 * Checks how a date property turns a time into text, and how cases are matched against a value to
 * choose colours. The date tests share one fixed local time and go from plain text to painting
 * into an image. The case tests first check single conditions and then the search through a list,
 * where the order decides.
 */
#include "vistel/grids/DateProperty.h"
#include "vistel/grids/GridCases.h"

#include "platform/Clock.h"
#include "testsupport/WidgetApp.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/conditions/Range.h"
#include "vistel/texts/TextDirectElem.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// 5 March 2024, 14:07:09 on the local clock.
std::time_t March5()
{
    platform::LocalTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 14;
    t.minute = 7;
    t.second = 9;
    // The time is built from local fields, so the expected texts hold whatever time zone the
    // machine is set to.
    return platform::FromLocalTime(t);
}

TEST(DatePropertyTest, LayoutsOfAValidTime)
{
    struct Case {
        uint16_t format;
        const char* text;
    };
    const std::time_t time = March5();
    for (const Case& c : {Case{0x11, "2024/03/05 14:07:09"}, Case{0x12, "24/03/05 14:07:09"},
                          Case{0x23, "03/05/2024 14:07"}, Case{0x04, "03/05"}, Case{0x05, "03/05/24"},
                          Case{0x06, "05/03/2024"}, Case{0x27, "05/03/24 14:07"}, Case{0x20, "14:07"},
                          Case{0x10, "14:07:09"}, Case{0x00, ""}}) {
        // The low digit of the format picks the date layout and the high digit the time: 1 with
        // seconds, 2 without, 0 for none. So 0x23 is month/day/year with hours and minutes, 0x20 a
        // time alone, and 0x00 gives an empty text.
        CDateProperty property(c.format, 0);
        EXPECT_EQ(property.FormatText(&time, true), QString::fromLatin1(c.text)) << std::hex << c.format;
    }
}

TEST(DatePropertyTest, PlaceholdersOfATimeNotValid)
{
    struct Case {
        uint16_t format;
        const char* text;
    };
    const std::time_t time = March5();
    for (const Case& c : {Case{0x16, "##/##/#### ##:##:##"}, Case{0x21, "####/##/## ##:##"}, Case{0x04, "##/##"},
                          Case{0x20, "##:##"}, Case{0x00, ""}}) {
        // Each digit of the layout becomes one # and the separators stay, so the text is as long
        // as that of a valid time. The time passed in must not show through.
        CDateProperty property(c.format, 0);
        EXPECT_EQ(property.FormatText(&time, false), QString::fromLatin1(c.text)) << std::hex << c.format;
    }
}

TEST(DatePropertyTest, FormatPrintsWithItsElementAndCloneCopiesIt)
{
    // Qt needs an application object before text can be painted.
    testsupport::EnsureWidgetApp();
    CDateProperty property(0x11, 7);
    auto* element = new CTextDirectElem;
    element->SetFontColor(0x0000FF);
    property.SetTextElem(element);
    std::unique_ptr<CDateProperty> copy(property.Clone());
    ASSERT_NE(copy->GetTextElem(), nullptr);
    // The clone must have an element of its own; with a shared one, a change made through either
    // property would show in both.
    EXPECT_NE(copy->GetTextElem(), element);
    EXPECT_EQ(copy->GetSecondWord(), 7);

    QImage image(200, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter dc(&image);
    QRect rect(0, 0, 200, 30);
    const std::time_t time = March5();
    property.Format(&dc, &time, &rect, true);
    dc.end();
    EXPECT_EQ(property.GetFontColor(), COLORREF(0x0000FF));
    bool inked = false;
    // Fonts differ between machines, so the test asks only for one pixel that is not white. Both
    // loops stop at the first one found.
    for (int x = 0; x < image.width() && !inked; ++x) {
        for (int y = 0; y < image.height() && !inked; ++y)
            inked = image.pixel(x, y) != QColor(Qt::white).rgb();
    }
    EXPECT_TRUE(inked);
}

TEST(GridCasesTest, AlarmStateCaseNeedsEveryTestedBit)
{
    struct Case {
        uint8_t tested, extra, state;
        bool match;
    };
    // A state matches when it has all the tested bits: 0x1F contains 0x18, but 0x08 has only half
    // of it. The extra bits are another way to match, so state 0x01 passes with extra 0x01
    // although tested bit 0x08 is missing. With no tested bits, state 0 matches.
    for (const Case& c : {Case{0x18, 0, 0x18, true}, Case{0x18, 0, 0x08, false}, Case{0x18, 0, 0x10, false},
                          Case{0x18, 0, 0x00, false}, Case{0x18, 0, 0x1F, true}, Case{0x08, 0, 0x10, false},
                          Case{0x08, 0x01, 0x01, true}, Case{0x00, 0, 0x00, true}}) {
        CAlarmStateCase alarmCase(c.tested, c.extra);
        EXPECT_EQ(alarmCase.Check(&c.state), c.match)
            << std::hex << int(c.tested) << " " << int(c.extra) << " " << int(c.state);
    }
    CAlarmStateCase anyState(0x18, 0);
    // Without a state to look at, the case counts as matching even though it tests bits.
    EXPECT_TRUE(anyState.Check(nullptr));
}

CRange* Above(uint32_t limit)
{
    auto* range = new CRange(RANGE_SRC_OBJVALUE, nullptr, nullptr, DATAKIND_U16, nullptr);
    range->AddConstTerm(DATAKIND_U16, CMP_GT, limit);
    return range;
}

TEST(GridCasesTest, FirstMatchingCaseWins)
{
    CNumericCase none;
    auto* high = new CNumericCase;
    high->SetRange(Above(10));
    high->SetColors(1, 2);
    auto* any = new CNumericCase;
    any->SetRange(Above(0));
    any->SetColors(3, 4);
    // The value 50 fits both ranges, so only the order makes high win. The result is the index in
    // this list, and none takes up index 0 although it cannot match. The list holds plain
    // pointers, so the test deletes its two allocated cases itself.
    std::vector<CAbstractCase*> cases{&none, high, any};
    COLORREF background = 0xAA, text = 0xBB;
    uint32_t value = 50;
    EXPECT_EQ(FindMatchingCase(cases, &value, &background, &text), 1);
    EXPECT_EQ(background, 1u);
    EXPECT_EQ(text, 2u);
    value = 5;
    EXPECT_EQ(FindMatchingCase(cases, &value, &background, &text), 2);
    EXPECT_EQ(background, 3u);
    value = 0;
    // The earlier match left 3 here. Setting another value first shows that a search without a
    // match leaves the colour alone.
    background = 0xAA;
    EXPECT_EQ(FindMatchingCase(cases, &value, &background, &text), CAbstractCase::kNoCase);
    EXPECT_EQ(background, 0xAAu);
    // A case without a condition never matches.
    EXPECT_FALSE(none.Check(&value));
    delete high;
    delete any;
}

}  // namespace
