/*
 * Turns the project structs into the byte layouts of the model's files and saves them as one data
 * folder. Each writer fills a ByteWriter front to back; the layouts carry no field tags, so the
 * order and width of every write is the format itself. Parts whose size stands before them are
 * first built in a writer of their own. WriteProject calls the file writers, gathers their results
 * in a map keyed by file name, lays the caller's own files over them and only then touches the
 * files on disk.
 */
#include "testsupport/ProjectFiles.h"

#include "platform/ByteWriter.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ImageLibWriter.h"
#include "testsupport/TextLibWriter.h"

#include <QDir>
#include <QSaveFile>

namespace testsupport {

namespace {

// The 16-bit prefix counts bytes, not characters: "ab" gives 4 and then two UTF-16 units. Texts
// must stay within 32767 units for the prefix to hold.
void WriteCountedBytesText(platform::ByteWriter& out, const QString& text)
{
    out.WriteU16(static_cast<uint16_t>(2 * text.size()));
    out.WriteUtf16(text);
}

// The one-byte prefix counts UTF-16 units, although each takes two bytes: "image" gives 5,
// followed by ten bytes. Names must stay within 255 units.
void WriteByteCountedText(platform::ByteWriter& out, const QString& text)
{
    out.WriteU8(static_cast<uint8_t>(text.size()));
    out.WriteUtf16(text);
}

// Twelve bytes, with the record count at offset 6; both monitor lists start this way.
void WriteMonitorHead(platform::ByteWriter& out, size_t count)
{
    out.WriteZeros(6);
    out.WriteU16(static_cast<uint16_t>(count));
    out.WriteZeros(4);
}

// QSaveFile writes to a temporary and renames it in commit(). When the open or the write fails,
// commit() is not reached and a file already at the path keeps its old content.
bool SaveFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

// Entry numbers start at 1, not 0. Entry 4 with code 0x01 has no name, with code 0x00 it has one;
// entry 10 has one whatever its code.
bool PathEntryHasName(int entry, uint8_t code)
{
    const bool bits = (entry >= 4 && entry <= 9) || entry == 11 || entry == 13;
    return !bits || !(code & 0x01);
}

// Indexes are one below the entry numbers, so index 9 is entry 10 and index 11 is entry 12. The
// five entries set here are the ones that carry a name under any code; the rest keep 0x01 and are
// written as the code byte alone.
std::vector<PathEntry> DefaultPathEntries()
{
    std::vector<PathEntry> entries(13, PathEntry{0x01, QString()});
    entries[0] = {1, QStringLiteral("image")};
    entries[1] = {1, QStringLiteral("Sound")};
    entries[2] = {1, QStringLiteral("font")};
    entries[9] = {1, QStringLiteral("sound")};
    entries[11] = {0, QStringLiteral("Nim_Recipe_Bin")};
    return entries;
}

// The version decides how far the layout goes. Version 1100 stops after the version number, 1210
// goes straight on to the sections, and 1220 puts four more head bytes between the two. The
// sections have no offsets, so each one starts where the one before it ends.
QByteArray WritePropertyFile(const PropertyFile& file)
{
    platform::ByteWriter out;
    out.WriteZeros(8);
    out.WriteU32(file.version);
    if (file.version >= 1220) {
        out.WriteU8(file.watchdog);
        out.WriteU8(file.rotate);
        out.WriteU8(file.colorBit);
        out.WriteU8(file.headFlags);
    }
    if (file.version < 1200)
        return out.Take();

    out.WriteU8(0);
    out.WriteU8(static_cast<uint8_t>(file.connections.size()));
    for (const auto& connection : file.connections) {
        out.WriteU16(connection.id);
        out.WriteU32(connection.type);
        out.WriteUtf16Counted16(connection.module);
    }
    out.WriteU16(file.startScreen);
    out.WriteU8(file.startLanguage);
    out.WriteU8(static_cast<uint8_t>(file.systemDevices.size()));
    for (const auto& device : file.systemDevices) {
        out.WriteU8(device.kind);
        WriteDeviceCode(out, device.device, false);
    }
    WriteSecuritySection(out, file.security);
    out.WriteU8(static_cast<uint8_t>(file.globalScripts.size()));
    for (const auto& script : file.globalScripts) {
        out.WriteU16(script.id);
        out.WriteU8(script.condition);
        WriteDeviceCode(out, script.trigger, false);
        out.WriteU16(script.key);
    }
    out.WriteU8(file.commFlags);
    // Always four numbers, so no count is written before them.
    for (uint16_t screen : file.keypadScreens)
        out.WriteU16(screen);
    out.WriteU8(file.options);
    out.WriteZeros(5);
    // No count goes before the entries, so the length of the list alone decides where the model
    // type lands. The index is raised by one because PathEntryHasName counts from 1.
    for (size_t i = 0; i < file.pathEntries.size(); ++i) {
        const PathEntry& entry = file.pathEntries[i];
        out.WriteU8(entry.code);
        if (PathEntryHasName(int(i) + 1, entry.code))
            WriteByteCountedText(out, entry.name);
    }
    // The two optional tails are nested: without a model type the special records are left out
    // too, even when they are set.
    if (!file.modelType)
        return out.Take();
    out.WriteU16(*file.modelType);
    if (!file.specialRecords)
        return out.Take();

    // The records are built apart because their total size is written before them.
    platform::ByteWriter records;
    for (const SpecialRecord& record : *file.specialRecords) {
        records.WriteU8(record.kind);
        records.WriteU8(0);
        // A given length changes this field only. Three data bytes with a length of 10 still make
        // a record of 9 bytes (1 + 1 + 4 + 3), and the total written below counts those 9.
        records.WriteU32(record.length.value_or(uint32_t(record.data.size())));
        records.WriteBytes(record.data.constData(), size_t(record.data.size()));
    }
    out.WriteU16(static_cast<uint16_t>(file.specialRecords->size()));
    out.WriteU32(static_cast<uint32_t>(records.Size()));
    out.WriteBytes(records.Bytes());
    return out.Take();
}

QByteArray WriteBarcodeData(const BarcodeData& data, uint32_t projectVersion)
{
    platform::ByteWriter out;
    // The input and confirm bits come from the presence of the devices, so they match the device
    // codes written at the end. Mode and an input without a confirm give 0x03.
    out.WriteU16(static_cast<uint16_t>((data.mode ? 0x01 : 0) | (data.input ? 0x02 : 0) | (data.confirm ? 0x04 : 0) |
                                       (data.tTypeFlag ? 0x08 : 0)));
    out.WriteU8(data.bType);
    out.WriteU8(data.tType);
    out.WriteU16(data.readLength);
    // Older projects have a fixed block of 68 bytes here instead of a length and a blob; commBlob
    // is then ignored.
    if (projectVersion >= 1030) {
        out.WriteU32(static_cast<uint32_t>(data.commBlob.size()));
        out.WriteBytes(data.commBlob.constData(), size_t(data.commBlob.size()));
    } else {
        out.WriteZeros(68);
    }
    if (data.input)
        WriteDeviceCode(out, *data.input, data.readLength == 255);
    if (data.confirm)
        WriteDeviceCode(out, *data.confirm, false);
    return out.Take();
}

// The four values and four folders are fixed in number and have no count. An empty folder still
// takes the two bytes of its length, which keeps the later ones in their places.
QByteArray WriteNimWinData(const NimWinData& data)
{
    platform::ByteWriter out;
    out.WriteU16(data.uniqueId);
    out.WriteZeros(2);
    out.WriteU32(data.flags);
    for (uint32_t value : data.values)
        out.WriteU32(value);
    WriteCountedBytesText(out, data.name);
    for (const QString& folder : data.folders)
        WriteCountedBytesText(out, folder);
    return out.Take();
}

// A given count replaces only the number in the head; every display in the list is still written.
// A display takes 28 bytes, plus its two device codes when bit 2 of its flags is set.
QByteArray WriteDisplayListData(uint16_t uniqueId, const std::vector<DisplayData>& displays,
                                std::optional<uint16_t> count)
{
    platform::ByteWriter out;
    out.WriteU16(uniqueId);
    out.WriteZeros(6);
    out.WriteU16(count.value_or(static_cast<uint16_t>(displays.size())));
    for (const DisplayData& display : displays) {
        out.WriteU16(display.id);
        out.WriteZeros(2);
        out.WriteU32(display.flags);
        out.WriteZeros(8);
        out.WriteU32(display.width);
        out.WriteU32(display.height);
        out.WriteU32(display.startScreen);
        if (display.flags & 0x04) {
            WriteDeviceCode(out, display.screenChange, false);
            WriteDeviceCode(out, display.screenNumber, false);
        }
    }
    return out.Take();
}

QByteArray WriteScreenFile(const ScreenFile& file)
{
    platform::ByteWriter out;
    out.WriteU16(file.code);
    out.WriteZeros(4);
    out.WriteU16(static_cast<uint16_t>(file.screens.size()));
    for (const ScreenRecord& screen : file.screens) {
        // Each screen is built apart because its size is written before its bytes.
        platform::ByteWriter rec;
        rec.WriteU8(screen.includeHMF);
        rec.WriteU8(screen.bgColors ? 1 : 0);
        rec.WriteU8(screen.bkImgType);
        // The bits announce the optional parts that follow. A default record gives 0x04; adding an
        // end script and a title gives 0x16. Background colors have no bit here, since their own
        // byte two places earlier announces them.
        rec.WriteU8(static_cast<uint8_t>((screen.startScript ? 0x01 : 0) | (screen.endScript ? 0x02 : 0) |
                                         (screen.showFlowAlarm ? 0x04 : 0) | (screen.bindings.empty() ? 0 : 0x08) |
                                         (screen.title ? 0x10 : 0)));
        if (screen.startScript)
            rec.WriteU16(*screen.startScript);
        if (screen.endScript)
            rec.WriteU16(*screen.endScript);
        if (!screen.bindings.empty()) {
            rec.WriteU16(static_cast<uint16_t>(screen.bindings.size()));
            rec.WriteZeros(2);
            for (const auto& binding : screen.bindings) {
                rec.WriteU8(binding.order);
                rec.WriteU8(0);
                rec.WriteU8(binding.trigger);
                // Any other trigger has neither a timer nor a device, so the script id follows the
                // trigger byte directly.
                if (binding.trigger == 1 || binding.trigger == 5)
                    rec.WriteU32(binding.timer);
                else if (binding.trigger >= 2 && binding.trigger <= 4)
                    WriteDeviceCode(rec, binding.device, false);
                rec.WriteU16(binding.scriptId);
            }
        }
        if (screen.bgColors) {
            rec.WriteU8(screen.colorMode);
            rec.WriteU32((*screen.bgColors)[0]);
            rec.WriteU32((*screen.bgColors)[1]);
        }
        // Both 0 and 0xFF mean that no image id follows, so bkImgId has no effect under the
        // default type.
        if (screen.bkImgType != 0 && screen.bkImgType != 0xFF)
            rec.WriteU32(screen.bkImgId);
        if (screen.title) {
            rec.WriteU8(screen.titleOpt);
            rec.WriteU16(static_cast<uint16_t>(screen.title->size()));
            rec.WriteBytes(screen.title->constData(), size_t(screen.title->size()));
        }
        rec.WriteZeros(4);
        rec.WriteU16(screen.width);
        rec.WriteU16(screen.height);
        rec.WriteBytes(screen.objects.constData(), size_t(screen.objects.size()));

        out.WriteU16(screen.number);
        // The size covers the record's body only, not the six bytes of the number and the size
        // itself.
        out.WriteU32(static_cast<uint32_t>(rec.Size()));
        out.WriteBytes(rec.Bytes());
    }
    return out.Take();
}

QByteArray WriteScriptMonitorFile(const std::vector<ScriptMonitor>& scripts)
{
    platform::ByteWriter out;
    WriteMonitorHead(out, scripts.size());
    for (const ScriptMonitor& script : scripts) {
        out.WriteU16(script.key);
        out.WriteU16(static_cast<uint16_t>(script.devices.size()));
        for (const CDeviceInfo& device : script.devices)
            WriteDeviceCode(out, device, true);
    }
    return out.Take();
}

// Both counts stand before both lists, so the script count comes ahead of the first device code.
QByteArray WriteScreenMonitorFile(const std::vector<ScreenMonitor>& screens)
{
    platform::ByteWriter out;
    WriteMonitorHead(out, screens.size());
    for (const ScreenMonitor& screen : screens) {
        out.WriteU8(screen.type);
        out.WriteU16(screen.number);
        out.WriteU16(static_cast<uint16_t>(screen.devices.size()));
        out.WriteU16(static_cast<uint16_t>(screen.scripts.size()));
        for (const CDeviceInfo& device : screen.devices)
            WriteDeviceCode(out, device, true);
        for (uint16_t key : screen.scripts)
            out.WriteU16(key);
    }
    return out.Take();
}

// The length leaves out the head: a body of 100 bytes gives the length 100 in a file of 108.
QByteArray WriteScriptFile(uint16_t scriptCount, const QByteArray& body)
{
    platform::ByteWriter out;
    out.WriteZeros(2);
    out.WriteU32(static_cast<uint32_t>(body.size()));
    out.WriteU16(scriptCount);
    out.WriteBytes(body.constData(), size_t(body.size()));
    return out.Take();
}

// Base screens keep the default code 0x0600. The sub and global screen files get a code but no
// screens, so each is written as an 8-byte head with a count of zero.
Project::Project()
{
    property.connections = {{0, 1, QStringLiteral("PlcModule.dll")}};
    baseScreens.screens = {ScreenRecord{}};
    windowScreens.code = 0x0300;
    windowScreens.screens = {ScreenRecord{}};
    subScreens.code = 0x0200;
    globalScreens.code = 0x0500;
}

// Stops at the first file that fails; the files saved before it stay in the folder.
bool WriteProject(const QString& localDataFolder, const Project& project)
{
    if (!QDir().mkpath(localDataFolder))
        return false;
    // The engine files no reader of the model parses: an empty 8-byte head.
    const QByteArray emptyHead(8, '\0');
    std::map<QString, QByteArray> files = {
        {QStringLiteral("property.dat"), WritePropertyFile(project.property)},
        {QStringLiteral("defaultscreen.dat"), WriteScreenFile(project.baseScreens)},
        {QStringLiteral("windowscreen.dat"), WriteScreenFile(project.windowScreens)},
        {QStringLiteral("subscreen.dat"), WriteScreenFile(project.subScreens)},
        {QStringLiteral("globalscreen.dat"), WriteScreenFile(project.globalScreens)},
        {QStringLiteral("scriptmonlist.dat"), WriteScriptMonitorFile(project.scriptMonitors)},
        {QStringLiteral("screenmonlist.dat"), WriteScreenMonitorFile(project.screenMonitors)},
        {QStringLiteral("script.dat"), WriteScriptFile(project.scriptCount, project.scriptBody)},
        {QStringLiteral("text.dat"), WriteTextLibFile(TextLib{})},
        {QStringLiteral("imageLib.dat"), WriteImageLibFile({})},
        {QStringLiteral("image_info.dat"), WriteImageInfoFile({})},
    };
    for (const char* name : {"flowalarm.dat", "header.dat", "historyalarm.dat", "logging.dat", "recipe.dat",
                             "scheduler.dat", "systemalarm.dat"})
        files.emplace(QLatin1String(name), emptyHead);
    // This must come after the defaults: assigning by key replaces a default of the same name and
    // adds a name that is new.
    for (const auto& [name, bytes] : project.otherFiles)
        files[name] = bytes;
    for (const auto& [name, bytes] : files) {
        if (!SaveFile(localDataFolder + QLatin1Char('/') + name, bytes))
            return false;
    }
    return true;
}

}  // namespace testsupport
