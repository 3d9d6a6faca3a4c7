// The sample plant running on the PC against the panel simulator, end to
// end: its switches move between the screens, its engines run, and the
// plant's values reach the screens. Input goes to the top-level window.

#include "farview/tests/runtime/SamplePlantFixture.h"

#include "farview/runtime/PopupWndDlg.h"
#include "diarist/recorder/LoggingInfo.h"
#include "diarist/recorder/LoggingRecorder.h"
#include "kernit/resources/TextManager.h"
#include "tools/panelsim/Plant.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"

namespace {

using testsupport::Between;
using testsupport::Eventually;

// The switch on the windows screen that shows the global window.
constexpr QPoint kShowGlobalWindow{190, 120};

// The screen switches change the screen; the values screen reads the plant
// at the moment the test moved it to; the windows screen shows the global
// window over the screen.
TEST_F(SamplePlantTest, TheSwitchesAlongTheBottomMoveBetweenTheScreens)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(172));
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr);
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());
    ASSERT_EQ(ShownScreen(), sampleproject::kFirstScreen);
    const auto goTo = [&](uint16_t target) { GoTo(screen, target); };

    ASSERT_NO_FATAL_FAILURE(goTo(sampleproject::kValuesScreen));
    panelsim::Plant plant(panel->Devices());
    plant.MoveTo(15000);
    EXPECT_TRUE(Eventually([&] { return PcWord(panelsim::plant::kRampWord) == panelsim::Plant::At(15000).ramp; },
                           Between::kPumpEvents));

    ASSERT_NO_FATAL_FAILURE(goTo(sampleproject::kPartsScreen));
    ASSERT_NO_FATAL_FAILURE(goTo(sampleproject::kWindowsScreen));
    ClickOnWindow(screen, kShowGlobalWindow);
    EXPECT_TRUE(Eventually(
        [&] { return (CProjectProperty::GetInstance()->GetCurGlobal1Screen() & 0xFFFF) == sampleproject::kGlobalScreen; },
        Between::kPumpEvents));

    // The second row: the engines' screens.
    for (uint16_t target : {sampleproject::kAlarmsScreen, sampleproject::kRecipesScreen, sampleproject::kLoggingScreen})
        ASSERT_NO_FATAL_FAILURE(goTo(target));
    ASSERT_NO_FATAL_FAILURE(goTo(sampleproject::kFirstScreen));
}

// The language switches show every library text of the screen in German and
// back in English: the screen's switches to the other screens are redrawn.
TEST_F(SamplePlantTest, TheLanguageSwitchRedrawsTheTextsInTheOtherLanguage)
{
    ASSERT_NO_FATAL_FAILURE(StartPanel(173));
    CScreenManager* screen = Connect();
    ASSERT_NE(screen, nullptr);
    frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
    ASSERT_TRUE(frame->OnlineProject()->HasCtrlRight());
    const QRect names = sampleproject::NavigationRect(sampleproject::kFirstScreen);
    // The English names as the first screen's drawing presented them: a
    // picture taken before that drawing would never come back.
    const auto namesShown = [&] {
        const QImage shown = screen->PresentedImage().copy(names);
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                if (shown.pixel(x, y) != shown.pixel(0, 0))
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= 3 && namesShown(); }, Between::kPumpEvents));
    const QImage english = screen->PresentedImage().copy(names);
    CTextManager* texts = CTextManager::GetInstance();
    ASSERT_NE(texts, nullptr);
    ASSERT_EQ(texts->GetCurLanguageID(), sampleproject::kEnglish);

    ClickOnWindow(screen, sampleproject::kGermanSwitch.center());
    EXPECT_TRUE(Eventually([&] { return texts->GetCurLanguageID() == sampleproject::kGerman; }, Between::kPumpEvents));
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(names) != english; }, Between::kPumpEvents))
        << "\"Overview\" became \"Übersicht\"";

    ClickOnWindow(screen, sampleproject::kEnglishSwitch.center());
    EXPECT_TRUE(Eventually([&] { return screen->PresentedImage().copy(names) == english; }, Between::kPumpEvents));
}

// Once shown, the global window stays over every screen until it is hidden.
// It covers none of the inputs the walk through the sample touches: each,
// touched where it lies on the desktop, opens its keypad, and the global
// window keeps its place without a frame.
TEST_F(SamplePlantTest, WithTheGlobalWindowShownTheInputsOfTheWalkOpenTheirKeypads)
{
    namespace sample = sampleproject;
    CScreenManager* screen = ConnectWithAuthority(176);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sample::kWindowsScreen));
    ClickOnWindow(screen, kShowGlobalWindow);
    ASSERT_TRUE(Eventually([&] { return PopupsOf(sample::kGlobalScreen).size() == 1; }, Between::kPumpEvents));
    const QPointer<CPopupWndDlg> global = PopupsOf(sample::kGlobalScreen).front();
    const QRect placed(screen->viewport()->mapFromGlobal(global->mapToGlobal(QPoint(0, 0))), global->size());
    EXPECT_EQ(placed, sample::kGlobalWindowRect) << "centred on the panel's display";
    // A touch where a point of the screen lies on the desktop: the global
    // window, kept above the main window, takes it where it covers the point.
    const auto touchAt = [&](QPoint at) {
        ASSERT_TRUE(global) << "the global window closed";
        const QPoint desktop = screen->viewport()->mapToGlobal(at);
        if (global->frameGeometry().contains(desktop))
            ClickOn(global, global->mapFromGlobal(desktop));
        else
            ClickOnWindow(screen, at);
    };

    const int editorCell = (sample::kDeviceEditorRect.width() - sample::kDeviceEditorNumberWidth) /
                           sample::kDeviceEditorWordsPerLine;
    const struct {
        const char* name;
        uint16_t screen;
        QPoint at;
        uint16_t keypad;
    } inputs[] = {
        {"the number from 0 to 1000", sample::kValuesScreen, sample::ValueRect(5).center(), sample::kKeypadScreen},
        {"the signed value", sample::kValuesScreen, sample::ValueRect(6).center(), sample::kKeypadScreen},
        {"the text", sample::kValuesScreen, sample::ValueRect(8).center(), sample::kTextKeypadScreen},
        {"the device editor's third word", sample::kDataScreen,
         QPoint(sample::kDeviceEditorRect.x() + sample::kDeviceEditorNumberWidth + 2 * editorCell + editorCell / 2,
                sample::kDeviceEditorRect.y() + sample::kDeviceEditorRect.height() / 4),
         sample::kKeypadScreen},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        ASSERT_NO_FATAL_FAILURE(touchAt(sample::NavigationRect(input.screen).center()));
        ASSERT_TRUE(Eventually([&] { return ShownScreen() == input.screen; }, Between::kPumpEvents));
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
        ASSERT_NO_FATAL_FAILURE(touchAt(input.at));
        QPointer<CPopupWndDlg> keypad;
        ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(input.keypad, keypad))
            << "the input opens its keypad";
        const QRect esc = input.keypad == sample::kKeypadScreen ? sample::KeypadKeyRect(QStringLiteral("Esc"))
                                                                : sample::TextKeypadKeyRect(QStringLiteral("Esc"));
        ASSERT_NO_FATAL_FAILURE(ClickOn(keypad, esc.center()));
        ASSERT_TRUE(Eventually([&] { return PopupsOf(input.keypad).empty(); }, Between::kPumpEvents));
        ASSERT_TRUE(global) << "the global window closed";
        EXPECT_FALSE(global->IsFrameShown()) << "the global window was not touched";
        EXPECT_EQ(PopupsOf(sample::kGlobalScreen).size(), 1u);
    }
}

}  // namespace

namespace {

// The pen of the log trend and the dots of the logged XY scatter: COLORREF
// 0x00C04000.
const QColor kLoggedColour(0x00, 0x40, 0xC0);

class SamplePicturesTest : public SampleHeldMinuteTest {};

// Every base screen of the sample but the first (the main window's picture
// shows that one) as the program shows it with live values: the plant
// moved, the test alarm and the first screen's HW200.0 raised, the plant's
// bit risen a few times for the triggered logging, the first screen's words
// set for the graphs, the data list and the trends, the real-time trend
// sampled while D10 moves, and the log trend and the logged XY scatter
// drawing what the one-second loggings took. With FARVIEW_SCREENSHOT_DIR
// set, each picture is kept there as sample-screen-<number>.png; the README
// shows them.
TEST_F(SamplePicturesTest, TheSampleScreensArePicturedWithLiveValues)
{
    namespace plant = panelsim::plant;
    CScreenManager* screen = ConnectWithAuthority(199);
    ASSERT_NE(screen, nullptr);
    panelsim::DeviceService& devices = panel->Devices();
    devices.SetPlcWord(0, 10, 12);
    devices.SetInternalWord(DEV_AREA_HW, 210, 17);
    devices.SetInternalWord(DEV_AREA_HW, sampleproject::kSignedWord, uint16_t(-12));
    devices.SetInternalWord(DEV_AREA_HW, sampleproject::kBcdWord, 0x1234);
    devices.SetInternalWord(DEV_AREA_HW, sampleproject::kNumberWord, 407);
    devices.SetInternalWord(DEV_AREA_HW, sampleproject::kTestAlarmWord, 1);
    devices.SetInternalWord(DEV_AREA_HW, 200, 1);
    // What the character keyboard types: Caps, then f, Caps again, then the rest.
    const char text[] = "Farview";
    for (uint32_t word = 0; word < sampleproject::kTextLength / 2; ++word)
        devices.SetInternalWord(DEV_AREA_HW, sampleproject::kTextWord + word,
                                uint16_t(text[2 * word] | text[2 * word + 1] << 8));

    // The plant's bit rises three times, at three moments of the plant.
    CLoggingInfo* loggings = CLoggingInfo::GetInstance();
    ASSERT_NE(loggings, nullptr);
    CLoggingRecorder* triggered = loggings->GetLoggingRecorderObj(sampleproject::kTriggeredLogging);
    ASSERT_NE(triggered, nullptr);
    CLoggingRecorder* periodic = loggings->GetLoggingRecorderObj(sampleproject::kPeriodicLogging);
    ASSERT_NE(periodic, nullptr);
    CLoggingRecorder* plcWord = loggings->GetLoggingRecorderObj(sampleproject::kPlcWordLogging);
    ASSERT_NE(plcWord, nullptr);
    panelsim::Plant moved(devices);
    uint32_t rises = 0;
    for (const uint64_t at : {4000u, 8000u, 13000u}) {
        // The plant's moment may raise the bit itself.
        ASSERT_NO_FATAL_FAILURE(LetTheLoggingSeeTheBitLow());
        moved.MoveTo(at);
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 1);
        ++rises;
        ASSERT_TRUE(Eventually([&] { return triggered->GetTotalLogCount() >= rises; }, Between::kPumpEvents));
        devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 0);
    }
    ASSERT_NO_FATAL_FAILURE(LetTheLoggingSeeTheBitLow());
    devices.SetInternalWord(DEV_AREA_HW, plant::kToggleWord, 1);

    const QString folder = qEnvironmentVariable("FARVIEW_SCREENSHOT_DIR");
    for (uint16_t number = sampleproject::kValuesScreen; number <= sampleproject::kSampleScreenCount; ++number) {
        SCOPED_TRACE(number);
        ASSERT_NO_FATAL_FAILURE(GoTo(screen, number));
        if (number == sampleproject::kValuesScreen) {
            ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kNumberWord) == 407; }, Between::kPumpEvents));
        }
        if (number == sampleproject::kTrendsScreen) {
            // The real-time trend samples from the moment it is shown: D10
            // moves, and each new value is waited for in the trend's plot.
            // The minute turns, the one-second loggings start, and the
            // plant's ramp and wave move too: each step waits for a sample
            // of the periodic logging, so the logged XY scatter traces the
            // wave and the log trend follows D10.
            TurnTheMinute();
            auto trend = [&] { return screen->PresentedImage().copy(sampleproject::kRealTimeTrendRect); };
            for (uint16_t step = 1; step <= 12; ++step) {
                const QImage before = trend();
                const uint32_t logged = periodic->GetTotalLogCount();
                const panelsim::Plant::Values values = panelsim::Plant::At(step * 2500u);
                devices.SetInternalWord(DEV_AREA_HW, plant::kRampWord, values.ramp);
                devices.SetInternalWord(DEV_AREA_HW, plant::kWaveWord, values.wave);
                devices.SetPlcWord(0, 10, uint16_t(6 + 3 * step % 13));
                ASSERT_TRUE(Eventually([&] { return trend() != before; }, Between::kPumpEvents));
                ASSERT_TRUE(Eventually([&] { return periodic->GetTotalLogCount() > logged; }, Between::kPumpEvents))
                    << "the periodic logging samples every second";
            }
            // D10's logging runs beside the periodic one, a little before or
            // after it: its twelfth sample may still be to come.
            ASSERT_TRUE(
                Eventually([&] { return plcWord->GetTotalLogCount() >= 12; }, Between::kPumpEvents))
                << "D10's logging samples every second: " << plcWord->GetTotalLogCount();
            EXPECT_TRUE(Eventually([&] { return Shows(screen, sampleproject::kLogTrendRect, kLoggedColour); },
                                   Between::kPumpEvents))
                << "the log trend draws D10's samples";
            EXPECT_TRUE(Eventually([&] { return Shows(screen, sampleproject::kLoggedXYRect, kLoggedColour); },
                                   Between::kPumpEvents))
                << "the logged XY scatter draws the periodic samples";
        }
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
        const QImage picture = screen->PresentedImage();
        ASSERT_FALSE(picture.isNull());
        if (!folder.isEmpty())
            ASSERT_TRUE(picture.save(folder + QStringLiteral("/sample-screen-%1.png").arg(number))) << qPrintable(folder);
    }
}

}  // namespace
