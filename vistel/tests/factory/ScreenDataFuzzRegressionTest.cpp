#include "fuzz/RegressionInputs.h"
#include "fuzz/ScreenDataFuzzDriver.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptScreenDataBuildsCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"screen_data", &screenfuzz::BuildScreen}});
}
