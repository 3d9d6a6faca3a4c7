// The project running on the PC, end to end: the program's main window
// connects to the panel simulator (in this process, on its own loopback
// address), uploads the sample project and starts it; the first screen shows
// the simulator's values, and its switches write the simulator's devices
// only while this program holds the Control Authority.

#include "farview/tests/runtime/RuntimeLiveFixture.h"

#include "include/LinkMethods.h"
#include "include/UserMessages.h"
#include "tagpool/special/SpecialDevManager.h"

#include <gtest/gtest-spi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>

namespace {

using testsupport::Between;
using testsupport::Eventually;

// Where the sample's first screen puts the lamp and the switches of the
// panel's internal devices HW200.0 and HW210; the colour behind a lamp's
// text tells its state.
const QRect kBitLamp(40, 200, 240, 48);
constexpr QPoint kBitToggle{440, 224};
constexpr QPoint kWordAdd{440, 344};
const QColor kLampOn(0x40, 0xC0, 0x40);
constexpr uint32_t kBitWord = 200;
constexpr uint32_t kWord = 210;
// The toggle of PLC M100 of connection 0.
constexpr QPoint kPlcToggle{440, 64};
constexpr uint32_t kPlcBit = 100;

TEST_F(RuntimeLiveTest, TheFirstScreenRunsLiveAndItsSwitchesActOnlyUnderControlAuthority)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(150));
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr) << "the runtime view shows a screen window";
    EXPECT_TRUE(boxes.empty()) << boxes.front().text.toStdString();

    // The simulator's current screen.
    ASSERT_NE(screen->GetCurrentScreen(), nullptr);
    EXPECT_EQ(CProjectProperty::GetInstance()->GetCurBaseScreen(0), sampleproject::kFirstScreen);

    // A bit set in the panel lights its lamp.
    EXPECT_FALSE(Shows(screen, kBitLamp, kLampOn));
    panel->Devices().SetInternalWord(DEV_AREA_HW, kBitWord, 1);
    ASSERT_TRUE(Eventually([&] { return Shows(screen, kBitLamp, kLampOn); }, Between::kPumpEvents));

    // Without the authority a press changes nothing.
    ASSERT_FALSE(frame->OnlineProject()->HasCtrlRight());
    Click(screen, kWordAdd);
    Click(screen, kBitToggle);

    // With it, the toggle switch clears the bit in the panel.
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());
    uint8_t held = 0;
    EXPECT_TRUE(CSpecialDevManager::sReadHSDevice(CFarview::HS_BIT_CONTROL_AUTHORITY, &held, 1, false));
    EXPECT_EQ(held, 1) << "the online project marks the authority in the system bit";
    Click(screen, kBitToggle);
    EXPECT_TRUE(Eventually([&] { return panel->Devices().InternalWord(DEV_AREA_HW, kBitWord) == 0; },
                           Between::kPumpEvents));
    EXPECT_EQ(panel->Devices().InternalWord(DEV_AREA_HW, kWord), 0)
        << "the press without the authority added nothing";

    // A script's full stop while connected: the screen window goes, the panel stays.
    auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
    view->OnMessage(UM_STOP_RUNTIME, 0, 0);
    EXPECT_EQ(view->ScreenWindow(), nullptr);
    EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);
    EXPECT_TRUE(frame->IsConnected());
}

// A screen shows once the panel has answered the reads of its PLC devices,
// so that a press on it finds the value it acts on: a toggle whose device
// holds no value yet does nothing. Here the panel holds the first scan of
// the first screen's devices while the screen refreshes a few times: the
// screen stays undrawn meanwhile, and once drawn, its toggle of PLC M100
// writes the bit, whose system alarm opens the alarm window.
TEST_F(RuntimeLiveTest, TheFirstScreenShowsOnceItsPlcValuesAreReadAndItsToggleThenWrites)
{
    // The panel's serving thread waits in the hook while reads are held:
    // released at the end of the test body at the latest, so the panel can
    // stop; the bound only ends a test that failed to release it.
    struct ReadHold {
        std::mutex lock;
        std::condition_variable released;
        bool held = false;
        int reads = 0;
        void Release()
        {
            {
                std::lock_guard guard(lock);
                held = false;
            }
            released.notify_all();
        }
    };
    const auto hold = std::make_shared<ReadHold>();
    struct ReleaseAtEnd {
        std::shared_ptr<ReadHold> hold;
        ~ReleaseAtEnd() { hold->Release(); }
    } releaseAtEnd{hold};
    const auto readsHeld = [hold] {
        std::lock_guard guard(hold->lock);
        return hold->reads;
    };
    // The status monitor's requests wait behind the held reads: it tries
    // again as often as the hold may last, however slowly the machine runs.
    CAppProfile::WriteInt(profile::kMonitorRetry, 20);
    ASSERT_NO_FATAL_FAILURE(StartPanel(151));
    // The first read of PLC D10, the first screen's one PLC word (the only
    // two bytes a PLC read answers here), comes in the first scan after the
    // screen opened; it and every PLC read after it wait until released.
    panel->SetReplyHook([hold](uint16_t classId, uint16_t method, panelsim::Reply& reply) {
        if (classId != LINK_CLASS_DEVICE || method != LINK_DEVICE_PLC_READ)
            return;
        std::unique_lock guard(hold->lock);
        if (hold->reads == 0 && !reply.params.empty() && reply.params[0].data.size() == 2)
            hold->held = true;
        if (!hold->held)
            return;
        ++hold->reads;
        hold->released.wait_for(guard, std::chrono::seconds(60), [&] { return !hold->held; });
    });
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->GetCurrentScreen(), nullptr);
    ASSERT_TRUE(Eventually([&] { return readsHeld() > 0; }, Between::kPumpEvents));
    const uint32_t cycles = screen->CompletedCycles();
    ASSERT_TRUE(
        Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
    EXPECT_EQ(screen->Presentations(), 0u) << "the screen showed before its values were read";
    EXPECT_TRUE(screen->IsAwaitingFirstScan());

    hold->Release();
    ASSERT_TRUE(Eventually([&] { return screen->Presentations() > 0; }, Between::kPumpEvents));
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());
    ClickOn(screen->viewport(), kPlcToggle);
    EXPECT_TRUE(Eventually(
        [&] { return (panel->Devices().PlcWord(0, kPlcBit / 16) >> (kPlcBit % 16) & 1) == 1; },
        Between::kPumpEvents))
        << "the toggle wrote PLC M100";
    auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(Eventually(
        [&] { return view->SystemAlarmWindow() && view->SystemAlarmWindow()->isVisible(); },
        Between::kPumpEvents));
    panel->SetReplyHook({});
}

// The status monitor writes the authority bit with every status it reads,
// so at any moment of a stop. Here it writes it over and over all through the
// release of the engines, in a few stops in a row: no write may act on a
// singleton being deleted (ThreadSanitizer and AddressSanitizer tell), and the
// writes reach the engines of the next start.
TEST_F(RuntimeLiveTest, TheRuntimeStopsWhileTheStatusMonitorWritesTheAuthorityBit)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(190));
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr) << "the runtime view shows a screen window";
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());

    // Shared with the monitor's thread, which may call after this test body.
    struct Release {
        std::atomic<bool> under{false};
        std::atomic<bool> writtenThrough{false};
    };
    const auto release = std::make_shared<Release>();
    CFarview::DeviceServices services = CFarview::DeviceServicesInForce();
    services.writeSystemBit = [release, write = services.writeSystemBit](uint32_t device, bool on) {
        do {
            write(device, on);
            if (release->under)
                release->writtenThrough = true;
        } while (release->under);
    };
    CFarview::SetDeviceServices(services);
    bool monitorWroteThrough = false;
    CPanelhostDlg::SetEngineStepHookForTesting([&](std::string_view step) -> std::optional<bool> {
        if (step == "engine manager release") {
            release->writtenThrough = false;
            release->under = true;
            monitorWroteThrough =
                Eventually([&] { return release->writtenThrough.load(); }, Between::kPumpEvents);
        } else if (step == "connection modules release") {
            release->under = false;
        }
        return std::nullopt;
    });

    auto* view = dynamic_cast<CPanelhostDlg*>(frame->RuntimeView());
    for (int stop = 1; stop <= 3; ++stop) {
        SCOPED_TRACE(stop);
        monitorWroteThrough = false;
        view->OnMessage(UM_STOP_RUNTIME, 0, 0);
        EXPECT_TRUE(monitorWroteThrough) << "the monitor wrote while the engines went";
        EXPECT_EQ(view->GetRunState(), CPanelhostDlg::kStopped);

        view->OnMessage(UM_START_RUNTIME, 0, 0);
        ASSERT_NE(view->ScreenWindow(), nullptr) << "the runtime starts again";
        uint8_t held = 0;
        EXPECT_TRUE(Eventually(
            [&] {
                return CSpecialDevManager::sReadHSDevice(CFarview::HS_BIT_CONTROL_AUTHORITY, &held, 1, false) && held;
            },
            Between::kPumpEvents))
            << "the monitor's writes reach the engines of the next start";
    }
}

// A connect that fails while the test's panel serves (here: to an address
// where no panel answers) ends the program's session, and with it the link
// manager the panel serves on. The test fails there, once, and the end of
// the panel and of the program after it touches nothing that went: the test
// program goes on to its next test.
TEST_F(RuntimeLiveTest, AConnectThatFailsIsOneFailureAndThePanelEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(200));
    address = 0x7F000000u | 201;
    CScreenManager* screen = nullptr;
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        screen = Connect();
        EndSession();
    }
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(app, nullptr);
    EXPECT_EQ(panel, nullptr);
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
    EXPECT_TRUE(failure.nonfatally_failed());
    EXPECT_NE(std::string_view(failure.message()).find("IsConnected"), std::string_view::npos)
        << "the connect's own expectation: " << failure.message();
}

}  // namespace
