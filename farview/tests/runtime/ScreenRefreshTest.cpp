#include "farview/tests/runtime/ScreenManagerFixture.h"

#include "kernit/project/ProjectProperty.h"
#include "vistel/drawing/SparePictures.h"
#include "vistel/screens/Screen.h"

using testsupport::Eventually;

namespace {

const QColor kRed(Qt::red);
const QColor kGreen(Qt::green);
const QColor kBlue(Qt::blue);

}  // namespace

TEST_F(ScreenManagerTest, ObjectsDrawAfterAChangeButNothingIsPresentedBeforeTheFirstScan)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    acquisition.firstScanComplete = false;
    Show();
    ASSERT_TRUE(ScanAndWait());
    EXPECT_GT(objects[0]->drawCalls.load(), 0) << "the screen draws into its own picture";
    EXPECT_EQ(manager->Presentations(), 0u);
    EXPECT_EQ(PixelAt({15, 15}), QColor(Qt::black).rgb());
    EXPECT_TRUE(manager->IsAwaitingFirstScan());
    EXPECT_EQ(manager->grab().toImage().pixel(15, 15), QColor(Qt::black).rgb()) << "a paint shows nothing either";

    acquisition.firstScanComplete = true;
    ASSERT_TRUE(ScanAndWait());
    EXPECT_FALSE(manager->IsAwaitingFirstScan());
    EXPECT_GT(manager->Presentations(), 0u);
    EXPECT_EQ(PixelAt({15, 15}), kRed.rgb());
    EXPECT_EQ(manager->grab().toImage().pixel(15, 15), kRed.rgb());
}

TEST_F(ScreenManagerTest, ANewWindowsRefreshLoopStartsWithTheWindowLockFreeAndPresentsWithoutAScan)
{
    // The loop's first cycle takes the window lock at once: a loop started
    // while the build still held it would sleep on the lock first.
    std::atomic<int> lockFree{-1};
    platform::Event registered(true, false);
    acquisition.onRegister = [&] {
        std::unique_lock lock(manager->WindowLock(), std::try_to_lock);
        lockFree = lock.owns_lock() ? 1 : 0;
        registered.Set();
    };
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    // A plain wait: no paint of the test's own thread may take the lock meanwhile.
    ASSERT_EQ(registered.Wait(10000), platform::kWaitObject0);
    EXPECT_EQ(lockFree.load(), 1);
    ASSERT_TRUE(Eventually([&] { return manager->Presentations() > 0; }));
    EXPECT_EQ(PixelAt({15, 15}), kRed.rgb());
    acquisition.onRegister = nullptr;
}

// A window that goes leaves its three pictures (the presentation buffer, the
// screen memory and its screen's own) to the next window of its size, which
// then faults in no fresh picture for its first screen; what the last window
// showed never reaches the new one.
TEST_F(ScreenManagerTest, ANewWindowTakesThePicturesTheLastOneLeftAndShowsNoneOfItsScreen)
{
    CSparePictures::ClearForTesting();
    const QSize size(kWidth, kHeight);
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    ASSERT_TRUE(Eventually([&] { return manager->Presentations() > 0; }));
    ASSERT_EQ(PixelAt({15, 15}), kRed.rgb());
    manager.reset();
    objects.clear();
    EXPECT_EQ(CSparePictures::KeptCount(size), 3u);

    acquisition.firstScanComplete = false;
    placed = {{QRect(100, 100, 20, 20), kBlue}};
    Show();
    EXPECT_EQ(CSparePictures::KeptCount(size), 0u);
    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(PixelAt({15, 15}), QColor(Qt::black).rgb()) << "nothing is presented before the first scan";
    acquisition.firstScanComplete = true;
    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(PixelAt({105, 105}), kBlue.rgb());
    EXPECT_EQ(PixelAt({15, 15}), QColor(Qt::black).rgb()) << "the last window's object";
    EXPECT_EQ(manager->grab().toImage().pixel(15, 15), QColor(Qt::black).rgb());
    manager.reset();
    CSparePictures::ClearForTesting();
}

TEST_F(ScreenManagerTest, TheChangeRegionIsThePlaceholderAndTheChangedObjects)
{
    placed = {{QRect(10, 10, 20, 20), kRed}, {QRect(100, 50, 30, 10), kGreen}, {QRect(200, 100, 5, 5), kBlue}};
    Show();
    // The first cycles draw the whole screen; then only what changes.
    ASSERT_TRUE(ScanAndWait());
    ASSERT_TRUE(ScanAndWait());
    ASSERT_TRUE(ScanAndWait());
    const QRegion placeholder(CScreenManager::kRegionPlaceholder, CScreenManager::kRegionPlaceholder, 1, 1);
    EXPECT_EQ(manager->ChangeRegion(), placeholder) << "an unchanged cycle keeps only the placeholder";

    const int unchangedDraws = objects[2]->drawCalls;
    const uint32_t presented = manager->Presentations();
    objects[0]->Change(kBlue);
    objects[1]->Change(kRed);
    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(manager->ChangeRegion(), placeholder + QRect(10, 10, 20, 20) + QRect(100, 50, 30, 10));
    EXPECT_EQ(objects[2]->drawCalls.load(), unchangedDraws) << "an object outside the region is not drawn";
    EXPECT_EQ(manager->Presentations(), presented + 1);
    EXPECT_EQ(PixelAt({15, 15}), kBlue.rgb());
    EXPECT_EQ(PixelAt({110, 55}), kRed.rgb());

    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(manager->Presentations(), presented + 1) << "an unchanged cycle copies and repaints nothing";
}

TEST_F(ScreenManagerTest, EveryRegionStepIsFollowedByADrawEvenWhenNothingChanged)
{
    // An object that enters a lock while it makes its region and leaves it
    // when it draws must be drawn after every region step.
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    objects[0]->alwaysDrawn = true;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(ScanAndWait());
    // A cycle makes its region and draws under the window lock.
    std::lock_guard lock(manager->WindowLock());
    EXPECT_GE(objects[0]->regionCalls.load(), 4);
    EXPECT_EQ(objects[0]->drawCalls.load(), objects[0]->regionCalls.load());
}

TEST_F(ScreenManagerTest, WithoutAnActiveConnectionTheCycleCounterStartsAtOnce)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    ASSERT_TRUE(Eventually([&] { return manager->CompletedCycles() >= 1; }));
    EXPECT_GE(manager->RefreshCycles(), 1u);
    ASSERT_TRUE(ScanAndWait());
    ASSERT_TRUE(ScanAndWait());
    EXPECT_GE(manager->RefreshCycles(), 3u);
}

TEST_F(ScreenManagerTest, WithActiveConnectionsTheCounterWaitsForAScanAndTheScannedAreReleased)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    acquisition.activeComms = 2;
    Show();
    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(manager->RefreshCycles(), 0u) << "no connection has reported yet";
    EXPECT_TRUE(acquisition.Requested().empty());

    ASSERT_TRUE(ScanAndWait((1u << 0) | (1u << 5)));
    ASSERT_TRUE(ScanAndWait());
    EXPECT_GE(manager->RefreshCycles(), 1u);
    EXPECT_EQ(acquisition.Requested(), (std::vector<uint16_t>{0, 5})) << "each reported connection scans again";
}

TEST_F(ScreenManagerTest, NotAliveBeforeShutdownMakesAPendingBuildReturnAndTheStopForgetsTheDisplay)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    CGraphic* shown = manager->GetCurrentScreen();
    ASSERT_TRUE(Eventually([&] { return acquisition.Registered(); }));
    manager->SetAlive(false);
    EXPECT_EQ(manager->ShowScreen(kScreen), 1);
    EXPECT_FALSE(manager->IsBuilding());
    EXPECT_EQ(manager->GetCurrentScreen(), shown);

    manager->Shutdown();
    EXPECT_EQ(manager->GetCurrentScreen(), nullptr);
    EXPECT_FALSE(acquisition.Registered()) << "the acquisition must not signal an event that is gone";
}

// The stop disables the screen without the window lock that a refresh cycle
// holds, so that a cycle under way stops walking the objects: here the first
// object is being visited, and waits for the stop as a slow object would.
TEST_F(ScreenManagerTest, AStopDuringARefreshCycleEndsTheWalkAtTheObjectBeingVisited)
{
    placed = {{QRect(10, 10, 20, 20), kRed}, {QRect(100, 50, 30, 10), kGreen}};
    Show();
    ASSERT_TRUE(ScanAndWait());
    auto* screen = dynamic_cast<CScreen*>(manager->GetCurrentScreen());
    ASSERT_NE(screen, nullptr);
    std::atomic<bool> walking{false};
    std::atomic<bool> stopSeen{false};
    std::atomic<int> walkedAfter{0};
    {
        std::lock_guard lock(manager->WindowLock());
        objects[0]->onRegion = [&] {
            if (walking.exchange(true))
                return;
            stopSeen = Eventually([&] { return !screen->IsEnabled(); });
        };
        objects[1]->onRegion = [&] {
            if (walking)
                ++walkedAfter;
        };
    }
    acquisition.Scan();
    ASSERT_TRUE(Eventually([&] { return walking.load(); }));
    // The screen and its objects go with the stop.
    manager->Shutdown();
    EXPECT_EQ(manager->GetCurrentScreen(), nullptr);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(walkedAfter.load(), 0) << "the cycle stops after the object it was visiting when the screen was disabled";
}

TEST_F(ScreenManagerTest, DrawingGoesOnWhileTheInterfaceThreadIsBusyAndNoWidgetIsCalledOffIt)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    ASSERT_TRUE(ScanAndWait());
    const uint32_t before = manager->Presentations();
    // This thread handles no events meanwhile: the refresh must not need it.
    for (int i = 0; i < 5; ++i) {
        objects[0]->Change(i % 2 ? kRed : kGreen);
        ASSERT_TRUE(ScanAndWait());
    }
    EXPECT_EQ(manager->Presentations(), before + 5);
    EXPECT_EQ(PixelAt({15, 15}), kGreen.rgb());
    // The queued repaints run here, on the interface thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(CScreenManager::OffThreadWidgetCalls(), 0);
}

TEST_F(ScreenManagerTest, PausedDrawingPaintsBlack)
{
    placed = {{QRect(0, 0, kWidth, kHeight), kRed}};
    Show();
    ASSERT_TRUE(ScanAndWait());
    EXPECT_EQ(manager->grab().toImage().pixel(5, 5), kRed.rgb());
    CProjectProperty::Instance()->SetPauseDrawMode(true);
    EXPECT_EQ(manager->grab().toImage().pixel(5, 5), QColor(Qt::black).rgb());
    CProjectProperty::Instance()->SetPauseDrawMode(false);
}

TEST_F(ScreenManagerTest, FitZoomTakesTheSmallerRatio)
{
    placed = {{QRect(0, 0, 10, 10), kRed}};
    Show();
    manager->SetScrollExtent(false);
    struct Case {
        QSize client;
        double zoom;
    } const cases[] = {{{640, 240}, 1.0}, {{640, 720}, 2.0}, {{160, 240}, 0.5}, {{320, 60}, 0.25}};
    for (const Case& c : cases) {
        manager->resize(c.client);
        manager->FitZoom();
        EXPECT_DOUBLE_EQ(manager->GetMemoryDC()->GetZoomFactor(), c.zoom) << c.client.width() << "x" << c.client.height();
    }
}

TEST_F(ScreenManagerTest, TheStopClosesTheScreenBeforeTheHardwareLampsItShowsGo)
{
    placed = {{QRect(10, 10, 20, 20), kRed}};
    Show();
    CHWSwitchManager* hardware = CHWSwitchManager::GetInstance();
    ASSERT_NE(hardware, nullptr);
    auto* lamp = new FakeObject(QRect(200, 200, 10, 10), kBlue, 50);
    lamp->alwaysDrawn = true;
    hardware->RegisterHWLamp(1, lamp);
    {
        std::lock_guard lock(manager->WindowLock());
        hardware->InitializeHWKeyLamps(manager->GetCurrentScreen());
    }
    ASSERT_TRUE(ScanAndWait());
    EXPECT_GT(lamp->drawCalls.load(), 0) << "the screen shows the lamp";
    // The sanitizer fails this test when the stop touches the lamp after
    // its manager deleted it.
    manager->Shutdown();
    EXPECT_EQ(CHWSwitchManager::GetInstance(), nullptr);
}
