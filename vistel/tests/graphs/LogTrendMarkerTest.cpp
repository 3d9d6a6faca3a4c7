/*
 * Runs a log trend marker over a logging ring and compares the values its series holds after a
 * refresh with the logs that were put in. Make builds the whole chain of trend, composite, series
 * and provider; after Open a test moves the window with Shift or Bookmark, and Refresh then brings
 * the matching logs into the series. Values tell where they came from: 301 is entry 1 of log 3.
 * The window start is a log number, counted from 1.
 */
#include "vistel/graphs/DataMarkerLogTrend.h"

#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/graphs/DataMarkerSegmentTmpl.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/tests/grids/LoggingRingFixture.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

using Words = CDataMarkerSegment<uint16_t, 0>;

// A log trend of logging 1 (two entries a log, entry k of log n holding
// 100 n + k) that shows entry 1 in a window of three logs.
class LogTrendMarkerTest : public gridtest::LoggingRingTest {
protected:
    void TearDown() override
    {
        marker.reset();
        // The count device test leaves a value in internal memory, which must not reach the next
        // test.
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        LoggingRingTest::TearDown();
    }

    std::unique_ptr<CDataMarkerLogTrend> Make(uint16_t samples, int16_t step = 0,
                                              bool newest = false)
    {
        auto trend = std::make_unique<CDataMarkerLogTrend>(1, samples, step, newest);
        auto* composite = new CDataMarkerSegmentComposite(samples);
        auto* series = new Words(1, false, samples, 1, 1, false, false, false, false);
        series->SetCoordinatesGenerator(new CCoordinatesGenTmpl<uint16_t, 0>(COORDGEN_TREND, 1));
        series->SetYRange(0, 10000);
        composite->AddSegment(series);
        composite->AddChild(series);
        trend->SetComposite(composite);
        trend->SetItems({1});
        auto* provider = new CLogTrendProvider(samples);
        provider->SetSortOrder(CLoggingProvider::kDateKey, 0);
        // One record for a row of the window; with samples 0, as in the count device test, none is
        // made here and the window still grows to the device's count.
        for (uint16_t j = 0; j < samples; ++j) {
            auto* record = new CRecordDiarist;
            record->AddItemInfo(0, trend->ItemInfo(0));
            provider->SetRecord(j, record);
        }
        trend->SetProvider(provider);
        return trend;
    }
    // One refresh as the graph runs it.
    void Refresh(CDataMarkerLogTrend& trend)
    {
        trend.Update();
        if (trend.IsChanged()) {
            trend.Commit();
            trend.Draw(painter, QRect(0, 0, 100, 100), false);
        }
    }
    static std::vector<uint16_t> Shown(CDataMarkerLogTrend& trend)
    {
        // The cast holds because Make puts a single segment into the composite and that one is a
        // Words. The values are copied out, so a later refresh does not change a result already
        // taken.
        auto* series = static_cast<Words*>(trend.GetComposite()->GetSegments().front().get());
        return {series->GetValues().begin(), series->GetValues().end()};
    }

    QImage canvas{100, 100, QImage::Format_RGB32};
    // Declared after the canvas it paints on, so it is destroyed first and does not outlive its
    // image.
    QPainter painter{&canvas};
    std::unique_ptr<CDataMarkerLogTrend> marker;
};

TEST_F(LogTrendMarkerTest, TheWindowShowsItsLogsAndScrolls)
{
    PutLogs(MakeRing(1, 30, 2, 2), 8);
    auto trend = Make(3);
    trend->Open();
    EXPECT_EQ(trend->GetWindowStart(), 1) << "the oldest logs first";
    Refresh(*trend);
    EXPECT_EQ(Shown(*trend), (std::vector<uint16_t>{101, 201, 301}));

    EXPECT_TRUE(trend->Shift(CLogTrendShiftTarget::kShiftNewer, 2));
    Refresh(*trend);
    EXPECT_EQ(Shown(*trend), (std::vector<uint16_t>{301, 401, 501}));
    // A plain shift moves one window; the newest logs fill the window.
    EXPECT_TRUE(trend->Shift(0, 0));
    // With step 0 the window moves by its own length of three logs, from 3 to 6.
    EXPECT_EQ(trend->GetWindowStart(), 6);
    EXPECT_TRUE(trend->Shift(CLogTrendShiftTarget::kShiftNewest | CLogTrendShiftTarget::kShiftFill, 0));
    EXPECT_EQ(trend->GetWindowStart(), 7);
    Refresh(*trend);
    // The row past the newest log is a gap.
    EXPECT_EQ(Shown(*trend), (std::vector<uint16_t>{701, 801, 0}));
    auto* series = trend->GetComposite()->GetSegments().front().get();
    EXPECT_TRUE(series->GetBuffers().IsGap(2));
    EXPECT_FALSE(series->GetBuffers().IsGap(1));
    trend->Shift(CLogTrendShiftTarget::kShiftOlder, 10);
    // Log numbers start at 1, so 7 - 10 = -3 is held at 1.
    EXPECT_EQ(trend->GetWindowStart(), 1) << "never below log 1";
}

TEST_F(LogTrendMarkerTest, AWindowBeforeTheOldestStoredLogJumpsToIt)
{
    // Five slots hold logs 8 to 12 of the twelve written.
    CLoggingRecorder& ring = MakeRing(1, 6, 2, 2);
    PutLogs(ring, 12);
    auto trend = Make(3);
    trend->Open();
    ASSERT_EQ(trend->GetWindowStart(), 8);
    // Shift does not look at which logs are still stored, so 8 - 5 = 3 is accepted though log 3 is
    // overwritten; the next refresh moves the window on to log 8.
    trend->Shift(CLogTrendShiftTarget::kShiftOlder, 5);
    ASSERT_EQ(trend->GetWindowStart(), 3);
    Refresh(*trend);
    EXPECT_EQ(trend->GetWindowStart(), 8);
    EXPECT_EQ(Shown(*trend), (std::vector<uint16_t>{801, 901, 1001}));
}

TEST_F(LogTrendMarkerTest, BookmarksKeepTheLastFiveAndVisitingCyclesThem)
{
    PutLogs(MakeRing(1, 30, 2, 2), 20);
    // A step of 1 makes a plain shift move one log, so the loop marks starts 1 to 6 and ends at 7.
    // The sixth bookmark pushes out the first.
    auto trend = Make(3, 1);
    trend->Open();
    for (int start = 1; start <= 6; ++start) {
        EXPECT_FALSE(trend->Bookmark(CLogTrendShiftTarget::kBookmarkToggle));
        trend->Shift(0, 0);
    }
    EXPECT_EQ(trend->GetBookmarks(), (std::deque<uint16_t>{2, 3, 4, 5, 6}));
    std::vector<int32_t> visited;
    for (int i = 0; i < 7; ++i) {
        trend->Bookmark(CLogTrendShiftTarget::kBookmarkNext);
        visited.push_back(trend->GetWindowStart());
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{2, 3, 4, 5, 6, 2, 3}));
    // Toggling where a bookmark is removes it.
    trend->Bookmark(CLogTrendShiftTarget::kBookmarkToggle);
    // The seventh visit left the window at 3, so 3 is the one taken out.
    EXPECT_EQ(trend->GetBookmarks(), (std::deque<uint16_t>{2, 4, 5, 6}));
}

TEST_F(LogTrendMarkerTest, TheCountDeviceSizesTheWindowAndAnUnreadOneEmptiesIt)
{
    CSharedMemory::Instance()->Init();
    PutLogs(MakeRing(1, 30, 2, 2), 8);
    auto trend = Make(0);
    std::unique_ptr<CDeviceInfo> word(HwDevice(50, DEV_TYPE_WORD));
    uint16_t four = 4;
    ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(*word, &four, 2));
    trend->SetCountDevice(new CDeviceInfo(*word), 100);
    trend->Open();
    Refresh(*trend);
    EXPECT_EQ(trend->GetSampleCount(), 4);
    EXPECT_EQ(trend->GetProvider()->GetPageSize(), 4u);
    EXPECT_EQ(Shown(*trend), (std::vector<uint16_t>{101, 201, 301, 401}));

    auto unread = Make(0);
    auto* plc = new CDeviceInfo;
    plc->m_Device.m_nStation = 1;
    plc->m_Device.m_nAccessType = DEV_TYPE_WORD;
    plc->m_Device.m_nAddress = 100;
    plc->m_Device.m_nSize = 2;
    unread->SetCountDevice(plc, 100);
    unread->Open();
    // Nothing has read the PLC word, so there is no count to go by, and the window is left empty.
    Refresh(*unread);
    EXPECT_EQ(unread->GetSampleCount(), 0);
    EXPECT_TRUE(Shown(*unread).empty());
}

}  // namespace
