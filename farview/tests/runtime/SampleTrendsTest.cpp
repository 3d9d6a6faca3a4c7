// The sample's trends screen running in the program against the panel
// simulator: the log trend draws the samples that D10's logging takes once a
// second, in the presented picture.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "vistel/graphs/ScatterGraph.h"
#include "vistel/screens/Screen.h"

namespace {

using testsupport::Between;
using testsupport::Eventually;

// The log trend's pen: COLORREF 0x00C04000.
const QRgb kLoggedLine = qRgb(0x00, 0x40, 0xC0);

int PixelsOf(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    }
    return n;
}

class SampleTrendsTest : public SampleHeldMinuteTest {};

}  // namespace

TEST_F(SampleTrendsTest, TheLogTrendDrawsTheSamplesTheLoggingTakes)
{
    CScreenManager* screen = ConnectWithAuthority(122);
    ASSERT_NE(screen, nullptr);
    panel->Devices().SetPlcWord(0, 10, uint16_t(sampleproject::kGraphMaximum / 2));
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kTrendsScreen));
    auto* shown = dynamic_cast<CScreen*>(screen->GetCurrentScreen());
    ASSERT_NE(shown, nullptr);
    auto* graph = shown->GetViewerAs<CScatterGraph>(CScreen::LogTrendGraph);
    ASSERT_NE(graph, nullptr) << "the screen's log trend is the graph it shows";
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    ASSERT_NE(loggings, nullptr);
    CLoggingRecorder* ring = loggings->GetLoggingRecorderObj(sampleproject::kPlcWordLogging);
    ASSERT_NE(ring, nullptr);
    const QRect plot = [&] {
        std::lock_guard lock(screen->WindowLock());
        return graph->GetPlotRect();
    }();

    // Two samples, from the minute's turn on, make a line across the plot.
    TurnTheMinute();
    ASSERT_TRUE(Eventually([&] { return ring->GetTotalLogCount() >= 2; }, Between::kPumpEvents));
    EXPECT_TRUE(Eventually([&] { return PixelsOf(screen->PresentedImage(), plot, kLoggedLine) > 0; },
                           Between::kPumpEvents))
        << "the logged samples show in the log trend";
}
