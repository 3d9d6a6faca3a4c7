// The project running on the PC, end to end: the program's main window
// connects to the panel simulator (in this process, on its own loopback
// address), uploads the sample project and starts it; the first screen shows
// the simulator's values, and its switches write the simulator's devices
// only while this program holds the Control Authority.

#include "farview/tests/runtime/RuntimeLiveFixture.h"

#include "include/UserMessages.h"
#include "tagpool/special/SpecialDevManager.h"

namespace {

using testsupport::Between;
using testsupport::Eventually;

// Where the sample's first screen puts the lamp and the switches of the
// panel's internal devices HW200.0 and HW210; the colour behind a lamp's
// text tells its state.
const QRect kBitLamp(40, 200, 240, 48);
constexpr QPoint kBitToggle{440, 224};
constexpr QPoint kWordAdd{440, 304};
const QColor kLampOn(0x40, 0xC0, 0x40);
constexpr uint32_t kBitWord = 200;
constexpr uint32_t kWord = 210;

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

}  // namespace
