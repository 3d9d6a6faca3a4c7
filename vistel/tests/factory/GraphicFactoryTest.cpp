/*
 * Checks how the graphic factory turns screen records into screens, and how popup screens and the
 * hardware-switch manager work with the acquisition and the factory. The fixture writes a small
 * project, loads the screen list from it and puts recording builders in place, so that a test can
 * compare the builder calls with the records it knows. The switch manager and the acquisition are
 * singletons and are reset after each test. Recorded calls pile up until a test clears them.
 */
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/Clock.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/screens/EmbeddedScreen.h"
#include "vistel/screens/PopupScreen.h"
#include "vistel/tests/factory/FactoryFixture.h"

using testsupport::ObjectRecord;
using testsupport::Project;
using testsupport::ScreenRecord;
using testsupport::WriteObjectList;

namespace {

// The low 16 bits are the screen number that SetUp gives its records, 1, 1 and 2, and the bits
// above choose the kind of screen. 0x60009 therefore names a base screen that has no record.
constexpr uint32_t kBase = 0x60001;
constexpr uint32_t kWindow = 0x30001;
constexpr uint32_t kSub = 0x20002;

ScreenRecord WithObjects(uint16_t number, std::vector<ObjectRecord> records)
{
    ScreenRecord screen;
    screen.number = number;
    screen.width = 320;
    screen.height = 240;
    screen.objects = WriteObjectList(records);
    return screen;
}

class GraphicFactoryTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        Project project;
        // The first value of a record is its category, and the single body byte is the depth at
        // which the child is found later: category 2 with body 0x04 becomes child 4 of the base
        // screen.
        ScreenRecord base = WithObjects(1, {{2, 1, QByteArray("\x04", 1)}, {14, 2, QByteArray("\x05", 1)}});
        base.bgColors = {{0x0000FF, 0x00FF00}};
        base.colorMode = 1;
        base.startScript = 12;
        project.baseScreens.screens = {base};
        project.windowScreens.screens = {WithObjects(1, {{14, 2, QByteArray("\x05", 1)}, {5, 1, QByteArray("\x06", 1)}})};
        project.subScreens.screens = {WithObjects(2, {{6, 1, QByteArray("\x07", 1)}})};
        // The hardware-switch screen: one lamp record.
        project.otherFiles[QStringLiteral("hwswitch.dat")] =
            testsupport::WriteScreenFile({0x0400, {WithObjects(0xFFFF, {{2, 1, QByteArray("\x08", 1)}})}});
        WriteProject(project);
        CScreenList::Instance()->Init();
    }
    // A screen builder set by a test may hold references to that test's locals, so it is cleared
    // before a later test could call it. The base fixture is torn down last, mirroring SetUp.
    void TearDown() override
    {
        CHWSwitchManager::ResetForTesting();
        CHWSwitchManager::SetScreenBuilder({});
        CDeviceAcq::ResetForTesting();
        ProjectTest::TearDown();
    }
    // Keeps the order of the calls, so one comparison shows which records were built, in what
    // sequence, and that none came twice.
    std::vector<uint8_t> Categories() const
    {
        std::vector<uint8_t> seen;
        for (const BuilderCall& call : builders.calls)
            seen.push_back(call.category);
        return seen;
    }

    RecordingBuilders builders;
    CGraphicFactory factory;
    // Children report this lock by its address, so it has to outlive the screens; those are locals
    // of the test body and go before the fixture's members.
    std::recursive_mutex elementLock;
};

}  // namespace

TEST_F(GraphicFactoryTest, ABaseScreenIsBuiltFromItsRecordInTheFileGiven)
{
    CScreenList* list = CScreenList::GetInstance();
    EXPECT_EQ(factory.CreateScreen(nullptr, 0, 0x60009, false, nullptr, &elementLock, list->GetBaseScreenBytes(),
                                   nullptr),
              nullptr)
        << "an id without a record makes nothing";

    std::unique_ptr<CScreen> screen(factory.CreateScreen(nullptr, 0, kBase, false, nullptr, &elementLock,
                                                         list->GetBaseScreenBytes(), nullptr));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Categories(), (std::vector<uint8_t>{2, 14}));
    // For a base screen the builder's context is the address of the new screen itself, whereas an
    // embedded screen passes on the value its caller gave.
    EXPECT_EQ(builders.calls[0].context, reinterpret_cast<uintptr_t>(screen.get()));
    EXPECT_EQ(screen->GetRect().width(), 320);
    ASSERT_NE(screen->GetChild(4), nullptr);
    EXPECT_EQ(screen->GetChild(4)->GetElementLockObj(), &elementLock);
    EXPECT_EQ(screen->GetChild(4)->GetScreenType(), CGraphic::kScreenTypeBase);
    EXPECT_NE(screen->GetObjectMap(), nullptr);
    EXPECT_NE(screen->GetMemoryDC(), nullptr);
    EXPECT_TRUE(list->GetScreenInfoObj(kBase)->GetDeviceLoaded());
}

TEST_F(GraphicFactoryTest, PopupAndEmbeddedScreensComeFromTheirFilesWithoutWindowObjects)
{
    std::unique_ptr<CScreen> popup(factory.CreatePopupScreen(nullptr, kWindow, 200, 100, &elementLock, nullptr, 0x42));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->IsPopupScreen());
    EXPECT_EQ(Categories(), (std::vector<uint8_t>{5}));
    EXPECT_EQ(builders.calls[0].hwnd, 0x42u);
    EXPECT_EQ(popup->GetChildCount(), 1u);
    EXPECT_EQ(popup->GetScreenType(), CGraphic::kScreenTypePopup);

    // The recorder still holds the popup's call; without clearing it the next comparison would see
    // {5, 6}.
    builders.calls.clear();
    std::unique_ptr<CScreen> embedded(
        factory.CreateEmbeddedScreen(nullptr, kSub, 50, 40, &elementLock, nullptr, 0x43, 0xC0, 9));
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(Categories(), (std::vector<uint8_t>{6}));
    EXPECT_EQ(builders.calls[0].context, 0xC0u);
    EXPECT_FALSE(CScreenList::GetInstance()->GetScreenInfoObj(kSub)->GetDeviceLoaded());

    builders.calls.clear();
    std::unique_ptr<CScreen> fromBase(
        factory.CreateEmbeddedScreen(nullptr, kBase, 50, 40, &elementLock, nullptr, 0, 0, 0));
    EXPECT_EQ(Categories(), (std::vector<uint8_t>{2})) << "the base-screen file, its window object passed over";

    // An id for which no screen can be found gives null, unlike a known record with an unreadable
    // object list, which still gives an empty screen.
    EXPECT_EQ(factory.CreateEmbeddedScreen(nullptr, 0x40001, 50, 40, &elementLock, nullptr, 0, 0, 0), nullptr);
}

TEST_F(GraphicFactoryTest, ARecordWhoseListLiesOutsideItsFileBuildsAnEmptyScreen)
{
    testsupport::DebugLines log;
    // The record for kBase still comes from the loaded project, while the bytes handed in are only
    // four long, so its object list falls outside them. The screen must come back without
    // children, and the problem must be logged.
    const QByteArray shortFile(4, '\0');
    std::unique_ptr<CScreen> screen(factory.CreateScreen(
        nullptr, 0, kBase, false, nullptr, &elementLock,
        {reinterpret_cast<const uint8_t*>(shortFile.constData()), size_t(shortFile.size())}, nullptr));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetChildCount(), 0u);
    EXPECT_FALSE(log.Lines().isEmpty());
}

TEST_F(GraphicFactoryTest, APopupRegistersAtOnceWhenIdleAndWaitsABoundedTimeOnAPauseHeldElsewhere)
{
    // Sleeping moves the fake clock on by itself, so the bounded wait runs out without real time
    // passing and its length can be read from the tick count.
    platform::FakeClock clock;
    clock.SetAutoAdvanceOnSleep(true);
    platform::ScopedClock clockGuard(clock);
    CPopupScreen popup(nullptr, kWindow, 200, 100, nullptr);
    CDeviceAcq* acq = CDeviceAcq::Instance();
    {
        testsupport::DebugLines log;
        popup.InsertDevsToAcqList();
        EXPECT_EQ(acq->GetAcqStatus(), ACQ_IDLE);
        EXPECT_EQ(clock.TickCount64(), 0u) << "an idle acquisition is not waited for";
        EXPECT_TRUE(log.Lines().isEmpty());
    }
    // The test takes this pause itself, so the popup may not end it: it waits between 1000 and
    // 10000 ticks, gives up and logs one line.
    acq->Pause();
    testsupport::DebugLines log;
    popup.RemoveDevsFromAcqList();
    EXPECT_GE(clock.TickCount64(), 1000u);
    EXPECT_LE(clock.TickCount64(), 10000u);
    EXPECT_EQ(acq->GetAcqStatus(), ACQ_PAUSED) << "a pause this screen did not take is not lifted";
    EXPECT_EQ(log.Lines().size(), 1);
}

TEST_F(GraphicFactoryTest, BaseAndPopupScreensGetTheirLoginActionButTheHardwareSwitchScreenNone)
{
    CScreenList* list = CScreenList::GetInstance();
    std::unique_ptr<CScreen> base(factory.CreateScreen(nullptr, 0, kBase, false, nullptr, &elementLock,
                                                       list->GetBaseScreenBytes(), nullptr));
    ASSERT_NE(base, nullptr);
    EXPECT_NE(base->GetAuthAction(), nullptr);
    std::unique_ptr<CScreen> popup(factory.CreatePopupScreen(nullptr, kWindow, 200, 100, &elementLock, nullptr, 0));
    EXPECT_NE(popup->GetAuthAction(), nullptr);
    std::unique_ptr<CScreen> keys(factory.CreateScreen(nullptr, 0, CHWSwitchManager::kHWScreenId, false, nullptr,
                                                       nullptr, list->GetHWSwitchBytes(), nullptr));
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->GetAuthAction(), nullptr);
}

TEST_F(GraphicFactoryTest, TheHardwareSwitchManagerBuildsItsScreenThroughTheFactory)
{
    // Installing leaves an existing builder alone, so the slot is emptied first to make sure that
    // the factory's own builder is the one that runs.
    CHWSwitchManager::SetScreenBuilder({});
    CGraphicFactory::InstallHWSwitchScreenBuilder();
    ASSERT_TRUE(CHWSwitchManager::HasScreenBuilder());
    CHWSwitchManager::Instance(0x51)->InitializeHWKeyLamps(nullptr);
    ASSERT_EQ(builders.calls.size(), 1u) << "the hardware-switch screen's lamp record is built";
    EXPECT_EQ(builders.calls[0].category, OBJCAT_LAMP);
    EXPECT_EQ(builders.calls[0].hwnd, 0u) << "lamps never get the window";

    // A builder already installed stays.
    bool ownBuilderRan = false;
    CHWSwitchManager::ResetForTesting();
    CHWSwitchManager::SetScreenBuilder([&](platform::WindowId, uint32_t, const uint8_t*) {
        ownBuilderRan = true;
        return static_cast<CGraphic*>(nullptr);
    });
    CGraphicFactory::InstallHWSwitchScreenBuilder();
    CHWSwitchManager::Instance(0x51)->InitializeHWKeyLamps(nullptr);
    EXPECT_TRUE(ownBuilderRan);
}

TEST_F(GraphicFactoryTest, TheWalkCountsTheRecordsThatGaveNoObject)
{
    // The recording lamp builder refuses a body that starts with 0xFF.
    const CGraphicFactory::Builder recording = CGraphicFactory::GetBuilder(2);
    CGraphicFactory::SetBuilder(2, [recording](CGraphicFactory& f, const CGraphicFactory::RecordArgs& args) {
        return !(args.body.size() > 0 && args.body[0] == 0xFF) && recording(f, args);
    });
    // The count covers refused records, categories with no builder, and records that the list
    // announces but does not hold: the last case announces 3 and stores 1, which leaves 3 - 1 = 2.
    const struct {
        const char* what;
        QByteArray list;
        uint32_t unbuilt;
    } cases[] = {
        {"every record built", WriteObjectList({{2, 1, QByteArray("\x04", 1)}, {5, 1, QByteArray("\x05", 1)}}), 0},
        {"one refused by its builder",
         WriteObjectList({{2, 1, QByteArray("\xFF", 1)}, {2, 1, QByteArray("\x05", 1)}}), 1},
        {"a category without a builder", WriteObjectList({{8, 1, QByteArray("\x04", 1)}}), 1},
        {"two of three cut off by the end of the data", WriteObjectList({{2, 1, QByteArray("\x04", 1)}}, 3), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new screen and a new factory, so neither children nor a count from an
        // earlier case carries over.
        CBaseScreen screen(nullptr, kBase, 320, 240, nullptr);
        screen.SetScreenType(CGraphic::kScreenTypeBase);
        CGraphicFactory walker;
        walker.BuildScreen(&screen, std::span(reinterpret_cast<const uint8_t*>(c.list.constData()),
                                              size_t(c.list.size())),
                           0, 0);
        EXPECT_EQ(walker.GetUnbuiltCount(), c.unbuilt);
    }
}
