#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

// The screens of the engines: alarms, recipes and logging. Each row is a
// label and, beside it, what the engine watches, writes or is asked to do.
namespace sampleproject {

namespace {

constexpr uint8_t kToggle = 4;
constexpr uint32_t kAlarmColour = 0x004040E0;

// A label and the word's value beside it.
void AddNumberRow(ObjectList& list, const CDeviceInfo& word, uint16_t textId, int row)
{
    AddLabel(list, word, textId, LabelRect(row));
    AddNumber(list, word, ValueRect(row));
}

}  // namespace

std::vector<testsupport::ObjectRecord> AlarmsScreenObjects()
{
    namespace plant = panelsim::plant;
    ObjectList list;
    const CDeviceInfo plantAlarm = HwBit(plant::kAlarmWord);
    AddLabel(list, plantAlarm, kTextPlantAlarm, LabelRect(0));
    AddBitLamp(list, plantAlarm, ValueRect(0), kTextAlarmRaised, kTextAlarmNormal, kAlarmColour);
    AddNumberRow(list, HwWord(plant::kRampWord), kTextRampHigh, 1);
    AddNumberRow(list, HwWord(plant::kWaveWord), kTextWaveHigh, 2);
    const CDeviceInfo testAlarm = HwBit(kTestAlarmWord);
    AddLabel(list, testAlarm, kTextTestAlarm, LabelRect(3));
    AddBitSwitch(list, kToggle, testAlarm, ValueRect(3), kTextClearTestAlarm, kTextRaiseTestAlarm);
    AddNumberRow(list, HwWord(kHistoryCountWord), kTextOpenAlarms, 4);
    AddNumberRow(list, HwWord(kFlowCountWord), kTextFlowAlarms, 5);
    AddNavigation(list, kAlarmsScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> RecipesScreenObjects()
{
    ObjectList list;
    AddLabel(list, HwWord(kRecipeFirstWord), kTextRecipeValues, LabelRect(0));
    constexpr int kValueGap = 5;
    const QRect values = ValueRect(0);
    const int width = (values.width() - kValueGap * (kRecipeEntries - 1)) / kRecipeEntries;
    for (uint16_t entry = 0; entry < kRecipeEntries; ++entry)
        AddNumber(list, HwWord(kRecipeFirstWord + entry),
                  QRect(values.x() + entry * (width + kValueGap), values.y(), width, values.height()));
    AddNumberRow(list, HwWord(kRecipeBlockWord), kTextRecipeBlock, 1);
    AddSetWordSwitch(list, HwWord(kRecipeBlockWord), 0, kBlockZeroSwitch, kTextBlockZero);
    AddSetWordSwitch(list, HwWord(kRecipeBlockWord), 1, kBlockOneSwitch, kTextBlockOne);
    AddPulseSwitch(list, HwBit(kRecipeCommandWord, kLoadBit), kPulseTenths, kLoadRecipeSwitch, kTextLoadRecipe);
    AddPulseSwitch(list, HwBit(kRecipeCommandWord, kSaveBit), kPulseTenths, kSaveRecipeSwitch, kTextSaveRecipe);
    AddBitSwitch(list, kToggle, HwBit(kRecipeSourceWord), LabelRect(4), kTextFileRecipe, kTextMemoryRecipe);
    AddAddSwitch(list, HwWord(kRecipeFirstWord), 10, ValueRect(4), kTextAddTen);
    AddNumberRow(list, HwWord(kRecipeStateWord), kTextRecipeError, 5);
    AddNavigation(list, kRecipesScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> LoggingScreenObjects()
{
    namespace plant = panelsim::plant;
    ObjectList list;
    AddNumberRow(list, HwWord(plant::kRampWord), kTextLoggedRamp, 0);
    AddNumberRow(list, HwWord(plant::kWaveWord), kTextLoggedWave, 1);
    const CDeviceInfo trigger = HwBit(plant::kToggleWord);
    AddLabel(list, trigger, kTextLoggingTrigger, LabelRect(2));
    AddBitLamp(list, trigger, ValueRect(2), kTextBitOn, kTextBitOff);
    AddPulseSwitch(list, HwBit(kLoggingBackupWord, kBackupBit), kPulseTenths, kBackUpLoggingSwitch,
                   kTextBackUpLogging);
    AddBitLamp(list, HwBit(kLoggingBackupWord, kBackedUpBit), ValueRect(3), kTextBackedUp, kTextNotBackedUp);
    AddNavigation(list, kLoggingScreen);
    return list.Take();
}

}  // namespace sampleproject
