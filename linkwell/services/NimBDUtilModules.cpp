// The install utility's side of the panel's add-on modules: which are
// installed, where their INF files and files lie, and their removal.
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "include/UserMessages.h"
#include "kernit/files/IniEx.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

// The drivers whose presence marks a module as installed.
struct Driver {
    // Compared without regard to case against the names found in the drivers folder.
    const char* file;
    uint8_t module;
};
// Modules found by a file in the drivers folder. CollectModuleVersions looks for modules 3, 4 and
// 6 by other means.
constexpr Driver kDrivers[] = {
    {"Eyecast.dll", 1}, {"Quickwire.dll", 2}, {"NimVNCServer.exe", 7}, {"NimWebServer.exe", 8}};

constexpr uint32_t kFoundOnFlash = 3;

// Each module's INF: its folder below the storage root and its file name.
struct ModuleInf {
    // Appended to the storage root as plain text, so a folder that is not empty must end in a
    // backslash.
    const char* folder;
    const char* file;
};
// Indexed by module number minus one, so the order is fixed: module 7 reads entry 6,
// NimVNCServer.inf. The empty fifth entry makes the path of module 5 the storage root itself.
constexpr ModuleInf kModuleInfs[] = {
    {"drivers\\", "Eyecast.inf"},    {"drivers\\", "Quickwire.inf"},    {"monitor\\", "monitor.inf"},
    {"resources\\LOC\\", "Menupack.inf"}, {"", ""},                    {"NimLink\\", "NimLink.inf"},
    {"drivers\\", "NimVNCServer.inf"}, {"drivers\\", "NimWebConfig.inf"}, {"Netwatch\\", "Netwatch.inf"},
    {"drivers\\", "Usblinker.inf"},
};
constexpr uint8_t kMonitorModule = 3;
constexpr uint8_t kRootModule = 5;

// An INF value, its slashes read as backslashes.
QString InfValue(const CIniEx& inf, const char* section, const QString& key)
{
    return inf.GetValue(QLatin1String(section), key, QString()).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// The folders of an INF value: each component that a backslash ends, empty
// ones and "." skipped (the text after the last backslash is no folder).
// A module's files stay below its storage root, so a "..", a drive or a NUL
// refuses the whole value.
bool ValueFolders(const QString& value, QStringList& folders)
{
    const QStringList parts = value.split(QLatin1Char('\\'));
    // The last part is left out: "app\bin\" gives "app" and "bin", "app\x.dll" gives "app", and
    // "app" alone gives no folder at all.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (!platform::IsSinglePathComponent(part)) {
            platform::DebugLog(QStringLiteral("Module INF value refused: \"%1\"").arg(value));
            return false;
        }
        // The list is added to and never cleared, so ResolveModuleFilePath can chain two values in
        // one list. After a refusal it may hold the parts before the bad one, and callers must not
        // use it.
        folders.append(part);
    }
    return true;
}

// A panel folder and its sub-folders, ending in a backslash.
QString FolderPath(const QString& root, const QStringList& folders)
{
    // With no folders the root comes back unchanged.
    QString path = root;
    for (const QString& folder : folders)
        path = CPanelPath::Join(path, folder) + QLatin1Char('\\');
    return path;
}

bool PanelFileExists(const QString& panelPath)
{
    // An empty translation means the path has no place in the mirror and counts as missing. A
    // folder counts as existing here, too.
    const QString local = CPanelPath::ToLocal(panelPath);
    return !local.isEmpty() && QFileInfo::exists(local);
}

// Appends entries to a caller's buffer while they fit.
class ModuleList {
public:
    explicit ModuleList(std::span<uint8_t> out) : m_out(out) {}
    void Add(uint8_t id, const uint16_t (&version)[4], uint32_t flags)
    {
        // An entry is added whole or not at all, and the caller is not told. As entries are
        // equally long, none fits after the first that did not.
        if (m_used + CNimBDUtil::kInstalledModuleBytes > m_out.size())
            return;
        // One entry takes 1 + 4 * 2 + 4 = 13 bytes. The position moves on by
        // kInstalledModuleBytes, so that constant must change together with these writes.
        platform::ByteWriter entry;
        entry.WriteU8(id);
        for (const uint16_t number : version)
            entry.WriteU16(number);
        entry.WriteU32(flags);
        std::copy(entry.Bytes().begin(), entry.Bytes().end(), m_out.begin() + ptrdiff_t(m_used));
        m_used += CNimBDUtil::kInstalledModuleBytes;
    }

private:
    // The memory belongs to the caller and must outlive this object.
    std::span<uint8_t> m_out;
    size_t m_used = 0;
};

}  // namespace

// Returns 1 with all four numbers set, or 0 with the caller's values untouched.
// CollectModuleVersions relies on the latter and zeroes its numbers beforehand.
int CNimBDUtil::GetFileVersion(const QString& path, uint16_t& major, uint16_t& minor, uint16_t& build,
                               uint16_t& revision) const
{
    int numbers[4] = {};
    const int found = CCommUtility::GetModuleVersion(path.left(CPanelPath::kMaxPath - 1), &numbers[0], &numbers[1],
                                                     &numbers[2], &numbers[3]);
    if (found != 1)
        return 0;
    major = uint16_t(numbers[0]);
    minor = uint16_t(numbers[1]);
    build = uint16_t(numbers[2]);
    revision = uint16_t(numbers[3]);
    return 1;
}

// Lists the drivers first, then modules 6, 3 and 4 where found. No count is returned, and bytes
// after the last entry stay as the caller left them, so the buffer should be cleared beforehand.
// The status changes only when the settings cannot be read.
void CNimBDUtil::CollectModuleVersions(uint32_t& status, std::span<uint8_t> out) const
{
    ModuleList list(out);
    const QString drivers = CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("drivers\\");
    const QString localDrivers = CPanelPath::ToLocal(drivers);
    if (!localDrivers.isEmpty()) {
        for (const QString& name : CPanelPath::ListFolder(localDrivers, QStringLiteral("*"))) {
            if (!name.endsWith(QLatin1String(".EXE"), Qt::CaseInsensitive) &&
                !name.endsWith(QLatin1String(".DLL"), Qt::CaseInsensitive))
                continue;
            for (const Driver& driver : kDrivers) {
                if (name.compare(QLatin1String(driver.file), Qt::CaseInsensitive) != 0)
                    continue;
                uint16_t version[4] = {};
                // The result is not tested: a driver without a readable version is still listed,
                // with zeros.
                GetFileVersion(drivers + name, version[0], version[1], version[2], version[3]);
                list.Add(driver.module, version, kFoundOnFlash);
            }
        }
    }
    if (PanelFileExists(CProductInfo::PathText(PATH_NIMLINK) + QStringLiteral("nimlink.dat")))
        list.Add(6, {}, kFoundOnFlash);
    CEngineEnvSettings settings;
    if (!settings.ReadDataFromFile()) {
        // Status codes sit in the upper 16 bits. Only the monitor is skipped here; the search goes
        // on with module 4.
        status = kEnvNotRead << 16;
    } else {
        const uint8_t storage = settings.GetPgmMonPath();
        uint16_t version[4] = {};
        // Unlike the drivers, the monitor is listed only when its version can be read. Its flags
        // carry the low four bits of its storage code.
        if (GetFileVersion(CStorageManager::GetStoragePath(storage) + QStringLiteral("monitor\\monitor.exe"),
                           version[0], version[1], version[2], version[3]) == 1)
            list.Add(3, version, storage & 0x0F);
    }
    // The resource folder and the INF must both be there before module 4 is listed.
    const QString resources = CPanelPath::ToLocal(CProductInfo::PathText(PATH_RESLOC));
    if (!resources.isEmpty() && QFileInfo::exists(resources) &&
        PanelFileExists(CProductInfo::PathText(PATH_FLASHDISK) + QStringLiteral("resources\\LOC\\Menupack.inf")))
        list.Add(4, {}, kFoundOnFlash);
}

// Only composes the path; whether the INF exists is for the caller to test. An empty path means an
// unknown module number or, for the monitor, settings that could not be read, and only the second
// sets the status.
QString CNimBDUtil::GetModuleInfPath(QString& path, uint32_t& status, uint8_t module, uint8_t storage) const
{
    path.clear();
    if (module < 1 || module > std::size(kModuleInfs))
        return path;
    if (module == kMonitorModule) {
        CEngineEnvSettings settings;
        // Read even when the caller names a storage, so unreadable settings end the request for
        // the monitor in either case.
        if (!settings.ReadDataFromFile()) {
            status = kMonitorEnvNotRead << 16;
            return path;
        }
        if (storage == kDefaultStorage)
            storage = settings.GetPgmMonPath();
    } else if (module != kRootModule && storage == kDefaultStorage) {
        // Module 7 with the default storage thus gives the flash root followed by
        // "drivers\NimVNCServer.inf". Module 5 keeps kDefaultStorage and passes it on as it is.
        storage = STORAGE_FLASH;
    }
    QString root = CStorageManager::GetStoragePath(storage);
    // A storage without a path falls back to the download folder.
    if (root.isEmpty())
        root = CProductInfo::PathText(PATH_DOWNLOADTEMP);
    const ModuleInf& inf = kModuleInfs[module - 1];
    path = root + QLatin1String(inf.folder) + QLatin1String(inf.file);
    return path;
}

// True means the module's files may be replaced or removed. Only modules 7 and 8 are looked up as
// processes. A number outside the table gives false without setting the status.
bool CNimBDUtil::CheckModuleStopped(uint32_t& status, uint8_t module) const
{
    if (module < 1 || module > std::size(kModuleInfs))
        return false;
    if (module == 7 && CCommUtility::IsRunningProcess(QStringLiteral("NimVNCServer.exe"))) {
        status = kVncServerRuns << 16;
        return false;
    }
    if (module == 8 && CCommUtility::IsRunningProcess(QStringLiteral("NimWebServer.exe"))) {
        status = kWebServerRuns << 16;
        return false;
    }
    // Posted: this runs on the session's threads, which may hold the
    // session's lock or be waited for by a thread that does, and the answer
    // is not used.
    if (module == 2)
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_MODULE_UPDATE_NOTICE, 1, 7);
    return true;
}

// The caller owns the result. Null comes with a status that tells a missing INF from an unreadable
// one.
std::unique_ptr<CIniEx> CNimBDUtil::OpenInf(uint32_t& status, const QString& path) const
{
    if (!PanelFileExists(path)) {
        status = kInfMissing << 16;
        return nullptr;
    }
    // Read only: the document is never written back.
    auto inf = std::make_unique<CIniEx>(30);
    if (!inf->Open(path, 0, 1, 1, 0)) {
        status = kInfUnreadable << 16;
        return nullptr;
    }
    return inf;
}

// Joins the storage root, the folders of SavePath and those listed for the file, and creates them
// on the way. Root "\FlashDisk\", SavePath "app\" and destination "bin\" put x.dll at
// "\FlashDisk\app\bin\x.dll". The path stays empty when a value is missing or refused.
QString CNimBDUtil::ResolveModuleFilePath(QString& path, const CIniEx& inf, std::span<const uint8_t> entry,
                                          const QString& fileName) const
{
    path.clear();
    const QString savePath = InfValue(inf, "SavePath", QStringLiteral("path"));
    const QString destination = InfValue(inf, "DestinationDirs", fileName);
    if (savePath.isEmpty() || destination.isEmpty())
        return path;
    const QString root = CStorageManager::GetStoragePath(entry.size() > 1 ? entry[1] : 0);
    QStringList folders;
    // Both values are checked before the first folder is created, so a refused one leaves nothing
    // behind on the disk.
    if (root.isEmpty() || !ValueFolders(savePath, folders) || !ValueFolders(destination, folders))
        return path;
    CStorageManager* storage = CStorageManager::Instance();
    QString folder = root;
    for (const QString& name : folders) {
        folder = CPanelPath::Join(folder, name) + QLatin1Char('\\');
        // Created from the outside in, so each parent has had its turn before its child.
        storage->NimCreateDirectory(folder, nullptr);
    }
    path = CPanelPath::Join(folder, fileName);
    return path;
}

// Checks that the module is stopped, then deletes its files, then its further folders. The first
// failure ends the work, and what was deleted before it stays deleted. True can come with a
// status: a missing INF counts as nothing to remove.
bool CNimBDUtil::UninstallModule(uint32_t& status, uint8_t module, uint8_t storage) const
{
    QString infPath;
    GetModuleInfPath(infPath, status, module, storage);
    if (infPath.isEmpty() || !PanelFileExists(infPath)) {
        // Also replaces a status that GetModuleInfPath may have set along with an empty path.
        status = kModuleInfMissing << 16;
        return true;
    }
    // Must come before the first deletion, so that a running server keeps its files.
    if (!CheckModuleStopped(status, module))
        return false;
    const std::unique_ptr<CIniEx> inf = OpenInf(status, infPath);
    if (!inf)
        return false;
    EnsureProjectProperty();

    uint32_t error = ERROR_SUCCESS;
    // Notes the error and returns false, so a step can fail in one assignment. The noted code ends
    // up in the status.
    auto fail = [&](uint32_t code) {
        error = code;
        return false;
    };
    // The module's folder; its files are found where the install put them.
    const uint8_t code = uint8_t(InfValue(*inf, "DriverInfo", QStringLiteral("StorageCode")).toUInt() & 0xFF);
    // The root comes from the INF's StorageCode, not from the storage argument, which only served
    // to find the INF. A missing or non-numeric code reads as 0.
    const QString root = CStorageManager::GetStoragePath(code);
    QStringList baseFolders;
    bool result = !root.isEmpty() && ValueFolders(InfValue(*inf, "SavePath", QStringLiteral("path")), baseFolders);
    if (!result)
        fail(ERROR_INVALID_NAME);
    const QString base = FolderPath(root, baseFolders);
    CStorageManager* manager = CStorageManager::Instance();

    QStringList keys;
    inf->GetKeysInSection(QStringLiteral("DestinationDirs"), keys);
    // Each key is a file name and its value the folder below the base. A file that is already gone
    // is passed over without an error.
    for (const QString& key : keys) {
        if (!result)
            break;
        const QString value = InfValue(*inf, "DestinationDirs", key);
        if (value.isEmpty())
            continue;
        QStringList folders;
        const QString file = ValueFolders(value, folders) ? CPanelPath::Join(FolderPath(base, folders), key)
                                                          : QString();
        if (file.isEmpty())
            result = fail(ERROR_INVALID_NAME);
        else if (PanelFileExists(file) && !manager->NimDeleteFile(file))
            result = fail(platform::GetLastError());
    }

    // Further folders of the module go only when they lie inside its folder.
    const QString localBase = CPanelPath::ToLocal(base);
    keys.clear();
    inf->GetKeysInSection(QStringLiteral("Additional Directory"), keys);
    for (const QString& key : keys) {
        if (!result)
            break;
        const QString value = InfValue(*inf, "Additional Directory", key);
        if (value.isEmpty())
            continue;
        const QString local = CPanelPath::ToLocal(value);
        // The added slash demands a real sub-folder: for a base "/m/app", "/m/app/data" passes,
        // while "/m/app2" and "/m/app" itself are refused. An empty base is tested as well, since
        // every absolute path would match it.
        if (local.isEmpty() || localBase.isEmpty() || !local.startsWith(localBase + QLatin1Char('/'))) {
            platform::DebugLog(QStringLiteral("Module folder outside the module refused: \"%1\"").arg(value));
            result = fail(ERROR_INVALID_NAME);
            break;
        }
        win32::DWORD freed = 0;
        // A folder that does not exist is skipped, so a repeated removal does not fail on it.
        if (QFileInfo(local).isDir() && !manager->NimRemoveNestedDirectory(value, freed, 0, 0, 1))
            result = fail(platform::GetLastError());
    }
    if (!result)
        status = (kModuleNotRemoved << 16) + error;
    return result;
}

bool CNimBDUtil::CheckStorage(uint32_t& status, std::span<const uint8_t> request) const
{
    // Indexed by the request's storage code minus one: 1 is USB and 4 the SD card. GetDirectory
    // numbers its folders differently.
    static constexpr int kRoots[] = {PATH_USB, PATH_CFCARD, PATH_FLASHDISK, PATH_SDCARD};
    const uint8_t code = request.size() > 1 ? request[1] : 0;
    if (code >= 1 && code <= std::size(kRoots)) {
        const QString root = CPanelPath::ToLocal(CProductInfo::PathText(kRoots[code - 1]));
        if (!root.isEmpty() && QFileInfo(root).isDir())
            return true;
    }
    // The failure code follows the storage: code 1 gives 53 in the upper 16 bits, code 4 gives 56,
    // and a request without a code gives 52. On success the status is left alone.
    status = uint32_t(code + 52) << 16;
    return false;
}

// The answer goes into reply bytes 2 and 3, low byte first. Paths that return without calling
// answer leave those bytes as they were.
void CNimBDUtil::ControlServer(std::span<const uint8_t> request, QByteArray& reply) const
{
    if (reply.size() < 4)
        reply.append(4 - reply.size(), '\0');
    if (request.empty())
        return;
    const uint8_t command = request[0];
    auto answer = [&](uint16_t word) {
        reply[2] = char(word & 0xFF);
        reply[3] = char(word >> 8);
    };
    if (AsksMainWindow(command)) {
        // Sent rather than posted, because the reply needs the window's result. Its upper 16 bits
        // are the answer: 0x00050001 gives 5.
        const intptr_t result = platform::SendMsg(CProductInfo::GetMainWindow(), UM_SERVICE_COMMAND, command, 0);
        answer(uint16_t(uint32_t(result) >> 16));
        return;
    }
    // The new value is byte 3, so four bytes are needed.
    if (command != 5 || request.size() < 4)
        return;
    CEngineEnvSettings settings;
    uint8_t storage = 0;
    if (!settings.ReadDataFromFile() || !settings.GetEtcSettings(9, &storage, 1))
        return;
    // Tested before the setting is changed, so nothing is saved while the server's file is
    // missing.
    if (!PanelFileExists(CStorageManager::GetStoragePath(storage) + QStringLiteral("drivers\\NimVNCServer.exe"))) {
        answer(kVncServerMissing);
        return;
    }
    const uint8_t value = request[3];
    settings.SetEtcSettings(10, &value, 1);
    // Without this the new value would stay in the local settings object and be lost on return.
    settings.SaveToFile();
}
