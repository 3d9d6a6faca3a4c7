/*
 * Replays kept fuzz inputs, each named set through its own parser, as an ordinary test.
 */
#include "fuzz/KadkitFuzzDrivers.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptPictureAndDropInputsReplayCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"gif_blocks", &kadkitfuzz::ParseGifBlocks}, {"drop_payload", &kadkitfuzz::ReadDropBlock}});
}
