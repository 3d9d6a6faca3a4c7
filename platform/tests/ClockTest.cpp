#include "platform/Clock.h"

#include <gtest/gtest.h>

// The cheap reading stands in for the exact one wherever seconds are checked
// often: it must count the same milliseconds on the same time base, never
// ahead and only a kernel tick or so behind (a wrong unit or another clock
// would be off by orders of magnitude).
TEST(SystemClock, CoarseTicksFollowTheExactOnes)
{
    platform::SystemClock clock;
    for (int sample = 0; sample < 1000; ++sample) {
        const uint64_t before = clock.TickCount64();
        const uint64_t coarse = clock.CoarseTickCount64();
        const uint64_t after = clock.TickCount64();
        ASSERT_LE(coarse, after) << "sample " << sample;
        ASSERT_GE(coarse + 50, before) << "sample " << sample;
    }
}
