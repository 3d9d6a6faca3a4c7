/*
 * Checks the plain arithmetic under the graphs, with no fixture or screen. A value is first turned
 * into a fraction of its range, clamped to 0 to 1, and a dial turns such a fraction into an angle
 * in whole degrees. A separate check decides from a fill's style which of its two colours can make
 * it transparent.
 */
#include "vistel/graphs/GraphValue.h"

#include "vistel/drawing/DrawHelpers.h"

#include <gtest/gtest.h>

TEST(GraphValueTest, TheFractionIsTakenInFloatingPointByTheValueType)
{
    // Each term is a hundredth; integer arithmetic would give 0 for 50/100.
    EXPECT_FLOAT_EQ(GraphFraction<int16_t>(50, 0, 100), 0.5f);
    EXPECT_FLOAT_EQ(GraphFraction<uint16_t>(25, 0, 100), 0.25f);
    EXPECT_FLOAT_EQ(GraphFraction<int16_t>(-50, -100, 0), 0.5f);
    EXPECT_FLOAT_EQ(GraphFraction<int32_t>(150, 100, 200), 0.5f);
    // The top bit is set, so a signed type would read it as negative; the quotient is a hair above
    // one half.
    EXPECT_FLOAT_EQ(GraphFraction<uint32_t>(0x80000000u, 0, 0xFFFFFFFFu), 0.5f);
    EXPECT_FLOAT_EQ(GraphFraction<float>(0.25f, 0.0f, 1.0f), 0.25f);
    // Clamped and degenerate ranges.
    EXPECT_EQ(GraphFraction<uint16_t>(65535, 0, 100), 1.0f) << "unsigned: above the maximum";
    EXPECT_EQ(GraphFraction<int16_t>(-1, 0, 100), 0.0f) << "signed: below the minimum";
    EXPECT_EQ(GraphFraction<uint16_t>(3, 5, 5), 1.0f) << "maximum = minimum: full";
    EXPECT_EQ(GraphFraction<float>(0.5f, 1.0f, 0.0f), 1.0f) << "maximum below the minimum: full";
    EXPECT_EQ(GraphFraction<int32_t>(0, 0, 100), 0.0f);
}

TEST(GraphValueTest, DialAnglesFollowTheDirection)
{
    // Zero angle 225, full scale 315, clockwise: the meter's dial.
    EXPECT_EQ(DialValueAngle(GRAPH_DIR_CW, 225, 315, 0.0f), 225);
    EXPECT_EQ(DialValueAngle(GRAPH_DIR_CW, 225, 315, 1.0f), 315);
    // The sweep from 225 down through 0 to 315 is 270 degrees; half of it, 135, taken from 225
    // leaves 90.
    EXPECT_EQ(DialValueAngle(GRAPH_DIR_CW, 225, 315, 0.5f), 90);
    EXPECT_EQ(DialValueAngle(GRAPH_DIR_CCW, 0, 180, 0.5f), 90);
    EXPECT_EQ(DialValueAngle(GRAPH_DIR_CCW, 0, 0, 0.25f), 90) << "the same angles make a full turn";
}

TEST(GraphValueTest, OnlyTheColourItsStyleUsesMakesAFillTransparent)
{
    EXPECT_TRUE(IsTransparentFill({COLOR_TRANSPARENT, 1, 0xFF}));
    EXPECT_TRUE(IsTransparentFill({0xFF, 2, COLOR_TRANSPARENT}));
    EXPECT_FALSE(IsTransparentFill({COLOR_TRANSPARENT, 2, 0xFF}));
    EXPECT_FALSE(IsTransparentFill({0xFF, 1, COLOR_TRANSPARENT}));
    EXPECT_FALSE(IsTransparentFill({COLOR_TRANSPARENT, 5, COLOR_TRANSPARENT})) << "a pattern fills";
}
