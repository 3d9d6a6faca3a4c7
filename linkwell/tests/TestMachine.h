#pragma once

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/DetachSwitchManager.h"
#include "linkwell/session/AbstractStatemachine.h"
#include "linkwell/services/CommManager.h"
#include "platform/Clock.h"
#include "platform/Poster.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace linktest {

// Timers and posted messages need an application object on the test thread.
inline void EnsureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "linkwell_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// The singletons a machine uses, new for each test: declared before the
// machines, so that they go after them.
struct FreshSingletons {
    FreshSingletons()
    {
        Reset();
        CProductInfo::SetPath(PATH_PRJROOT, mirror.path());
    }
    ~FreshSingletons() { Reset(); }
    // What the singletons write (the manager reads, and so makes, the user
    // file) lands in a mirror of the test's own.
    QTemporaryDir mirror;
    static void Reset()
    {
        CCommUtility::ResetForTesting();
        CCommManager::ResetForTesting();
        // After the manager's workers, which may still occupy or leave a
        // storage as an install ends.
        CDetachSwitchManager::ResetForTesting();
        CProductInfo::ResetForTesting();
    }
};

// The clock and the poster that a session's threads use, in force for as
// long as this lives. Leaving a session can start an install or an update's
// finish on the manager's workers, which only FreshSingletons joins when it
// goes: a fixture lists this before the base or the member that holds
// FreshSingletons, so that it goes after the workers.
template <typename PosterType = platform::RecordingPoster>
struct ClockAndPoster {
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    PosterType poster;
    platform::ScopedPoster scopedPoster{poster};
};

inline constexpr unsigned kAppId = 3;
inline constexpr platform::WindowId kOwner = 0x51;
inline constexpr uint8_t kDefaultReply = 0xDF;

// A state that answers with its own ID, may hand the token on to a next
// state, and records what it saw.
class TestState : public CAbstractState {
public:
    TestState(CAbstractStatemachine* machine, uint32_t id, uint32_t timeoutMs = 60000)
        : CAbstractState(machine, timeoutMs)
    {
        m_stateId = id;
        m_name = QStringLiteral("State %1").arg(id);
    }

    void _MakeDefaultFrame(uint16_t, const uint8_t*, uint32_t, std::vector<uint8_t>& reply) override
    {
        reply.assign(1, kDefaultReply);
    }

    bool ProcessToken(uint32_t& status, CAbstractStatemachine*, uint16_t token, const uint8_t*, uint32_t,
                      std::vector<uint8_t>& reply, bool& stop) override
    {
        ++passes;
        ++status;
        statusSeen = status;
        tokens.push_back(token);
        reply.assign(1, static_cast<uint8_t>(m_stateId));
        if (handOnTo) {
            SetNextState(handOnTo);
            stop = false;
        }
        return accept;
    }

    void EntryAction() override
    {
        ++entries;
        CAbstractState::EntryAction();
    }
    void ExitAction() override
    {
        ++exits;
        CAbstractState::ExitAction();
    }

    CAbstractState* handOnTo = nullptr;
    bool accept = true;
    int passes = 0;
    int entries = 0;
    int exits = 0;
    uint32_t statusSeen = 0;
    std::vector<uint16_t> tokens;
};

class TestMachine : public CAbstractStatemachine {
public:
    explicit TestMachine(unsigned applicationId = kAppId)
        : CAbstractStatemachine(kOwner, applicationId, QStringLiteral("TestMachine"), 0x2A, true, 30000)
    {
        initial = Add(110);
        _SetInitialState();
    }
    ~TestMachine() override { DestroyWindow(); }

    TestState* Add(uint32_t id, uint32_t timeoutMs = 60000)
    {
        auto* state = new TestState(this, id, timeoutMs);
        EXPECT_TRUE(RegisterState(state));
        return state;
    }

    void _SetInitialState() override { SetInitialStateTo(initial); }
    void _MakeDefaultFrame(uint16_t, const uint8_t*, uint32_t, std::vector<uint8_t>& reply) override
    {
        reply.assign(1, kDefaultReply);
    }

    TestState* initial = nullptr;
};

}  // namespace linktest
