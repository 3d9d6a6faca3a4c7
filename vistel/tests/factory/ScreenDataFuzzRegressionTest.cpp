#include "fuzz/RegressionInputs.h"
#include "fuzz/ScreenDataFuzzDriver.h"
#include "testsupport/WidgetApp.h"

#include <gtest/gtest.h>

namespace {

// The program's services and the application the screens' texts need, as
// the fuzz runner makes them.
class ScreenDataRegressions : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureWidgetApp();
        screenfuzz::StartServices();
    }
    void TearDown() override { screenfuzz::ResetServices(); }
};

}  // namespace

TEST_F(ScreenDataRegressions, KeptScreenDataBuildsRefreshesAndDrawsCalmly)
{
    fuzzreplay::ReplayKeptInputs(FARVIEW_SOURCE_DIR, {{"screen_data", &screenfuzz::BuildScreen}});
}
