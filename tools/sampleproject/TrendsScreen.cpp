#include "testsupport/GraphRecordWriter.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

namespace sampleproject {

namespace {

constexpr uint8_t kTrendDirect = 16;  // the trend record with a direct image reference
constexpr uint8_t kLeftToRight = 1;   // samples across from the left, values upwards
constexpr uint32_t kTrendBack = 0x00FFFFFF;
constexpr uint32_t kFrame = 0x00404040;
constexpr uint32_t kPlcColour = 0x00C04000;
constexpr uint32_t kInternalColour = 0x00008000;
constexpr uint32_t kHighColour = 0x000000E0;
constexpr uint16_t kHalfSecond = 5;  // in units of 100 ms
constexpr uint16_t kTrendSamples = 120;
constexpr int kPlotMargin = 8;

testsupport::TrendSeriesRecord Series(const CDeviceInfo& device, uint32_t colour)
{
    testsupport::TrendSeriesRecord series;
    series.source = device;
    series.pen = {0, 2, colour};
    series.highColor = kHighColour;
    series.lowColor = colour;
    return series;
}

// D10 and HW210 sampled every half second over their range 0 to
// kGraphMaximum, red above kGraphHigh, where a labelled line marks it.
testsupport::TrendRecord RealTimeTrend(ObjectList& list)
{
    testsupport::TrendRecord record;
    record.subtype = kTrendDirect;
    record.id = list.NextId();
    record.depth = record.id;
    record.format = kUnsigned16;
    record.direction = kLeftToRight;
    record.range.constants = {{kGraphMaximum, 0}};
    const QRect& rect = kRealTimeTrendRect;
    record.x = uint16_t(rect.x());
    record.y = uint16_t(rect.y());
    record.width = uint16_t(rect.width());
    record.height = uint16_t(rect.height());
    record.plotX = int16_t(rect.x() + kPlotMargin);
    record.plotY = int16_t(rect.y() + kPlotMargin);
    record.plotWidth = uint16_t(rect.width() - 2 * kPlotMargin);
    record.plotHeight = uint16_t(rect.height() - 2 * kPlotMargin);
    record.frameColor = kFrame;
    record.fill = {1, kTrendBack, kTrendBack};
    record.period = kHalfSecond;
    record.sampleCount = kTrendSamples;
    record.high = kGraphHigh;
    record.low = 0;
    record.series = {Series(PlcWord(), kPlcColour), Series(InternalWord(), kInternalColour)};
    testsupport::TrendLineRecord line;
    line.value = kGraphHigh;
    line.label = true;
    line.pen = {2, 1, kHighColour};
    record.lines = {line};
    return record;
}

}  // namespace

std::vector<testsupport::ObjectRecord> TrendsScreenObjects()
{
    ObjectList list;
    AddLabel(list, InternalWord(), kTextRealTimeTrend, QRect(16, 8, 500, 28));
    list.Add(testsupport::TrendObject(RealTimeTrend(list)));
    AddNavigation(list, kTrendsScreen);
    return list.Take();
}

}  // namespace sampleproject
