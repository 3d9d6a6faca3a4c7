#include "tools/sampleproject/SampleProject.h"

#include "testsupport/CodePageWriter.h"
#include "testsupport/ConnectionFileWriter.h"
#include "tools/sampleproject/FirstScreen.h"

#include <QDir>

namespace sampleproject {

namespace {

// Every connection names the panel-controls module; the PC loads it once.
const QString kModule = QStringLiteral("FvrWidgets.dll");
constexpr uint32_t kConnectionType = 1;
constexpr int kConnections = 2;

// Screen numbers, with the text (group 0) that names each.
struct SampleScreen {
    uint16_t number;
    uint32_t background;  // COLORREF, 0x00BBGGRR
    const char16_t* english;
    const char16_t* german;
};
constexpr SampleScreen kBaseScreens[] = {
    {1, 0x00F0E0D0, u"Overview", u"Übersicht"},
    {2, 0x00D0F0E0, u"Settings", u"Einstellungen"},
    {3, 0x00E0D0F0, u"Alarms", u"Alarme"},
};
static_assert(kBaseScreens[0].number == kFirstScreen, "the panel starts on the first base screen");
constexpr SampleScreen kWindowScreen = {1, 0x00FFFFFF, u"Confirm", u"Bestätigen"};
// The screens are filled with their background colour.
constexpr uint8_t kSolidFill = 1;
constexpr uint8_t kEnglish = 0;
constexpr uint8_t kGerman = 1;

testsupport::ScreenRecord Screen(const SampleScreen& screen)
{
    testsupport::ScreenRecord record;
    record.number = screen.number;
    record.bgColors = std::array<uint32_t, 2>{screen.background, screen.background};
    record.colorMode = kSolidFill;
    return record;
}

bool WriteConnectionFiles(const QString& driversFolder)
{
    std::vector<testsupport::DriverEntry> drivers;
    for (int connection = 0; connection < kConnections; ++connection)
        drivers.push_back({connection, QStringLiteral("2a0001"), QStringLiteral("Tovu"),
                           QStringLiteral("Panel link"), QStringLiteral("2"), QStringLiteral("10"),
                           QStringLiteral("0")});
    const std::vector<testsupport::ErrorGroup> errors = {
        {QStringLiteral("Comm"),
         {{QStringLiteral("1"), QStringLiteral("No answer")}, {QStringLiteral("2"), QStringLiteral("Bad frame")}}},
    };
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

    if (!QDir().mkpath(driversFolder) ||
        !testsupport::SaveBytes(driversFolder + QStringLiteral("/PLCDrvs.inf"), testsupport::DriversInf(drivers)))
        return false;
    for (int connection = 0; connection < kConnections; ++connection) {
        const QString stem = driversFolder + QStringLiteral("/PLC%1").arg(connection);
        if (!testsupport::SaveBytes(stem + QStringLiteral(".err"), testsupport::ErrorTexts(errors)) ||
            !testsupport::SaveBytes(stem + QStringLiteral(".tbl"),
                                    testsupport::DeviceTable({words, bits}, 2100, false)))
            return false;
    }
    return true;
}

}  // namespace

testsupport::Project SampleProject()
{
    testsupport::Project project;
    project.property.connections.clear();
    for (int connection = 0; connection < kConnections; ++connection)
        project.property.connections.push_back({static_cast<uint16_t>(connection), kConnectionType, kModule});
    project.property.startScreen = kFirstScreen;
    project.property.startLanguage = kEnglish;
    project.property.specialRecords = {FirstScreenDisplay()};
    project.baseScreens.screens.clear();
    for (const SampleScreen& screen : kBaseScreens)
        project.baseScreens.screens.push_back(Screen(screen));
    project.baseScreens.screens.front().objects =
        testsupport::WriteObjectList(FirstScreenObjects());
    project.screenMonitors = {FirstScreenMonitor()};
    project.windowScreens.screens = {Screen(kWindowScreen)};
    project.otherFiles[QStringLiteral("text.dat")] = testsupport::WriteTextLibFile(SampleTexts());
    return project;
}

testsupport::TextLib SampleTexts()
{
    testsupport::TextLib lib;
    lib.fonts = {{kEnglish, 0, QStringLiteral("Arial")}, {kGerman, 0, QStringLiteral("Arial")}};
    uint16_t id = 1;
    auto add = [&](const SampleScreen& screen) {
        lib.styles.push_back({0, id, 0x00000000, 0});
        lib.texts.push_back({kEnglish, 0, id, QString::fromUtf16(screen.english)});
        lib.texts.push_back({kGerman, 0, id, QString::fromUtf16(screen.german)});
        ++id;
    };
    for (const SampleScreen& screen : kBaseScreens)
        add(screen);
    add(kWindowScreen);
    return lib;
}

bool WriteSample(const QString& outputFolder)
{
    const QString flashDisk =
        outputFolder + QLatin1Char('/') + QLatin1String(kPanelFolder) + QStringLiteral("/FlashDisk");
    if (!testsupport::WriteProject(flashDisk + QStringLiteral("/data"), SampleProject()) ||
        !WriteConnectionFiles(flashDisk + QStringLiteral("/PLCDrvs")))
        return false;
    // A panel whose regions were never written: every byte zero.
    return testsupport::SaveBytes(outputFolder + QLatin1Char('/') + QLatin1String(kNvramFile),
                                  QByteArray(kNvramSize, '\0'));
}

}  // namespace sampleproject
