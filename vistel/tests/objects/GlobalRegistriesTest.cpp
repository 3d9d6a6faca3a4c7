/*
 * Checks the two registries that outlive a single screen: the global object container, and the
 * hardware-switch manager that turns panel keys into button messages. Container tests work on the
 * singleton directly and reset it afterwards. Switch tests go through Start, which installs a
 * builder, lets the manager build its hardware-switch screen once and collects what was registered
 * as global. A further InitializeHWKeyLamps call then stands for each screen change. Ownership is
 * checked by counting destructor calls, and key presses by reading the messages a recording poster
 * caught.
 */
#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/Poster.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr platform::WindowId kScreenWindow = 5;

// An object that counts its deletions.
class Counted : public TestObject {
public:
    // The counter belongs to the test and is written from the destructor, so it must outlive the
    // object, including one that a manager frees late.
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    ~Counted() override { ++*m_deleted; }

private:
    int* m_deleted;
};

// A screen that only records the objects it was given to show.
class ShowingScreen : public TestObject {
public:
    // Takes no ownership: the lamps stay the manager's, so this screen can go out of scope without
    // deleting them.
    bool AddBack(CGraphic* object) override
    {
        shown.push_back(object);
        return true;
    }
    std::vector<CGraphic*> shown;
};

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { container = CGlobalObjectContainer::Instance(); }
    void TearDown() override { CGlobalObjectContainer::ResetForTesting(); }
    CGlobalObjectContainer* container = nullptr;
};

}  // namespace

TEST_F(ContainerTest, ActivatingMarksTheOneObjectAndTheSelectionOnce)
{
    // The selection flag is independent of a match: it is set here with an empty registry and a
    // null object. Reading it clears it, so the second query answers false.
    container->ActivateObjGlobal(ACTIVE_OBJ_GRID, nullptr);
    EXPECT_TRUE(container->IsObjGlobalSelected()) << "set even with nothing registered";
    EXPECT_FALSE(container->IsObjGlobalSelected());

    TestObject a;
    TestObject b;
    container->RegisterObjGlobal(ACTIVE_OBJ_GRID, 1, 2, 3, &a);
    container->RegisterObjGlobal(ACTIVE_OBJ_GRID, 1, 2, 3, &b);  // the key keeps a
    container->RegisterObjGlobal(ACTIVE_OBJ_GRID, 1, 2, 4, &b);
    container->ActivateObjGlobal(ACTIVE_OBJ_GRID, &b);
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_GRID), &b);
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_SCATTER), nullptr);
    // Activating b also tells every other grid entry 0. That is a change for b (0 to 1) but not
    // for a (0 to 0), so b alone reports one.
    EXPECT_TRUE(b.IsActiveStateChanged());
    EXPECT_FALSE(a.IsActiveStateChanged()) << "a was told 0, as it was";

    container->DeactivateObjGlobal(ACTIVE_OBJ_ALL);
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_GRID), nullptr);
    EXPECT_TRUE(b.IsActiveStateChanged());

    container->ActivateObjGlobal(ACTIVE_OBJ_GRID, &b);
    // Deregistering the active object must also drop the active entry, or the registry would go on
    // handing out a pointer to an object that has left it.
    container->DeregisterObjGlobal(ACTIVE_OBJ_GRID, &b);
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_GRID), nullptr) << "the active entry went";
    container->DeregisterObjGlobal(ACTIVE_OBJ_ALL, nullptr);
    // Object a was still registered before the call for all registries, so finding no active
    // object now shows that its entry was removed too.
    container->ActivateObjGlobal(ACTIVE_OBJ_GRID, &a);
    EXPECT_EQ(container->GetActiveObjGlobal(ACTIVE_OBJ_GRID), nullptr) << "all registries emptied";
}

TEST_F(ContainerTest, TouchedObjectsFlagsAndDialogs)
{
    TestObject a;
    container->AddTouchedObj(&a);
    // The three nulls show that the list is replaced, not appended to: one touched object gives a
    // list of exactly one.
    std::vector<CGraphic*> touched{nullptr, nullptr, nullptr};
    container->GetTouchedObj(touched);
    EXPECT_EQ(touched, std::vector<CGraphic*>{&a});
    container->ClearTouchedObj();
    container->GetTouchedObj(touched);
    EXPECT_TRUE(touched.empty());

    container->SetIsGestureMode(true);
    container->SetIsSecondTouch(true);
    EXPECT_TRUE(container->GetIsGestureMode());
    EXPECT_TRUE(container->GetIsSecondTouch());
    EXPECT_FALSE(container->GetIsTouchInput());

    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster(poster);
    container->DelUserConfirmDlg(kScreenWindow);
    EXPECT_EQ(poster.Messages().size(), 0u) << "no dialog: nothing happens";
}

namespace {

// A project mirror whose data folder holds the hardware-switch screen, built
// by a stand-in for the screen factory that registers what the test gives.
class HWSwitchTest : public ProjectTest {
protected:
    void TearDown() override
    {
        CHWSwitchManager::ResetForTesting();
        // The builder captures this fixture, so it is dropped before the fixture goes away.
        CHWSwitchManager::SetScreenBuilder({});
        CScreenList::ResetForTesting();
        ProjectTest::TearDown();
    }
    // A fresh manager, initialised with the hardware-switch screen whose
    // builders run globals.
    CHWSwitchManager* Start(std::function<void(CHWSwitchManager&)> globals, CGraphic* firstScreen = nullptr)
    {
        // A manager builds its hardware-switch screen once, so a leftover one would skip the
        // builder set below.
        CHWSwitchManager::ResetForTesting();
        // The file has to exist before the screen list is initialised; without it nothing is
        // built, as the last test shows. The builder here checks the data pointer but does not
        // read the bytes.
        WriteDataFile(QStringLiteral("hwswitch.dat"), QByteArray(16, '\0'));
        CScreenList::Instance()->Init();
        // Copies globals because the stored builder outlives this call's argument. What globals
        // itself captures by reference must live as long as the builder can run.
        CHWSwitchManager::SetScreenBuilder([this, globals](platform::WindowId window, uint32_t id, const uint8_t* data) {
            ++built;
            EXPECT_EQ(window, kScreenWindow);
            EXPECT_EQ(id, CHWSwitchManager::kHWScreenId);
            EXPECT_NE(data, nullptr);
            // Registrations made while the builder runs count as global; those made after Start
            // belong to the next screen.
            globals(*CHWSwitchManager::GetInstance());
            return new Counted(&screensDeleted);
        });
        CHWSwitchManager* manager = CHWSwitchManager::Instance(kScreenWindow);
        manager->InitializeHWKeyLamps(firstScreen);
        EXPECT_TRUE(manager->IsInitialized());
        return manager;
    }

    // A switch whose action the broker can find.
    static TestObject* Switch()
    {
        auto* sw = new TestObject;
        sw->SetAction(new RecordingAction);
        return sw;
    }

    platform::RecordingPoster poster;
    // Declared after the poster it refers to, so it is destroyed first.
    platform::ScopedPoster usePoster{poster};
    int built = 0;
    int screensDeleted = 0;
};

}  // namespace

TEST_F(HWSwitchTest, AKeyPressBecomesOneButtonPressOnTheScreenWindow)
{
    TestObject* sw = Switch();
    CHWSwitchManager* manager = Start([&](CHWSwitchManager& m) { m.RegisterHWKey(7, sw); });
    manager->InitializeHWKeyLamps(nullptr);  // the first screen: the global keys become active

    manager->InsertKeyInput(9, CHWSwitchManager::kKeyDown);
    EXPECT_TRUE(poster.Messages().empty()) << "a key bound nowhere";

    // Only the first down counts, since key 7 is then held. The repeat, the unknown code 0x105 and
    // the release of key 8 add nothing, which leaves one message.
    manager->InsertKeyInput(7, CHWSwitchManager::kKeyDown);
    manager->InsertKeyInput(7, CHWSwitchManager::kKeyDown);
    manager->InsertKeyInput(7, 0x105);
    manager->InsertKeyInput(8, CHWSwitchManager::kKeyUp);
    ASSERT_EQ(poster.Messages().size(), 1u) << "a second down while held, another key's up and others are ignored";
    EXPECT_EQ(poster.Messages()[0].window, kScreenWindow);
    EXPECT_EQ(poster.Messages()[0].message, CHWSwitchManager::kButtonDown);

    EXPECT_EQ(manager->IsValidObjAction(sw->GetAction()), 1);
    EXPECT_EQ(manager->IsValidObjAction(nullptr), 0);
    std::vector<CObjectAction*> actions;
    // A null list gets 0 and leaves the pending action in place, as the next call still returns
    // it.
    EXPECT_EQ(manager->GetCurrentAction(nullptr), 0u);
    EXPECT_EQ(manager->GetCurrentAction(&actions), 1u);
    EXPECT_EQ(actions, std::vector<CObjectAction*>{sw->GetAction()});
    actions.clear();
    EXPECT_EQ(manager->GetCurrentAction(&actions), 0u) << "taken once";

    manager->InsertKeyInput(7, CHWSwitchManager::kKeyUp);
    ASSERT_EQ(poster.Messages().size(), 2u);
    EXPECT_EQ(poster.Messages()[1].message, CHWSwitchManager::kButtonUp);
    EXPECT_FALSE(manager->IsKeyHeld());
}

TEST_F(HWSwitchTest, AScreensOwnKeysComeBeforeTheGlobalOnesAndGoWithTheNextScreen)
{
    int deleted = 0;
    auto* global = new Counted(&deleted);
    CHWSwitchManager* manager = Start([&](CHWSwitchManager& m) { m.RegisterHWKey(1, global); });
    EXPECT_EQ(built, 1);
    EXPECT_EQ(screensDeleted, 1) << "the hardware-switch screen is not kept";

    // A screen without key switches gets exactly the global keys.
    manager->InitializeHWKeyLamps(nullptr);
    EXPECT_EQ(manager->GetActiveKeys(1), std::vector<CGraphic*>{global});

    // A screen with its own switch on the same key.
    auto* own = new Counted(&deleted);
    // Registered outside the builder, so this switch waits for the next InitializeHWKeyLamps and
    // then stands ahead of the global one on key 1.
    manager->RegisterHWKey(1, own);
    manager->InitializeHWKeyLamps(nullptr);
    EXPECT_EQ(manager->GetActiveKeys(1), (std::vector<CGraphic*>{own, global}));

    // The next screen's keys replace them; the dropped switch is freed.
    manager->InitializeHWKeyLamps(nullptr);
    // The one deletion is own; the global switch shares the counter but has to survive every
    // screen change.
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(manager->GetActiveKeys(1), std::vector<CGraphic*>{global});
    EXPECT_EQ(built, 1) << "built once";

    manager->RegisterHWKey(2, new Counted(&deleted));
    manager->InitializeHWKeyLamps(nullptr);
    CHWSwitchManager::ResetForTesting();
    // One earlier deletion, plus the switch on key 2 and the global switch, makes 3. The global
    // switch must not be counted twice although it is also among the active keys.
    EXPECT_EQ(deleted, 3) << "the manager frees the screen's switches and the global one once";
}

TEST_F(HWSwitchTest, ALampUnderATakenIdReplacesTheOlderOneAndShowsOnEveryScreen)
{
    int deleted = 0;
    Counted* newer = nullptr;
    ShowingScreen first;
    CHWSwitchManager* manager = Start(
        [&](CHWSwitchManager& m) {
            // Three lamps are made under two ids. The second one under id 3 pushes out the first,
            // which leaves two to show.
            m.RegisterHWLamp(3, new Counted(&deleted));
            newer = new Counted(&deleted);
            m.RegisterHWLamp(3, newer);
            m.RegisterHWLamp(4, new Counted(&deleted));
        },
        &first);
    EXPECT_EQ(deleted, 1) << "the older lamp is deleted";
    EXPECT_EQ(manager->GetLamp(3), newer);
    EXPECT_TRUE(newer->ISRentedObject()) << "screens that show it must not delete it";
    EXPECT_EQ(first.shown.size(), 2u);

    ShowingScreen next;
    manager->InitializeHWKeyLamps(&next);
    EXPECT_EQ(next.shown, first.shown) << "the same lamps on every screen";
    CHWSwitchManager::ResetForTesting();
    // One replaced lamp plus the two still held by the manager: neither screen that showed them
    // deleted any.
    EXPECT_EQ(deleted, 3);
}

TEST_F(HWSwitchTest, WithoutHardwareSwitchDataNothingIsBuilt)
{
    // Counts its calls, so a build without data would show up in built even though no screen is
    // returned.
    CHWSwitchManager::SetScreenBuilder([&](platform::WindowId, uint32_t, const uint8_t*) {
        ++built;
        return nullptr;
    });
    CScreenList::Instance()->Init();
    CHWSwitchManager* manager = CHWSwitchManager::Instance(kScreenWindow);
    EXPECT_EQ(manager->InitializeHWKeyLamps(nullptr), 1);
    EXPECT_EQ(built, 0);
    // Having no data still counts as initialised, and a key press is then simply ignored.
    EXPECT_TRUE(manager->IsInitialized());
    manager->InsertKeyInput(1, CHWSwitchManager::kKeyDown);
    EXPECT_TRUE(poster.Messages().empty());
}
