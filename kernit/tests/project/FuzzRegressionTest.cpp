/*
 * Replays the kept fuzz inputs, pairing each input set's name with the project-file reader that
 * takes it.
 */
#include "fuzz/ProjectFuzzDrivers.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptProjectFileInputsReplayCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"property_file", &projectfuzz::ReadPropertyFile}, {"screen_files", &projectfuzz::ReadScreenFile}});
}
