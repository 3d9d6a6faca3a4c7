#pragma once

// The sample plant running in the program's main window against the panel
// simulator: clicks arrive at the top-level window as a user's do, and the
// devices are read where the program and the panel keep them.

#include "farview/tests/runtime/RuntimeLiveFixture.h"

#include "farview/engines/FilterManager.h"
#include "platform/Clock.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/HeldWallClock.h"
#include "tools/panelsim/DeviceService.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"

#include <QWindow>

#include <optional>

class SamplePlantTest : public RuntimeLiveTest {
protected:
    // A press and a release at a point of the screen, sent to the window
    // that holds it, as a user's click arrives.
    void ClickOnWindow(CScreenManager* screen, QPoint at)
    {
        QWidget* viewport = screen->viewport();
        QWidget* top = viewport->window();
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPointF local(viewport->mapTo(top, at));
        const QPointF global(viewport->mapToGlobal(at));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const bool down = type == QEvent::MouseButtonPress;
            QMouseEvent event(type, local, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
    }

    // A word of the panel's internal memory as the program holds it; none
    // while the program holds no value for it. A word unread for a while
    // leaves the mirror's poll, and its first read after that has no value:
    // that read must not pass for a 0.
    static std::optional<uint16_t> PcWord(uint32_t word)
    {
        uint16_t value = 0;
        CInternalMemory* memory = CInternalMemory::GetInstance();
        if (!memory || !memory->GetDevData(sampleproject::HwWord(word), &value, 2))
            return std::nullopt;
        return value;
    }
    static std::optional<int> PcBit(uint32_t word, uint32_t bit)
    {
        const std::optional<uint16_t> value = PcWord(word);
        return value ? std::optional<int>(*value >> bit & 1) : std::nullopt;
    }

    // A word of the panel's internal memory as the simulator holds it.
    uint16_t PanelWord(uint32_t word) const { return panel->Devices().InternalWord(DEV_AREA_HW, word); }

    static uint32_t ShownScreen() { return CProjectProperty::GetInstance()->GetCurBaseScreen(0); }

    // The recipe's words on the panel, in entry order.
    std::vector<uint16_t> RecipeWords() const
    {
        std::vector<uint16_t> words;
        for (uint16_t entry = 0; entry < sampleproject::kRecipeEntries; ++entry)
            words.push_back(PanelWord(sampleproject::kRecipeFirstWord + entry));
        return words;
    }

    // A command switch's press on the recipes screen, and the engine's
    // answer: the done word is cleared first, so its confirm (or report) bit
    // is this command's. A command is a pulse, and the engine looks at its
    // bit once a scan: a bit that falls and rises again within one scan
    // shows it no edge, as on the panel. So a command ends when its bit is
    // back at 0, and the clearing of the next one's done word, seen through
    // the mirror's poll, keeps a user's pause between the two.
    void RecipeCommand(CScreenManager* screen, const QRect& key, uint32_t bit)
    {
        using testsupport::Between;
        using testsupport::Eventually;
        panel->Devices().SetInternalWord(DEV_AREA_HW, sampleproject::kRecipeDoneWord, 0);
        ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kRecipeDoneWord) == 0; },
                               Between::kPumpEvents));
        ClickOnWindow(screen, key.center());
        ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kRecipeDoneWord) != 0; },
                               Between::kPumpEvents))
            << "the engine answered the command";
        EXPECT_EQ(PanelWord(sampleproject::kRecipeDoneWord), 1)
            << "confirmed, not reported; result code "
            << PanelWord(sampleproject::kRecipeStateWord);
        ASSERT_TRUE(Eventually(
            [&] {
                return (PanelWord(sampleproject::kRecipeCommandWord) >> bit & 1) == 0 &&
                       PcBit(sampleproject::kRecipeCommandWord, bit) == 0;
            },
            Between::kPumpEvents));
    }

    // The block switch, then the load switch: the block's values land on
    // the panel's words.
    void LoadRecipe(CScreenManager* screen, const QRect& blockSwitch, uint16_t block,
                    const std::vector<uint16_t>& expected)
    {
        using testsupport::Between;
        using testsupport::Eventually;
        SCOPED_TRACE(block);
        ClickOnWindow(screen, blockSwitch.center());
        ASSERT_TRUE(Eventually([&] { return PanelWord(sampleproject::kRecipeBlockWord) == block; },
                               Between::kPumpEvents));
        ASSERT_NO_FATAL_FAILURE(
            RecipeCommand(screen, sampleproject::kLoadRecipeSwitch, sampleproject::kLoadBit));
        EXPECT_TRUE(Eventually([&] { return RecipeWords() == expected; }, Between::kPumpEvents))
            << ::testing::PrintToString(RecipeWords());
    }

    // The file recipe as a user works it on the recipes screen: the source
    // switch chooses it, block 1's load puts the values of the sample's file
    // (the one the upload copied from the panel's storage card) on the
    // panel's words, "Add 10" moves the first and the save writes the words
    // back into the file. `saved` takes the values saved.
    void SaveChangedFileRecipe(CScreenManager* screen, std::vector<uint16_t>& saved)
    {
        using testsupport::Between;
        using testsupport::Eventually;
        ClickOnWindow(screen, sampleproject::LabelRect(4).center());
        ASSERT_TRUE(Eventually([&] { return PcBit(sampleproject::kRecipeSourceWord, 0) == 1; },
                               Between::kPumpEvents))
            << "the source switch chose the file recipe";
        const std::vector<uint16_t> file(std::begin(sampleproject::kRecipeFileValues),
                                         std::end(sampleproject::kRecipeFileValues));
        ASSERT_NO_FATAL_FAILURE(LoadRecipe(screen, sampleproject::kBlockOneSwitch,
                                           sampleproject::kRecipeFileNumber, file));
        ClickOnWindow(screen, sampleproject::ValueRect(4).center());
        saved = file;
        saved[0] += 10;
        ASSERT_TRUE(Eventually([&] { return PcWord(sampleproject::kRecipeFirstWord) == saved[0]; },
                               Between::kPumpEvents))
            << "\"Add 10\" moved the first word";
        ASSERT_NO_FATAL_FAILURE(
            RecipeCommand(screen, sampleproject::kSaveRecipeSwitch, sampleproject::kSaveBit));
    }

    // The panel's recipe words emptied, as the program sees them: only a
    // load fills them again.
    void EmptyRecipeWords()
    {
        for (uint16_t entry = 0; entry < sampleproject::kRecipeEntries; ++entry)
            panel->Devices().SetInternalWord(DEV_AREA_HW, sampleproject::kRecipeFirstWord + entry,
                                             0);
        ASSERT_TRUE(
            testsupport::Eventually([&] { return PcWord(sampleproject::kRecipeFirstWord) == 0; },
                                    testsupport::Between::kPumpEvents));
    }

    // The plant's bit as the triggered logging last saw it: at 0. The
    // logging looks at the bit in the program's copy of the panel's memory,
    // which the mirror's poll brings every few hundred ms, and only on its
    // own poll. A fall the copy never showed, or one the logging never
    // looked at, is no fall to it, as a fall between two looks is none to
    // the panel's own logging. So the copy shows the 0 (a read that finds no
    // value in the copy is no 0) and keeps it, the panel's bit staying 0,
    // until a whole poll of the logging has begun after that and read it:
    // the poll under way may have read the bit before the copy changed.
    void LetTheLoggingSeeTheBitLow()
    {
        using testsupport::Between;
        using testsupport::Eventually;
        const uint32_t word = panelsim::plant::kToggleWord;
        ASSERT_TRUE(Eventually([&] { return PcWord(word) == 0; }, Between::kPumpEvents))
            << "the program's copy of the bit: " << ::testing::PrintToString(PcWord(word));
        CFilterManager* engines = CFilterManager::GetInstance();
        ASSERT_NE(engines, nullptr);
        const uint64_t polls = engines->LoggingPollCount();
        ASSERT_TRUE(Eventually([&] { return engines->LoggingPollCount() >= polls + 2; },
                               Between::kPumpEvents))
            << "the logging's poll stopped";
    }

    // Moves to a base screen with its navigation switch and lets it refresh
    // a few times, so the next press finds it in place, as a user's does.
    void GoTo(CScreenManager* screen, uint16_t target)
    {
        SCOPED_TRACE(target);
        // The screen shown refreshes once more first: a press that comes
        // before a newly opened screen is in place finds nothing under it
        // (a reopened document's first screen, on a loaded machine).
        const uint32_t before = screen->CompletedCycles();
        ASSERT_TRUE(testsupport::Eventually([&] { return screen->CompletedCycles() > before; },
                                            testsupport::Between::kPumpEvents));
        ClickOnWindow(screen, sampleproject::NavigationRect(target).center());
        ASSERT_TRUE(testsupport::Eventually([&] { return ShownScreen() == target; },
                                            testsupport::Between::kPumpEvents))
            << ShownScreen();
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(testsupport::Eventually([&] { return screen->CompletedCycles() >= cycles + 3; },
                                            testsupport::Between::kPumpEvents));
    }
};

// The sample's one-second loggings take their samples from a turn of a
// minute on. The wall clock stands in the middle of the present minute
// until the test turns it, once the screen that shows the samples is up: a
// turn that came while the program connected, however long that took,
// would leave the loggings waiting for the next one.
class SampleHeldMinuteTest : public SamplePlantTest {
protected:
    void TurnTheMinute() { clock.SetWallTime(clock.NextMinute()); }

    testsupport::HeldWallClock clock{platform::SystemClock().Time() / 60 * 60 + 30};
    platform::ScopedClock useClock{clock};
};
