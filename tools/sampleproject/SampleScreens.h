#pragma once

#include "include/DeviceInfo.h"
#include "tools/sampleproject/SampleObjects.h"
#include "testsupport/ProjectFiles.h"
#include "testsupport/ScreenDataWriter.h"

#include <QByteArray>
#include <QRect>

#include <cstdint>
#include <vector>

// The sample's screens after the first: what each shows, and the devices of
// the panel's internal memory it shows and changes. The plant's own devices
// (ramp, wave, toggling bit) are the simulator's, see PlantDevices.h.
namespace sampleproject {

// Base screens, in the order of the navigation switches.
inline constexpr uint16_t kValuesScreen = 2;
inline constexpr uint16_t kPartsScreen = 3;
inline constexpr uint16_t kWindowsScreen = 4;
inline constexpr uint16_t kGraphsScreen = 5;
inline constexpr uint16_t kAlarmsScreen = 6;
inline constexpr uint16_t kRecipesScreen = 7;
inline constexpr uint16_t kLoggingScreen = 8;
inline constexpr uint16_t kTrendsScreen = 9;
inline constexpr uint16_t kDataScreen = 10;
inline constexpr uint16_t kFilesScreen = 11;
inline constexpr uint16_t kSampleScreenCount = 11;
// The screen type of a screen monitor list that names a base screen.
inline constexpr uint8_t kBaseScreenType = 6;
// The kind that names window screens in window objects and inputs.
inline constexpr uint8_t kWindowScreenKind = 3;
// Window screens: the popup that screen 4 opens and the global window.
inline constexpr uint16_t kPopupScreen = 1;
inline constexpr uint16_t kGlobalScreen = 2;
// The keypad the numeric and text inputs of screen 2 open.
inline constexpr uint16_t kKeypadScreen = 3;
// The details windows of the alarms that screen 6 lists: one for each of the
// six history alarms, in their numbers' order, so that each says what raised it.
inline constexpr uint16_t kAlarmDetailsScreen = 4;
inline constexpr uint16_t kAlarmDetailsScreens = 6;
constexpr uint16_t AlarmDetailsScreen(uint16_t alarmNumber) { return uint16_t(kAlarmDetailsScreen + alarmNumber - 1); }
inline constexpr uint16_t kAlarmDetailsWidth = 360;
inline constexpr uint16_t kAlarmDetailsHeight = 96;
// The details window's switch that closes it, beside its title.
inline constexpr QRect kAlarmDetailsCloseSwitch{268, 8, 84, 36};
// The character keyboard the text input of screen 2 opens.
inline constexpr uint16_t kTextKeypadScreen = 10;
inline constexpr uint16_t kTextKeypadWidth = 444;
inline constexpr uint16_t kTextKeypadHeight = 224;
inline constexpr uint16_t kKeypadWidth = 232;
inline constexpr uint16_t kKeypadHeight = 368;
inline constexpr uint16_t kPopupWidth = 360;
inline constexpr uint16_t kPopupHeight = 220;
inline constexpr uint16_t kGlobalWidth = 240;
inline constexpr uint16_t kGlobalHeight = 32;
// Where the global window opens: the panel centres it on its display, over
// whichever base screen is shown. Every base screen keeps that place clear,
// and room above it for the caption a touch on the window gives it.
inline constexpr QRect kGlobalWindowRect{(kScreenWidth - kGlobalWidth) / 2, (kScreenHeight - kGlobalHeight) / 2,
                                         kGlobalWidth, kGlobalHeight};
inline constexpr int kGlobalCaptionRoom = kGlobalWindowRect.top() - kMiddleTop;
// Where the popup opens on screen 4.
inline constexpr int16_t kPopupX = 400;
inline constexpr int16_t kPopupY = 24;
// Sub screens: the two pictures of the parts on screen 3.
inline constexpr uint16_t kTankLowPart = 1;
inline constexpr uint16_t kTankHighPart = 2;
// Screen 3's pictures from the image library, beside the texts that show the
// same values: the ramp's level as a gauge, the plant's bit as a lamp, an
// animation that plays while the bit is on, and a pump drawn as a vector
// image, running while the bit is on.
inline constexpr QRect kLevelGauge{600, 24, 180, 40};
inline constexpr QRect kBitPicture{600, 88, 180, 40};
inline constexpr QRect kAnimation{360, kMiddleBottom, 220, 60};
inline constexpr QRect kPumpPicture{600, kMiddleBottom, 180, 60};
// Their colours: the gauge's fill by the ramp (below 33, below 66, above),
// the lamp's and the pump's on and off colours (0x00BBGGRR).
inline constexpr uint32_t kGaugeColours[3] = {0x00E09040, 0x0040C0E0, 0x004040E0};
inline constexpr uint32_t kPictureOnColour = 0x0030C030;
inline constexpr uint32_t kPictureOffColour = 0x00808080;

// Screen 2: numbers and texts the user types.
inline constexpr uint32_t kSignedWord = 310;     // shown with a sign, typed on the keypad
inline constexpr uint32_t kBcdWord = 311;        // shown in BCD
inline constexpr uint32_t kFloatWord = 312;      // a float in words 312 and 313
inline constexpr uint32_t kNumberWord = 320;     // typed on the keypad, 0 to 1000
inline constexpr uint32_t kTextWord = 330;       // eight characters in words 330 to 333
inline constexpr uint16_t kTextLength = 8;
inline constexpr uint32_t kNumberMaximum = 1000;
// Screen 4: the bit that shows the popup, the word its switch counts in.
inline constexpr uint32_t kPopupBitWord = 340;
inline constexpr uint32_t kPopupCountWord = 341;
// Screen 5: the graphs of D10 and HW210 (the words the first screen's add
// switches count up) run from 0 to kGraphMaximum and turn red above kGraphHigh.
inline constexpr uint32_t kGraphMaximum = 20;
inline constexpr uint32_t kGraphHigh = 15;

// Screen 7: the switches of the recipe commands. Screen 8: the backup switch.
inline constexpr QRect kBlockZeroSwitch{360, 112, 107, 40};
inline constexpr QRect kBlockOneSwitch{473, 112, 107, 40};
inline constexpr QRect kLoadRecipeSwitch{40, 156, 300, 40};
inline constexpr QRect kSaveRecipeSwitch{360, 156, 220, 40};
inline constexpr QRect kBackUpLoggingSwitch{40, 156, 300, 40};
// Beside the logging viewer of screen 8: its page switches, which move the
// list towards the older or the newer samples.
inline constexpr QRect kLoggingPageUpSwitch{600, kMiddleBottom, 88, 36};
inline constexpr QRect kLoggingPageDownSwitch{696, kMiddleBottom, 88, 36};

std::vector<testsupport::ObjectRecord> ValuesScreenObjects();
std::vector<testsupport::ObjectRecord> PartsScreenObjects();
std::vector<testsupport::ObjectRecord> WindowsScreenObjects();
std::vector<testsupport::ObjectRecord> GraphsScreenObjects();
// The devices the graphs screen needs kept current, for its monitor list.
testsupport::ScreenMonitor GraphsScreenMonitor();
std::vector<testsupport::ObjectRecord> AlarmsScreenObjects();
std::vector<testsupport::ObjectRecord> AlarmDetailsScreenObjects(uint16_t alarmNumber);
// Screen 6: the history alarm list of every group (the newest first, four
// rows under its titles), the alarm groups beside it, and the switches
// that confirm the selected alarm, page the list and open (or close) the
// selected alarm's details window.
inline constexpr QRect kAlarmViewerRect{16, 372, 768, 160};
inline constexpr int kAlarmViewerRows = 4;
inline constexpr QRect kAlarmNavigatorRect{600, 24, 184, 150};
inline constexpr int kAlarmNavigatorRows = 4;
inline constexpr QRect kConfirmAlarmSwitch{600, 186, 184, 36};
inline constexpr QRect kAlarmPageUpSwitch{600, 230, 88, 36};
inline constexpr QRect kAlarmPageDownSwitch{696, 230, 88, 36};
inline constexpr QRect kAlarmDetailsSwitch{600, 274, 184, 36};
std::vector<testsupport::ObjectRecord> RecipesScreenObjects();
std::vector<testsupport::ObjectRecord> LoggingScreenObjects();
// Screen 9: trends of D10 and HW210 as they change.
std::vector<testsupport::ObjectRecord> TrendsScreenObjects();
inline constexpr QRect kRealTimeTrendRect{16, 44, 500, 200};
inline constexpr QRect kLoggedXYRect{532, 44, 252, 200};
inline constexpr QRect kLogTrendRect{16, kMiddleBottom + 32, 768, 130};
// Screen 10: the logging viewer and the data list of D10 to D19.
std::vector<testsupport::ObjectRecord> DataScreenObjects();
// Screen 10's device editor of D10 to D19 below them, under its label: two
// lines of a number cell and five word cells.
inline constexpr QRect kDeviceEditorRect{40, 356, 560, 72};
inline constexpr int kDeviceEditorLines = 2;
inline constexpr int kDeviceEditorWordsPerLine = 5;
inline constexpr int kDeviceEditorWords = kDeviceEditorLines * kDeviceEditorWordsPerLine;
inline constexpr int kDeviceEditorNumberWidth = 60;
// The devices screen 10 needs kept current for its device editor, for its
// monitor list.
testsupport::ScreenMonitor DataScreenMonitor();
// Screen 11: the file explorer (name and size, sorted by name) over the
// panel's storages and the recipe explorer over the memory recipes, each
// with its switches below it (the file explorer's: open, up a folder, the
// storages, a line up, a line down; the recipe explorer's: open, a line up,
// a line down).
std::vector<testsupport::ObjectRecord> FilesScreenObjects();
inline constexpr QRect kFileExplorerRect{16, 40, 420, 200};
inline constexpr int kFileExplorerRows = 8;
inline constexpr QRect kRecipeExplorerRect{460, 40, 324, 156};
inline constexpr int kRecipeExplorerRows = 5;
// The file explorer's task switches (copy, paste, delete, add to the
// favourites) follow its other switches from this index on.
inline constexpr int kFileTaskSwitchesFrom = 5;
QRect FileExplorerSwitch(int index);
QRect RecipeExplorerSwitch(int index);
// Screen 11's recipe editor below the recipe explorer's switches, under its
// label: two lines of a number cell and three item cells.
inline constexpr QRect kRecipeEditorRect{460, 356, 324, 72};
inline constexpr int kRecipeEditorLines = 2;
inline constexpr int kRecipeEditorItemsPerLine = 3;
inline constexpr int kRecipeEditorNumberWidth = 54;
// What the sample's storage card holds besides the flash disk: pictures in
// its user-image folder and the file recipe's file in its recipe folder,
// which the program copies from the panel.
inline constexpr char kStorageCardFolder[] = "Storage Card";
inline constexpr char kUserImageFolder[] = "Nim_UserImage";
inline constexpr char kRecipeFileFolder[] = "Nim_Recipe";
std::vector<testsupport::ObjectRecord> PopupScreenObjects();
std::vector<testsupport::ObjectRecord> GlobalScreenObjects();
std::vector<testsupport::ObjectRecord> KeypadScreenObjects();
std::vector<testsupport::ObjectRecord> TextKeypadScreenObjects();
// Where a key of the keypad window lies on it, by its label ("0" to "9",
// "-", "C", "Esc", "Enter"); empty for another label.
QRect KeypadKeyRect(const QString& label);
// Where the character keyboard's key of a label lies in its window.
QRect TextKeypadKeyRect(const QString& label);
std::vector<testsupport::ObjectRecord> TankPartObjects(bool full);
class ObjectList;
// Screen 3's gauge, lamp, animation and pump.
void AddPartsPictures(ObjectList& list);
// Screen 10's device editor with its label.
void AddDeviceEditor(ObjectList& list);
// Screen 11's recipe editor with its label.
void AddRecipeEditor(ObjectList& list);

// A picture of the image library: its id, its kind and its file.
struct LibraryImage {
    uint32_t id;
    uint8_t kind;
    QByteArray file;
};
// A part shows a sub screen through the library's picture of it: a vector
// image of the sub screen-picture kind, named by the sub screen's id with
// bit 31 set. These are the pictures of the two tank sub screens.
std::vector<LibraryImage> SubScreenPictures();
// The pictures of screen 3's gauge, lamp, animation and pump.
std::vector<LibraryImage> PartsScreenPictures();
// The field screen 2's text input is drawn on, so it shows when empty.
std::vector<LibraryImage> ValuesScreenPictures();
// Every picture of the sample's image library.
std::vector<LibraryImage> LibraryImages();

}  // namespace sampleproject
