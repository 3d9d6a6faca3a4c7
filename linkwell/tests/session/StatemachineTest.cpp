/*
 * Checks how a state machine routes commands, timers and posted transitions among its states.
 * Tests register extra states beside the initial one, link them through handOnTo, and push a token
 * in with Send. A test state answers with its own identifier as a single byte, so a reply of 110
 * means the initial state answered and 111 means the state added under that number did. Pass,
 * entry and exit counters show the route taken. Timer and message tests either call OnTimer
 * directly or pump events on the test's thread until the state changes.
 */
#include "linkwell/session/AbstractStatemachine.h"

#include "linkwell/tests/TestMachine.h"
#include "kernit/system/CommUtility.h"
#include "linkwell/services/CommManager.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "platform/QtPoster.h"
#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using linktest::kAppId;
using linktest::kDefaultReply;
using linktest::kOwner;
using linktest::TestMachine;
using linktest::TestState;
using testsupport::Between;
using testsupport::Eventually;

// Member order matters: the singletons are renewed and the recording poster is installed before
// the machine is constructed, and the machine is destroyed before either goes away. The scoped
// poster refers to the recording one, so it has to follow it.
class Statemachine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    // Sends a command without data. The reply is cleared first, so what a test compares comes from
    // this call alone. The result is false both for a token that a state refuses and for one that
    // arrives during a hold.
    bool Send(uint16_t token)
    {
        reply.clear();
        return machine.ReceiveData(token, nullptr, 0, reply);
    }

    linktest::FreshSingletons fresh;
    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    TestMachine machine;
    std::vector<uint8_t> reply;
};

TEST_F(Statemachine, ATokenAnsweredWithoutANextStateIsProcessedOnce)
{
    EXPECT_TRUE(Send(17));
    EXPECT_EQ(machine.initial->passes, 1);
    EXPECT_EQ(reply, std::vector<uint8_t>{110});
    EXPECT_EQ(machine.GetCurrentState(), machine.initial);
    EXPECT_EQ(machine.GetCurrentToken(), 0u);
    // The idle timer runs again after each command, and the data-ready event
    // is set again.
    EXPECT_TRUE(machine.IsTimerRunning(kAppId));
    EXPECT_TRUE(CCommUtility::Instance()->GetEventHandle()->IsSet());
}

TEST_F(Statemachine, AStateHandsTheTokenToItsNextStateInTheSameCall)
{
    TestState* next = machine.Add(111);
    // The link stays set for the whole test, so whenever the machine is back in its initial state,
    // the next accepted token is handed on again.
    machine.initial->handOnTo = next;
    EXPECT_TRUE(Send(29));
    EXPECT_EQ(machine.initial->passes, 1);
    EXPECT_EQ(next->passes, 1);
    EXPECT_EQ(next->tokens, std::vector<uint16_t>{29});
    // The status word is shared by the passes of one command.
    EXPECT_EQ(next->statusSeen, 2u);
    EXPECT_EQ(machine.GetCurrentState(), next);
    EXPECT_EQ(machine.initial->exits, 1);
    EXPECT_EQ(next->entries, 1);
    EXPECT_TRUE(next->IsActive());
    EXPECT_TRUE(machine.IsTimerRunning(111));
    EXPECT_EQ(reply, std::vector<uint8_t>{111});
}

TEST_F(Statemachine, AChainThatKeepsHandingOnStopsAfterTwelvePasses)
{
    TestState* a = machine.initial;
    TestState* b = machine.Add(111);
    a->handOnTo = b;
    b->handOnTo = a;
    EXPECT_TRUE(Send(5));
    // The passes alternate starting with the initial state, which gets the odd ones (1, 3, 5, 7,
    // 9, 11), so a limit of twelve leaves six for each. Reaching the limit still counts as
    // processed.
    EXPECT_EQ(a->passes + b->passes, CAbstractStatemachine::kMaxPasses);
    EXPECT_EQ(a->passes, 6);
}

TEST_F(Statemachine, ARefusedTokenReturnsToTheInitialStateWithItsReply)
{
    TestState* next = machine.Add(112);
    machine.initial->handOnTo = next;
    next->accept = false;
    EXPECT_FALSE(Send(48));
    // The reply comes from the refusing state, although the machine has already left that state
    // when the call returns.
    EXPECT_EQ(reply, std::vector<uint8_t>{112});
    EXPECT_EQ(machine.GetCurrentState(), machine.initial);
    EXPECT_EQ(next->exits, 1);
    // The initial state is set without its entry action.
    EXPECT_EQ(machine.initial->entries, 0);
}

TEST_F(Statemachine, WhileHeldACommandGetsTheDefaultReplyAndChangesNothing)
{
    TestState* next = machine.Add(111);
    machine.initial->handOnTo = next;
    EXPECT_TRUE(machine.Hold(1, 2, 3));
    // Holds do not nest: a second request fails while the first is in force, even with the same
    // arguments.
    EXPECT_FALSE(machine.Hold(1, 2, 3));
    EXPECT_FALSE(Send(29));
    EXPECT_EQ(reply, std::vector<uint8_t>{kDefaultReply});
    EXPECT_EQ(machine.initial->passes, 0);
    EXPECT_EQ(machine.GetCurrentState(), machine.initial);
    machine.Release();

    // A held protocol is answered the same way; the others are processed.
    EXPECT_TRUE(machine.HoldProtocol(40));
    EXPECT_FALSE(Send(40));
    EXPECT_EQ(reply, std::vector<uint8_t>{kDefaultReply});
    machine.ReleaseProtocol(40);
    // The same token now passes, which shows that the refusal came from the protocol hold and not
    // from the state.
    EXPECT_TRUE(Send(40));
    EXPECT_EQ(machine.GetCurrentState(), next);

    // Hold is granted only while the protocol status allows it.
    machine.SetProtocolStatus(0x1000);
    EXPECT_FALSE(machine.Hold(1, 2, 3));
    machine.SetProtocolStatus(0x2000);
    EXPECT_TRUE(machine.Hold(1, 2, 3));
}

TEST_F(Statemachine, TimersOfStatesReturnToTheInitialStateAndTheIdleTimerNotifiesTheOwner)
{
    TestState* next = machine.Add(113);
    machine.initial->handOnTo = next;
    ASSERT_TRUE(Send(30));
    ASSERT_EQ(machine.GetCurrentState(), next);

    // The idle timer (an identifier below 100) only tells the owner.
    machine.OnTimer(kAppId);
    EXPECT_EQ(machine.GetCurrentState(), next);
    // Asserted rather than expected, because back() below needs at least one recorded message.
    ASSERT_EQ(poster.Count(CAbstractStatemachine::kIdleNotice), 1u);
    const platform::PostedMessage notice = poster.Messages().back();
    EXPECT_EQ(notice.window, kOwner);
    EXPECT_EQ(notice.wParam, 1u);
    EXPECT_EQ(notice.lParam, 0);
    EXPECT_FALSE(notice.sent);

    // A state's timer carries the state's identifier, so 113 ends that state's stay and also stops
    // its timer.
    machine.OnTimer(113);
    EXPECT_EQ(machine.GetCurrentState(), machine.initial);
    EXPECT_FALSE(machine.IsTimerRunning(113));
}

TEST_F(Statemachine, ATimeOutDueOnTheClockCountsBeforeItsTimerEventArrives)
{
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    TestState* next = machine.Add(113, 60000);
    machine.initial->handOnTo = next;
    ASSERT_TRUE(Send(30));
    ASSERT_EQ(machine.GetCurrentState(), next);
    // Without this, token 32 would be handed on to the second state again and answered 113, hiding
    // the return to the initial state.
    machine.initial->handOnTo = nullptr;

    // Within the time-out the command stays with the state.
    clock.Advance(59999);
    ASSERT_TRUE(Send(31));
    EXPECT_EQ(reply, std::vector<uint8_t>{113});
    // Past it, the command finds the initial state, though no timer event came.
    clock.Advance(60000);
    ASSERT_TRUE(Send(32));
    EXPECT_EQ(reply, std::vector<uint8_t>{110});
    EXPECT_EQ(next->tokens, (std::vector<uint16_t>{30, 31}));
}

TEST_F(Statemachine, AStatesOwnTimerFiresOnTheMachinesThread)
{
    TestState* quick = machine.Add(114, 1);
    machine.initial->handOnTo = quick;
    ASSERT_TRUE(Send(48));
    // Even a time-out of 1 cannot have fired through an event yet, since events are first pumped
    // in the wait below.
    ASSERT_EQ(machine.GetCurrentState(), quick);
    EXPECT_TRUE(Eventually([&] { return machine.GetCurrentState() == machine.initial; }, Between::kPumpEvents));
}

TEST_F(Statemachine, ATransitionPostedFromAnotherThreadArrivesAsAMessage)
{
    platform::QtPoster qtPoster;
    platform::ScopedPoster scoped(qtPoster);
    TestState* next = machine.Add(111);
    // Binding gives the machine a window identifier, through which a message posted from another
    // thread reaches it.
    const platform::WindowId window = qtPoster.Bind(&machine);
    std::thread([&] {
        // The state travels as a bare pointer in the message, so it must still exist when the
        // message is delivered.
        platform::PostMsg(window, CAbstractStatemachine::kTransitionMessage, reinterpret_cast<uintptr_t>(next), 0);
    }).join();
    // The posting thread has already finished, so the transition happens here, while this thread
    // pumps events.
    EXPECT_TRUE(Eventually([&] { return machine.GetCurrentState() == next; }, Between::kPumpEvents));

    // A state the machine does not hold is not taken.
    TestState stranger(&machine, 150);
    EXPECT_FALSE(machine._Transition(&stranger));
    EXPECT_EQ(machine.GetCurrentState(), next);
    qtPoster.Unbind(window);
}

TEST_F(Statemachine, ASecondStateWithAnExistingIdIsIgnored)
{
    // The test keeps ownership of the duplicate, which is destroyed at the end of the test; the
    // lookup below still finds the state registered first.
    auto duplicate = std::make_unique<TestState>(&machine, 110);
    EXPECT_FALSE(machine.RegisterState(duplicate.get()));
    EXPECT_EQ(machine.FindState(110), machine.initial);
    EXPECT_EQ(machine.FindState(999), nullptr);
    EXPECT_TRUE(machine.ToString().startsWith(QStringLiteral("TestMachine - 2a - ")));
}

}  // namespace
