// The sample running on the PC against the panel simulator, end to end, for
// what its screens and engines do beyond moving between screens: the global
// script counts, parts show their sub screens, a bit opens a popup that its
// own switch closes, the keypad types into a numeric input, the toolbar's
// screen box follows the screen, and lamps and messages show library texts
// aligned as their records say. Input goes to the top-level windows.

#include "farview/tests/runtime/RuntimeLiveFixture.h"

#include "farview/runtime/PopupWndDlg.h"
#include "farview/tests/WindowSystem.h"
#include "tagpool/memory/InternalMemory.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <optional>

namespace {

using testsupport::Between;
using testsupport::Eventually;

// Where things lie on the sample's screens.
constexpr QPoint kOpenPopupSwitch{190, 48};
const QPoint kNumberInput = sampleproject::ValueRect(5).center();
constexpr QRect kLevelMessage{360, 24, 220, 40};
constexpr QRect kPlantBitLamp{360, 88, 220, 40};
constexpr QRect kPartByValue{360, 152, 200, 60};
// On the popup: its close switch; on the keypad: the keys by their labels.
constexpr QPoint kPopupCloseSwitch{180, 174};

QPoint KeypadKey(const char* label) { return sampleproject::KeypadKeyRect(QLatin1String(label)).center(); }

class SampleFaultsTest : public RuntimeLiveTest {
protected:
    void GoTo(CScreenManager* screen, uint16_t target)
    {
        SCOPED_TRACE(target);
        ASSERT_NO_FATAL_FAILURE(
            ClickOn(screen->viewport(), sampleproject::NavigationRect(target).center()));
        ASSERT_TRUE(Eventually([&] { return ShownScreen() == target; }, Between::kPumpEvents)) << ShownScreen();
        WaitForCycles(screen);
    }

    // A few refresh cycles: what the last change asked for is drawn.
    static void WaitForCycles(CScreenManager* screen)
    {
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(Eventually([&] { return screen->CompletedCycles() >= cycles + 3; }, Between::kPumpEvents));
    }

    // None while the program holds no value for the word: such a read is no 0.
    static std::optional<uint16_t> PcWord(uint32_t word)
    {
        uint16_t value = 0;
        CInternalMemory* memory = CInternalMemory::GetInstance();
        if (!memory || !memory->GetDevData(sampleproject::HwWord(word), &value, 2))
            return std::nullopt;
        return value;
    }
    uint16_t PanelWord(uint32_t word) const { return panel->Devices().InternalWord(DEV_AREA_HW, word); }

    static uint32_t ShownScreen() { return CProjectProperty::GetInstance()->GetCurBaseScreen(0); }

    // The pixels of a colour in a rectangle of the presented screen, left
    // and right of its middle.
    static std::pair<int, int> PixelsOf(CScreenManager* screen, const QRect& r, QRgb colour)
    {
        const QImage image = screen->PresentedImage();
        int left = 0;
        int right = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    ++(x < r.center().x() ? left : right);
            }
        }
        return {left, right};
    }
};

// The global script runs every 50 ms and counts its runs into a word of the
// panel's internal memory: the count moves on the PC and reaches the panel.
TEST_F(SampleFaultsTest, TheGlobalScriptCountsItsRuns)
{
    CScreenManager* screen = ConnectWithAuthority(136);
    ASSERT_NE(screen, nullptr);
    std::optional<uint16_t> first;
    ASSERT_TRUE(Eventually([&] { return (first = PcWord(sampleproject::kCycleWord)).has_value(); },
                           Between::kPumpEvents));
    EXPECT_TRUE(Eventually(
        [&] {
            const std::optional<uint16_t> now = PcWord(sampleproject::kCycleWord);
            return now && uint16_t(*now - *first) >= 3;
        },
        Between::kPumpEvents))
        << ::testing::PrintToString(PcWord(sampleproject::kCycleWord));
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kCycleWord) >= 3; }, Between::kPumpEvents))
        << PanelWord(sampleproject::kCycleWord);
}

// The parts of the parts screen show their sub screens: the low tank while
// the ramp is below 50, the full one from 50 on.
TEST_F(SampleFaultsTest, PartsShowTheirSubScreens)
{
    CScreenManager* screen = ConnectWithAuthority(137);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kPartsScreen));
    const QRgb low = qRgb(0xFF, 0xE0, 0xE0);
    const QRgb full = qRgb(0x40, 0xC0, 0x40);
    const int area = kPartByValue.width() * kPartByValue.height();
    const auto covered = [&](QRgb colour) {
        const auto [left, right] = PixelsOf(screen, kPartByValue, colour);
        return left + right > area / 2;
    };
    EXPECT_TRUE(Eventually([&] { return covered(low); }, Between::kPumpEvents)) << "the low tank at ramp 0";

    panel->Devices().SetInternalWord(DEV_AREA_HW, panelsim::plant::kRampWord, 70);
    EXPECT_TRUE(Eventually([&] { return covered(full) && !covered(low); }, Between::kPumpEvents))
        << "the full tank at ramp 70";
}

// "Open the popup" sets the bit that shows the popup window; the popup's own
// close switch clears it and the window goes.
TEST_F(SampleFaultsTest, ABitOpensThePopupAndItsCloseSwitchClosesIt)
{
    CScreenManager* screen = ConnectWithAuthority(138);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kWindowsScreen));
    ASSERT_TRUE(PopupsOf(sampleproject::kPopupScreen).empty());

    ASSERT_NO_FATAL_FAILURE(ClickOn(screen->viewport(), kOpenPopupSwitch));
    QPointer<CPopupWndDlg> popup;
    ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(sampleproject::kPopupScreen, popup));
    EXPECT_EQ(PanelWord(sampleproject::kPopupBitWord) & 1, 1);

    ASSERT_NO_FATAL_FAILURE(ClickOn(popup, kPopupCloseSwitch));
    EXPECT_TRUE(Eventually([&] { return PopupsOf(sampleproject::kPopupScreen).empty(); }, Between::kPumpEvents));
    EXPECT_EQ(PanelWord(sampleproject::kPopupBitWord) & 1, 0);
}

// On a real window system: the popup and the keypad that the screen opens
// stay above the main window when the user then touches the main window, as
// they stay above the panel's screen.
TEST_F(SampleFaultsTest, TicketWindowsStayAboveTheMainWindowWhenItIsTouched)
{
    if (!windowsystem::Available())
        GTEST_SKIP() << "needs an X server with a window manager: tools/window-tests.sh runs it";
    CScreenManager* screen = ConnectWithAuthority(142);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    const struct {
        const char* name;
        uint16_t screen;
        QPoint opener;
        uint16_t window;
    } cases[] = {
        {"the popup of a bit", sampleproject::kWindowsScreen, kOpenPopupSwitch, sampleproject::kPopupScreen},
        {"the keypad of a numeric input", sampleproject::kValuesScreen, kNumberInput, sampleproject::kKeypadScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(GoTo(screen, c.screen));
        ASSERT_NO_FATAL_FAILURE(ClickOn(screen->viewport(), c.opener));
        QPointer<CPopupWndDlg> window;
        ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(c.window, window));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(Eventually(
            [&] {
                const std::vector<WId> stacking = windowsystem::Stacking();
                return window && windowsystem::StackPlace(stacking, window) >= 0 &&
                       windowsystem::StackPlace(stacking, frame) >= 0;
            },
            Between::kPumpEvents))
            << "the window manager never took both windows";
        ASSERT_TRUE(window) << "the window closed before the touch";
        ASSERT_TRUE(windowsystem::Activate(window));

        // A touch on the main window, clear of the window: its status bar.
        QStatusBar* bar = frame->statusBar();
        ASSERT_TRUE(windowsystem::ClickAt(bar->mapToGlobal(bar->rect().center())));
        // The manager raises what it focuses as it takes the press.
        ASSERT_TRUE(Eventually([&] { return windowsystem::ActiveWindow() == frame->winId(); }, Between::kPumpEvents));
        ASSERT_TRUE(window) << "the touch on the main window closed the window";
        const std::vector<WId> stacking = windowsystem::Stacking();
        EXPECT_GT(windowsystem::StackPlace(stacking, window), windowsystem::StackPlace(stacking, frame));
    }
}

// A numeric input opens the keypad window; its keys type the number and
// Enter writes it, which reaches the panel.
TEST_F(SampleFaultsTest, ANumberTypedOnTheKeypadReachesThePanel)
{
    CScreenManager* screen = ConnectWithAuthority(139);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kValuesScreen));

    ASSERT_NO_FATAL_FAILURE(ClickOn(screen->viewport(), kNumberInput));
    QPointer<CPopupWndDlg> keypad;
    ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(sampleproject::kKeypadScreen, keypad));
    for (const char* key : {"4", "0", "7", "Enter"}) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(ClickOn(keypad, KeypadKey(key)));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kNumberWord) == 407; }, Between::kPumpEvents))
        << PanelWord(sampleproject::kNumberWord);
    EXPECT_TRUE(Eventually([&] { return PopupsOf(sampleproject::kKeypadScreen).empty(); }, Between::kPumpEvents));
}

// The text input opens the character keyboard, whose letters and digits
// type into it, and Enter writes the text into the panel's words.
TEST_F(SampleFaultsTest, TheTextInputTypesLettersOnTheCharacterKeyboard)
{
    CScreenManager* screen = ConnectWithAuthority(197);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kValuesScreen));

    constexpr int kTextInputRow = 8;
    ASSERT_NO_FATAL_FAILURE(
        ClickOn(screen->viewport(), sampleproject::ValueRect(kTextInputRow).center()));
    QPointer<CPopupWndDlg> keyboard;
    ASSERT_NO_FATAL_FAILURE(WaitForDrawnPopup(sampleproject::kTextKeypadScreen, keyboard));
    EXPECT_TRUE(PopupsOf(sampleproject::kKeypadScreen).empty()) << "not the digits-only keypad";
    for (const char* key : {"p", "c", "7", "Enter"}) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(
            ClickOn(keyboard, sampleproject::TextKeypadKeyRect(QLatin1String(key)).center()));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(Eventually([&] { return PanelWord(sampleproject::kTextWord) == ('p' | 'c' << 8); }, Between::kPumpEvents))
        << PanelWord(sampleproject::kTextWord);
    EXPECT_EQ(PanelWord(sampleproject::kTextWord + 1) & 0xFF, '7');
    EXPECT_TRUE(Eventually([&] { return PopupsOf(sampleproject::kTextKeypadScreen).empty(); }, Between::kPumpEvents));
}

// An empty text input still shows its field, so the user sees where to
// touch: the field's colour fills the input's rectangle before anything was
// typed, and what is typed is drawn on it.
TEST_F(SampleFaultsTest, TheEmptyTextInputShowsItsField)
{
    CScreenManager* screen = ConnectWithAuthority(224);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(PanelWord(sampleproject::kTextWord), 0) << "the sample's text starts empty";
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kValuesScreen));
    ASSERT_NO_FATAL_FAILURE(WaitForCycles(screen));

    constexpr int kTextInputRow = 8;
    const QRect field = sampleproject::ValueRect(kTextInputRow);
    const uint32_t colour = sampleproject::kSwitchColour;  // 0x00BBGGRR
    const QRgb fieldColour = qRgb(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
    const QRect inside = field.adjusted(2, 2, -2, -2);
    const auto [left, right] = PixelsOf(screen, inside, fieldColour);
    EXPECT_EQ(left + right, inside.width() * inside.height()) << left << " left, " << right << " right";
}

// The toolbar's screen box names the screen shown, also when a switch on
// the screen changed it.
TEST_F(SampleFaultsTest, TheScreenBoxFollowsTheScreenSwitches)
{
    CScreenManager* screen = ConnectWithAuthority(140);
    ASSERT_NE(screen, nullptr);
    QComboBox* box = frame->ScreenCombo();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), QStringLiteral("1"));
    for (uint16_t target : {sampleproject::kPartsScreen, sampleproject::kValuesScreen, sampleproject::kFirstScreen}) {
        ASSERT_NO_FATAL_FAILURE(GoTo(screen, target));
        EXPECT_TRUE(Eventually([&] { return box->currentText() == QString::number(target); }, Between::kPumpEvents))
            << box->currentText().toStdString();
    }
}

// The message and the lamp of the parts screen show their library texts
// (black on their colour) at the right of their rectangles, as their
// records align them.
TEST_F(SampleFaultsTest, LampsAndMessagesShowTheirLibraryTextsAligned)
{
    CScreenManager* screen = ConnectWithAuthority(141);
    ASSERT_NE(screen, nullptr);
    ASSERT_NO_FATAL_FAILURE(GoTo(screen, sampleproject::kPartsScreen));
    const QRgb black = qRgb(0, 0, 0);
    for (const QRect& r : {kLevelMessage, kPlantBitLamp}) {
        SCOPED_TRACE(r.y());
        EXPECT_TRUE(Eventually([&] { return PixelsOf(screen, r, black).second > 20; }, Between::kPumpEvents))
            << "a text at the right";
        EXPECT_EQ(PixelsOf(screen, r, black).first, 0) << "nothing at the left";
    }
}

}  // namespace
