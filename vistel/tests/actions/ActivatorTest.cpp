/*
 * Checks how a press gets from an action through its activator to a run: at once, from a timed
 * worker, or after a confirmation dialog. Timed workers and the dialog do not run the action
 * themselves; they post messages, and a recording poster keeps these for the tests to read. Delays
 * are measured on a fake clock that a test moves by hand while the worker waits on it. The
 * confirmation tests add a plain widget as the view and watch the global container, which keeps
 * the open dialog by screen window.
 */
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "tagpool/special/SpecialDevManager.h"
#include "testsupport/Eventually.h"
#include "testsupport/WidgetApp.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/UserConfirmDlg.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace {

constexpr platform::WindowId kScreen = 77;

// A fake clock, a recording poster and the global object container; the
// action under test carries a counting trigger.
class ActivatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With auto-advance off, a worker's wait ends when a test moves the clock or stops the
        // worker, so the state one millisecond before a deadline can be checked.
        clock.SetAutoAdvanceOnSleep(false);
        CGlobalObjectContainer::Instance();
        // The action takes part in every test with this trigger; the fixture keeps the raw pointer
        // to change holds and to wait for the worker's questions, and does not delete it itself.
        action.SetTrigger(trigger);
    }
    void TearDown() override
    {
        // Stops any worker before the poster and the clock go.
        action.SetActivator(nullptr);
        CGlobalObjectContainer::ResetForTesting();
    }

    // Counts posted requests to run, not runs: a timed activator raises this number while
    // action.runs stays 0.
    size_t Runs() const { return poster.Count(UM_RUN_ACTION); }
    // Moves the clock once the worker waits on it.
    void Advance(uint64_t ms)
    {
        // A worker that starts its wait after the clock has moved would count its delay from the
        // later time and miss the step, so the helper first waits until it is really waiting.
        ASSERT_TRUE(clock.WaitForWaiters(1));
        clock.Advance(ms);
    }

    // Declaration order matters: members are destroyed in reverse, so the action goes first, then
    // each scoped installer before the clock or poster it points to.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    platform::RecordingPoster poster;
    platform::ScopedPoster usePoster{poster};
    CountingTrigger* trigger = new CountingTrigger;
    RecordingAction action;
};

}  // namespace

TEST_F(ActivatorTest, TheImmediateActivatorRunsTheActionAsTheCurrentOne)
{
    action.SetActivator(new CDefaultActivator);
    EXPECT_EQ(action.GetActivatorType(), ACTIVATOR_TYPE_IMMEDIATE);
    EXPECT_EQ(action.StartActivator(kScreen, nullptr), ACTIVATOR_TYPE_IMMEDIATE);
    EXPECT_EQ(action.runs, 1);
    EXPECT_EQ(action.currentWhileRunning, &action);
    // The action is the container's current one just while it runs; afterwards the entry is empty
    // again.
    EXPECT_EQ(CGlobalObjectContainer::GetInstance()->GetCurrentAction(), nullptr);
    EXPECT_EQ(Runs(), 0u) << "nothing is posted";
}

TEST_F(ActivatorTest, ContinuityTimesComeFromTheLowAndHighByte)
{
    struct Case {
        uint16_t value;
        uint32_t first;
        uint32_t repeat;
    };
    // Each byte counts in units of 100 ms, and a zero byte gives 100 as if it were 1. For 0x0A05
    // the low byte 5 gives a first delay of 500 and the high byte 10 an interval of 1000.
    const Case cases[] = {{0, 100, 100}, {0x0A05, 500, 1000}, {0x0003, 300, 100}, {0x0200, 100, 200}};
    for (const Case& c : cases) {
        CContinuityActivator activator(c.value);
        EXPECT_EQ(activator.GetFirstDelay(), c.first) << std::hex << c.value;
        EXPECT_EQ(activator.GetRepeatInterval(), c.repeat) << std::hex << c.value;
    }
}

TEST_F(ActivatorTest, ContinuityRunsAtOnceThenAfterTheFirstDelayThenEveryInterval)
{
    // The value 0 has equal times (100 and 100), while 0x0A05 has 500 and 1000, so mixing up the
    // first delay and the interval would show in the second pass.
    for (uint16_t value : {uint16_t(0), uint16_t(0x0A05)}) {
        auto* activator = new CContinuityActivator(value);
        const uint32_t first = activator->GetFirstDelay();
        const uint32_t repeat = activator->GetRepeatInterval();
        action.SetActivator(activator);
        poster.Clear();
        EXPECT_EQ(action.StartActivator(kScreen, nullptr), ACTIVATOR_TYPE_TIMED);
        // The clock has not moved yet, so this first post belongs to the press itself and not to a
        // delay.
        ASSERT_TRUE(poster.WaitForCount(1));
        EXPECT_EQ(poster.Messages()[0].window, kScreen);

        // Stops one millisecond short of the deadline, at 499 for 0x0A05; the single step after it
        // must then bring the second post.
        Advance(first - 1);
        EXPECT_EQ(Runs(), 1u) << "before the first delay";
        Advance(1);
        ASSERT_TRUE(poster.WaitForCount(2));
        Advance(repeat - 1);
        EXPECT_EQ(Runs(), 2u) << "before the interval";
        Advance(1);
        ASSERT_TRUE(poster.WaitForCount(3));

        action.AbortActivator();
        action.SetActivator(nullptr);  // joins the worker
        // With the worker joined nothing can post any more, so the count is final and needs no
        // waiting.
        EXPECT_EQ(Runs(), 3u);
    }
}

TEST_F(ActivatorTest, APeriodEndingWhileARunIsInProgressPostsNothing)
{
    action.SetActivator(new CContinuityActivator(0));
    action.StartActivator(kScreen, nullptr);
    ASSERT_TRUE(poster.WaitForCount(1));

    // Setting the status by hand stands in for a run that the screen window has begun but not
    // finished.
    action.SetStatus(ACTION_STATUS_RUNNING);
    Advance(100);
    // Both waits are needed before counting: the first shows that the worker woke and asked the
    // trigger, the second that it has gone back to waiting and so is done with this period.
    ASSERT_TRUE(trigger->WaitAsked(1));
    ASSERT_TRUE(clock.WaitForWaiters(1)) << "the worker waits for the next period";
    EXPECT_EQ(Runs(), 1u) << "skipped, not queued";

    action.SetStatus(ACTION_STATUS_DONE);
    Advance(100);
    ASSERT_TRUE(poster.WaitForCount(2));
    EXPECT_EQ(Runs(), 2u);
}

TEST_F(ActivatorTest, ContinuityEndsWhenTheTriggerNoLongerHolds)
{
    action.SetActivator(new CContinuityActivator(0));
    action.StartActivator(kScreen, nullptr);
    ASSERT_TRUE(poster.WaitForCount(1));
    // Changed while the worker sleeps on the clock, so the next period is the first to see it.
    trigger->holds = false;
    Advance(100);
    ASSERT_TRUE(trigger->WaitAsked(1));
    action.SetActivator(nullptr);  // the worker has ended by itself; the join returns
    EXPECT_EQ(Runs(), 1u);
    EXPECT_EQ(clock.Waiters(), 0);
}

TEST_F(ActivatorTest, ADelayRunsOnceAfterItsTimeAndNeverWhenReleasedFirst)
{
    action.SetActivator(new CDelayActivator(500));
    EXPECT_EQ(action.StartActivator(kScreen, nullptr), ACTIVATOR_TYPE_TIMED);
    // One millisecond before the 500 are over, so the release still comes in time.
    Advance(499);
    action.AbortActivator();
    action.GetActivator()->EndCheck();
    action.SetActivator(new CDelayActivator(500));  // the old worker is joined with it
    // Moves the clock directly, because the helper would insist on a waiting worker and here none
    // is left.
    clock.Advance(10000);
    EXPECT_EQ(Runs(), 0u) << "released before the delay";
    EXPECT_EQ(action.runs, 0);
    EXPECT_EQ(action.ends, 0);

    action.StartActivator(kScreen, nullptr);
    Advance(500);
    ASSERT_TRUE(poster.WaitForCount(1));
    EXPECT_EQ(action.runs, 0) << "the worker only posts; the screen window runs the action";
}

TEST_F(ActivatorTest, PressingAgainRestartsTheDelay)
{
    action.SetActivator(new CDelayActivator(300));
    action.StartActivator(kScreen, nullptr);
    // The first press would be due at 300. The second comes at 200 and moves that to 500, so
    // nothing may be posted at 400, although 400 ms have passed since the first press.
    Advance(200);
    action.StartActivator(kScreen, nullptr);  // stops and joins the first worker
    Advance(200);
    EXPECT_EQ(Runs(), 0u);
    Advance(100);
    ASSERT_TRUE(poster.WaitForCount(1));
    action.SetActivator(nullptr);
    EXPECT_EQ(Runs(), 1u);
}

// ---- confirmation ---------------------------------------------------------------

TEST(ConfirmPlacement, TheDialogStaysInsideTheScreen)
{
    struct Case {
        QPoint asked;
        QPoint placed;
    };
    // The furthest allowed corner is the screen size less the dialog size: x = 640 - 100 = 540 and
    // y = 480 - 40 = 440. Larger values are pulled back to these, negative ones to 0, and a
    // position exactly on the limit stays.
    const QSize dialog(100, 40);
    const QSize screen(640, 480);
    const Case cases[] = {
        {{-20, 10}, {0, 10}},    {{600, 10}, {540, 10}}, {{540, 440}, {540, 440}},
        {{100, 470}, {100, 440}}, {{10, -5}, {10, 0}},   {{0, 0}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDialogActivator::_ClampPosition(dialog, screen, c.asked.x(), c.asked.y()), c.placed)
            << c.asked.x() << "," << c.asked.y();
}

namespace {

class ConfirmTest : public ActivatorTest {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first QWidget is built.
        testsupport::EnsureWidgetApp();
        ActivatorTest::SetUp();
        m_view = std::make_unique<QWidget>();
        m_view->resize(640, 480);
    }
    void TearDown() override
    {
        // Deleting the view also deletes a dialog still open in it, and this has to happen while
        // the container it is registered in still exists.
        m_view.reset();
        ActivatorTest::TearDown();
    }
    // Gives null when the view holds no dialog; with several in it the result would be just one of
    // them.
    CUserConfirmDlg* Dialog() const { return m_view->findChild<CUserConfirmDlg*>(); }
    // Starts a confirmation and returns the dialog it opened. The close time runs on the fake
    // clock, so a dialog stays open however slowly the test itself runs.
    CUserConfirmDlg* Ask(int x, int y, uint32_t closeMs = 5000)
    {
        action.SetActivator(new CDialogActivator(x, y, closeMs));
        EXPECT_EQ(action.StartActivator(kScreen, m_view.get()), ACTIVATOR_TYPE_CONFIRM);
        return Dialog();
    }

    std::unique_ptr<QWidget> m_view;
};

}  // namespace

TEST_F(ConfirmTest, OpensAsAChildOfTheViewAtTheClampedPosition)
{
    CUserConfirmDlg* dialog = Ask(-20, 30);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pos(), QPoint(0, 30));
    EXPECT_FALSE(dialog->isWindow()) << "a bordered child, not a window of its own";
    EXPECT_EQ(CGlobalObjectContainer::GetInstance()->GetUserConfirmDlg(kScreen), dialog);
    EXPECT_EQ(action.runs, 0) << "nothing runs before the answer";
    // Removed before the next question, or the search through the view's children could find this
    // dialog instead of the new one.
    delete dialog;

    dialog = Ask(600, 30);
    EXPECT_EQ(dialog->pos().x(), 640 - dialog->width());
}

TEST_F(ConfirmTest, WithoutAViewNoDialogOpensAndNothingRuns)
{
    action.SetActivator(new CDialogActivator(10, 10, 5000));
    EXPECT_EQ(action.GetActivatorType(), ACTIVATOR_TYPE_CONFIRM);
    // A result of 0 instead of the type tells the caller that no activator was started, though the
    // type can still be asked for.
    EXPECT_EQ(action.StartActivator(kScreen, nullptr), 0);
    EXPECT_EQ(CGlobalObjectContainer::GetInstance()->GetUserConfirmDlg(kScreen), nullptr);
    EXPECT_EQ(action.runs, 0);
}

TEST_F(ConfirmTest, YesPostsTheRunWithTheDialog)
{
    CUserConfirmDlg* dialog = Ask(10, 10);
    dialog->YesButton()->click();
    ASSERT_EQ(poster.Count(UM_RUN_ACTION), 1u);
    EXPECT_EQ(poster.Messages()[0].lParam, reinterpret_cast<intptr_t>(dialog));
    // A timer left running after Yes could later post a cancel for an action already on its way.
    EXPECT_FALSE(dialog->IsCloseTimerRunning());
    EXPECT_EQ(poster.Count(UM_CANCEL_ACTION), 0u);
}

TEST_F(ConfirmTest, NoCancelsThroughTheContainer)
{
    CUserConfirmDlg* dialog = Ask(10, 10);
    dialog->NoButton()->click();
    ASSERT_EQ(poster.Count(UM_CANCEL_ACTION), 1u);
    EXPECT_EQ(poster.Messages()[0].lParam, reinterpret_cast<intptr_t>(dialog));
    EXPECT_EQ(poster.Count(UM_RUN_ACTION), 0u);
    EXPECT_EQ(CGlobalObjectContainer::GetInstance()->GetUserConfirmDlg(kScreen), nullptr);
    EXPECT_TRUE(Dialog()) << "the screen window deletes it, not the dialog itself";
}

TEST_F(ConfirmTest, TheCloseTimeRefusesForTheOperator)
{
    CUserConfirmDlg* dialog = Ask(10, 10, 1500);
    clock.Advance(1499);
    QCoreApplication::processEvents();
    // A foreign timer id must not be taken for the close timer. The clock stands at 1499 of 1500
    // here, so a cancel at this point would be wrong for either reason.
    dialog->OnTimer(CUserConfirmDlg::kCloseTimerId + 1);
    EXPECT_EQ(poster.Count(UM_CANCEL_ACTION), 0u);
    clock.Advance(1);
    // The refusal comes by way of the event loop, so events are pumped between the checks until
    // the message is there.
    ASSERT_TRUE(testsupport::Eventually([&] { return poster.Count(UM_CANCEL_ACTION) == 1; },
                                        testsupport::Between::kPumpEvents));
    EXPECT_EQ(poster.Count(UM_RUN_ACTION), 0u);
}

TEST_F(ConfirmTest, ADeletedDialogLeavesTheContainer)
{
    delete Ask(10, 10);
    EXPECT_EQ(CGlobalObjectContainer::GetInstance()->GetUserConfirmDlg(kScreen), nullptr);
    // Clearing a screen's entry that is already empty must not post a cancel.
    CGlobalObjectContainer::GetInstance()->DelUserConfirmDlg(kScreen);
    EXPECT_EQ(poster.Count(UM_CANCEL_ACTION), 0u);
}

TEST_F(ConfirmTest, TouchFeedbackDrawsThePressedAndReleasedLook)
{
    TestObject owner;
    auto* pressed = new RecordingAction;
    owner.SetAction(pressed);
    pressed->DoAction(kScreen, m_view.get());
    pressed->EndAction(m_view.get());
    // The press switches the owner to the pressed look and the release switches it back, with one
    // direct draw for each, which makes the two draws below.
    EXPECT_EQ(owner.touchMode, (std::vector<bool>{true, false}));
    EXPECT_EQ(owner.directDraws, 2);

    pressed->SetTouchMode(false);
    pressed->DoAction(kScreen, m_view.get());
    EXPECT_EQ(owner.directDraws, 2) << "no pressed look outside touch mode";
    pressed->EndAction(m_view.get());
    EXPECT_EQ(owner.directDraws, 3) << "a release with redraw always redraws";
}

TEST_F(ConfirmTest, ALeftClickInTheDialogCountsAsOperatorActivity)
{
    CSharedMemory::Instance()->Init();
    CSpecialDevManager* manager = CSpecialDevManager::Instance();
    const auto idle = [&] {
        // Starts at a value the test does not expect, so a read that writes nothing cannot pass
        // for 0 or 1 second.
        uint16_t seconds = 0xFFFF;
        manager->GetWordDeviceValue(HS_IDLE_TIME, &seconds, 2);
        return seconds;
    };
    const auto press = [](QWidget* target, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    };
    CUserConfirmDlg* dialog = Ask(10, 10);
    // One counter step of 1000 ms brings the idle time to 1 second, which gives the clicks below
    // something to reset.
    manager->DoCounterJob(1000);
    ASSERT_EQ(idle(), 1);
    press(dialog->NoButton(), Qt::RightButton);
    EXPECT_EQ(idle(), 1) << "only the left button";
    press(dialog->NoButton(), Qt::LeftButton);
    EXPECT_EQ(idle(), 0);
    EXPECT_EQ(poster.Count(UM_CANCEL_ACTION), 0u) << "a press alone answers nothing";

    // The fixture's own TearDown resets just the object container, so the device memory set up
    // here is put back by hand.
    CSpecialDevManager::ResetForTesting();
    CSharedMemory::ResetForTesting();
    CInternalMemory::ResetForTesting();
}
