/*
 * Builds the demo project in memory and writes it out as a panel's storages plus an NVRAM image.
 * SampleProject() fills one testsupport::Project from the constant screen tables, whose function
 * pointers supply each screen's objects, then adds the encoded text, image and header files.
 * WriteSample() saves that project first, then the connection files, library images and storage
 * card, and ends at the first failure. LibraryImages() feeds both the records in imageLib.dat and
 * the files in the image folder, so ids and sizes agree between the two.
 */
#include "tools/sampleproject/SampleProject.h"

#include "testsupport/BitmapFile.h"
#include "testsupport/CodePageWriter.h"
#include "testsupport/ConnectionFileWriter.h"
#include "testsupport/ImageLibWriter.h"
#include "testsupport/RecipeCsvWriter.h"
#include "testsupport/ServiceFiles.h"
#include "tools/sampleproject/FirstScreen.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

#include <QDir>

namespace sampleproject {

namespace {

// Every connection names the panel-controls module; the PC loads it once.
const QString kModule = QStringLiteral("FvrWidgets.dll");
constexpr uint32_t kConnectionType = 1;
// Drives the project's connection list, the driver entries and the PLC<n> files alike, so
// connections 0 and 1 have matching entries in all three.
constexpr int kConnections = 2;
// Property option: system alarms are shown (communication errors are unless
// the option 0x10 hides them).
constexpr uint8_t kShowSystemAlarms = 0x04;

// A screen of the sample: its number, size, background and objects.
struct SampleScreen {
    // Unique only within its own table: 1 is the popup among the window screens and the low tank
    // among the sub screens.
    uint16_t number;
    // Red is the low byte, so 0x00E0E0FF is a light red: red 0xFF, green and blue 0xE0.
    uint32_t background;  // COLORREF, 0x00BBGGRR
    uint16_t width;
    uint16_t height;
    // A plain function pointer, so a row can name a function or a lambda without captures. The
    // lambdas below fix the argument of builders that take one.
    std::vector<testsupport::ObjectRecord> (*objects)();
};
// After the first screen the rows run from kValuesScreen = 2 to kFilesScreen = 11, in the order of
// the navigation switches. A new row also needs kSampleScreenCount raised.
const SampleScreen kBaseScreens[] = {
    {kFirstScreen, 0x00F0E0D0, 800, 600, &FirstScreenObjects},
    {kValuesScreen, 0x00D0F0E0, 800, 600, &ValuesScreenObjects},
    {kPartsScreen, 0x00E0D0F0, 800, 600, &PartsScreenObjects},
    {kWindowsScreen, 0x00D0E0F0, 800, 600, &WindowsScreenObjects},
    {kGraphsScreen, 0x00E8E8E8, 800, 600, &GraphsScreenObjects},
    {kAlarmsScreen, 0x00D8D8F0, 800, 600, &AlarmsScreenObjects},
    {kRecipesScreen, 0x00D8F0D8, 800, 600, &RecipesScreenObjects},
    {kLoggingScreen, 0x00F0D8D8, 800, 600, &LoggingScreenObjects},
    {kTrendsScreen, 0x00E0E8F0, 800, 600, &TrendsScreenObjects},
    {kDataScreen, 0x00E8F0E0, 800, 600, &DataScreenObjects},
    {kFilesScreen, 0x00F0E8E0, 800, 600, &FilesScreenObjects},
};
// Compares the row count only, 11 against 11; the order and numbers of the rows are not checked.
static_assert(std::size(kBaseScreens) == kSampleScreenCount, "a navigation switch for every base screen");
// AlarmDetailsScreen(n) is 4 + n - 1, so alarms 1 to 6 take windows 4 to 9, which fills the gap
// between the keypad (3) and the character keyboard (10). The alarm number in a row's lambda must
// equal the one in its screen number, or a window would describe another alarm.
const SampleScreen kWindowScreens[] = {
    {kPopupScreen, 0x00FFFFFF, kPopupWidth, kPopupHeight, &PopupScreenObjects},
    {kGlobalScreen, 0x00E0F0F0, kGlobalWidth, kGlobalHeight, &GlobalScreenObjects},
    {kKeypadScreen, 0x00C0C0C0, kKeypadWidth, kKeypadHeight, &KeypadScreenObjects},
    {kTextKeypadScreen, 0x00C0C0C0, kTextKeypadWidth, kTextKeypadHeight, &TextKeypadScreenObjects},
    {AlarmDetailsScreen(1), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(1); }},
    {AlarmDetailsScreen(2), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(2); }},
    {AlarmDetailsScreen(3), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(3); }},
    {AlarmDetailsScreen(4), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(4); }},
    {AlarmDetailsScreen(5), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(5); }},
    {AlarmDetailsScreen(6), 0x00E0F0FF, kAlarmDetailsWidth, kAlarmDetailsHeight, [] { return AlarmDetailsScreenObjects(6); }},
};
const SampleScreen kSubScreens[] = {
    {kTankLowPart, 0x00E0E0FF, 200, 60, [] { return TankPartObjects(false); }},
    {kTankHighPart, 0x0040C040, 200, 60, [] { return TankPartObjects(true); }},
};
// The screens are filled with their background colour.
constexpr uint8_t kSolidFill = 1;

// Turns a table row into a screen record. The row's builder runs here and its objects are encoded
// at once, so the tables themselves hold no objects.
testsupport::ScreenRecord Screen(const SampleScreen& screen)
{
    testsupport::ScreenRecord record;
    record.number = screen.number;
    // Both colour slots get the same value, which leaves one even background.
    record.bgColors = std::array<uint32_t, 2>{screen.background, screen.background};
    record.colorMode = kSolidFill;
    record.width = screen.width;
    record.height = screen.height;
    record.objects = testsupport::WriteObjectList(screen.objects());
    return record;
}

// Taking the array by reference lets N be deduced, so tables of different lengths share this
// function. The records keep the table's order.
template <size_t N>
std::vector<testsupport::ScreenRecord> Screens(const SampleScreen (&screens)[N])
{
    std::vector<testsupport::ScreenRecord> records;
    for (const SampleScreen& screen : screens)
        records.push_back(Screen(screen));
    return records;
}

// Writes PLCDrvs.inf, then an .err and a .tbl file for each connection. On failure it returns at
// once and leaves the files already written.
bool WriteConnectionFiles(const QString& driversFolder)
{
    std::vector<testsupport::DriverEntry> drivers;
    for (int connection = 0; connection < kConnections; ++connection)
        drivers.push_back({connection, QStringLiteral("2a0001"), QStringLiteral("Tovu"),
                           QStringLiteral("Panel link"), QStringLiteral("2"), QStringLiteral("10"),
                           QStringLiteral("0")});
    // One group of two codes, written unchanged for both connections.
    const std::vector<testsupport::ErrorGroup> errors = {
        {QStringLiteral("Comm"),
         {{QStringLiteral("1"), QStringLiteral("No answer")}, {QStringLiteral("2"), QStringLiteral("Bad frame")}}},
    };
    // Row 0 covers the words D0 to D9999, among them D10 to D19 that the data screen edits; row 1
    // covers the bits M0 to M2047, among them M100.
    testsupport::DeviceTableRow words;
    words.index = 0;
    words.start = 0;
    words.end = 9999;
    words.name = QStringLiteral("D");
    testsupport::DeviceTableRow bits;
    bits.index = 1;
    bits.start = 0;
    bits.end = 2047;
    bits.dataType = 1;
    bits.name = QStringLiteral("M");

    // mkpath also succeeds when the folder already exists, so the sample can be written again over
    // an earlier one.
    if (!QDir().mkpath(driversFolder) ||
        !testsupport::SaveBytes(driversFolder + QStringLiteral("/PLCDrvs.inf"), testsupport::DriversInf(drivers)))
        return false;
    for (int connection = 0; connection < kConnections; ++connection) {
        // arg() applies to the literal alone, before the folder is prepended, so a percent sign in
        // the folder's path is left as it is. Connection 1 gives the stem .../PLC1.
        const QString stem = driversFolder + QStringLiteral("/PLC%1").arg(connection);
        if (!testsupport::SaveBytes(stem + QStringLiteral(".err"), testsupport::ErrorTexts(errors)) ||
            !testsupport::SaveBytes(stem + QStringLiteral(".tbl"),
                                    testsupport::DeviceTable({words, bits}, 2100, false)))
            return false;
    }
    return true;
}

// The image library's files, each named by its id in eight hexadecimal digits.
bool WriteLibraryImages(const QString& imageFolder)
{
    if (!QDir().mkpath(imageFolder))
        return false;
    for (const LibraryImage& image : LibraryImages()) {
        // The name is padded, in capitals and without an extension: id 0x1F becomes 0000001F, and
        // the picture of sub screen 1, with bit 31 set, becomes 80000001.
        if (!testsupport::SaveBytes(imageFolder + QLatin1Char('/') + QString::asprintf("%08X", image.id), image.file))
            return false;
    }
    return true;
}

// Two small pictures (a green and a grey square) in the storage card's
// user-image folder, so that the file explorer has a storage to show.
bool WriteStorageCard(const QString& userImages)
{
    if (!QDir().mkpath(userImages))
        return false;
    const std::pair<const char*, uint32_t> pictures[] = {{"Green lamp.bmp", 0x0030C030}, {"Grey lamp.bmp", 0x00808080}};
    for (const auto& [name, colour] : pictures) {
        testsupport::BitmapFile bitmap;
        bitmap.width = 8;
        bitmap.height = 8;
        bitmap.colors = {colour};
        // One byte for each of the 64 pixels, all of them index 0, the only entry in the colour
        // table. Rows of eight bytes already meet the BMP format's four-byte alignment, so they
        // need no padding.
        bitmap.bits = QByteArray(8 * 8, '\0');
        if (!testsupport::SaveBytes(userImages + QLatin1Char('/') + QLatin1String(name), bitmap.Build()))
            return false;
    }
    return true;
}

// The file recipe's file in the storage card's recipe folder, as the
// recipe engine writes one.
bool WriteRecipeFile(const QString& recipeFolder)
{
    testsupport::RecipeCsv csv;
    // AddRecipes() names the project's file recipe with the same constant, so the file's title and
    // the recipe's name agree.
    csv.title = QLatin1String(kRecipeFileTitle);
    for (const uint16_t value : kRecipeFileValues)
        csv.values << QString::number(value);
    return QDir().mkpath(recipeFolder) &&
           testsupport::SaveBytes(recipeFolder + QLatin1Char('/') + QLatin1String(kRecipeFileName), csv.Unicode());
}

}  // namespace

testsupport::Project SampleProject()
{
    testsupport::Project project;
    // Drops whatever a default project holds, so that the list is exactly the connections added
    // below.
    project.property.connections.clear();
    for (int connection = 0; connection < kConnections; ++connection)
        project.property.connections.push_back({static_cast<uint16_t>(connection), kConnectionType, kModule});
    project.property.startScreen = kFirstScreen;
    // The system alarm window and the communication error bar both show.
    project.property.options = kShowSystemAlarms;
    // Must be a language that SampleTexts() supplies, which are English and German.
    project.property.startLanguage = kEnglish;
    project.property.specialRecords = {FirstScreenDisplay()};
    project.baseScreens.screens = Screens(kBaseScreens);
    project.screenMonitors = {FirstScreenMonitor(), GraphsScreenMonitor(), DataScreenMonitor()};
    project.windowScreens.screens = Screens(kWindowScreens);
    project.subScreens.screens = Screens(kSubScreens);
    project.otherFiles[QStringLiteral("text.dat")] = testsupport::WriteTextLibFile(SampleTexts());
    std::vector<testsupport::ImageRecord> images;
    // The size is taken from the very bytes that WriteLibraryImages() saves, so a changed picture
    // needs no edit here.
    for (const LibraryImage& image : LibraryImages())
        images.push_back({image.id, image.kind, false, false, std::nullopt, uint32_t(image.file.size()), {}});
    project.otherFiles[QStringLiteral("imageLib.dat")] = testsupport::WriteImageLibFile(images);
    AddEngines(project);
    testsupport::HeaderFile header;
    header.name = "Sample plant";
    header.identity = kProjectIdentity;
    header.version = kHeaderVersion;
    project.otherFiles[QStringLiteral("header.dat")] = testsupport::WriteHeaderFile(header);
    return project;
}

bool WriteSample(const QString& outputFolder)
{
    const QString panel = outputFolder + QLatin1Char('/') + QLatin1String(kPanelFolder);
    const QString flashDisk = panel + QStringLiteral("/FlashDisk");
    // Ends with a slash, unlike the other two paths, so the card's folder names are appended to it
    // directly.
    const QString card = panel + QLatin1Char('/') + QLatin1String(kStorageCardFolder) + QLatin1Char('/');
    // The order matters for the NVRAM image: creating the folders below the output folder also
    // creates the output folder itself, so it exists by the time the image is saved there. A
    // failure skips the remaining steps and removes nothing.
    if (!testsupport::WriteProject(flashDisk + QStringLiteral("/data"), SampleProject()) ||
        !WriteConnectionFiles(flashDisk + QStringLiteral("/PLCDrvs")) ||
        !WriteLibraryImages(flashDisk + QStringLiteral("/image")) ||
        !WriteStorageCard(card + QLatin1String(kUserImageFolder)) ||
        !WriteRecipeFile(card + QLatin1String(kRecipeFileFolder)))
        return false;
    // A panel whose regions were never written: every byte zero.
    return testsupport::SaveBytes(outputFolder + QLatin1Char('/') + QLatin1String(kNvramFile),
                                  QByteArray(kNvramSize, '\0'));
}

}  // namespace sampleproject
