/*
 * Fixes the numbers by which the sample's screens refer to their texts. The code that builds a
 * screen passes one of these constants to a label or switch helper, and SampleTexts() returns the
 * library that goes with them. The constants convert to uint16_t without a cast, so they fit
 * straight into tables and records.
 */
#pragma once

#include "testsupport/TextLibWriter.h"

#include <cstdint>

namespace sampleproject {

inline constexpr uint8_t kEnglish = 0;
inline constexpr uint8_t kGerman = 1;

// The texts of the sample's text library (group 0), in English and German.
// The screens' names come first, numbered as the screens; the objects'
// texts follow.
enum SampleText : uint16_t {
    kTextOverview = 1,
    kTextValues,
    kTextParts,
    kTextWindows,
    kTextGraphs,
    kTextAlarms,
    kTextRecipes,
    kTextLogging,
    kTextTrends,
    kTextData,
    kTextFiles,
    kTextPopup = 20,
    kTextGlobalWindow,
    kTextRamp = 30,
    kTextWaveScaled,
    kTextSigned,
    kTextBcd,
    kTextFloat,
    kTextEnterNumber,
    kTextEnterSigned,
    kTextCharacters,
    kTextEnterText,
    kTextClock,
    // An enumerator without a value takes the one before it plus one, so the run from 30 ends with
    // kTextClock at 39 and is full. One more name there would also get 40, and the compiler
    // accepts two names for one number without complaint. The run from 80 is just as full:
    // kTextFlowAlarms is 89.
    kTextRampLevel = 40,
    kTextLow,
    kTextMedium,
    kTextHigh,
    kTextPartByValue,
    kTextPartMoved,
    kTextTankLow,
    kTextTankHigh,
    kTextPlantBit,
    kTextBitOn,
    kTextBitOff,
    kTextOpenPopup = 60,
    kTextClose,
    kTextAddOne,
    kTextPopupCount,
    kTextShowGlobal,
    kTextHideGlobal,
    kTextGlobalSays,
    kTextCycles = 70,
    kTextSchedule,
    kTextPlantAlarm = 80,
    kTextAlarmRaised,
    kTextAlarmNormal,
    kTextRampHigh,
    kTextWaveHigh,
    kTextTestAlarm,
    kTextRaiseTestAlarm,
    kTextClearTestAlarm,
    kTextOpenAlarms,
    kTextFlowAlarms,
    kTextRecipeValues = 90,
    kTextRecipeBlock,
    kTextBlockZero,
    kTextBlockOne,
    kTextLoadRecipe,
    kTextSaveRecipe,
    kTextMemoryRecipe,
    kTextFileRecipe,
    kTextRecipeError,
    kTextAddTen,
    kTextLoggedRamp = 100,
    kTextLoggedWave,
    kTextLoggingTrigger,
    kTextBackUpLogging,
    kTextBackedUp,
    kTextNotBackedUp,
    kTextGraphsPlc = 110,
    kTextGraphsInternal,
    kTextPlcBitAlarm = 120,
    kTextInternalBitAlarm,
    kTextLibraryPictures = 300,
    kTextRealTimeTrend = 400,
    kTextLogTrend,
    kTextOldestLogs,
    kTextOlderLogs,
    kTextNewerLogs,
    kTextNewestLogs,
    kTextDataLogging = 600,
    kTextDataList,
};

testsupport::TextLib SampleTexts();

}  // namespace sampleproject
