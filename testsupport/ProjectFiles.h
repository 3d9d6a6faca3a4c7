#pragma once

#include "include/DeviceInfo.h"
#include "testsupport/SecurityBlockWriter.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// Writers of the project model's files (property.dat, the screen files, the
// monitor lists, script.dat) from the same layouts the readers parse, and one
// call that writes a whole small project.
namespace testsupport {

// One special-device record: the kind, and its data written after the length
// (the length given, or the data's own).
struct SpecialRecord {
    SpecialRecord(uint8_t k, QByteArray d, std::optional<uint32_t> l = std::nullopt)
        : kind(k), data(std::move(d)), length(l)
    {
    }
    uint8_t kind = 0;
    QByteArray data;
    std::optional<uint32_t> length;
};

// Storage path entry of the etc block. Entries 4-9, 11 and 13 carry storage
// bits and end with the code byte when its bit 0 is set; the others always
// carry a name.
struct PathEntry {
    uint8_t code = 0;
    QString name;
};
bool PathEntryHasName(int entry, uint8_t code);
// Thirteen entries that name flash folders for the single-storage entries and
// leave every data folder as it is.
std::vector<PathEntry> DefaultPathEntries();

struct PropertyFile {
    struct Connection {
        uint16_t id = 0;
        uint32_t type = 0;
        QString module;
    };
    struct SystemDevice {
        uint8_t kind = 0;
        CDeviceInfo device;
    };
    struct GlobalScript {
        uint16_t id = 0;
        uint8_t condition = 1;
        CDeviceInfo trigger;
        uint16_t key = 0;
    };

    uint32_t version = 2100;
    // Written for version 1220 and later.
    uint8_t watchdog = 5;
    uint8_t rotate = 0;
    uint8_t colorBit = 16;
    uint8_t headFlags = 0;
    std::vector<Connection> connections;
    uint16_t startScreen = 1;
    uint8_t startLanguage = 0;
    std::vector<SystemDevice> systemDevices;
    SecuritySection security{false, 0, {}, 0};
    std::vector<GlobalScript> globalScripts;
    uint8_t commFlags = 0;
    std::array<uint16_t, 4> keypadScreens{};  // decimal, hexadecimal, ASCII, floating point
    uint8_t options = 0;
    std::vector<PathEntry> pathEntries = DefaultPathEntries();
    // Absent: the file ends after the etc block.
    std::optional<uint16_t> modelType = uint16_t(0);
    // Absent: the file ends after the model type.
    std::optional<std::vector<SpecialRecord>> specialRecords = std::vector<SpecialRecord>{};
};

// The bytes of property.dat. Files older than 1200 are written as the
// 12-byte head alone.
QByteArray WritePropertyFile(const PropertyFile& file);

// Data of a barcode record (the record's data, after its 6-byte head).
struct BarcodeData {
    bool mode = false;
    bool tTypeFlag = false;
    uint8_t bType = 0;
    uint8_t tType = 0;
    uint16_t readLength = 0;
    QByteArray commBlob;        // version 1030 and later
    std::optional<CDeviceInfo> input;    // written with the size byte when readLength is 255
    std::optional<CDeviceInfo> confirm;
};
QByteArray WriteBarcodeData(const BarcodeData& data, uint32_t projectVersion = 2100);

// Data of the PC-runtime setting (kind 6).
struct NimWinData {
    uint16_t uniqueId = 0;
    uint32_t flags = 0;
    std::array<uint32_t, 4> values{};
    QString name;
    std::array<QString, 4> folders;
};
QByteArray WriteNimWinData(const NimWinData& data);

// Data of the display list (kind 7); the count written is the number of
// displays unless given.
struct DisplayData {
    uint16_t id = 0;
    uint32_t flags = 0;  // bit 2: the two devices follow
    uint32_t width = 800;
    uint32_t height = 600;
    uint32_t startScreen = 1;
    CDeviceInfo screenChange;
    CDeviceInfo screenNumber;
};
QByteArray WriteDisplayListData(uint16_t uniqueId, const std::vector<DisplayData>& displays,
                                std::optional<uint16_t> count = std::nullopt);

// One record of a screen file. The flag byte is made from the fields.
struct ScreenRecord {
    struct Binding {
        uint8_t order = 0;
        uint8_t trigger = 1;
        uint32_t timer = 0;   // triggers 1 and 5
        CDeviceInfo device;   // triggers 2 to 4
        uint16_t scriptId = 0;
    };
    uint16_t number = 1;
    uint8_t includeHMF = 0;
    bool showFlowAlarm = true;
    std::optional<uint16_t> startScript;
    std::optional<uint16_t> endScript;
    std::vector<Binding> bindings;
    std::optional<std::array<uint32_t, 2>> bgColors;
    uint8_t colorMode = 0;
    uint8_t bkImgType = 0xFF;
    uint32_t bkImgId = 0;
    std::optional<QByteArray> title;
    uint8_t titleOpt = 0;
    uint16_t width = 800;
    uint16_t height = 600;
    QByteArray objects;
};
struct ScreenFile {
    uint16_t code = 0x0600;
    std::vector<ScreenRecord> screens;
};
QByteArray WriteScreenFile(const ScreenFile& file);

// The monitor lists: devices are written as 9-byte codes with their size.
struct ScriptMonitor {
    uint16_t key = 0;
    std::vector<CDeviceInfo> devices;
};
QByteArray WriteScriptMonitorFile(const std::vector<ScriptMonitor>& scripts);
struct ScreenMonitor {
    uint8_t type = 6;
    uint16_t number = 1;
    std::vector<CDeviceInfo> devices;
    std::vector<uint16_t> scripts;
};
QByteArray WriteScreenMonitorFile(const std::vector<ScreenMonitor>& screens);

// script.dat: the 8-byte head (body length, script count) and the body.
QByteArray WriteScriptFile(uint16_t scriptCount, const QByteArray& body);

// A whole small project: every file the upload must bring. The default is one
// base screen, one window screen and one connection; files no reader of the
// model parses yet hold an empty library or list.
struct Project {
    PropertyFile property;
    ScreenFile baseScreens;
    ScreenFile windowScreens;
    ScreenFile subScreens;
    ScreenFile globalScreens;
    std::vector<ScriptMonitor> scriptMonitors;
    std::vector<ScreenMonitor> screenMonitors;
    uint16_t scriptCount = 0;
    QByteArray scriptBody;
    // Any file by name; replaces the default one of that name.
    std::map<QString, QByteArray> otherFiles;

    Project();
};

// Writes the project's files into the mirror's data folder (a local path),
// each through a temporary and a rename. False when a file cannot be written.
bool WriteProject(const QString& localDataFolder, const Project& project = Project());

}  // namespace testsupport
