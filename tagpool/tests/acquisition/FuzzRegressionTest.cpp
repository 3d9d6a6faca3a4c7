/*
 * Replays the kept device_reply inputs through devicefuzz::TakeReply as an ordinary unit test.
 */
#include "fuzz/DeviceReplyFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptDeviceRepliesReplayCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"device_reply", &devicefuzz::TakeReply}});
}
