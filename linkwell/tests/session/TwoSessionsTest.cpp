// Two tool sessions of one panel that both want its device at once: a
// project download or a module update takes the device from every other
// session through the communication manager, which grants it to one session
// at a time.
#include "linkwell/session/StatemachineNimBD.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/package/UpdateModuleInfo.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/services/ManageableInterface.h"
#include "linkwell/session/StateNimBDInitial.h"
#include "linkwell/session/StateNimBDModUpdate.h"
#include "linkwell/session/StateNimBDPrjDownload.h"
#include "linkwell/tests/MirrorFixture.h"
#include "linkwell/tests/TestMachine.h"
#include "platform/Clock.h"
#include "platform/Poster.h"

#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <latch>
#include <mutex>
#include <utility>
#include <thread>
#include <vector>

namespace {

constexpr platform::WindowId kMainWindow = 0x77;
constexpr uint16_t kBusy = 0x3A;

// What takes the device: the command that enters it, the size of the answer
// of the state that holds the device, and the command that ends it.
struct Activity {
    const char* name;
    uint16_t token;
    std::vector<uint8_t> data;
    size_t answer;
    uint32_t stateId;
    uint16_t endToken;
    std::vector<uint8_t> endData;
};

// A project download confirmed with an empty password field, and an update
// of module 1 on the flash disk; each is ended by the tool.
const Activity kDownload{.name = "a download",
                         .token = 30,
                         .data = std::vector<uint8_t>(20, 0),
                         .answer = 47,
                         .stateId = CStateNimBDPrjDownload::kId,
                         .endToken = 8,
                         .endData = {}};
const Activity kUpdate{.name = "a module update",
                       .token = 49,
                       .data = {1, 3, 0, 0, 0, 0},
                       .answer = 8,
                       .stateId = CStateNimBDModUpdate::kId,
                       .endToken = 47,
                       .endData = {0, 0, 0, 0}};

struct Answer {
    bool processed = false;
    std::vector<uint8_t> reply;

    uint16_t Code() const
    {
        return reply.size() >= 4 ? static_cast<uint16_t>(reply[2] | reply[3] << 8) : 0xFFFF;
    }
    // The answer of a session that may not have the device.
    bool IsBusy() const { return !processed && reply.size() == 4u && Code() == kBusy; }
};

// Parks the first thread that closes the runtime's message box until the
// test opens the gate. A download or an update closes it on entry, after its
// command has looked whether the session is held and before it asks for the
// device: parked there, the command is under way while another session takes
// the device.
class EntryGate {
public:
    EntryGate()
    {
        CEngineEnvSettings::SetMessageBoxCloser([this](const QString&, int) {
            Pass();
            return true;
        });
    }
    ~EntryGate()
    {
        Open();
        CEngineEnvSettings::SetMessageBoxCloser(nullptr);
    }
    EntryGate(const EntryGate&) = delete;
    EntryGate& operator=(const EntryGate&) = delete;

    // The bound only ends a failing test.
    bool WaitParked()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_parked; });
    }
    void Open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    void Pass()
    {
        std::unique_lock lock(m_mutex);
        if (m_parked)
            return;
        m_parked = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_parked = false;
    bool m_open = false;
};

// Two session machines without a password in a mirror of their own, the
// runtime stopped; the ends of their downloads and updates install on the
// manager's workers.
class TwoSessions : public linktest::ClockAndPoster<>, public linktest::MirrorTest {
protected:
    static void SetUpTestSuite() { linktest::EnsureApplication(); }

    void SetUp() override
    {
        MirrorTest::SetUp();
        CProductInfo::SetMainWindow(kMainWindow);
        manager = CCommManager::GetInstance();
        manager->SetEngineState(CCommManager::kRunStopped);
        CCommManager::SetUpdateFinishBody([](uintptr_t, intptr_t lParam) {
            CStateNimBDModUpdate::FinishUpdateThread(
                reinterpret_cast<_tagUpdateModuleExt*>(lParam));
        });
    }
    void TearDown() override
    {
        CCommManager::ResetForTesting();
        CCommManager::SetUpdateFinishBody({});
    }

    static Answer Ask(CStatemachineNimBD& machine, uint16_t token,
                      const std::vector<uint8_t>& data = {})
    {
        Answer answer;
        answer.processed = machine.ReceiveData(token, data.empty() ? nullptr : data.data(),
                                               static_cast<uint32_t>(data.size()), answer.reply);
        return answer;
    }

    static bool Inside(const CStatemachineNimBD& machine, const Activity& activity)
    {
        const CAbstractState* state = machine.GetCurrentState();
        return state && state->GetStateID() == activity.stateId;
    }
    static bool InInitial(const CStatemachineNimBD& machine)
    {
        const CAbstractState* state = machine.GetCurrentState();
        return state && state->GetStateID() == CStateNimBDInitial::kId;
    }

    // The tool ends what the session does, and the install or the update's
    // finish that the end starts has run.
    void End(CStatemachineNimBD& machine, const Activity& activity)
    {
        Ask(machine, activity.endToken, activity.endData);
        manager->WaitForWorkers();
    }

    // Nobody holds the device, no activity shows, and the session is served.
    bool GivenBack(CStatemachineNimBD& machine)
    {
        return manager->GlobalHolder() == 0 &&
               manager->GetEngineState() == CCommManager::kRunStopped && Ask(machine, 37).processed;
    }

    CCommManager* manager = nullptr;
    CStatemachineNimBD first{0x78, QStringLiteral("CStatemachineNimBD"), 0x1, false};
    CStatemachineNimBD second{0x79, QStringLiteral("CStatemachineNimBD"), 0x2, false};
};

TEST_F(TwoSessions, ACommandUnderWayWhenAnotherSessionTakesTheDeviceIsAnsweredBusy)
{
    struct Case {
        const Activity& underWay;
        const Activity& taker;
    };
    const Case cases[] = {
        {kDownload, kDownload}, {kDownload, kUpdate}, {kUpdate, kDownload}, {kUpdate, kUpdate}};
    const QString received = Local(CPanelPath::Join(CProductInfo::PathText(PATH_DOWNLOADTEMP),
                                                    QStringLiteral("received.bin")));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.underWay.name) + " under way while " + c.taker.name +
                     " takes the device");
        Answer late;
        Answer taken;
        bool parked = false;
        {
            EntryGate gate;
            std::thread underWay([&] { late = Ask(first, c.underWay.token, c.underWay.data); });
            parked = gate.WaitParked();
            if (parked) {
                // The first session has looked for a hold and found none.
                taken = Ask(second, c.taker.token, c.taker.data);
                // A file of the session that holds the device has arrived.
                Write(received);
            }
            gate.Open();
            underWay.join();
        }
        ASSERT_TRUE(parked) << "the first session never entered";
        ASSERT_TRUE(taken.processed);
        EXPECT_EQ(taken.reply.size(), c.taker.answer);
        EXPECT_TRUE(Inside(second, c.taker));
        EXPECT_NE(manager->GlobalHolder(), 0u);

        // The command under way gets the busy answer and takes nothing: not
        // the device, not the folder the other session's files arrive in.
        EXPECT_TRUE(late.IsBusy())
            << "answer of " << late.reply.size() << " bytes, code " << late.Code();
        EXPECT_TRUE(InInitial(first));
        EXPECT_TRUE(QFile::exists(received)) << "the refused session emptied the download folder";
        EXPECT_TRUE(Ask(first, 37).IsBusy()) << "the hold on the first session was let go";

        // Once the holder ends, the device is free for the other session.
        End(second, c.taker);
        EXPECT_TRUE(InInitial(second));
        ASSERT_TRUE(GivenBack(first));
        const Answer again = Ask(first, c.underWay.token, c.underWay.data);
        EXPECT_EQ(again.reply.size(), c.underWay.answer);
        EXPECT_TRUE(Inside(first, c.underWay));
        EXPECT_TRUE(Ask(second, 37).IsBusy());
        End(first, c.underWay);
        ASSERT_TRUE(GivenBack(second));
        QFile::remove(received);
    }
}

TEST_F(TwoSessions, SessionsAskingForTheDeviceAtTheSameMomentNeverBothHoldIt)
{
    // Each round the two sessions are let go together, each on a thread of
    // its own; whichever way they interleave, one holds the device and the
    // other is answered busy, and the end gives the device back.
    struct Case {
        const Activity& ofFirst;
        const Activity& ofSecond;
    };
    constexpr int kRounds = 150;
    for (const Case& c : {Case{kDownload, kDownload}, Case{kDownload, kUpdate}}) {
        SCOPED_TRACE(std::string(c.ofFirst.name) + " against " + c.ofSecond.name);
        int both = 0;
        int neither = 0;
        int notBusy = 0;
        int stuck = 0;
        int notGivenBack = 0;
        for (int round = 0; round < kRounds; ++round) {
            Answer answers[2];
            {
                std::latch start(2);
                std::thread one([&] {
                    start.arrive_and_wait();
                    answers[0] = Ask(first, c.ofFirst.token, c.ofFirst.data);
                });
                std::thread other([&] {
                    start.arrive_and_wait();
                    answers[1] = Ask(second, c.ofSecond.token, c.ofSecond.data);
                });
                one.join();
                other.join();
            }
            const bool firstInside =
                Inside(first, c.ofFirst) && answers[0].reply.size() == c.ofFirst.answer;
            const bool secondInside =
                Inside(second, c.ofSecond) && answers[1].reply.size() == c.ofSecond.answer;
            if (firstInside && secondInside)
                ++both;
            else if (!firstInside && !secondInside)
                ++neither;
            else if (!(firstInside ? answers[1] : answers[0]).IsBusy() ||
                     !InInitial(firstInside ? second : first))
                ++notBusy;
            const std::pair<CStatemachineNimBD*, const Activity*> sessions[] = {
                {&first, &c.ofFirst}, {&second, &c.ofSecond}};
            for (const auto& [machine, activity] : sessions) {
                if (Inside(*machine, *activity))
                    End(*machine, *activity);
            }
            // A session whose end found it held is still inside; its state's
            // time-out ends it, so that the next round starts afresh.
            for (const auto& [machine, activity] : sessions) {
                if (!Inside(*machine, *activity))
                    continue;
                ++stuck;
                machine->OnTimer(activity->stateId);
                manager->WaitForWorkers();
            }
            if (!GivenBack(first) || !GivenBack(second))
                ++notGivenBack;
        }
        EXPECT_EQ(both, 0) << "rounds of " << kRounds << " in which both sessions held the device";
        EXPECT_EQ(neither, 0) << "rounds in which neither session took the device";
        EXPECT_EQ(notBusy, 0) << "rounds in which the session left out was not answered busy";
        EXPECT_EQ(stuck, 0) << "sessions that could not end their download or update";
        EXPECT_EQ(notGivenBack, 0) << "rounds that did not end with the device given back";
    }
}

TEST_F(TwoSessions, TheDeviceIsGivenBackOnlyOnceTheActivityHasEnded)
{
    // Another party that the device is taken from notes what the replies
    // say when it is let go: a session that takes the device at that moment
    // must find no activity left over.
    struct Party : CManageableInterface {
        explicit Party(CCommManager* manager) : manager(manager) {}
        bool Hold(unsigned, unsigned, unsigned) override
        {
            held = true;
            return true;
        }
        void Release() override
        {
            if (held)
                stateAtRelease = manager->GetEngineState();
            held = false;
        }
        bool IsOnRunning() override { return true; }
        unsigned GetApplicationID() override { return 4; }
        unsigned GetCurrentProtocol() override { return 0; }
        CCommManager* manager;
        bool held = false;
        uint16_t stateAtRelease = 0xFFFF;
    };
    for (const Activity* activity : {&kDownload, &kUpdate}) {
        SCOPED_TRACE(activity->name);
        Party party(manager);
        manager->RegisterManageable(&party);
        ASSERT_EQ(Ask(first, activity->token, activity->data).reply.size(), activity->answer);
        ASSERT_TRUE(party.held);
        End(first, *activity);
        manager->RemoveManageable(&party);
        EXPECT_FALSE(party.held);
        EXPECT_EQ(party.stateAtRelease, CCommManager::kRunStopped);
    }
}

}  // namespace
