#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/ProjectFiles.h"

#include <cstdint>

// The sample's engines: a global script that counts its runs, a schedule
// that writes a word every minute, and the alarms the plant raises.
namespace sampleproject {

// The global script runs every 50 ms and adds 1 to this word.
inline constexpr uint32_t kCycleWord = 360;
inline constexpr uint16_t kCycleScript = 1;
// At second 0 of every minute the schedule writes kScheduleValue here.
inline constexpr uint32_t kScheduleWord = 350;
inline constexpr uint16_t kScheduleValue = 1;

// History alarms: the plant's alarm bit, a test alarm bit a switch toggles,
// the ramp at kRampAlarmAt or more and the wave above kWaveAlarmAbove (a
// fresh panel's zeros raise none of them). The
// plant's alarm bit is also a flow alarm. The counts of open history alarms
// and of occurring flow alarms are written into two words.
inline constexpr uint32_t kTestAlarmWord = 392;  // bit 0
inline constexpr uint32_t kRampAlarmAt = 90;
inline constexpr uint32_t kWaveAlarmAbove = 85;
inline constexpr uint32_t kHistoryCountWord = 390;
inline constexpr uint32_t kFlowCountWord = 391;
// The first screen's toggles of PLC M100 and HW200.0 raise one history
// alarm each, in two groups of their own.
inline constexpr uint32_t kPlcAlarmGroup = 0x03010000;
inline constexpr uint32_t kInternalAlarmGroup = 0x03020000;
// The history alarms keep their records in the battery-backed memory; the
// project's synchronisation id keeps them across runs of the same project.
inline constexpr uint64_t kAlarmSyncId = 0x5A4D504C;

// Recipes: a memory recipe of kRecipeEntries words in kRecipeBlocks blocks
// and a file recipe of the same words, both on the words from
// kRecipeFirstWord on. A pulse on the load bit puts the chosen block (or
// file) on the words; a pulse on the save bit keeps the words in it. The
// recipe and file recipe numbers start at 0, the sample's numbers, so the
// commands work on a fresh panel; the block word also numbers the file of
// the file recipe, so block 1 is the file the sample carries.
inline constexpr uint32_t kRecipeFirstWord = 380;
inline constexpr uint16_t kRecipeEntries = 3;
inline constexpr uint16_t kRecipeBlocks = 2;
inline constexpr uint8_t kMemoryRecipeId = 0;
inline constexpr uint16_t kFileRecipeId = 0;
inline constexpr uint32_t kRecipeCommandWord = 370;  // bit 0 load, bit 1 save
// How long a command bit (recipe, backup) stays on after its switch's press.
inline constexpr uint16_t kPulseTenths = 5;
inline constexpr uint32_t kLoadBit = 0;
inline constexpr uint32_t kSaveBit = 1;
inline constexpr uint32_t kRecipeNumberWord = 371;
inline constexpr uint32_t kRecipeBlockWord = 372;
inline constexpr uint32_t kRecipeDoneWord = 373;     // bit 0 confirmed, bit 1 failed
inline constexpr uint32_t kRecipeSourceWord = 374;   // bit 0: the file recipe
inline constexpr uint32_t kRecipeStateWord = 375;    // the result code of a failed request
inline constexpr uint32_t kFileRecipeNumberWord = 376;
// The values of the blocks as the project brings them, block after block.
inline constexpr uint16_t kRecipeImage[kRecipeBlocks][kRecipeEntries] = {{10, 20, 30}, {100, 200, 300}};
// The file recipe's file on the panel's storage card, in its recipe folder
// (kStorageCardFolder, kRecipeFileFolder), and the values it holds.
inline constexpr uint16_t kRecipeFileNumber = 1;
inline constexpr char kRecipeFileName[] = "Fvr00001.CSV";
inline constexpr char kRecipeFileTitle[] = "Plant settings";
inline constexpr uint16_t kRecipeFileValues[kRecipeEntries] = {15, 25, 35};

// Logging: the periodic logging samples the ramp and the wave every second
// from second 0 of every minute on; the triggered logging samples them at
// each rise of the plant's toggling bit. A pulse on the backup bit writes
// the triggered logging's samples to a CSV document and sets the confirm bit.
inline constexpr uint8_t kPeriodicLogging = 1;
inline constexpr uint8_t kTriggeredLogging = 2;
inline constexpr uint32_t kLoggingControlWord = 410;  // bits 0-3 full, clear, abort, busy
inline constexpr uint32_t kLoggingBackupWord = 411;   // bit 0 back up, bit 1 backed up
inline constexpr uint32_t kBackupBit = 0;
inline constexpr uint32_t kBackedUpBit = 1;
inline constexpr uint8_t kPeriodicSamples = 60;
// The project's logging folder, where a backup writes its CSV documents (in
// a folder of the logging's number), on the storage card.
inline constexpr char kLoggingFolder[] = "Logging";
inline constexpr uint32_t kLoggingSlots = 100;
// The first screen's words, PLC D10 and HW210, are logged every second, each
// by a logging of its own (a logging samples devices of one kind).
inline constexpr uint8_t kPlcWordLogging = 3;
inline constexpr uint8_t kInternalWordLogging = 4;

// Adds the engines' files and the global script to the project.
void AddEngines(testsupport::Project& project);
// The alarm engine files.
void AddAlarms(testsupport::Project& project);
// The recipe engine file.
void AddRecipes(testsupport::Project& project);
// The logging engine file.
void AddLogging(testsupport::Project& project);

}  // namespace sampleproject
