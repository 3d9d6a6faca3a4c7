// The action broker: which actions a press collects, the held and the list
// paths, release and slide-off, and the security level asked on a keyboard.

#include "farview/runtime/ActionBroker.h"
#include "farview/runtime/KeyboardDlg.h"
#include "farview/runtime/XGDialogEx.h"
#include "farview/tests/TestApplication.h"
#include "farview/tests/runtime/SecurityLevels.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/tests/ProjectFixture.h"
#include "kernit/project/ScreenList.h"
#include "kernit/security/SecurityManager.h"
#include "platform/ByteReader.h"
#include "platform/DialogResult.h"
#include "platform/Poster.h"
#include "testsupport/SecurityBlockWriter.h"
#include "testsupport/WhenModal.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The broker, the display entry and the touch position are all given this one id, so each test
// describes a single screen. The press test also checks that the timer message is posted to it.
constexpr platform::WindowId kScreenWindow = 0x5C0;

using Events = std::vector<std::string>;

// Starts as an activator of the given type does: the immediate kind runs the
// action at once, the others leave it to a worker or a dialog.
class ScriptedActivator : public CActionActivator {
public:
    explicit ScriptedActivator(uint16_t type) : m_type(type) {}
    uint16_t GetActivatorType() const override { return m_type; }
    // With the immediate type the press is already in the event list when the broker's Start
    // returns. With the others nothing is logged until something else calls DoAction, as
    // RunPending does. The returned type is also what the one-action rows of the activator table
    // expect from GetState, for example 40 for a confirmation.
    uint16_t Start(platform::WindowId screen, QWidget* view) override
    {
        if (m_type == ACTIVATOR_TYPE_IMMEDIATE)
            m_pAction->DoAction(screen, view);
        return m_type;
    }

private:
    uint16_t m_type;
};

// A constant answer in place of a real condition. An action whose trigger says false is left out
// when the broker collects, so the point still counts as hit while the pending list stays empty.
class FixedTrigger : public CActionTrigger {
public:
    explicit FixedTrigger(bool holds) : m_holds(holds) {}
    bool IsTriggered() override { return m_holds; }

private:
    bool m_holds;
};

// Writes "name:press", "name:end" and "name:abort" into the shared list, and
// remembers the broker's flag as the press saw it.
class RecordingAction : public CObjectAction {
public:
    // The activator and trigger are passed on as raw pointers and not deleted here. The event list
    // is only borrowed, so it has to outlive the action.
    RecordingAction(std::string name, Events* events, uint16_t activatorType = ACTIVATOR_TYPE_IMMEDIATE,
                    bool triggered = true)
        : m_name(std::move(name)), m_events(events)
    {
        SetActivator(new ScriptedActivator(activatorType));
        SetTrigger(new FixedTrigger(triggered));
    }
    void DoAction(platform::WindowId, QWidget*) override
    {
        m_events->push_back(m_name + ":press");
        // 1 means the broker had raised its flag before the press, -1 that the action had no flag
        // pointer, and the initial -2 that DoAction never ran.
        flagAtPress = GetSelectFlatPointer() ? *GetSelectFlatPointer() : -1;
        // Runs while the broker is still inside its start call, which lets a test look at the
        // state that exists only during a press, such as a held lock.
        if (onPress)
            onPress();
    }
    void EndAction(QWidget*) override { m_events->push_back(m_name + ":end"); }
    void AbortActivator() override { m_events->push_back(m_name + ":abort"); }
    bool IsNextActionAllowed() override { return nextAllowed; }

    // Set to false, it stops the broker from starting the actions after this one. They remain
    // pending and are still let go on release.
    bool nextAllowed = true;
    int flagAtPress = -2;
    std::function<void()> onPress;

private:
    std::string m_name;
    Events* m_events;
};

// A screen that answers the touch lookup with the actions whose rectangle
// holds the point, and owns exactly those actions.
class FakeScreen : public CGraphic {
public:
    FakeScreen() : CGraphic(nullptr, 0) {}

    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
    // Actions are added in the order of the places, which is the order the broker starts them in.
    // Triggers are not looked at here, so an untriggered action still makes a hit. The hit result
    // is written without a null check, so the broker must pass a real bool even when its own
    // caller gave none, while lock and flag are optional.
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override
    {
        asked.push_back(point);
        for (const auto& [rect, action] : places) {
            if (rect.contains(point))
                actions.push_back(action);
        }
        *hit = !actions.empty();
        if (lock)
            *lock = handedLock;
        if (flag)
            *flag = handedFlag;
        return 0;
    }
    // Ownership is decided by pointer alone, not by position. Clearing the places therefore
    // disowns an action although the object itself is still alive in the fixture.
    bool IsValidObjAction(CObjectAction* action) const override
    {
        return std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.second == action; });
    }

    std::vector<std::pair<QRect, CObjectAction*>> places;
    // Every lookup is logged, including those that find nothing, so a test can prove that a path
    // did not ask the screen.
    std::vector<QPoint> asked;
    std::recursive_mutex* handedLock = nullptr;
    bool* handedFlag = nullptr;
};

// An object at a rectangle of the screen that carries one action.
class PlacedObject : public CGraphic {
public:
    // The offset and size repeat the rectangle used for the touch lookup, so the corner read from
    // the object, such as (10, 20), can be told apart from the touched point.
    PlacedObject(QRect rect, CObjectAction* action) : CGraphic(nullptr, 1)
    {
        SetOffset(rect.x(), rect.y());
        m_width = rect.width();
        m_height = rect.height();
        SetAction(action);
    }
    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
};

// A keyboard that answers at once: the result, password and user id given,
// after an optional step run while it is "open".
class ScriptedKeypad : public CXGDialogEx {
public:
    // Lives in the fixture rather than in the dialog, because the broker destroys the keyboard
    // before the test can look at it. Assigning an empty script restores IDOK with no password and
    // also clears the records.
    struct Script {
        int result = IDOK;
        QString password;
        QString userId;
        std::function<void()> whileOpen;
        // What the keyboard was asked with.
        std::vector<int> templates;
        QStringList levelTexts;
        QStringList userIdLists;
        std::vector<int> authModesWhileOpen;
        std::vector<int> endedWith;
    };
    ScriptedKeypad(int templateId, Script* script) : CXGDialogEx(templateId), m_script(script) {}

    void SetLevelText(const QString& text) override { m_script->levelTexts << text; }
    QString GetPassword() const override { return m_script->password; }
    QString GetUserID() const override { return m_script->userId; }
    // No event loop runs. The ids and the authorisation mode are recorded before the optional
    // step, so they show what the broker had set up at the moment of opening. Each opening adds
    // one entry, an empty string if no ids were offered.
    int DoModal() override
    {
        m_script->userIdLists << GetUserIDs().join(u',');
        m_script->authModesWhileOpen.push_back(CProjectProperty::GetInstance()->GetAuthMode());
        if (m_script->whileOpen)
            m_script->whileOpen();
        return m_script->result;
    }
    // Only records the code and does not change what DoModal returns, so the two can be checked
    // separately.
    void EndDialog(int result) override { m_script->endedWith.push_back(result); }

private:
    Script* m_script;
};

using Level = testsupport::SecuritySection::Level;

Level MakeLevel(uint8_t level, const QString& password, const QString& userId = QString())
{
    Level l;
    l.level = level;
    l.password = password;
    l.userId = userId;
    return l;
}

// Each test places recording actions on a fake screen, presses through FindActions and Start, then
// compares the shared event list, the posted messages and the broker's state. The project, screen
// list and security manager are process-wide, so they are reset both before and after a test to
// keep levels and displays from leaking into the next one.
class ActionBrokerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        CProjectProperty::ResetForTesting();
        CScreenList::ResetForTesting();
        CSecurityManager::ResetForTesting();
        // Called after the resets, because the scripted keyboard and the tests use GetInstance()
        // without a null check.
        CProjectProperty::Instance();
        // The template is noted when the keyboard is made, so the list also counts how many were
        // made. The maker captures this fixture and must not stay installed after it.
        CActionBroker::SetKeypadMaker([this](int templateId) {
            keypad.templates.push_back(templateId);
            return std::make_unique<ScriptedKeypad>(templateId, &keypad);
        });
        broker.SetScreenWnd(kScreenWindow);
    }
    void TearDown() override
    {
        // Removed first, since the maker points into a fixture that is about to be destroyed.
        CActionBroker::SetKeypadMaker({});
        CSecurityManager::ResetForTesting();
        CScreenList::ResetForTesting();
        CProjectProperty::ResetForTesting();
    }

    // Passwords "111" for level 1 and "333" for level 3 (none at levels 0 and 2).
    void LoadPasswords(uint8_t scheme = 0, std::vector<Level> levels = {})
    {
        testsupport::SecuritySection section;
        section.scheme = scheme;
        section.levels = levels.empty()
                             ? std::vector<Level>{MakeLevel(0, QString()), MakeLevel(1, QStringLiteral("111")),
                                                 MakeLevel(2, QString()), MakeLevel(3, QStringLiteral("333"))}
                             : levels;
        ASSERT_TRUE(LoadSecuritySection(section));
    }

    void SetDisplayWidth(uint32_t width)
    {
        _tagDispDevInfo display;
        display.window = kScreenWindow;
        display.width = width;
        display.height = 240;
        ASSERT_TRUE(CScreenList::Instance()->InsertDisplayInfo(&display));
    }

    // The fixture owns the action and the screen keeps a bare pointer to it. The returned pointer
    // is good until the actions are cleared. Placing several on the same rectangle stacks them
    // under one point, in call order.
    RecordingAction* Place(const char* name, QRect rect, uint16_t type = ACTIVATOR_TYPE_IMMEDIATE,
                           bool triggered = true)
    {
        actions.push_back(std::make_unique<RecordingAction>(name, &events, type, triggered));
        screen.places.emplace_back(rect, actions.back().get());
        return actions.back().get();
    }

    // A press at the point as the screen window makes it.
    bool Press(int x, int y)
    {
        bool hit = false;
        broker.FindActions(&screen, x, y, &hit);
        if (hit)
            broker.Start(kScreenWindow);
        return hit;
    }

    // Counts since the last poster.Clear(), so a test that loops over cases has to clear between
    // them.
    size_t TimerRestarts() const { return poster.Count(UM_RESTART_SECURITY_TIMER); }

    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster{poster};
    Events events;
    // Declared after the events and before the screen and broker. Members are destroyed in
    // reverse, so the broker and screen go before the actions they point to, and the event list
    // goes last.
    std::vector<std::unique_ptr<RecordingAction>> actions;
    FakeScreen screen;
    ScriptedKeypad::Script keypad;
    CActionBroker broker;
};

TEST_F(ActionBrokerTest, OneActionIsHeldWhateverItsActivatorWhileSeveralSkipConfirmations)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> types;  // one action each, all under the point
        std::vector<bool> triggered;
        size_t pending;               // collected by the press
        bool held;                    // ran alone as the held action
        uint16_t state;
    };
    // The number collected, not the number touched, picks the path. {10, 40, 10} loses its
    // confirmation and leaves two, which run as a list with two timer restarts. {10, 10} with one
    // trigger false leaves one, which is held just like a lone action.
    const Case cases[] = {
        {"one immediate", {10}, {true}, 1, true, 10},
        {"one confirmation", {40}, {true}, 1, true, 40},
        {"one timed", {20}, {true}, 1, true, 20},
        {"one not triggered", {10}, {false}, 0, false, 10},
        {"several with a confirmation", {10, 40, 10}, {true, true, true}, 2, false, 10},
        {"several, one not triggered", {10, 10}, {true, false}, 1, true, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The places go first because they hold bare pointers to the actions destroyed on the next
        // line.
        screen.places.clear();
        actions.clear();
        events.clear();
        broker.Reset();
        for (size_t i = 0; i < c.types.size(); ++i)
            Place(("a" + std::to_string(i)).c_str(), QRect(0, 0, 50, 50), c.types[i], c.triggered[i]);

        bool hit = false;
        broker.FindActions(&screen, 10, 10, &hit);
        EXPECT_TRUE(hit) << "something lay under the point";
        EXPECT_EQ(broker.GetPendingActions().size(), c.pending);
        // Tests how many actions were touched, not how many are left: a lone confirmation is
        // legitimately collected and must not fail this check.
        if (c.types.size() > 1) {
            for (CObjectAction* found : broker.GetPendingActions())
                EXPECT_NE(found->GetActivatorType(), ACTIVATOR_TYPE_CONFIRM);
        }

        broker.Start(kScreenWindow);
        EXPECT_EQ(broker.GetHeldAction() != nullptr, c.held);
        EXPECT_EQ(broker.GetState(), c.state);
        EXPECT_EQ(TimerRestarts(), c.held ? 1u : c.pending) << "one restart per started action";
        poster.Clear();
        broker.Release(&screen);
    }

    // Starts as true so that the check proves the broker wrote false, rather than left the
    // variable alone.
    bool hit = true;
    broker.FindActions(&screen, 200, 200, &hit);
    EXPECT_FALSE(hit) << "nothing under the point";
    EXPECT_TRUE(broker.GetPendingActions().empty());
}

TEST_F(ActionBrokerTest, TheElementLockTheScreenHandsIsHeldWhileOneActionOrSeveralRun)
{
    std::recursive_mutex elementLock;
    screen.handedLock = &elementLock;
    // Whether another thread (the refresh) could take the lock now.
    const auto free = [&elementLock] {
        // The attempt needs a thread of its own. The mutex is recursive, so the pressing thread
        // could take it again and would always report it free. The launch policy forces a new
        // thread, and get() waits for its answer while the press is still running.
        return std::async(std::launch::async, [&elementLock] {
                   const bool taken = elementLock.try_lock();
                   if (taken)
                       elementLock.unlock();
                   return taken;
               })
            .get();
    };
    // One action takes the held path and two take the list path, and the lock has to cover both.
    for (size_t count : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(count == 1 ? "one action" : "two actions");
        screen.places.clear();
        actions.clear();
        events.clear();
        broker.Reset();
        std::vector<bool> freeAtPress;
        for (size_t i = 0; i < count; ++i)
            Place(("a" + std::to_string(i)).c_str(), QRect(0, 0, 50, 50))->onPress = [&] {
                freeAtPress.push_back(free());
            };
        broker.FindActions(&screen, 10, 10, nullptr);
        broker.Start(kScreenWindow);
        // Comparing the whole vector also proves that each action ran: two actions must give
        // exactly {false, false}, and a missing press would shorten the list.
        EXPECT_EQ(freeAtPress, std::vector<bool>(count, false));
        EXPECT_TRUE(free()) << "and let go once they started";
        broker.Release(&screen);
    }
    // The mutex is local to this test while the screen is a fixture member that outlives it, so
    // the pointer is taken back.
    screen.handedLock = nullptr;
}

TEST_F(ActionBrokerTest, ATouchAtTheOriginReachesTheScreenAndOnlyAKeyTakesTheSwitchPath)
{
    // The rectangle includes its own corner, so (0, 0) is an ordinary touch here and must not be
    // taken as a sign for "no point".
    RecordingAction* corner = Place("corner", QRect(0, 0, 20, 20));

    EXPECT_TRUE(Press(0, 0));
    ASSERT_EQ(screen.asked.size(), 1u);
    EXPECT_EQ(screen.asked[0], QPoint(0, 0));
    EXPECT_EQ(broker.GetHeldAction(), corner);
    EXPECT_EQ(events, Events{"corner:press"});
    broker.Release(&screen);

    // Without a held hardware key the key path finds nothing and never asks
    // the screen.
    bool hit = true;
    broker.FindHardwareActions(&hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(screen.asked.size(), 1u);
    EXPECT_TRUE(broker.GetPendingActions().empty());
}

TEST_F(ActionBrokerTest, AHeldActionIsPressedOnceAndEndedOnRelease)
{
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(events, Events{"sw:press"});
    EXPECT_EQ(sw->flagAtPress, 1) << "the action sees the broker's flag raised";
    EXPECT_EQ(broker.GetSelectFlag(), 1);
    ASSERT_EQ(poster.Messages().size(), 1u);
    EXPECT_EQ(poster.Messages()[0].window, kScreenWindow);
    EXPECT_EQ(poster.Messages()[0].message, UM_RESTART_SECURITY_TIMER);

    // Moving within the switch keeps it pressed for the release.
    bool hit = false;
    broker.OnMove(&screen, 30, 30, &hit);
    EXPECT_EQ(broker.GetSelectFlag(), 1);
    broker.Release(&screen);
    // Release aborts the activator before it ends the action, and the order is part of the check.
    EXPECT_EQ(events, (Events{"sw:press", "sw:abort", "sw:end"}));
    EXPECT_EQ(sw->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(sw->GetSelectFlatPointer(), nullptr);
    EXPECT_EQ(broker.GetHeldAction(), nullptr);
    EXPECT_EQ(broker.GetSelectFlag(), 0);
    // The touch point is parked here on release, and also by a move without a screen. No rectangle
    // placed in these tests reaches it.
    EXPECT_EQ(broker.GetTouchPoint(), QPoint(5000, 5000));

    // A second release has nothing left to let go.
    broker.Release(&screen);
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(ActionBrokerTest, SeveralActionsStartInOrderUntilOneForbidsTheNext)
{
    RecordingAction* a = Place("a", QRect(0, 0, 50, 50));
    RecordingAction* b = Place("b", QRect(0, 0, 50, 50));
    RecordingAction* c = Place("c", QRect(0, 0, 50, 50));
    b->nextAllowed = false;

    ASSERT_TRUE(Press(5, 5));
    EXPECT_EQ(events, (Events{"a:press", "b:press"})) << "c waits behind b";
    EXPECT_EQ(TimerRestarts(), 2u);
    EXPECT_EQ(broker.GetHeldAction(), nullptr);
    // The list still holds c although it never started. Release goes by this list, which is why c
    // is aborted and ended below without a press.
    EXPECT_EQ(broker.GetPendingActions(), (std::vector<CObjectAction*>{a, b, c}));

    broker.Release(&screen);
    EXPECT_EQ(events, (Events{"a:press", "b:press", "a:abort", "a:end", "b:abort", "b:end", "c:abort", "c:end"}));
    for (RecordingAction* action : {a, b, c})
        EXPECT_EQ(action->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_TRUE(broker.GetPendingActions().empty());

    // A lowered press flag from the screen stops the start: the rest are dropped.
    events.clear();
    b->nextAllowed = true;
    bool pressFlag = false;
    // The flag is separate from the hit result: the lookup still finds all three actions, so Press
    // returns true although nothing starts.
    screen.handedFlag = &pressFlag;
    ASSERT_TRUE(Press(5, 5));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(broker.GetPendingActions().empty());
    EXPECT_EQ(broker.GetSelectFlag(), 0);
}

TEST_F(ActionBrokerTest, SlidingOffReleasesAtOnceAndSlidingBackDoesNotPressAgain)
{
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    ASSERT_TRUE(Press(10, 10));

    bool hit = false;
    broker.OnMove(&screen, 40, 40, &hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(events, Events{"sw:press"}) << "still on the switch";
    EXPECT_EQ(broker.GetHeldAction(), sw);

    // A rectangle of width 50 at 0 covers x from 0 to 49, so 40 is still on the switch and 60 is
    // off it.
    broker.OnMove(&screen, 60, 40, &hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(events, (Events{"sw:press", "sw:abort", "sw:end"}));
    EXPECT_EQ(sw->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(broker.GetHeldAction(), nullptr);

    broker.OnMove(&screen, 10, 10, &hit);
    broker.Release(&screen);
    EXPECT_EQ(events.size(), 3u) << "back on the switch and up again: nothing more";

    // Of several pressed actions only the one the pointer left goes.
    events.clear();
    screen.places.clear();
    actions.clear();
    RecordingAction* left = Place("left", QRect(0, 0, 50, 50));
    RecordingAction* wide = Place("wide", QRect(0, 0, 100, 50));
    ASSERT_TRUE(Press(10, 10));
    // At x = 70 the point is outside "left" (0 to 49) but inside "wide" (0 to 99), so only the
    // first is let go.
    broker.OnMove(&screen, 70, 10, &hit);
    EXPECT_EQ(events, (Events{"left:press", "wide:press", "left:abort", "left:end"}));
    EXPECT_EQ(left->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(broker.GetPendingActions(), std::vector<CObjectAction*>{wide});
    broker.OnMove(&screen, 10, 10, &hit);
    EXPECT_EQ(broker.GetPendingActions(), std::vector<CObjectAction*>{wide}) << "left is not taken back";
    broker.Release(&screen);
    EXPECT_EQ(events.back(), "wide:end");
}

TEST_F(ActionBrokerTest, AConfirmationKeepsTheHeldActionUntilTheDialogAnswers)
{
    RecordingAction* confirm = Place("confirm", QRect(0, 0, 50, 50), ACTIVATOR_TYPE_CONFIRM);
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(broker.GetState(), CActionBroker::kStateConfirm);
    EXPECT_TRUE(events.empty()) << "the dialog runs it later";

    // The dialog's "Yes" runs the held action, then the window releases it.
    broker.RunPending();
    EXPECT_EQ(broker.GetState(), CActionBroker::kStateIdle);
    EXPECT_EQ(confirm->flagAtPress, 1);
    broker.Release(&screen);
    EXPECT_EQ(events, (Events{"confirm:press", "confirm:abort", "confirm:end"}));
    EXPECT_EQ(confirm->GetStatus(), ACTION_STATUS_RELEASED);
}

TEST_F(ActionBrokerTest, AnActionTheScreenNoLongerOwnsIsForgottenNotTouched)
{
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    ASSERT_TRUE(Press(10, 10));
    // Only the screen's claim is removed. The action stays alive in the fixture, so its status can
    // still be read below to show that the release did not touch it.
    screen.places.clear();  // the screen changed under the press
    broker.Release(&screen);
    EXPECT_EQ(events, Events{"sw:press"});
    EXPECT_NE(sw->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(broker.GetHeldAction(), nullptr);

    // Without a screen a move resets everything.
    Place("again", QRect(0, 0, 50, 50));
    ASSERT_TRUE(Press(10, 10));
    broker.OnMove(nullptr, 10, 10, nullptr);
    EXPECT_EQ(broker.GetHeldAction(), nullptr);
    EXPECT_EQ(broker.GetTouchPoint(), QPoint(5000, 5000));
}

TEST_F(ActionBrokerTest, AHeldActionAboveTheLevelAsksAndRunsOnlyOnAGrant)
{
    LoadPasswords();
    struct Case {
        const char* what;
        int result;
        const char* password;
        bool runs;
    };
    // "111" is a valid password, but for level 1, and the action needs 3. It is refused and the
    // current level stays 0 rather than rising to 1. The second and third rows carry the right
    // password to show that the dialog's result counts first.
    const Case cases[] = {
        {"wrong password", IDOK, "111", false},
        {"cancelled", IDCANCEL, "333", false},
        {"keyboard cannot open", -1, "333", false},
        {"right password", IDOK, "333", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A granted level lasts beyond the press, so without this a row after a grant would open
        // no keyboard. The granting row is last on purpose for the check after the loop, which
        // needs level 3 still held.
        CSecurityManager::Instance()->ResetSecurityLevel();
        broker.Reset();
        screen.places.clear();
        actions.clear();
        events.clear();
        poster.Clear();
        keypad = {};
        keypad.result = c.result;
        keypad.password = QString::fromLatin1(c.password);
        RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
        sw->SetSecurityLevel(3);

        ASSERT_TRUE(Press(10, 10));
        EXPECT_EQ(keypad.templates, std::vector<int>{198});
        EXPECT_EQ(keypad.levelTexts, QStringList{QStringLiteral("Level 3")});
        // The mode is 1 only while the keyboard is open and must be back at 0 afterwards,
        // whichever way the dialog ended.
        EXPECT_EQ(keypad.authModesWhileOpen, std::vector<int>{1}) << "presses are ignored while it is open";
        EXPECT_EQ(CProjectProperty::GetInstance()->GetAuthMode(), 0);
        EXPECT_EQ(broker.GetSecurityKeyboard(), nullptr);
        if (c.runs) {
            // One shot: pressed and let go at once.
            EXPECT_EQ(events, (Events{"sw:press", "sw:abort", "sw:end"}));
            EXPECT_EQ(sw->GetStatus(), ACTION_STATUS_RELEASED);
            EXPECT_EQ(TimerRestarts(), 1u);
            EXPECT_EQ(CSecurityManager::Instance()->GetCurrentSecurityLevel(), 3);
        } else {
            EXPECT_TRUE(events.empty());
            EXPECT_EQ(TimerRestarts(), 0u);
            EXPECT_EQ(CSecurityManager::Instance()->GetCurrentSecurityLevel(), 0);
        }
        EXPECT_EQ(broker.GetHeldAction(), nullptr);
        EXPECT_EQ(broker.GetState(), CActionBroker::kStateIdle);
        EXPECT_EQ(broker.GetSelectFlag(), 0);
    }

    // With the level held no keyboard opens.
    keypad = {};
    ASSERT_TRUE(Press(10, 10));
    EXPECT_TRUE(keypad.templates.empty());
    EXPECT_EQ(events.back(), "sw:press");
}

TEST_F(ActionBrokerTest, SeveralActionsShowTheirOwnLevelButTestThePasswordAgainstTheHighest)
{
    LoadPasswords();
    RecordingAction* low = Place("low", QRect(0, 0, 50, 50));
    RecordingAction* high = Place("high", QRect(0, 0, 50, 50));
    low->SetSecurityLevel(1);
    high->SetSecurityLevel(3);

    bool hit = false;
    broker.FindActions(&screen, 5, 5, &hit);
    // The highest of the pending levels, here the larger of 1 and 3.
    EXPECT_EQ(broker.GetRequiredLevel(), 3);

    // Setting it after the lookup is early enough, because the keyboard opens in Start and not in
    // FindActions.
    keypad.password = QStringLiteral("111");  // level 1's: not enough for 3
    broker.Start(kScreenWindow);
    EXPECT_EQ(keypad.templates, std::vector<int>{198});
    // The text shows 1 although 3 is tested. Unlike the held path's "Level 3" it ends in a colon.
    // "low" is both the first and the lowest action, so this does not tell which of the two
    // decides.
    EXPECT_EQ(keypad.levelTexts, QStringList{QStringLiteral("Level 1:")});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(TimerRestarts(), 0u);
    EXPECT_TRUE(broker.GetPendingActions().empty());

    keypad = {};
    keypad.password = QStringLiteral("333");
    ASSERT_TRUE(Press(5, 5));
    EXPECT_EQ(keypad.templates.size(), 1u) << "one keyboard for the touch";
    // After a grant each action is pressed and ended before the next begins, with no abort, unlike
    // the held path, which logs press, abort and end.
    EXPECT_EQ(events, (Events{"low:press", "low:end", "high:press", "high:end"}));
    EXPECT_EQ(low->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(high->GetStatus(), ACTION_STATUS_RELEASED);
    EXPECT_EQ(TimerRestarts(), 2u);
    EXPECT_TRUE(broker.GetPendingActions().empty());
    EXPECT_EQ(broker.GetSelectFlag(), 0);
    EXPECT_EQ(broker.GetRequiredLevel(), 0);

    // A level the project does not know asks for nothing.
    broker.FindActions(&screen, 5, 5, &hit);
    // Changed after the lookup, so the level is worked out from the pending actions when asked.
    // The unknown 9 gives 0 for the whole set, even though "low" still needs 1.
    high->SetSecurityLevel(9);
    EXPECT_EQ(broker.GetRequiredLevel(), 0);
}

TEST_F(ActionBrokerTest, AProjectKeypadOpensBesideTheTouchedObjectThroughTheLoginAction)
{
    CKeyInputGateway::ResetForTesting();
    CKeyInputGateway* gateway = CKeyInputGateway::Instance();
    RecordingAction login("login", &events);
    auto* action = new RecordingAction("sw", &events);
    PlacedObject object(QRect(10, 20, 30, 40), action);
    screen.places.emplace_back(QRect(10, 20, 30, 40), action);

    // The login action is a separate recorder, so "login:press" in the list means the prompt was
    // opened and not that the touched switch ran.
    broker.PrepareSecurityInput(&login);
    EXPECT_TRUE(events.empty()) << "nothing pressed: no prompt";

    // The point lies inside the object but away from its corner, so the position read back as (10,
    // 20) can only come from the broker moving it.
    gateway->SetTouchedPosition(kScreenWindow, 25, 35);
    bool hit = false;
    broker.FindActions(&screen, 25, 35, &hit);
    broker.PrepareSecurityInput(&login);
    EXPECT_EQ(events, Events{"login:press"});
    int x = 0;
    int y = 0;
    gateway->GetTouchedPosition(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(10, 20)) << "the keypad goes to the object's corner";
    // The fixture's TearDown does not reset the gateway, so the moved position would otherwise
    // stay for later tests.
    CKeyInputGateway::ResetForTesting();
}

TEST_F(ActionBrokerTest, TheKeyboardFollowsTheDisplayWidthAndTheSecurityMode)
{
    struct Case {
        uint32_t width;
        uint16_t mode;
        int held;
        int list;
    };
    // The list template depends on the width alone, the held one also on the mode, where only mode
    // 2 differs. A width of 0 gives the same templates as a wide display.
    const Case cases[] = {
        {320, 0, 201, 197}, {320, 1, 201, 197}, {320, 2, 209, 197},
        {640, 0, 198, 198}, {800, 2, 208, 198}, {0, 2, 208, 198},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels, mode " << c.mode);
        EXPECT_EQ(CActionBroker::HeldKeypadTemplate(c.width, c.mode), c.held);
        EXPECT_EQ(CActionBroker::ListKeypadTemplate(c.width), c.list);
    }

    // In the user-id mode the keyboard offers the ids and both are checked.
    SetDisplayWidth(320);
    LoadPasswords(testsupport::kSecurityUserId,
                  {MakeLevel(1, QStringLiteral("op"), QStringLiteral("operator")),
                   MakeLevel(2, QStringLiteral("adm"), QStringLiteral("admin"))});
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    sw->SetSecurityLevel(2);
    // The id belongs to level 1 and the password to level 2. Each exists on its own, so only a
    // check of the pair refuses them.
    keypad.userId = QStringLiteral("operator");
    keypad.password = QStringLiteral("adm");
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(keypad.templates, std::vector<int>{209});
    EXPECT_EQ(keypad.userIdLists, QStringList{QStringLiteral("admin,operator")});
    EXPECT_TRUE(events.empty()) << "the password is not the operator's";

    // Only the id changes and the password is still "adm", so the grant comes from the two now
    // matching.
    keypad.userId = QStringLiteral("admin");
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(events, (Events{"sw:press", "sw:abort", "sw:end"}));
}

TEST_F(ActionBrokerTest, APasswordTypedOnTheProgramsKeyboardGrantsTheLevel)
{
    LoadPasswords();
    // With no maker installed the broker opens its own CKeyboardDlg, which the cast below relies
    // on.
    CActionBroker::SetKeypadMaker({});
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    sw->SetSecurityLevel(3);
    QString title;
    // Registered before the press, because Press does not return until the modal keyboard has been
    // closed.
    testsupport::WhenModal([&](QWidget* modal) {
        auto* keyboard = dynamic_cast<CKeyboardDlg*>(modal);
        ASSERT_NE(keyboard, nullptr);
        title = keyboard->windowTitle();
        for (int i = 0; i < 3; ++i)
            keyboard->Button(CKeyboardDlg::IDC_KEY_FIRST + 3)->click();  // "3"
        keyboard->Button(1)->click();
    });
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(title, QStringLiteral("Security Level 3"));
    EXPECT_EQ(events, (Events{"sw:press", "sw:abort", "sw:end"}));
    EXPECT_EQ(CSecurityManager::Instance()->GetCurrentSecurityLevel(), 3);
}

TEST_F(ActionBrokerTest, TheRuntimeStopEndsAnOpenKeyboardWithOK)
{
    LoadPasswords();
    RecordingAction* sw = Place("sw", QRect(0, 0, 50, 50));
    sw->SetSecurityLevel(1);
    // The script cancels while the stop ends the dialog with IDOK, so the recorded IDOK can only
    // come from CloseSecurityKeyboard.
    keypad.result = IDCANCEL;
    // The keyboard pointer is set only while the dialog is open, so the close has to be called
    // from inside DoModal.
    keypad.whileOpen = [this] {
        EXPECT_NE(broker.GetSecurityKeyboard(), nullptr);
        broker.CloseSecurityKeyboard();
    };
    ASSERT_TRUE(Press(10, 10));
    EXPECT_EQ(keypad.endedWith, std::vector<int>{IDOK});

    // Nothing is open afterwards: the call does nothing.
    broker.CloseSecurityKeyboard();
    EXPECT_EQ(keypad.endedWith.size(), 1u);
}

// A switch bound to a hardware key; the hardware-switch manager owns it.
class KeySwitch : public CGraphic {
public:
    // The action may be null: the builder below uses such a switch as the screen it returns.
    explicit KeySwitch(CObjectAction* action) : CGraphic(nullptr, 1) { SetAction(action); }
    bool MakeDrawRegion(QRegion*, bool) override { return false; }
    void Draw(const QRegion*) override {}
};

// The hardware-switch screen of a project mirror binds key 7 to one switch.
class HardwareKeyTest : public ProjectTest {
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        // Written before the screen list is initialised. The content does not matter to these
        // tests, because the builder ignores the data it is given.
        WriteDataFile(QStringLiteral("hwswitch.dat"), QByteArray(16, '\0'));
        CScreenList::Instance()->Init();
        auto* action = new RecordingAction("key", &events);
        keyAction = action;
        // The switch for key 7 is registered apart from the returned screen, so the action can be
        // reached through the manager's key table but not through that screen. The builder uses
        // GetInstance(), so it may run only once the manager exists.
        CHWSwitchManager::SetScreenBuilder([action](platform::WindowId, uint32_t, const uint8_t*) {
            CHWSwitchManager::GetInstance()->RegisterHWKey(7, new KeySwitch(action));
            return static_cast<CGraphic*>(new KeySwitch(nullptr));
        });
        CHWSwitchManager* manager = CHWSwitchManager::Instance(kScreenWindow);
        manager->InitializeHWKeyLamps(nullptr);
        manager->InitializeHWKeyLamps(nullptr);  // the first screen: the global keys become active
        broker.SetScreenWnd(kScreenWindow);
    }
    void TearDown() override
    {
        // The manager goes first, while the project is still set up. It takes the switch with it,
        // so keyAction must not be used after this.
        CHWSwitchManager::ResetForTesting();
        CHWSwitchManager::SetScreenBuilder({});
        ProjectTest::TearDown();
    }

    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster{poster};
    Events events;
    RecordingAction* keyAction = nullptr;
    FakeScreen screen;
    CActionBroker broker;
};

TEST_F(HardwareKeyTest, AHeldKeyPressesItsSwitchWithoutAskingTheScreen)
{
    // The key is down before both lookups, so the touch below has a real chance to pick up the
    // key's switch by mistake.
    CHWSwitchManager::GetInstance()->InsertKeyInput(7, CHWSwitchManager::kKeyDown);

    // A touch at the origin is a touch: the screen answers it, and the key's
    // switch is not taken.
    bool hit = true;
    broker.FindActions(&screen, 0, 0, &hit);
    EXPECT_FALSE(hit);
    EXPECT_EQ(screen.asked, std::vector<QPoint>{QPoint(0, 0)});
    EXPECT_TRUE(broker.GetPendingActions().empty());

    broker.FindHardwareActions(&hit);
    EXPECT_TRUE(hit);
    EXPECT_EQ(screen.asked.size(), 1u) << "the key path does not ask the screen";
    ASSERT_EQ(broker.GetPendingActions(), std::vector<CObjectAction*>{keyAction});
    broker.Start(kScreenWindow);
    EXPECT_EQ(broker.GetHeldAction(), keyAction);
    EXPECT_EQ(events, Events{"key:press"});

    // The key goes up; the screen does not own the switch, the manager does.
    CHWSwitchManager::GetInstance()->InsertKeyInput(7, CHWSwitchManager::kKeyUp);
    // The fake screen has no places and disowns this action. On the touch path that would make the
    // broker forget it without an end, so the expected events show that the manager is asked as
    // well.
    broker.Release(&screen);
    EXPECT_EQ(events, (Events{"key:press", "key:abort", "key:end"}));
    EXPECT_EQ(keyAction->GetStatus(), ACTION_STATUS_RELEASED);
}

}  // namespace
