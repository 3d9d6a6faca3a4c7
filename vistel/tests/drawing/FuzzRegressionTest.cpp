/*
 * Replays the kept vector image inputs through the fuzz driver's PlayImage.
 */
#include "fuzz/VectorImageFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptVectorImagesReplayCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"vector_image", &vectorfuzz::PlayImage}});
}
