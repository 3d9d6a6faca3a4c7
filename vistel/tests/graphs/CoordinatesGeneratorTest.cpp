/*
 * Checks the arithmetic that turns values and sample indexes into pixels, without drawing
 * anything. Trend generators place a sample by its index across the width and its value up the
 * height, while XY generators place a point by two values. The low digit of the direction code
 * names the corner where both axes start, and 0x10 exchanges the axes. Expected positions are the
 * truncated share of the plot's 101 columns or 51 rows, counted from that corner.
 */
#include "vistel/graphs/CoordinatesGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A plot of 101 x 51 pixels at (10, 20).
constexpr PlotBox kRect{10, 20, 111, 71};

}  // namespace

TEST(CoordinatesGeneratorTest, ValuesMapByTheirShareOfTheRangeWithoutEverDividingByZero)
{
    // In every row the trend sample lies one pixel above the XY point for the same value. Half way
    // up, 51 / 2 truncates to 25, so the point is at 71 - 25 = 46 and the sample at 45.
    struct Case {
        const char* what;
        uint8_t direction;
        int32_t value;
        int32_t max;
        int32_t min;
        int sampleY;  // MapSample, vertical value axis
        int pointY;   // MapPoint
    };
    // When the maximum is not above the minimum there is no range to divide by, so the value is
    // only compared with the maximum. At or above it the value goes to the far end, below it to
    // the origin: with 10 and 90 exchanged, 50 goes to the top and 5 to the bottom.
    const Case cases[] = {
        {"at max, origin at the bottom", 1, 100, 100, 0, kRect.top - 1, kRect.top},
        {"at max, origin at the top", 3, 100, 100, 0, kRect.bottom - 1, kRect.bottom},
        {"at min, origin at the top", 3, 0, 100, 0, kRect.top - 1, kRect.top},
        {"at min, origin at the bottom", 1, 0, 100, 0, kRect.bottom - 1, kRect.bottom},
        {"half way up", 1, 50, 100, 0, 45, 46},
        {"equal bounds, at them", 1, 7, 7, 7, kRect.top - 1, kRect.top},
        {"equal bounds, above them", 1, 9, 7, 7, kRect.top - 1, kRect.top},
        {"equal bounds, below them", 1, 6, 7, 7, kRect.bottom - 1, kRect.bottom},
        {"inverted bounds, at max", 1, 10, 10, 90, kRect.top - 1, kRect.top},
        {"inverted bounds, between", 1, 50, 10, 90, kRect.top - 1, kRect.top},
        {"inverted bounds, below max", 1, 5, 10, 90, kRect.bottom - 1, kRect.bottom},
        {"unknown code is code 1", 7, 100, 100, 0, kRect.top - 1, kRect.top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCoordinatesGenTmpl<int32_t, 0> trend(COORDGEN_TREND, c.direction);
        QPoint sample;
        // The arguments after the value are slot count, slot index, maximum and minimum; only y
        // depends on the value here.
        trend.MapSample(sample, kRect, c.value, 10, 0, c.max, c.min);
        EXPECT_EQ(sample.y(), c.sampleY);
        CCoordinatesGenTmpl<int32_t, 0> xy(COORDGEN_XY, c.direction);
        QPoint point;
        // The horizontal value stays at its minimum, so the case tests the vertical mapping alone.
        xy.MapPoint(point, 0, c.value, 100, 0, c.max, c.min, kRect);
        EXPECT_EQ(point.y(), c.pointY);
    }
}

TEST(CoordinatesGeneratorTest, SampleIndexesSpreadAcrossTheWidthFromTheOrigin)
{
    // Eleven slots have ten steps between them, so index 5 lies at 10 + 101 * 5 / 10 = 60 and
    // index 10 on the far edge. Codes 2 and 4 count from the right. With one slot the number of
    // steps would be 0, so such counts stay at the origin.
    struct Case {
        uint8_t direction;
        uint32_t count;
        uint32_t index;
        int x;
    };
    const Case cases[] = {
        {1, 11, 0, kRect.left},
        {1, 11, 10, kRect.right},
        {1, 11, 5, 60},
        {2, 11, 0, kRect.right},
        {2, 11, 10, kRect.left},
        {4, 11, 10, kRect.left},
        // One slot or none has nowhere to go but the origin.
        {1, 1, 0, kRect.left},
        {1, 0, 0, kRect.left},
        {2, 1, 0, kRect.right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.direction) << " " << c.count << " " << c.index);
        CCoordinatesGenTmpl<int16_t, 0> trend(COORDGEN_TREND, c.direction);
        QPoint sample;
        trend.MapSample(sample, kRect, 0, c.count, c.index, 100, 0);
        EXPECT_EQ(sample.x(), c.x);
        PlotLine cursor;
        // The cursor of a sample is a vertical line through the same x as the sample itself.
        trend.Map(cursor, kRect, c.count, c.index);
        EXPECT_EQ(cursor.x0, c.x);
        EXPECT_EQ(cursor.x1, c.x);
        // Codes 3 and 4 start at the top, and the line runs from the origin edge to the opposite
        // one, so its ends change places.
        const bool top = (c.direction & 0x0F) >= 3;
        EXPECT_EQ(cursor.y0, top ? kRect.top : kRect.bottom);
        EXPECT_EQ(cursor.y1, top ? kRect.bottom : kRect.top);
    }
}

TEST(CoordinatesGeneratorTest, UnsignedAndFloatValuesKeepTheirOwnArithmetic)
{
    QPoint point;
    // 0x8000 is above the middle of an unsigned 16-bit range, not negative.
    CCoordinatesGenTmpl<uint16_t, 0> word(COORDGEN_TREND, 1);
    // 0x8000 / 0xFFFF is just over one half, and 51 rows give 25.
    word.MapSample(point, kRect, 0x8000, 2, 0, 0xFFFF, 0);
    EXPECT_EQ(point.y(), kRect.bottom - 25 - 1);
    // The share is about 0.89, well up the plot. Read as signed, the value would be negative and
    // end up on the bottom row, which this comparison excludes.
    word.MapSample(point, kRect, 0x8000, 2, 0, 0x9000, 0x100);
    EXPECT_LT(point.y(), kRect.bottom - 1);
    CCoordinatesGenTmpl<uint32_t, 0> dword(COORDGEN_TREND, 1);
    dword.MapSample(point, kRect, 0x80000000u, 2, 0, 0xFFFFFFFFu, 0);
    EXPECT_EQ(point.y(), kRect.bottom - 25 - 1);
    CCoordinatesGenTmpl<int16_t, 0> signedWord(COORDGEN_TREND, 1);
    signedWord.MapSample(point, kRect, int16_t(-0x8000), 2, 0, 100, 0);
    EXPECT_EQ(point.y(), kRect.bottom - 1) << "signed, the same bits are below the minimum";

    CCoordinatesGenTmpl<float, 1> real(COORDGEN_XY, 1);
    // 0.25 of 101 columns and 0.5 of 51 rows both truncate to 25, and an XY point has no extra
    // pixel taken off.
    real.MapPoint(point, 0.25f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, kRect);
    EXPECT_EQ(point, QPoint(kRect.left + 25, kRect.bottom - 25));
}

TEST(CoordinatesGeneratorTest, ExchangedAxesSwapTheQuantitiesOfAPoint)
{
    CCoordinatesGenTmpl<int32_t, 0> plain(COORDGEN_XY, 0x01);
    // The low digit is 1 in both codes, so the origin stays at the bottom left and only the axes
    // differ.
    CCoordinatesGenTmpl<int32_t, 0> exchanged(COORDGEN_XY, 0x11);
    EXPECT_TRUE(exchanged.AxesExchanged());
    QPoint a, b;
    plain.MapPoint(a, 100, 0, 100, 0, 100, 0, kRect);
    exchanged.MapPoint(b, 100, 0, 100, 0, 100, 0, kRect);
    EXPECT_EQ(a, QPoint(kRect.right, kRect.bottom));
    // The first value, at its maximum, now runs upwards to the top, and the second, at its
    // minimum, stays at the left.
    EXPECT_EQ(b, QPoint(kRect.left, kRect.top));
}

TEST(CoordinatesGeneratorTest, LimitBandsLieBeyondAndBetweenTheLimits)
{
    // 80 of 100 over 51 rows is 40 and 20 is 10. From the bottom that gives 71 - 40 - 1 = 30 and
    // 71 - 10 - 1 = 60 as the first rows of the middle and low bands. From the top the limits fall
    // on rows 59 and 29. The bands touch without sharing a row.
    struct Case {
        uint8_t direction;
        QRect high;
        QRect middle;
        QRect low;
    };
    // Limits 80 and 20 of 0-100 over 51 rows: rows 20-40 up to 60 down, less one.
    const Case cases[] = {
        {1, QRect(QPoint(10, 20), QPoint(110, 29)), QRect(QPoint(10, 30), QPoint(110, 59)),
         QRect(QPoint(10, 60), QPoint(110, 70))},
        {3, QRect(QPoint(10, 59), QPoint(110, 70)), QRect(QPoint(10, 29), QPoint(110, 58)),
         QRect(QPoint(10, 20), QPoint(110, 28))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.direction));
        CCoordinatesGenTmpl<int32_t, 0> trend(COORDGEN_TREND, c.direction);
        QRegion high, middle, low;
        // A region that is not empty shows both kinds of mistake, adding to it and clearing it.
        const QRegion untouched(QRect(1, 1, 1, 1));
        QRegion skipped = untouched;
        // The low band is switched off here although a region is passed for it, so the flag alone
        // must protect that region. The second call asks for the low band only and passes null for
        // the others.
        trend.MakeLimitRegions(kRect, 80, 20, 100, 0, true, true, false, &middle, &high, &skipped);
        trend.MakeLimitRegions(kRect, 80, 20, 100, 0, false, false, true, nullptr, nullptr, &low);
        EXPECT_EQ(high.boundingRect(), c.high);
        EXPECT_EQ(middle.boundingRect(), c.middle);
        EXPECT_EQ(low.boundingRect(), c.low);
        EXPECT_EQ(skipped, untouched);
    }
}

TEST(CoordinatesGeneratorTest, ANaNFloatSitsAtTheOrigin)
{
    CCoordinatesGenTmpl<float, 1> real(COORDGEN_TREND, 1);
    QPoint point;
    // Comparisons with NaN are false and converting it to an integer is undefined, so it needs a
    // defined place: the minimum's row. The index still counts, and the last of 11 slots puts the
    // sample at the right edge.
    real.MapSample(point, kRect, std::numeric_limits<float>::quiet_NaN(), 11, 10, 1.0f, 0.0f);
    EXPECT_EQ(point, QPoint(kRect.right, kRect.bottom - 1));
}
