/*
 * Replays the kept fuzz inputs of the remote link as an ordinary test, so an input that once
 * mattered is served again on each run.
 */
#include "fuzz/RegressionInputs.h"
#include "fuzz/RemoteLinkFuzzDriver.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteLinkFuzzRegressions, KeptRequestsAreServedCalmly)
{
    // Without the folder the loop might have nothing to serve and the test would pass unnoticed.
    ASSERT_TRUE(fuzzreplay::HasFolder(FARVIEW_SOURCE_DIR, "remote_link_request"));
    for (const auto& [path, bytes] :
         fuzzreplay::KeptInputs(FARVIEW_SOURCE_DIR, "remote_link_request")) {
        SCOPED_TRACE(path.toStdString());
        remotelinkfuzz::ServeRequest(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     size_t(bytes.size()));
    }
}

}  // namespace
