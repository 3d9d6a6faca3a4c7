/*
 * Tests the scatter graph against fakes for the nodes it talks to, and after that the store of
 * trend segments. The Graph helper builds a log trend with a composite below it and a cursor below
 * that; commands enter at the graph and go down this tree, while the fakes note what reached them.
 * Drawing takes another route: the marker's state decides in MakeDrawRegion what is redrawn, and
 * Draw then lets the marker paint its next dot. Commands and drawing exclude one another, which
 * one test checks with a second thread.
 */
#include "vistel/graphs/ScatterGraph.h"

#include "platform/Clock.h"
#include "testsupport/ScopedTimeZone.h"
#include "vistel/graphs/TrendDataStorage.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

using namespace graphtest;

namespace {

// A log-trend marker whose window starts at log 1 and cannot go below it.
class FakeLogTrend : public CAbstractDataMarker, public CLogTrendShiftTarget {
public:
    explicit FakeLogTrend(int* deleted = nullptr) : m_deleted(deleted)
    {
        // Commands pick their nodes by class name, so the fake must carry the name of the real
        // marker.
        SetClassName(kLogTrendMarkerName);
    }
    ~FakeLogTrend() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    // True means the window moved. When an older shift gives false the graph calls RequestRedraw
    // instead, so a shift stopped at log 1 has to be reported as no move. Flags with neither
    // direction are only noted.
    bool Shift(uint32_t flags, int32_t amount) override
    {
        shifts.push_back(flags);
        const int old = start;
        if (flags & kShiftOlder)
            start = std::max(1, start - amount);
        else if (flags & kShiftNewer)
            start += amount;
        return start != old;
    }
    bool Bookmark(uint32_t flags) override
    {
        bookmarks.push_back(flags);
        return false;
    }
    void RequestRedraw() override { ++redraws; }
    int32_t Update() override { return state; }
    // A redraw request brings no new samples, so it does not count as a change although Update
    // reports it.
    bool IsChanged() override { return state != MARKER_STATE_NONE && state != MARKER_STATE_REDRAW; }
    // Each pass draws its next dot (a 3 x 3 square) into the plot.
    void Draw(QPainter& dc, const QRect& plot, bool) override
    {
        // Runs in the middle of the graph's Draw, before the dot is painted.
        if (whileDrawing)
            whileDrawing();
        if (next < dots.size())
            dc.fillRect(QRect(plot.topLeft() + dots[next++], QSize(3, 3)), QColor(Rgb(kRed)));
    }

    int start = 1;
    int redraws = 0;
    int32_t state = MARKER_STATE_NONE;
    std::vector<uint32_t> shifts;
    std::vector<uint32_t> bookmarks;
    std::vector<QPoint> dots;
    size_t next = 0;
    std::function<void()> whileDrawing;

private:
    int* m_deleted;
};

// A time of 0 means that there are no samples; the caller must go by the result, not by the time
// written.
class FakeComposite : public CDataMarkerActorInterface, public CSampleTimeSource {
public:
    FakeComposite() { SetClassName(kSegmentCompositeName); }
    bool GetNewestTime(std::time_t& time) const override
    {
        time = newest;
        return newest != 0;
    }
    bool GetOldestTime(std::time_t& time) const override
    {
        time = oldest;
        return oldest != 0;
    }
    std::time_t newest = 0;
    std::time_t oldest = 0;
};

// Notes the commands that reach the cursor. Moves are signed, older being negative, and a time of
// 0 means no cursor time.
class FakeCursor : public CDataMarkerActorInterface, public CLogTrendCursorTarget {
public:
    FakeCursor() { SetClassName(kCursorDecorationName); }
    void Move(int32_t amount) override { moves.push_back(amount); }
    void Toggle(int32_t how) override { toggles.push_back(how); }
    bool GetTime(std::time_t& out) const override
    {
        out = time;
        return time != 0;
    }
    std::vector<int32_t> moves;
    std::vector<int32_t> toggles;
    std::time_t time = 0;
};

// A node of a kind the commands do not know.
class OtherNode : public CDataMarkerActorInterface {
public:
    OtherNode() { SetClassName(QStringLiteral("CDataMarkerSegDecoLine")); }
};

class ScatterGraphTest : public GraphTest {
protected:
    // A graph at (20, 20, 120, 100) with its plot at (30, 30, 100, 80) in a
    // blue frame on yellow, and the log-trend tree: the trend, its
    // composite, and under the composite the cursor.
    std::unique_ptr<CScatterGraph> Graph(bool accumulate)
    {
        auto graph = std::make_unique<CScatterGraph>(&painter, 1, accumulate);
        trigger = new CountingTrigger;
        graph->SetTrigger(trigger);
        graph->SetPosition(20, 20, 120, 100);
        graph->SetPlotRect(30, 30, 100, 80);
        graph->SetFramePen(false, PenFromLogPen({PS_SOLID, 1, kBlue}));
        graph->SetFrameBrush(Solid(kYellow));
        // The graph takes the trend over and deletes it. The nodes below it are members of the
        // fixture, so they are still there to be checked after the graph has closed.
        trend = new FakeLogTrend(&deleted);
        trend->AddChild(&composite);
        // The unknown node stands before the cursor, so a walk that stopped at it would not reach
        // the cursor.
        composite.AddChild(&other);
        composite.AddChild(&cursor);
        graph->SetDataMarker(trend);
        graph->Open();
        return graph;
    }

    CountingTrigger* trigger = nullptr;
    FakeLogTrend* trend = nullptr;
    FakeComposite composite;
    OtherNode other;
    FakeCursor cursor;
    int deleted = 0;
};

}  // namespace

TEST_F(ScatterGraphTest, CommandsReachTheNodesTheyNameAndOnlyWhileTheGraphIsShown)
{
    auto graph = Graph(false);
    CLogTrendGraphTarget* target = graph.get();

    trigger->holds = false;
    CDMLogTrendShiftAction hidden(CDMLogTrendShiftAction::kOlder, 3);
    target->AcceptAction(&hidden);
    EXPECT_TRUE(trend->shifts.empty());
    EXPECT_TRUE(cursor.moves.empty());

    trigger->holds = true;
    CDMLogTrendShiftAction older(CDMLogTrendShiftAction::kOlder, 3);
    target->AcceptAction(&older);
    EXPECT_EQ(trend->start, 1) << "the window cannot start before log 1";
    EXPECT_EQ(trend->shifts, std::vector<uint32_t>{CLogTrendShiftTarget::kShiftOlder});
    EXPECT_EQ(trend->redraws, 1) << "a window that did not move is redrawn";
    // The cursor gets the command whether or not the window moved, with older as a negative
    // amount.
    EXPECT_EQ(cursor.moves, std::vector<int32_t>{-3});

    CDMLogTrendShiftAction newer(CDMLogTrendShiftAction::kNewer, 4);
    target->AcceptAction(&newer);
    EXPECT_EQ(trend->start, 5);
    EXPECT_EQ(trend->redraws, 1);
    EXPECT_EQ(cursor.moves, (std::vector<int32_t>{-3, 4}));

    // Consumed by the trend: the cursor below it does not see them.
    for (uint8_t command :
         {CDMLogTrendShiftAction::kOldest, CDMLogTrendShiftAction::kNewest,
          CDMLogTrendShiftAction::kBookmark, CDMLogTrendShiftAction::kNextBookmark}) {
        CDMLogTrendShiftAction consumed(command, 1);
        target->AcceptAction(&consumed);
    }
    EXPECT_EQ(trend->shifts.back(),
              CLogTrendShiftTarget::kShiftNewest | CLogTrendShiftTarget::kShiftFollow);
    EXPECT_EQ(trend->bookmarks, (std::vector<uint32_t>{CLogTrendShiftTarget::kBookmarkToggle,
                                                       CLogTrendShiftTarget::kBookmarkNext}));
    EXPECT_EQ(cursor.moves.size(), 2u);
    EXPECT_TRUE(cursor.toggles.empty());

    CDMLogTrendShiftAction toggle(CDMLogTrendShiftAction::kCursor, 0);
    target->AcceptAction(&toggle);
    // One more than before the four consumed commands: of those and the toggle, just one asked for
    // a redraw.
    EXPECT_EQ(trend->redraws, 2);
    EXPECT_EQ(cursor.toggles, std::vector<int32_t>{0});
    CDMLogTrendShiftAction unknown(58, 1);
    target->AcceptAction(&unknown);
    EXPECT_EQ(cursor.toggles.size(), 1u);
}

TEST_F(ScatterGraphTest, TimesOfTheLogTrendAnswerTheClocksQuestion)
{
    // The times below are turned into local dates, so the zone is fixed to keep the expected days
    // the same on all machines.
    testsupport::ScopedTimeZone zone("UTC0");
    auto graph = Graph(false);
    platform::LocalTime answer;
    answer.year = 1999;
    const platform::LocalTime before = answer;

    // 0x2FF lies just below 0x300, which like 0x3FF is answered with a time. Of the numbers asked,
    // 7 is the cursor's time, 5 the newest sample's and 6 the oldest's; 255 means there is no time
    // to give.
    EXPECT_EQ(graph->GetObjectData(0x2FF, 7, reinterpret_cast<uint8_t*>(&answer)), 1u);
    EXPECT_EQ(answer.year, before.year) << "another kind writes nothing";
    EXPECT_EQ(graph->GetObjectData(0x300, 7, reinterpret_cast<uint8_t*>(&answer)), 255u)
        << "no cursor time";
    EXPECT_EQ(graph->GetObjectData(0x300, 5, reinterpret_cast<uint8_t*>(&answer)), 255u)
        << "no samples";

    cursor.time = 86400 * 366;  // 2 January 1971
    // Two years of 365 days end at 1 January 1972; the 31 days below end at 1 February 1970.
    composite.newest = 86400 * 365 * 2;
    composite.oldest = 86400 * 31;
    EXPECT_EQ(graph->GetObjectData(0x300, 7, reinterpret_cast<uint8_t*>(&answer)), 1u);
    EXPECT_EQ(answer.year, 1971);
    EXPECT_EQ(answer.day, 2);
    EXPECT_EQ(graph->GetObjectData(0x3FF, 5, reinterpret_cast<uint8_t*>(&answer)), 1u);
    EXPECT_EQ(answer.year, 1972);
    EXPECT_EQ(graph->GetObjectData(0x300, 6, reinterpret_cast<uint8_t*>(&answer)), 1u);
    EXPECT_EQ(answer.month, 2);
    EXPECT_EQ(graph->GetObjectData(0x300, 8, reinterpret_cast<uint8_t*>(&answer)), 255u);

    // Only a log trend's tree is asked.
    auto scatter = std::make_unique<CScatterGraph>(&painter, 2, true);
    auto* marker = new FakeLogTrend;
    marker->AddChild(&cursor);
    scatter->SetDataMarker(marker);
    EXPECT_EQ(scatter->GetObjectData(0x300, 7, reinterpret_cast<uint8_t*>(&answer)), 1u);
    auto bare = std::make_unique<CScatterGraph>(&painter, 3, true);
    EXPECT_EQ(bare->GetObjectData(0x300, 7, reinterpret_cast<uint8_t*>(&answer)), 255u);
}

TEST_F(ScatterGraphTest, AnAccumulatingGraphKeepsWhatItPlottedUntilTheMarkerAsksForARepaint)
{
    struct Case {
        bool accumulate;
        bool firstDotStays;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.accumulate);
        // The canvas is shared by both cases, and dots left from the first would spoil the second.
        canvas.fill(kWhite);
        auto graph = Graph(c.accumulate);
        // Dots inside the plot, relative to it.
        trend->dots = {{10, 10}, {40, 10}, {70, 10}};
        const QPoint plot(30, 30);

        trend->state = MARKER_STATE_NEW;
        Refresh(*graph);
        // The dot covers 10 to 12 from the plot's corner in both directions, so 11 is its centre.
        EXPECT_EQ(At(plot.x() + 11, plot.y() + 11), Rgb(kRed));
        EXPECT_EQ(At(plot.x() + 50, plot.y() + 50), Rgb(kYellow)) << "the plot's fill";
        EXPECT_EQ(At(plot.x(), plot.y() + 50), Rgb(kBlue)) << "the plot's frame";

        Refresh(*graph);
        EXPECT_EQ(At(plot.x() + 41, plot.y() + 11), Rgb(kRed));
        EXPECT_EQ(At(plot.x() + 11, plot.y() + 11), c.firstDotStays ? Rgb(kRed) : Rgb(kYellow));

        trend->state = MARKER_STATE_REPAINT;
        Refresh(*graph);
        EXPECT_EQ(At(plot.x() + 71, plot.y() + 11), Rgb(kRed));
        EXPECT_EQ(At(plot.x() + 11, plot.y() + 11), Rgb(kYellow))
            << "a repaint restores the background";
        EXPECT_EQ(At(plot.x() + 41, plot.y() + 11), Rgb(kYellow));
        EXPECT_EQ(At(10, 10), kWhite) << "outside the object nothing is drawn";
        EXPECT_EQ(At(25, 25), kWhite) << "the surface key leaves the frame around the plot out";
    }
}

TEST_F(ScatterGraphTest, ACursorCommandWaitsForTheDrawingOfTheMarker)
{
    auto graph = Graph(false);
    QRegion region;
    ASSERT_TRUE(graph->MakeDrawRegion(&region, true));
    // A shift switch pressed on the interface thread while the drawing
    // thread draws the trend and its cursor.
    CDMLogTrendShiftAction newer(CDMLogTrendShiftAction::kNewer, 2);
    // Declared outside the hook because the future of std::async waits in its destructor, and
    // inside the hook that wait would hold up the very drawing the command is waiting for.
    std::future<void> pressed;
    // Starts as true, so the test also fails if the hook does not run.
    bool movedDuringDraw = true;
    trend->whileDrawing = [&] {
        CLogTrendGraphTarget* target = graph.get();
        pressed = std::async(std::launch::async, [target, &newer] { target->AcceptAction(&newer); });
        // It cannot end while the drawing holds the graph: no wait is long
        // enough to prove that, but a short one catches a command that does
        // not wait at all.
        movedDuringDraw = pressed.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    };
    graph->Draw(&region);
    // The hook refers to locals of this test and must not run again.
    trend->whileDrawing = nullptr;
    EXPECT_FALSE(movedDuringDraw);
    // Waiting here also makes it certain that the other thread has finished with the cursor before
    // its moves are read.
    ASSERT_EQ(pressed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(cursor.moves, std::vector<int32_t>{2}) << "and runs once the drawing is done";
}

TEST_F(ScatterGraphTest, OnlyAChangeOfTheMarkerRedrawsAndThenOnlyThePlot)
{
    auto graph = Graph(false);
    QRegion region;
    // The object is (20, 20, 120, 100); 5 more on all sides gives (15, 15, 130, 110).
    EXPECT_TRUE(graph->MakeDrawRegion(&region, true)) << "appearing redraws the object grown by 5";
    EXPECT_EQ(region.boundingRect(), QRect(15, 15, 130, 110));
    region = QRegion();
    trend->state = MARKER_STATE_NONE;
    EXPECT_FALSE(graph->MakeDrawRegion(&region, true));
    EXPECT_TRUE(region.isEmpty());
    trend->state = MARKER_STATE_NEW;
    EXPECT_TRUE(graph->MakeDrawRegion(&region, true));
    EXPECT_EQ(region.boundingRect(), QRect(30, 30, 100, 80));
    region = QRegion();
    trend->state = MARKER_STATE_REDRAW;
    EXPECT_TRUE(graph->MakeDrawRegion(&region, true)) << "a redraw request without new samples";
    EXPECT_EQ(region.boundingRect(), QRect(30, 30, 100, 80));

    graph->UpdateOffset(7, 9);
    EXPECT_EQ(graph->GetPlotRect(), QRect(37, 39, 100, 80));
}

TEST_F(ScatterGraphTest, ATouchActivatesTheGraphAndHandsOutItsAction)
{
    auto graph = Graph(false);
    graph->SetAction(new RecordingAction);
    CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
    container->RegisterObjGlobal(ACTIVE_OBJ_SCATTER, 1, 0, 0, graph.get());
    std::vector<CObjectAction*> actions;
    bool hit = false;
    // The object's left edge is x = 20, which belongs to it, so 19 is the nearest miss.
    EXPECT_EQ(graph->FindAction(QPoint(19, 50), &hit, actions, nullptr, nullptr), 0u);
    EXPECT_FALSE(hit);
    const uint32_t result = graph->FindAction(QPoint(20, 50), &hit, actions, nullptr, nullptr);
    EXPECT_EQ(result, CGraphic::kStopSearch);
    EXPECT_TRUE(hit);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], graph->GetAction());
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_SCATTER), graph.get());
    // The touch made the graph the active object; closing must take it out, or the container would
    // keep a pointer to a graph that is gone.
    graph->Close();
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_SCATTER), nullptr);
}

TEST_F(ScatterGraphTest, ClosingTwiceReleasesEverythingOnce)
{
    auto graph = Graph(true);
    graph->SetHorzRuler(nullptr);
    trend->state = MARKER_STATE_NEW;
    trend->dots = {{1, 1}};
    // An accumulating graph holds its working bitmap after this draw, so Close has both a bitmap
    // and a marker to release.
    Refresh(*graph);
    EXPECT_FALSE(graph->GetWorkingBitmap().isNull());
    graph->Close();
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(graph->GetDataMarker(), nullptr);
    EXPECT_TRUE(graph->GetWorkingBitmap().isNull());
    graph->Close();
    graph.reset();
    EXPECT_EQ(deleted, 1);
    // A command to a closed graph finds no marker.
    auto closed = Graph(false);
    closed->Close();
    CDMLogTrendShiftAction older(CDMLogTrendShiftAction::kOlder, 1);
    closed->AcceptAction(&older);
    EXPECT_TRUE(cursor.moves.empty());
}

TEST(TrendDataStorageTest, TheStoreKeepsAnArrayPerIdAndDeletesItsSegments)
{
    // Static because the local struct cannot use an ordinary local; being static it survives a
    // repeated run, hence the reset below.
    static int deleted = 0;
    struct Segment : CTrendSegment {
        ~Segment() override { ++deleted; }
    };
    deleted = 0;
    // GetInstance only looks; Instance creates the store when there is none.
    EXPECT_EQ(CTrendDataStorage::GetInstance(), nullptr);
    CTrendDataStorage* store = CTrendDataStorage::Instance();
    EXPECT_EQ(CTrendDataStorage::GetInstance(), store);
    EXPECT_EQ(store->FindSegment(1), nullptr);

    // The store takes over the array and its segments. A null entry is allowed: it counts in
    // GetCount but adds nothing to the deletions.
    auto** first = new CTrendSegment* [2] { new Segment, nullptr };
    EXPECT_TRUE(store->AddSegment(1, first, 2));
    auto** again = new CTrendSegment* [1] { new Segment };
    EXPECT_FALSE(store->AddSegment(1, again, 1)) << "the caller keeps an array the store refused";
    delete again[0];
    delete[] again;
    // This one was deleted by the caller just above; the store has deleted none yet.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(store->FindSegment(1), first);
    EXPECT_EQ(store->GetCount(1), 2u);

    EXPECT_TRUE(store->AddSegment(
        2, new CTrendSegment* [2] { new Segment, new Segment }, 2));
    store->DeleteSegment(1);
    // Id 1 held one real segment, so 1 + 1 = 2; Close then adds the two of id 2 to make 4.
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(store->FindSegment(1), nullptr);
    store->DeleteSegment(1);
    store->Close();
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(store->FindSegment(2), nullptr);
    CTrendDataStorage::ResetForTesting();
    EXPECT_EQ(CTrendDataStorage::GetInstance(), nullptr);
}
