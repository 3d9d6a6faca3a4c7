#include "vistel/graphs/DataMarkerLogXY.h"

#include "vistel/graphs/DataMarkerSegmentTmpl.h"
#include "vistel/grids/LogTrendProvider.h"
#include "vistel/tests/grids/LoggingRingFixture.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace {

using Words = CDataMarkerSegment<uint16_t, 0>;

// A logged XY marker over logging 1 (three entries a log, entry k of log n
// holding 100 n + k) whose curve of a log shows entries 2 and 0, in that
// order, as values against their index.
class LogXYMarkerTest : public gridtest::LoggingRingTest {
protected:
    std::unique_ptr<CDataMarkerLogXY> Make(uint8_t logging = 1)
    {
        auto marker = std::make_unique<CDataMarkerLogXY>();
        auto* series = new Words(logging, false, 4, 1, 1, false, false, false, true);
        series->SetCoordinatesGenerator(new CCoordinatesGenTmpl<uint16_t, 0>(COORDGEN_TREND, 1));
        series->SetYRange(0, 10000);
        auto* provider = new CLogTrendProvider(CDataMarkerLogXY::kPageSize);
        provider->SetSortOrder(CLoggingProvider::kDateKey, 0);
        marker->AddChannel(logging, series, provider, {2, 0}, 2);
        marker->Open();
        return marker;
    }
    // One refresh as the graph runs it: how many curves it drew (each
    // replaces the one before in the segment) and the values of the last.
    struct Pass {
        int32_t drawn = 0;
        std::vector<uint16_t> last;
    };
    Pass Refresh(CDataMarkerLogXY& marker)
    {
        Pass pass;
        marker.Update();
        if (!marker.IsChanged())
            return pass;
        const int32_t before = marker.GetPendingCount(0);
        marker.Commit();
        marker.Draw(painter, QRect(0, 0, 100, 100), false);
        pass.drawn = before - marker.GetPendingCount(0);
        const auto& values = static_cast<Words*>(marker.GetSegment(0))->GetValues();
        pass.last.assign(values.begin(), values.end());
        return pass;
    }

    QImage canvas{100, 100, QImage::Format_RGB32};
    QPainter painter{&canvas};
};

TEST_F(LogXYMarkerTest, TenNewLogsAreDrawnThreeAPassUntilAllAreShown)
{
    CLoggingRecorder& ring = MakeRing(1, 30, 3, 2);
    PutLogs(ring, 10);
    auto marker = Make();
    EXPECT_EQ(marker->Update(), MARKER_STATE_NEW);
    EXPECT_EQ(marker->GetHeldCount(0), 10u);
    EXPECT_EQ(marker->GetPendingCount(0), 10);

    std::vector<int32_t> perPass;
    std::vector<uint16_t> last;
    for (int i = 0; i < 6; ++i) {
        const Pass pass = Refresh(*marker);
        perPass.push_back(pass.drawn);
        if (pass.drawn)
            last = pass.last;
    }
    EXPECT_EQ(perPass, (std::vector<int32_t>{3, 3, 3, 1, 0, 0}));
    // The last curve is log 10's: entries 2 and 0, in the order listed.
    EXPECT_EQ(last, (std::vector<uint16_t>{1002, 1000}));
    EXPECT_FALSE(marker->IsChanged());

    Put(ring, 1100);
    const Pass pass = Refresh(*marker);
    EXPECT_EQ(pass.drawn, 1);
    EXPECT_EQ(pass.last, (std::vector<uint16_t>{1102, 1100}));
}

TEST_F(LogXYMarkerTest, OverwrittenLogsAreForgottenAndAClearRepaintsFromTheStart)
{
    // Five slots hold the newest five logs.
    CLoggingRecorder& ring = MakeRing(1, 6, 3, 2);
    PutLogs(ring, 4);
    auto marker = Make();
    while (Refresh(*marker).drawn > 0) {
    }
    ASSERT_EQ(marker->GetHeldCount(0), 4u);

    // Logs 5 to 9: the ring now holds 5 to 9, so 1 to 4 are forgotten and
    // the new ones are fetched.
    for (uint32_t log = 5; log <= 9; ++log)
        Put(ring, 100 * log);
    EXPECT_EQ(marker->Update(), MARKER_STATE_NEW);
    EXPECT_EQ(marker->GetHeldCount(0), 5u);
    EXPECT_EQ(marker->GetPendingCount(0), 5);
    while (Refresh(*marker).drawn > 0) {
    }

    ring.ClearLoggingRegion();
    Put(ring, 4200);
    EXPECT_EQ(marker->Update(), MARKER_STATE_REPAINT);
    EXPECT_EQ(marker->GetHeldCount(0), 1u);
    EXPECT_EQ(marker->GetPendingCount(0), 1) << "the log written after the clear is drawn";
    const Pass pass = Refresh(*marker);
    EXPECT_EQ(pass.drawn, 1);
    EXPECT_EQ(pass.last, (std::vector<uint16_t>{4202, 4200}));
}

TEST_F(LogXYMarkerTest, ALogStoredInvalidIsDrawnAsInvalidAndTheLogsAfterItFollow)
{
    CLoggingRecorder& ring = MakeRing(1, 30, 3, 2);
    Put(ring, 100);
    // Log 2: its first element could not be read when it was logged.
    for (unsigned k = 0; k < ring.GetEntryCount(); ++k) {
        const uint32_t value = 200 + k;
        ring.WriteSample(k, k != 0, reinterpret_cast<const uint8_t*>(&value), 2);
    }
    ring.WriteLoggingDataHeader();
    ASSERT_TRUE(ring.MoveNext());
    auto marker = Make();
    auto* series = static_cast<Words*>(marker->GetSegment(0));
    EXPECT_EQ(Refresh(*marker).drawn, 2);
    EXPECT_TRUE(series->GetBuffers().IsError(0)) << "log 2, the last drawn, is invalid";

    Put(ring, 300);
    const Pass pass = Refresh(*marker);
    EXPECT_EQ(pass.drawn, 1);
    EXPECT_EQ(pass.last, (std::vector<uint16_t>{302, 300}));
    EXPECT_FALSE(series->GetBuffers().IsError(0));
    EXPECT_EQ(marker->GetHeldCount(0), 3u);
}

TEST_F(LogXYMarkerTest, NothingLoggedOrNoLoggingDrawsNothing)
{
    MakeRing(1, 6, 3, 2);
    auto empty = Make();
    EXPECT_EQ(empty->Update(), MARKER_STATE_NONE);
    EXPECT_EQ(empty->GetHeldCount(0), 0u);

    auto missing = Make(7);
    EXPECT_EQ(missing->Update(), MARKER_STATE_NONE);
    EXPECT_EQ(missing->GetHeldCount(0), 0u);
}

}  // namespace
