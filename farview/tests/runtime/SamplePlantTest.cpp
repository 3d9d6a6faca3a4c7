// The sample plant running on the PC against the panel simulator, end to
// end: its switches move between the screens, its engines run, and the
// plant's values reach the screens. Input goes to the top-level window.

#include "farview/tests/runtime/SamplePlantFixture.h"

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

}  // namespace
