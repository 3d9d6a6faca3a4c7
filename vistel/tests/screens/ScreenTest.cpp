/*
 * Checks how screens order, own, draw and search their child objects, and how base, embedded and
 * popup screens paint their backgrounds. Children are kept by depth: collecting the redraw region
 * walks them from the lowest up, a touch asks from the highest down until bit 31 is returned. A
 * child accepted by Add is deleted with the screen unless it is rented, and a refused one stays
 * with the caller. A draw cycle first collects a region with MakeDrawRegion and then paints with
 * Draw; the results are read from the host image or from the screen's own picture.
 */
#include "scriven/machine/STKMC.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/screens/EmbeddedScreen.h"
#include "vistel/screens/PopupScreen.h"
#include "testsupport/Eventually.h"
#include "testsupport/LargestAllocation.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An object that counts how the screens treat it.
class CountedObject : public TestObject {
public:
    // The default rectangle, 30 x 40 at (10, 20), contains the point (15, 25) that the touch tests
    // use. The depth is set before the object is added, since the screen places it by that value.
    CountedObject(uint32_t depth, int* deleted = nullptr, QRect rect = QRect(10, 20, 30, 40))
        : TestObject(rect), m_deleted(deleted)
    {
        SetDepth(depth);
        SetTrigger(new CDefaultTrigger);
        m_visible = true;
    }
    // The counter belongs to the test, so it can still be read after the object is gone.
    ~CountedObject() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    // Counts without calling the base class, so closing has no other effect on the object.
    void Close() override { ++closes; }
    // Adds the bits in answer to the base result. A test can thus make the object return bit 31
    // while the base class still decides about the hit.
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override
    {
        ++asked;
        return TestObject::FindAction(point, hit, actions, lock, flag) | answer;
    }
    int closes = 0;
    int asked = 0;
    uint32_t answer = 0;

private:
    int* m_deleted;
};

// An embedded screen whose background cache a test paints.
class PaintedEmbeddedScreen : public CEmbeddedScreen {
public:
    // The screen is 100 x 80 at offset (50, 60), and touches come in the host's coordinates: point
    // (60, 70) is pixel (10, 10) of the cache.
    PaintedEmbeddedScreen() : CEmbeddedScreen(nullptr, 0x20001, 100, 80, nullptr) { SetOffset(50, 60); }
    // Puts a picture into the cache directly, so that a touch can be tested without a draw. The
    // picture has the screen's own size, and the colour is converted from COLORREF order first.
    void PaintCache(COLORREF color)
    {
        m_backgroundCache = QImage(m_width, m_height, QImage::Format_RGB32);
        m_backgroundCache.fill(RgbFromColorRef(color));
    }
};

// FindAction is given places to write a lock and a flag to. Callers that do not look at them leave
// the arguments out, and whatever is written goes to the locals here.
uint32_t Touch(CGraphic& screen, QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
               std::recursive_mutex** lock = nullptr, bool** flag = nullptr)
{
    std::recursive_mutex* noLock = nullptr;
    bool* noFlag = nullptr;
    return screen.FindAction(point, hit, actions, lock ? lock : &noLock, flag ? flag : &noFlag);
}

}  // namespace

TEST(ScreenTest, AScreenWithoutChildrenAsksForOneFirstDraw)
{
    CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
    QRegion region;
    EXPECT_TRUE(screen.MakeDrawRegion(&region, true));
    EXPECT_EQ(region, QRegion(0, 0, 800, 600));
    // The first call has already reported the whole area, so nothing is left to ask for until
    // Close arms the first draw again.
    EXPECT_FALSE(screen.MakeDrawRegion(&region, true));
    screen.Close();
    EXPECT_TRUE(screen.MakeDrawRegion(&region, true)) << "a closed screen draws whole again";
}

TEST(ScreenTest, ASecondChildAtATakenDepthIsRefusedAndLeftToTheCaller)
{
    int deleted = 0;
    {
        CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
        auto* first = new CountedObject(7, &deleted);
        auto* second = new CountedObject(7, &deleted);
        EXPECT_TRUE(screen.Add(first));
        EXPECT_FALSE(screen.Add(second));
        EXPECT_EQ(screen.GetLastAddedObject(), first);
        EXPECT_EQ(screen.GetChild(7), first);
        EXPECT_EQ(screen.GetChildCount(), 1u);
        // A refused child was not taken over, so the test must delete it; the screen's destructor
        // will not.
        delete second;
        screen.Close();
        EXPECT_EQ(first->closes, 1);
        // The one deletion so far is that of the refused child. Close closes the kept child but
        // leaves it alive, and the count reaches 2 when the screen itself goes.
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 2);
}

// Records mostly come in depth order; those that do not are placed among
// the others, and a depth taken in the middle is refused like one at the end.
TEST(ScreenTest, ChildrenAddedOutOfDepthOrderAreWalkedInDepthOrder)
{
    // Notes its depth in a shared list whenever either walk reaches it, then behaves as its base
    // class does, so the list shows the order of the visits.
    class OrderedObject : public CountedObject {
    public:
        OrderedObject(uint32_t depth, std::vector<uint32_t>& order, int* deleted)
            : CountedObject(depth, deleted), m_order(order)
        {
        }
        bool MakeDrawRegion(QRegion* region, bool addToRegion) override
        {
            m_order.push_back(GetDepth());
            return CountedObject::MakeDrawRegion(region, addToRegion);
        }
        uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                            std::recursive_mutex** lock, bool** flag) override
        {
            m_order.push_back(GetDepth());
            return CountedObject::FindAction(point, hit, actions, lock, flag);
        }

    private:
        std::vector<uint32_t>& m_order;
    };
    int deleted = 0;
    std::vector<uint32_t> order;
    {
        CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
        // Remembers which object took which depth, to show that a refused newcomer did not replace
        // it.
        std::map<uint32_t, CGraphic*> added;
        for (const uint32_t depth : {5u, 1u, 9u, 3u, 7u, 2u}) {
            auto* child = new OrderedObject(depth, order, &deleted);
            ASSERT_TRUE(screen.Add(child)) << depth;
            EXPECT_EQ(screen.GetLastAddedObject(), child);
            added[depth] = child;
        }
        // The taken depths are the lowest, one in the middle and the highest, so a search for the
        // place is tried at both ends and between.
        for (const uint32_t taken : {1u, 3u, 9u}) {
            auto* again = new OrderedObject(taken, order, &deleted);
            EXPECT_FALSE(screen.Add(again)) << taken;
            EXPECT_EQ(screen.GetChild(taken), added[taken]);
            delete again;
        }
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(screen.GetChildCount(), 6u);
        // Depth 4 falls into a gap between 3 and 5, and 10 lies past the last child; neither may
        // give a neighbour.
        EXPECT_EQ(screen.GetChild(4), nullptr);
        EXPECT_EQ(screen.GetChild(10), nullptr);
        EXPECT_EQ(screen.GetHighestDepth(), 9u);
        QRegion region;
        screen.MakeDrawRegion(&region, true);
        EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 5, 7, 9}));

        order.clear();
        std::vector<CObjectAction*> actions;
        bool hit = false;
        // The point is inside the default rectangle of all six, and none of them returns bit 31,
        // so the search reaches the lowest.
        Touch(screen, QPoint(15, 25), &hit, actions);
        EXPECT_EQ(order, (std::vector<uint32_t>{9, 7, 5, 3, 2, 1})) << "the touch asks the topmost first";
    }
    EXPECT_EQ(deleted, 9) << "the screen deletes the six it kept";
}

TEST(ScreenTest, AddBackPutsTheChildAboveTheHighestDepth)
{
    CBaseScreen screen(nullptr, 0x60005, 800, 600, nullptr);
    screen.SetScreenType(CGraphic::kScreenTypeBase);
    screen.Add(new CountedObject(100));
    screen.Add(new CountedObject(3));
    auto* back = new CountedObject(1);
    EXPECT_TRUE(screen.AddBack(back));
    // The new depth is 100 + 1, taken from the highest child and not from the last one added (3)
    // or from the object's own depth (1). The child also takes over the screen's type and its
    // number, 5 for the id 0x60005.
    EXPECT_EQ(back->GetDepth(), 101u);
    EXPECT_EQ(back->GetScreenNum(), 5);
    EXPECT_EQ(back->GetScreenType(), CGraphic::kScreenTypeBase);
}

TEST(ScreenTest, TouchLookupAsksTopmostFirstAndStopsAtBit31)
{
    CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
    auto* below = new CountedObject(1);
    auto* above = new CountedObject(2);
    screen.Add(below);
    screen.Add(above);
    std::vector<CObjectAction*> actions;

    // The flag is read as well as written: set on entry, it makes the screen return 0 without
    // asking a child.
    bool hit = true;
    EXPECT_EQ(Touch(screen, QPoint(15, 25), &hit, actions), 0u);
    EXPECT_EQ(below->asked + above->asked, 0) << "a hit already found asks nobody";

    hit = false;
    // The point misses both children, so both are asked. A base screen then answers with bit 31
    // although nothing was hit.
    EXPECT_EQ(Touch(screen, QPoint(500, 500), &hit, actions), CGraphic::kStopSearch);
    EXPECT_FALSE(hit);
    EXPECT_EQ(below->asked, 1);

    above->answer = CGraphic::kStopSearch;
    // Clears the count left by the previous search, so a zero below belongs to this one.
    below->asked = 0;
    hit = false;
    Touch(screen, QPoint(15, 25), &hit, actions);
    EXPECT_TRUE(hit);
    EXPECT_EQ(below->asked, 0) << "bit 31 from the topmost child stops the search";
}

TEST(ScreenTest, AnEmbeddedScreenClaimsATouchOnlyWhereItsBackgroundShows)
{
    struct Case {
        COLORREF pixel;
        bool claimed;
    };
    // The first two pixel values count as see-through and let the touch pass. Black, 0, is an
    // ordinary colour here and claims the touch like 0x123456.
    for (const Case c : {Case{0xFF00FF, false}, Case{0xC6D7EF, false}, Case{0x123456, true}, Case{0, true}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel);
        PaintedEmbeddedScreen screen;
        screen.PaintCache(c.pixel);
        std::vector<CObjectAction*> actions;
        bool hit = false;
        const uint32_t status = Touch(screen, QPoint(60, 70), &hit, actions);
        EXPECT_EQ(hit, c.claimed);
        EXPECT_EQ((status & CGraphic::kStopSearch) != 0, c.claimed);
    }
    PaintedEmbeddedScreen coloured;
    // Uses a colour that counts as see-through in a cache. With no cache painted there is no pixel
    // to look at, and the switched-on background alone decides.
    coloured.SetBackgroundColor(true, 1, 0xFF00FF, 0xFF00FF);
    std::vector<CObjectAction*> actions;
    bool hit = false;
    EXPECT_EQ(Touch(coloured, QPoint(60, 70), &hit, actions), CGraphic::kStopSearch);
    EXPECT_TRUE(hit) << "a background colour without a cache claims every inner point";
    hit = false;
    // The screen starts at x = 50, and that column does not belong to it for touches. Unlike a
    // base screen, it then returns 0, so the search can go on elsewhere.
    EXPECT_EQ(Touch(coloured, QPoint(50, 70), &hit, actions), 0u) << "the left edge is outside";
}

TEST(ScreenTest, AnEmbeddedScreenHandsOutItsLockAndEnabledFlagWithAHit)
{
    PaintedEmbeddedScreen screen;
    // The child covers (55, 65) to (64, 74) in host coordinates, so the touch at (56, 66) finds it
    // without a painted background.
    screen.Add(new CountedObject(1, nullptr, QRect(55, 65, 10, 10)));
    std::vector<CObjectAction*> actions;
    bool hit = false;
    std::recursive_mutex* lock = nullptr;
    bool* flag = nullptr;
    EXPECT_EQ(Touch(screen, QPoint(56, 66), &hit, actions, &lock, &flag), CGraphic::kStopSearch);
    EXPECT_EQ(lock, screen.GetOwnLock());
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(*flag);
    // The flag handed out is the screen's own and not a snapshot, so disabling the screen shows
    // through the pointer obtained earlier.
    screen.SetEnable(false);
    EXPECT_FALSE(*flag);
}

// A shutdown disables the screen on the user-interface thread, without the
// window lock, so that the refresh cycle under way stops walking the objects.
// The refresh thread walks the screen under its lock; its first object is
// being visited when the shutdown comes, and waits for it as a slow object
// would, so the cycle ends there and the second object is left alone.
TEST(ScreenTest, TheRefreshWalksTheObjectsWhileAShutdownDisablesTheScreen)
{
    class SlowObject : public CountedObject {
    public:
        SlowObject(const CScreen& screen, std::atomic<bool>& walking)
            : CountedObject(1), m_screen(screen), m_walking(walking)
        {
        }
        bool MakeDrawRegion(QRegion* region, bool addToRegion) override
        {
            // Must be set before the wait: the test disables the screen only after seeing it, and
            // the wait ends early only when the screen is disabled.
            m_walking = true;
            stopSeen = testsupport::Eventually([&] { return !m_screen.IsEnabled(); });
            return CountedObject::MakeDrawRegion(region, addToRegion);
        }
        bool stopSeen = false;

    private:
        const CScreen& m_screen;
        std::atomic<bool>& m_walking;
    };
    // Depth 2 places it after the slow object, so it would be visited next if the walk went on.
    class WalkedObject : public CountedObject {
    public:
        WalkedObject() : CountedObject(2) {}
        bool MakeDrawRegion(QRegion* region, bool addToRegion) override
        {
            ++walked;
            return CountedObject::MakeDrawRegion(region, addToRegion);
        }
        int walked = 0;
    };

    CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
    std::atomic<bool> walking{false};
    auto* slow = new SlowObject(screen, walking);
    auto* second = new WalkedObject;
    ASSERT_TRUE(screen.Add(slow));
    ASSERT_TRUE(screen.Add(second));
    std::mutex windowLock;

    std::thread refresh([&] {
        // Held during the whole walk. The test thread calls SetEnable without taking it, as a
        // shutdown does.
        std::lock_guard lock(windowLock);
        QRegion region;
        screen.MakeDrawRegion(&region, true);
    });
    // Disabling earlier could end the cycle before it reaches the first object, and the test would
    // then show nothing about a walk under way.
    ASSERT_TRUE(testsupport::Eventually([&] { return walking.load(); }));
    screen.SetEnable(false);
    // The objects' stopSeen and walked are plain members written by the refresh thread; joining it
    // first makes them readable here.
    refresh.join();
    EXPECT_TRUE(slow->stopSeen);
    EXPECT_EQ(second->walked, 0) << "the cycle stops after the object it was visiting when the screen was disabled";
    EXPECT_FALSE(screen.IsValidObjAction(nullptr)) << "a disabled screen answers for no action";
}

TEST(ScreenTest, RentedLampsSharedByTwoScreensAreNeitherClosedNorDeleted)
{
    int deleted = 0;
    // Owned by the test and declared outside the block, so it outlives both screens that hold a
    // pointer to it.
    auto lamp = std::make_unique<CountedObject>(50, &deleted);
    lamp->SetRentedObject(true);
    {
        CBaseScreen first(nullptr, 0x60001, 800, 600, nullptr);
        CPopupScreen second(nullptr, 0x30001, 200, 100, nullptr);
        first.Add(lamp.get());
        second.Add(lamp.get());
        // An ordinary child for contrast: it goes with its screen, which brings the count to 1,
        // while the lamp adds to it only at the reset below.
        first.Add(new CountedObject(1, &deleted));
        first.Close();
        second.Close();
        EXPECT_EQ(lamp->closes, 0);
    }
    EXPECT_EQ(deleted, 1) << "only the screen's own child went";
    lamp.reset();
    EXPECT_EQ(deleted, 2);
}

TEST(ScreenTest, AScriptIdOfZeroNeitherRunsNorReplacesAScript)
{
    int loads = 0;
    // Returning false reports that nothing was loaded, so the test counts the attempts and needs
    // no script.
    STKMC::SetScriptLoader([&](const QString&, STKMC::ScriptFile&) {
        ++loads;
        return false;
    });
    CBaseScreen screen(nullptr, 0x60001, 800, 600, nullptr);
    screen.SetStartScript(true, 0);
    screen.DoStartScript();
    EXPECT_EQ(loads, 0);
    screen.SetEndScript(true, 4);
    // The zero id leaves script 4 in place, and the end script is therefore still tried once.
    screen.SetEndScript(false, 0);
    screen.DoEndScript();
    EXPECT_EQ(loads, 1);
    // The loader is static and captures the local counter by reference, so it has to be removed
    // before the counter goes out of scope.
    STKMC::SetScriptLoader({});
}

TEST(ScreenTest, ABaseScreenDrawsEveryChildOnItsFirstDrawAndThenOnlyThoseInTheRegion)
{
    QImage target(200, 100, QImage::Format_RGB32);
    QPainter dc(&target);
    CBaseScreen screen(&dc, 0x60001, 200, 100, nullptr);
    screen.SetMemoryDC(false, nullptr);
    screen.SetRegionDrawMode(true);
    auto* inside = new CountedObject(1, nullptr, QRect(0, 0, 10, 10));
    auto* outside = new CountedObject(2, nullptr, QRect(100, 50, 10, 10));
    screen.Add(inside);
    screen.Add(outside);
    screen.Open();
    // Both children are drawn once here, although the second one lies far from the first: a first
    // draw covers the whole screen.
    QRegion region;
    screen.MakeDrawRegion(&region, true);
    screen.Draw(&region);
    EXPECT_EQ(inside->draws, 1);
    EXPECT_EQ(outside->draws, 1);

    // Memory mode with region drawing starts over with a first draw.
    screen.SetScreenDrawMode(false, 1);
    // Emptied because the call adds to the region it is given; the area of the previous cycle
    // would otherwise remain in it.
    region = QRegion();
    EXPECT_TRUE(screen.MakeDrawRegion(&region, true));
    screen.Draw(&region);
    EXPECT_EQ(outside->draws, 2);

    // The region ends at 20 x 20 and the second child starts at (100, 50). The counts go from 2
    // and 2 to 3 and 2.
    region = QRegion(0, 0, 20, 20);
    screen.MakeDrawRegion(&region, true);
    screen.Draw(&region);
    EXPECT_EQ(inside->draws, 3);
    EXPECT_EQ(outside->draws, 2);
}

TEST(ScreenTest, ABaseScreenLeavingDirectDrawingPaintsAllOfItsPictureItself)
{
    // The target holds what the window showed before this screen (red); once
    // the screen draws into its own picture, none of that may show through.
    struct Case {
        const char* what;
        bool useColour;
        bool drewDirectly;
        int count;
        QRgb expected;
    };
    // The expected colours are in QRgb order: the background 0xFF0000 set below is a COLORREF and
    // so appears as qRgb(0, 0, 255).
    const Case cases[] = {
        {"a background colour, first cycle shown", true, false, 1, qRgb(0, 0, 255)},
        {"a background colour, after a paint", true, false, 0, qRgb(0, 0, 255)},
        {"a background colour, after a direct draw", true, true, 1, qRgb(0, 0, 255)},
        {"no background colour is black", false, false, 1, qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage target(200, 100, QImage::Format_RGB32);
        target.fill(Qt::red);
        QPainter dc(&target);
        CBaseScreen screen(&dc, 0x60001, 200, 100, nullptr);
        screen.SetMemoryDC(false, nullptr);
        screen.SetRegionDrawMode(true);
        screen.SetBackgroundColor(c.useColour, 1, 0, 0xFF0000);
        auto* child = new CountedObject(1, nullptr, QRect(0, 0, 10, 10));
        screen.Add(child);
        // As a window opens a screen it built, then starts its first cycle.
        screen.Open();
        // Leaves the screen in direct drawing before the case begins, whether or not a direct draw
        // follows.
        screen.SetScreenDrawMode(false, 0);
        screen.SetScreenDrawMode(true, 0);
        QRegion region;
        if (c.drewDirectly) {
            screen.MakeDrawRegion(&region, true);
            screen.Draw(&region);
        }
        // This is the step under test: the screen changes from the target to its own picture,
        // which must then be painted completely.
        screen.SetScreenDrawMode(false, c.count);
        region = QRegion();
        ASSERT_TRUE(screen.MakeDrawRegion(&region, true));
        screen.Draw(&region);
        // A direct draw already drew the child once, and the cycle after the change has to draw it
        // again.
        EXPECT_EQ(child->draws, c.drewDirectly ? 2 : 1);
        // Reads the picture behind the screen's memory painter, not the red target.
        const QImage picture = *static_cast<const QImage*>(screen.GetMemoryDC()->device());
        // Counts wrong pixels over the whole picture, because a remnant could be anywhere. A
        // single check at the end also keeps a failure to one message.
        int other = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                other += picture.pixel(x, y) != c.expected;
        }
        EXPECT_EQ(other, 0);
    }
}

TEST(ScreenTest, AScreensOwnPictureStartsWhiteWhateverTheScreenBeforeItDrew)
{
    struct Case {
        const char* what;
        QSize next;
        bool keepCopy;
    };
    const Case cases[] = {
        {"the same size as the screen that went", QSize(200, 100), false},
        {"another size", QSize(120, 90), false},
        {"a copy of the gone screen's picture still held", QSize(200, 100), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the block so that it survives the first screen.
        QImage copy;
        {
            CBaseScreen gone(nullptr, 0x60001, 200, 100, nullptr);
            gone.SetMemoryDC(false, nullptr);
            // Painted red so that a picture taken over without clearing would show.
            gone.GetMemoryDC()->fillRect(0, 0, 200, 100, Qt::red);
            if (c.keepCopy)
                copy = *static_cast<QImage*>(gone.GetMemoryDC()->device());
        }
        // Built after the first screen is destroyed, when its picture could be used again.
        CBaseScreen next(nullptr, 0x60002, c.next.width(), c.next.height(), nullptr);
        next.SetMemoryDC(false, nullptr);
        const auto* picture = static_cast<const QImage*>(next.GetMemoryDC()->device());
        ASSERT_EQ(picture->size(), c.next);
        EXPECT_EQ(picture->pixel(0, 0), qRgb(255, 255, 255));
        EXPECT_EQ(picture->pixel(c.next.width() - 1, c.next.height() - 1), qRgb(255, 255, 255));
        // QImage copies share their pixels until one of them is written through its own interface.
        // The held copy must stay red when the next screen's picture is made white.
        if (c.keepCopy) {
            EXPECT_EQ(copy.pixel(199, 99), qRgb(255, 0, 0));
        }
    }
}

TEST(ScreenTest, TheBackgroundFillLandsOnTheScreensOwnArea)
{
    struct Case {
        const char* what;
        bool embedded;
        bool useColour;
        QRgb inside;
        QRgb outside;
    };
    // The embedded screen is 20 x 10 at (30, 20) and covers x 30 to 49 and y 20 to 29, so (35, 25)
    // is inside and (5, 5) outside. The popup is as large as the host, so both points belong to
    // it.
    const Case cases[] = {
        {"embedded with a colour", true, true, qRgb(255, 0, 0), qRgb(255, 255, 255)},
        {"embedded without a colour stays transparent", true, false, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"popup without a colour is black", false, false, qRgb(0, 0, 0), qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage host(60, 40, QImage::Format_RGB32);
        host.fill(Qt::white);
        QPainter dc(&host);
        // Declared after the host painter, so the screen is destroyed before the painter it points
        // to.
        std::unique_ptr<CScreen> screen;
        if (c.embedded) {
            screen = std::make_unique<CEmbeddedScreen>(&dc, 0x20001, 20, 10, nullptr);
            screen->SetMemoryDC(true, &dc);
            screen->SetOffset(30, 20);
        } else {
            screen = std::make_unique<CPopupScreen>(&dc, 0x30001, 60, 40, nullptr);
            screen->SetMemoryDC(true, &dc);
        }
        // The last argument is the one that fills: 0x0000FF is red as a COLORREF, while the green
        // before it must not appear.
        screen->SetBackgroundColor(c.useColour, 1, 0x00FF00, 0x0000FF);
        screen->Open();
        screen->SetScreenDrawMode(false, 0);
        screen->Draw(nullptr);
        // Ends the painting on the host before its pixels are read.
        dc.end();
        EXPECT_EQ(host.pixel(35, 25), c.inside);
        EXPECT_EQ(host.pixel(5, 5), c.outside);
    }
}

TEST(ScreenTest, AnEmbeddedScreenIsNoLargerThanThePictureItIsDrawnOn)
{
    // A window object's record may give its screen any size up to 65535 x
    // 65535; the screen's background is cached at the screen's size.
    QImage host(200, 150, QImage::Format_RGB32);
    host.fill(Qt::white);
    QPainter dc(&host);
    std::unique_ptr<CScreen> screen(
        CGraphicFactory().CreateEmbeddedScreen(&dc, 0x20001, 65535, 65535, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(screen, nullptr);
    // The requested 65535 x 65535 is cut to the size of the painter's image. At four bytes a pixel
    // the full size would need about 17 GB for the cached background.
    EXPECT_EQ(screen->GetRect().size(), QSize(200, 150));
    screen->SetBackgroundImage(1, 0x31);
    screen->SetBackgroundColor(true, 1, 0x0000FF, 0x0000FF);
    screen->Open();
    screen->SetScreenDrawMode(false, 0);
    // Created just before the draw, so the allocations made while building and opening the screen
    // do not count.
    testsupport::LargestAllocation largest;
    screen->Draw(nullptr);
    // The limit is one 32-bit picture of the host's size, 200 x 150 x 4 = 120000 bytes. It is
    // checked only where the helper is able to count.
    if (testsupport::LargestAllocation::Counts())
        EXPECT_LE(largest.Bytes(), size_t(200 * 150 * 4));
    dc.end();
    EXPECT_EQ(host.pixel(100, 100), qRgb(255, 0, 0)) << "its background drawn";

    // A smaller one keeps its size.
    QPainter again(&host);
    // The first painter has ended, so a new one on the same image supplies the limit. Both sides
    // of 120 x 40 fit into 200 x 150.
    std::unique_ptr<CScreen> small(
        CGraphicFactory().CreateEmbeddedScreen(&again, 0x20001, 120, 40, nullptr, nullptr, 0, 0, 0));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetRect().size(), QSize(120, 40));
}
