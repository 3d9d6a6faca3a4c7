/*
 * Replays kept fuzz inputs as an ordinary unit test, without a fuzzing engine.
 */
#include "fuzz/DiscoveryFuzzDriver.h"
#include "fuzz/DocumentFuzzDriver.h"
#include "fuzz/PanelListsFuzzDriver.h"
#include "fuzz/ProjectRoundTripFuzzDriver.h"
#include "fuzz/RegressionInputs.h"

#include <gtest/gtest.h>

TEST(FuzzRegressions, KeptListAndDocumentInputsReplayCalmly)
{
    // Each name must stay beside the driver that reads its kind of input; swapped, the inputs
    // would exercise the wrong parser.
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR,
                                 {{"panel_lists", &listsfuzz::ParseLists},
                                  {"project_document", &documentfuzz::OpenDocument},
                                  {"project_round_trip", &roundtripfuzz::SaveAndOpenCalmly},
                                  {"discovery", &discoveryfuzz::ProbeAndAnswer}});
}
