#include "platform/ByteWriter.h"
#include "testsupport/ClockRecordWriter.h"
#include "testsupport/GraphRecordWriter.h"
#include "tools/sampleproject/SampleEngines.h"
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
constexpr int kLogSwitchesY = 490;
constexpr uint8_t kTwoDigitsTimeAndDate = 0xC8;

// The record's rectangle and, kPlotMargin inside it, its plot area.
template <class Record>
void PlaceWithPlot(Record& record, const QRect& rect)
{
    using Place = decltype(record.x);
    using Plot = decltype(record.plotX);
    record.x = Place(rect.x());
    record.y = Place(rect.y());
    record.width = uint16_t(rect.width());
    record.height = uint16_t(rect.height());
    record.plotX = Plot(rect.x() + kPlotMargin);
    record.plotY = Plot(rect.y() + kPlotMargin);
    record.plotWidth = uint16_t(rect.width() - 2 * kPlotMargin);
    record.plotHeight = uint16_t(rect.height() - 2 * kPlotMargin);
}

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
    PlaceWithPlot(record, kRealTimeTrendRect);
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

constexpr uint8_t kLogTrendDirect = 18;
constexpr uint16_t kStartAtNewest = 0x0001;
constexpr uint16_t kLoggedWindow = 60;  // one minute of D10's logging
constexpr uint16_t kScrollStep = 10;
constexpr uint32_t kCursorColour = 0x00800080;
// The log-trend switches' commands and the clock's source: the cursor's time.
constexpr uint8_t kOldestLogs = 52;
constexpr uint8_t kOlderLogs = 50;
constexpr uint8_t kNewerLogs = 51;
constexpr uint8_t kNewestLogs = 53;
constexpr uint8_t kCursorTime = 7;
constexpr uint32_t kLogTrendKey = 0x110B0000;  // the object map's key of the log trend

// The last minute of D10 as logging 3 logged it, newest at the right; a
// touch shows the cursor, whose time the clock beside the switches shows.
testsupport::LogTrendRecord LogTrend(ObjectList& list)
{
    testsupport::LogTrendRecord record;
    record.subtype = kLogTrendDirect;
    record.id = list.NextId();
    record.depth = record.id;
    record.flags = kStartAtNewest;
    record.valueType = kUnsigned16;
    record.orientation = kLeftToRight;
    record.range.constants = {{kGraphMaximum, 0}};
    PlaceWithPlot(record, kLogTrendRect);
    record.outline = kFrame;
    record.fill = {1, kTrendBack, kTrendBack};
    record.cursor = testsupport::GraphPen{0, 1, kCursorColour};
    record.logging = kPlcWordLogging;
    record.step = kScrollStep;
    record.samples = kLoggedWindow;
    testsupport::LogTrendSeriesRecord series;
    series.item = 0;
    series.pen = {0, 2, kPlcColour};
    record.series = {series};
    return record;
}

constexpr uint8_t kScatterDirect = 20;  // the logged XY scatter with a direct image reference
constexpr uint8_t kXYPairs = 0x00;      // each curve holds X and Y pairs
constexpr uint16_t kOnePair = 1;        // a log is one point
constexpr uint16_t kItemsNotListed = 0x2000;
constexpr uint16_t kRampAndWave = 2;    // items 0 to 2 listed, the first two shown
constexpr uint8_t kFilledDot = 0x11;
constexpr uint32_t kPlantRange = 100;
constexpr uint32_t kDotColour = 0x00C04000;

// Every stored log of the plant's periodic logging as one dot: the ramp
// across, the wave upwards, so that the dots trace the wave over one ramp.
testsupport::ScatterRecord LoggedXY(ObjectList& list)
{
    testsupport::ScatterRecord record;
    record.subtype = kScatterDirect;
    record.id = list.NextId();
    record.depth = record.id;
    record.flags = kXYPairs;
    record.orientation = kLeftToRight;
    record.sampleCount = kOnePair;
    PlaceWithPlot(record, kLoggedXYRect);
    record.outline = kFrame;
    record.fill = {1, kTrendBack, kTrendBack};
    testsupport::ScatterSeriesRecord series;
    series.id = kPeriodicLogging;
    series.flags = kItemsNotListed;
    series.valueType = kUnsigned16;
    series.pointCount = kRampAndWave;
    series.segment.range.constants = {{kPlantRange, 0}};
    series.segment.xRange.constants = {{kPlantRange, 0}};
    series.segment.point = {{kFilledDot, 1}};
    series.segment.pointColor = kDotColour;
    series.segment.line.reset();
    record.series = {series};
    return record;
}

QByteArray ShiftBy(int16_t amount)
{
    platform::ByteWriter out;
    out.WriteU32(0);
    out.WriteI16(amount);
    return out.Take();
}

}  // namespace

std::vector<testsupport::ObjectRecord> TrendsScreenObjects()
{
    ObjectList list;
    AddLabel(list, InternalWord(), kTextRealTimeTrend, QRect(16, 8, 500, 28));
    list.Add(testsupport::TrendObject(RealTimeTrend(list)));
    AddLabel(list, InternalWord(), kTextLoggedXY, QRect(kLoggedXYRect.x(), 8, kLoggedXYRect.width(), 28));
    list.Add(testsupport::ScatterObject(LoggedXY(list)));

    AddLabel(list, InternalWord(), kTextLogTrend, QRect(16, kMiddleBottom, 500, 28));
    list.Add(testsupport::LogTrendObject(LogTrend(list)));
    const struct {
        uint8_t command;
        uint16_t text;
    } shifts[] = {{kOldestLogs, kTextOldestLogs},
                  {kOlderLogs, kTextOlderLogs},
                  {kNewerLogs, kTextNewerLogs},
                  {kNewestLogs, kTextNewestLogs}};
    int x = kLogTrendRect.x();
    for (const auto& shift : shifts) {
        AddCommandSwitch(list, shift.command, ShiftBy(kScrollStep), QRect(x, kLogSwitchesY, 60, 36),
                         shift.text);
        x += 68;
    }
    testsupport::ClockRecord clock;
    clock.subtype = 3;
    clock.flags = kTwoDigitsTimeAndDate;
    clock.sourceKind = kCursorTime;
    clock.partnerHigh = uint16_t(kLogTrendKey >> 16);
    clock.partnerLow = kLogTrendKey & 0xFFFF;
    clock.id = list.NextId();
    clock.depth = clock.id;
    PlaceAt(clock, QRect(kLogTrendRect.right() - 300, kLogSwitchesY, 300, 36));
    clock.text = Text(kTrendBack);
    list.Add(testsupport::ClockObject(clock));

    AddNavigation(list, kTrendsScreen);
    return list.Take();
}

}  // namespace sampleproject
