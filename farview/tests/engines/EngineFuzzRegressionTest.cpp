/*
 * Replays the kept engine file inputs through the fuzz driver, then resets the manager.
 */
#include "fuzz/EngineFileFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptEngineFileInputsReplayCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"engine_file", &enginefuzz::ParseEngineFile}});
    CFilterManager::ResetForTesting();
}
