/*
 * Installs a downloaded project: reads the storage paths of a package, clears the old folders,
 * unpacks the package, merges a partial download with the installed data files and announces the
 * result. A _tagDOWNLOADINFO record carries the folders, options and byte count from step to step.
 * Steps that take a status leave their error code in its high word. ProjectInstallThread is the
 * worker's entry; it runs InstallDownloadedProject, which gives back the global authority at its
 * end whether or not the install succeeded. Folders are kept as panel paths and turned into local
 * ones before files are touched.
 */
#include "linkwell/services/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/backup/PrinterManager.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteReader.h"
#include "include/UserMessages.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "linkwell/services/CommManager.h"
#include "linkwell/package/HMIDataFileInfo.h"
#include "linkwell/package/HMIDataUnmarshall.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"
#include "platform/Win32Error.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The environment item that says a project was installed.
constexpr uint32_t kEnvProjectInstalled = 36;

constexpr int kEntryCount = 12;
// The slot each entry (1 to 12) fills.
constexpr int kSlotOfEntry[kEntryCount] = {
    _tagDOWNLOADINFO::kImage,   _tagDOWNLOADINFO::kBackup,       _tagDOWNLOADINFO::kFont,
    _tagDOWNLOADINFO::kLogging, _tagDOWNLOADINFO::kRecipe,       _tagDOWNLOADINFO::kAlarm,
    _tagDOWNLOADINFO::kScreenCapture, _tagDOWNLOADINFO::kMemo,   _tagDOWNLOADINFO::kMovieStill,
    _tagDOWNLOADINFO::kSound,   _tagDOWNLOADINFO::kMovie,        _tagDOWNLOADINFO::kRecipeBinary,
};

// Entries whose root is chosen by a code and must exist.
bool IsProjectFolderEntry(int entry)
{
    // By the slot table above these are the image, backup, font, sound and recipe binary folders.
    return entry == 1 || entry == 2 || entry == 3 || entry == 10 || entry == 12;
}

// Kept free on the flash disk beyond what a copy needs.
constexpr uint64_t kSpareBytes = 500;

std::mutex& QueryLock()
{
    // A local static is built on first use, so the lock is ready even for a caller that runs
    // during start-up.
    static std::mutex lock;
    return lock;
}

CNimBDUtil::FreeSpaceQuery& Query()
{
    // The reference may only be used while QueryLock is held.
    static CNimBDUtil::FreeSpaceQuery query;
    return query;
}

bool FlashFreeBytes(uint64_t& freeBytes)
{
    // The query is copied and then called without the lock, so a slow query does not block
    // SetFreeSpaceQuery.
    CNimBDUtil::FreeSpaceQuery query;
    {
        std::lock_guard lock(QueryLock());
        query = Query();
    }
    // A registered query takes the place of the disk measurement entirely; when it returns false,
    // there is no fallback to the real disk.
    if (query)
        return query(freeBytes);
    return CStorageManager::NimGetDiskFreeSpaceEx(CProductInfo::PathText(PATH_FLASHDISK), nullptr, nullptr,
                                                  &freeBytes) != 0;
}

QString LocalOf(int pathType)
{
    return CPanelPath::ToLocal(CProductInfo::PathText(pathType));
}

void Progress(uintptr_t step, intptr_t value)
{
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_PROGRESS, step, value);
}

// Removes a local folder tree; an empty path (a panel path that was refused
// or never set) removes nothing rather than the working folder.
void RemoveTree(const QString& local)
{
    if (!local.isEmpty())
        QDir(local).removeRecursively();
}

// Deletes the files of a local folder that match the pattern; false at the
// first one that stays.
bool DeleteMatchingFiles(const QString& local, const QString& pattern)
{
    if (local.isEmpty())
        return false;
    const QDir dir(local);
    for (const QString& name : CPanelPath::ListFolder(local, pattern)) {
        const QString path = dir.filePath(name);
        // Subfolders that match the pattern are passed over and do not count as a failure. Files
        // deleted before the one that stays are gone, so a false result can leave the folder half
        // emptied.
        if (QFileInfo(path).isFile() && !QFile::remove(path)) {
            platform::DebugLog(QStringLiteral("Could not delete %1").arg(path));
            return false;
        }
    }
    return true;
}

// The bytes of the files of a local folder that match the pattern.
uint64_t FilesSize(const QString& local, const QString& pattern)
{
    // Counts files directly in the folder, without subfolders. It has to run before the deletion
    // whose bytes it reports.
    uint64_t bytes = 0;
    for (const QString& name : CPanelPath::ListFolder(local, pattern)) {
        const QFileInfo file(QDir(local).filePath(name));
        if (file.isFile())
            bytes += static_cast<uint64_t>(file.size());
    }
    return bytes;
}

// Writes a whole file through a temporary and a rename: its byte count, or
// -1.
int64_t WriteWhole(const QString& path, const QByteArray& bytes)
{
    // Until commit succeeds the target keeps its old content; if a step before it fails, the
    // temporary is dropped with the object. Empty input is a success with the result 0, so callers
    // that allow it must test for a negative value.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        platform::DebugLog(QStringLiteral("Could not write %1").arg(path));
        return -1;
    }
    return bytes.size();
}

// Puts a file in place of another through a temporary beside the target, so
// the installed file is either the old one or the whole new one.
bool ReplaceFile(const QString& source, const QString& target, bool keepSource)
{
    // The temporary lies in the target's own folder, so the last rename stays within one file
    // system and swaps the file in one step. A leftover from an interrupted run is removed first,
    // because copy_file refuses to overwrite.
    const QString temporary = target + QStringLiteral(".part");
    QFile::remove(temporary);
    std::error_code error;
    // The move is a plain rename, which cannot cross file systems; source and target must be on
    // the same one unless the source is kept and copied.
    if (keepSource)
        std::filesystem::copy_file(source.toStdString(), temporary.toStdString(), error);
    else
        std::filesystem::rename(source.toStdString(), temporary.toStdString(), error);
    if (!error)
        std::filesystem::rename(temporary.toStdString(), target.toStdString(), error);
    if (error) {
        platform::DebugLog(QStringLiteral("Could not install %1 as %2: %3")
                               .arg(source, target, QString::fromStdString(error.message())));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

// How a downloaded data file is installed: copied whole, merged as screen
// data of a kind (type << 8), or by its own merge (kind 0).
struct DataFileClass {
    // When all three members keep their defaults, the file either has a merge of its own or is not
    // installed at all; MergeDataFiles tells these apart by name.
    bool whole = false;
    uint16_t kind = 0;
    // Set for names that begin with extscreen.dat, which are neither copied nor merged.
    bool skip = false;
};

DataFileClass ClassifyDataFile(const QString& name)
{
    static const char* const kWholeFiles[] = {
        "header.dat", "property.dat", "text.dat", "tag.dat", "systemalarm.dat", "flowalarm.dat",
        "historyalarm.dat", "globalscreen.dat", "logging.dat", "recipe.dat", "scheduler.dat", "image_info.dat",
        "scriptmonlist.dat", "script.dat", "sound.dat", "soundalarm.dat", "hwswitch.dat", "playlist.dat"};
    static const std::pair<const char*, uint16_t> kScreenFiles[] = {
        {"subscreen.dat", 0x200}, {"windowscreen.dat", 0x300}, {"defaultscreen.dat", 0x600}};
    // All name comparisons ignore case.
    DataFileClass result;
    if (name.startsWith(QStringLiteral("extscreen.dat"), Qt::CaseInsensitive)) {
        result.skip = true;
        return result;
    }
    for (const char* whole : kWholeFiles)
        if (name.compare(QLatin1String(whole), Qt::CaseInsensitive) == 0)
            result.whole = true;
    for (const auto& [screen, kind] : kScreenFiles)
        if (name.compare(QLatin1String(screen), Qt::CaseInsensitive) == 0)
            result.kind = kind;
    // A leading number (up to two digits) names the screen type whatever
    // the rest of the name says.
    int digits = 0;
    int number = 0;
    while (digits < 2 && digits < name.size() && name[digits].isDigit()) {
        number = number * 10 + name[digits].digitValue();
        ++digits;
    }
    // A name that starts with 16 gives the kind 0x1000, and MergeDataFiles gets type 16 back by
    // shifting right by 8. Of a longer number only the first two digits count, so 123 is read as
    // type 12.
    if (digits > 0) {
        result.whole = false;
        result.kind = static_cast<uint16_t>((number & 0xFF) << 8);
    }
    return result;
}

// The received entries as type << 16 | number (the screen merge's keys):
// all of them, and those of the screen types by type (16 and 17 share a
// list).
struct ReceivedEntries {
    std::vector<uint32_t> all;
    // A type of which nothing was received has no list here, as opposed to an empty one.
    std::map<int, std::vector<uint32_t>> byType;

    // 2, 3 and 6 are the types of the sub, window and default screen files in ClassifyDataFile;
    // the others come from names with a leading number.
    static bool Listed(int type) { return type == 2 || type == 3 || type == 6 || (type >= 16 && type <= 31); }

    const std::vector<uint32_t>* ForType(int type) const
    {
        // Null means that the list named no screen of this type. MergeDataFiles turns that into an
        // empty list where the type is a listed one.
        const auto found = byType.find(type == 17 ? 16 : type);
        return found == byType.end() ? nullptr : &found->second;
    }
};

ReceivedEntries SortReceived(const QByteArray& part)
{
    // The part comes with its 8-byte header. Type and length, 6 bytes, are skipped, the count is
    // read from the last two, and then each entry is one type byte and a 16-bit number.
    ReceivedEntries entries;
    platform::ByteReader reader(part.constData(), static_cast<size_t>(part.size()));
    reader.Take(CHMIDataUnmarshall::kPartHeaderSize - 2);
    const uint16_t count = reader.ReadU16();
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t type = reader.ReadU8();
        const uint16_t number = reader.ReadU16();
        // A list shorter than its count ends here; the entries read so far are kept.
        if (reader.Failed())
            break;
        // Type 3 with number 5 gives 0x00030005. Type 17 keeps its own value in the key,
        // 0x00110005 for number 5, although it is filed in the list of type 16.
        const uint32_t key = static_cast<uint32_t>(type) << 16 | number;
        entries.all.push_back(key);
        if (ReceivedEntries::Listed(type))
            entries.byType[type == 17 ? 16 : type].push_back(key);
    }
    return entries;
}

bool RootExists(const QString& rootText)
{
    const QString local = CPanelPath::ToLocal(rootText);
    return !local.isEmpty() && QFileInfo(local).isDir();
}

}  // namespace

bool CNimBDUtil::ParseStoragePaths(uint32_t& status, const QByteArray& data, size_t& cursor,
                                   _tagDOWNLOADINFO& info) const
{
    platform::ByteReader reader(data.constData(), static_cast<size_t>(data.size()));
    // Reading starts where the caller's cursor stands; the cursor is moved on at the end.
    reader.Take(cursor);
    bool failed = false;
    // Parsing goes on after a failure, so the cursor still ends up behind all entries. No further
    // folder is recorded from then on, and a later failure overwrites the status of an earlier
    // one.
    auto fail = [&](uint32_t code) {
        status = code << 16;
        failed = true;
    };
    for (int entry = 1; entry <= kEntryCount; ++entry) {
        const uint8_t code = reader.ReadU8();
        const bool projectFolder = IsProjectFolderEntry(entry);
        // An entry that is not a project folder and has bit 0 set consists of its code byte alone;
        // no length or name follows.
        if (!projectFolder && (code & 0x01))
            continue;
        const uint8_t length = reader.ReadU8();
        const QString name = reader.ReadUtf16(length);
        // A package that ends inside an entry is reported once, after the loop.
        if (reader.Failed())
            break;

        QString root;
        uint8_t storage = code & 0x7F;
        bool ok = true;
        // Project folders use the code as a number: 3 selects the USB root and the storage code
        // kUsb. The other entries use it as a bit mask, tested for CF card, USB and SD card in
        // that order, and they store its low seven bits.
        if (projectFolder) {
            static constexpr int kRoots[] = {PATH_FLASHDISK, PATH_CFCARD, PATH_USB, PATH_SDCARD};
            static constexpr uint8_t kStorage[] = {kFlash, kCfCard, kUsb, kSdCard};
            if (code >= 1 && code <= 4) {
                root = CProductInfo::PathText(kRoots[code - 1]);
                storage = kStorage[code - 1];
                // The storage device must be present now, since the install is going to create
                // folders on it.
                if (!RootExists(root)) {
                    fail(kBadPath);
                    ok = false;
                }
            } else if (entry == 12) {
                // Code 0 keeps an empty root that is not tested; any other
                // code keeps one whose test fails.
                if (code != 0) {
                    fail(kBadPath);
                    ok = false;
                }
            } else {
                // Unlike entry 12, the image, backup, font and sound folders must name one of the
                // four roots.
                fail(kBadStorage);
                ok = false;
            }
        } else if (code & kCfCard) {
            root = CProductInfo::PathText(PATH_CFCARD);
        } else if (code & kUsb) {
            root = CProductInfo::PathText(PATH_USB);
        } else if (code & kSdCard) {
            root = CProductInfo::PathText(PATH_SDCARD);
        } else {
            fail(kBadStorage);
            ok = false;
        }
        // The name becomes a folder that the install clears and fills: it
        // must stay one folder below its root.
        if (ok && CPanelPath::Join(root, name).isEmpty()) {
            platform::DebugLog(QStringLiteral("Storage path %1 of the package refused: \"%2\"").arg(entry).arg(name));
            fail(kBadPath);
            ok = false;
        }
        if (ok && !failed) {
            const int slot = kSlotOfEntry[entry - 1];
            // Folders are stored with a closing backslash, so a file name can be appended
            // directly.
            info.folders[slot] = CPanelPath::Join(root, name) + QLatin1Char('\\');
            info.storageCodes[slot] = storage;
        }
    }
    // A cut-off package replaces the status of any entry that failed before it.
    if (reader.Failed()) {
        platform::DebugLog(QStringLiteral("The package's storage paths are cut short"));
        fail(kBadPackage);
    }
    // After a cut-off the cursor goes to the end of the data, so the caller finds nothing more to
    // read behind it.
    cursor = reader.Failed() ? static_cast<size_t>(data.size()) : reader.Pos();
    return !failed;
}

void CNimBDUtil::SetFreeSpaceQuery(FreeSpaceQuery query)
{
    std::lock_guard lock(QueryLock());
    // An empty function brings back the measurement of the real flash disk.
    Query() = std::move(query);
}

bool CNimBDUtil::CheckFlashSpace(const QString& path, bool folder) const
{
    uint64_t size = 0;
    if (folder) {
        // For a folder, the path ends in a file pattern, as in a folder followed by *.dat. It is
        // split behind the last separator of either kind, and the sizes of the matching files are
        // added up.
        const qsizetype split = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        const QString local = CPanelPath::ToLocal(path.left(split + 1));
        if (local.isEmpty())
            return false;
        for (const QString& name : CPanelPath::ListFolder(local, path.mid(split + 1))) {
            const QFileInfo entry(QDir(local).filePath(name));
            if (entry.isFile())
                size += static_cast<uint64_t>(entry.size());
        }
    } else {
        const QFileInfo file(CPanelPath::ToLocal(path));
        if (!file.isFile() || !file.isReadable())
            return false;
        size = static_cast<uint64_t>(file.size());
    }
    // With the 500 spare bytes, a file of 1000 bytes needs at least 1500 bytes free. A query that
    // fails counts as no room.
    uint64_t freeBytes = 0;
    if (!FlashFreeBytes(freeBytes))
        return false;
    // Added, never subtracted: less than 500 bytes free must not wrap round
    // into plenty of room.
    return size + kSpareBytes <= freeBytes;
}

bool CNimBDUtil::PrepareDownloadFolder(uint32_t& status) const
{
    const QString local = LocalOf(PATH_DOWNLOADTEMP);
    if (local.isEmpty() || !QFileInfo(local).isDir()) {
        // A folder that cannot be made shows when the files arrive.
        if (!local.isEmpty())
            QDir().mkpath(local);
        return true;
    }
    // Old packages have to go, because InstallDownloadedProject takes the first *.hmi file it
    // finds in this folder.
    if (!DeleteMatchingFiles(local, QStringLiteral("*.*"))) {
        status = kDownloadFolderNotEmptied << 16;
        return false;
    }
    return true;
}

bool CNimBDUtil::UnpackPackage(const QString& packagePath, const QString& outputFolder, QByteArray& received,
                               const QString& imageFolder, bool deleteAfterReading) const
{
    // An empty image folder stands for the installed one. Both folders are turned into local paths
    // here, because the unpacker takes local folders.
    const QString image = CPanelPath::ToLocal(imageFolder.isEmpty() ? CProductInfo::PathText(PATH_IMAGE)
                                                                     : imageFolder);
    const QString output = CPanelPath::ToLocal(outputFolder);
    if (image.isEmpty() || output.isEmpty()) {
        platform::DebugLog(QStringLiteral("Download package: no folder for %1 or %2").arg(outputFolder, imageFolder));
        return false;
    }
    CHMIDataUnmarshall unmarshall(output, image);
    unmarshall.SetDeleteAfterReading(deleteAfterReading);
    // The part of type 0xFE01 is handed back in received; it is the list that MergeDataFiles works
    // from.
    return unmarshall.Unmarshall(packagePath, received);
}

bool CNimBDUtil::MergeDataFiles(const QByteArray* received) const
{
    // Files of the whole kind replace the installed ones at once. The others are merged into a
    // temporary folder and moved into the project only after every file has been handled. A merge
    // that fails thus leaves the installed files it concerns as they were, while whole files dealt
    // with before it are already replaced.
    const QString download = LocalOf(PATH_DOWNLOADTEMP);
    const QString project = LocalOf(PATH_PRJSAVE);
    const QString merged = LocalOf(PATH_SCRFILETEMP);
    if (download.isEmpty() || project.isEmpty() || merged.isEmpty() || !QDir().mkpath(merged))
        return false;
    // A null list means that the download brought none, which is not the same as a list without
    // entries; the two lead to different merges below.
    const ReceivedEntries entries = received ? SortReceived(*received) : ReceivedEntries();
    const QDir downloadDir(download);
    const QDir projectDir(project);
    const QDir mergedDir(merged);

    bool result = true;
    for (const QString& name : CPanelPath::ListFolder(download, QStringLiteral("*.dat"))) {
        const QString source = downloadDir.filePath(name);
        if (!QFileInfo(source).isFile())
            continue;
        const DataFileClass kind = ClassifyDataFile(name);
        if (kind.skip)
            continue;
        if (kind.whole) {
            // Room is checked again for each file, since each one installed changes the free
            // space.
            if (!CheckFlashSpace(CProductInfo::PathText(PATH_DOWNLOADTEMP) + name, false)) {
                platform::DebugLog(QStringLiteral("No room on the flash disk for %1").arg(name));
                result = false;
                break;
            }
            if (!ReplaceFile(source, projectDir.filePath(name), false)) {
                result = false;
                break;
            }
            continue;
        }
        const QString installed = projectDir.filePath(name);
        const QString output = mergedDir.filePath(name);
        // A name without a class and without a merge of its own passes as good. It is not
        // installed, and it is deleted with the other downloaded files at the end.
        bool ok = true;
        if (kind.kind != 0) {
            const int type = kind.kind >> 8;
            const std::vector<uint32_t>* keys = received ? entries.ForType(type) : nullptr;
            // A list came but named no screen of a listed type: nothing of
            // the installed file is taken. Types the list never names keep
            // every installed screen the download lacks.
            static const std::vector<uint32_t> kNone;
            if (received && !keys && ReceivedEntries::Listed(type))
                keys = &kNone;
            ok = hmidata::MergeScreenData(source, installed, output, kind.kind, keys);
        } else if (name.compare(QStringLiteral("screenmonlist.dat"), Qt::CaseInsensitive) == 0) {
            // This merge covers screens of every type, so it gets the full list of keys rather
            // than that of one type.
            ok = hmidata::MergeScrMonDev(source, installed, output, received ? &entries.all : nullptr);
        } else if (name.compare(QStringLiteral("imageLib.dat"), Qt::CaseInsensitive) == 0) {
            ok = hmidata::MergeImageLib(source, installed, output, nullptr);
        }
        if (!ok) {
            platform::DebugLog(QStringLiteral("Could not merge %1 with the installed file").arg(name));
            result = false;
            break;
        }
    }

    if (result) {
        // The room for all merged files together is checked before the first one is moved, so a
        // lack of space cannot leave just some of them installed.
        if (CheckFlashSpace(CProductInfo::PathText(PATH_SCRFILETEMP) + QStringLiteral("*.dat"), true)) {
            for (const QString& name : CPanelPath::ListFolder(merged, QStringLiteral("*.dat")))
                if (!ReplaceFile(mergedDir.filePath(name), projectDir.filePath(name), false))
                    result = false;
            // The downloaded files are deleted only when every merged file is in place.
            if (result)
                DeleteMatchingFiles(download, QStringLiteral("*.dat"));
        } else {
            platform::DebugLog(QStringLiteral("No room on the flash disk for the merged data files"));
            result = false;
        }
    }
    // Removed after success and failure alike, so that the next merge does not install leftovers
    // of this one.
    RemoveTree(merged);
    return result;
}

bool CNimBDUtil::InstallDownloadedProject(uint32_t& status, const _tagDOWNLOADINFO& info) const
{
    const QString download = LocalOf(PATH_DOWNLOADTEMP);
    const QString project = LocalOf(PATH_PRJSAVE);
    bool result = false;
    // A complete transfer is installed. Any other status of 3 or more clears the installed
    // project, and a lower one changes nothing in it; the steps after this branch run in all
    // cases.
    if (info.transferStatus == kTransferComplete) {
        Progress(kProgressStep, 4);
        const QStringList packages = download.isEmpty() ? QStringList()
                                                        : CPanelPath::ListFolder(download, QStringLiteral("*.hmi"));
        if (packages.isEmpty()) {
            status = kBadPackage << 16;
            Progress(kProgressError, static_cast<intptr_t>(status));
        } else {
            // A whole download is unpacked straight into the project folder and the image folder
            // named in the package. A partial one goes into the download folder first, to be
            // merged, and its images join the installed ones.
            const bool whole = info.downloadKind == kWholeDownload;
            const QString imageFolder = whole ? info.folders[_tagDOWNLOADINFO::kImage]
                                              : CProductInfo::PathText(PATH_IMAGE);
            const QString outputFolder = CProductInfo::PathText(whole ? PATH_PRJSAVE : PATH_DOWNLOADTEMP);
            QDir().mkpath(CPanelPath::ToLocal(imageFolder));
            QDir().mkpath(CPanelPath::ToLocal(outputFolder));
            QByteArray received;
            if (UnpackPackage(QDir(download).filePath(packages.front()), outputFolder, received, imageFolder, true)) {
                Progress(kProgressStep, 5);
                QDir().mkpath(project);
                result = true;
                // An empty hand-back part is passed on as null, so the merge sees a missing list
                // and not one that names no screens.
                if (!whole && !MergeDataFiles(received.isEmpty() ? nullptr : &received)) {
                    status = kMergeFailed << 16;
                    Progress(kProgressError, static_cast<intptr_t>(status));
                    result = false;
                }
                if (result) {
                    // The empty marker file is made only after unpacking and any merge have
                    // succeeded. It must come last, or it would vouch for a project that is not
                    // complete.
                    QFile marker(QDir(project).filePath(QStringLiteral("Completed")));
                    marker.open(QIODevice::WriteOnly | QIODevice::Truncate);
                }
            }
        }
        MarkProjectInstalled();
    } else if (info.transferStatus >= 3) {
        // The transfer was abandoned half-way: the panel is left without a
        // project, so the next download has to be whole.
        RemoveTree(download);
        // Only the files of the project folder are deleted here, while the image, font, sound and
        // driver folders are removed as whole trees.
        if (!project.isEmpty())
            DeleteMatchingFiles(project, QStringLiteral("*.*"));
        for (const int slot : {_tagDOWNLOADINFO::kImage, _tagDOWNLOADINFO::kFont, _tagDOWNLOADINFO::kSound})
            if (!info.folders[slot].isEmpty())
                RemoveTree(CPanelPath::ToLocal(info.folders[slot]));
        for (const int path : {PATH_PLCDRVS, PATH_PRINTERDRV, PATH_RESLOCTMP})
            RemoveTree(LocalOf(path));
    }

    // A card that the record marks as occupied is left on every outcome, also when the install has
    // failed.
    if (info.cfOccupied == 1 || info.sdOccupied == 1) {
        if (CDetachSwitchManager* detach = CDetachSwitchManager::GetInstance()) {
            if (info.cfOccupied == 1)
                detach->Leave(2, 0x90000);
            if (info.sdOccupied == 1)
                detach->Leave(4, 0x90000);
        }
    }
    // This also drops unpacked files that a failed merge has left behind.
    RemoveTree(download);
    if (info.options & kReinitPrinter) {
        // The service is re-initialised where it stands: closing it would take
        // it out of its slot, after which Init does nothing and printing stays
        // off for good. No driver is loaded on the PC, so Close has nothing
        // else to release.
        if (CPrinterManager* printer = CPrinterManager::GetInstance())
            printer->Init();
    }
    if (result)
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_RELOAD_PROJECT, 0, 1);
    else
        Progress(kProgressStep, 9);
    // The download is over either way: its activity bit must not keep the
    // panel looking busy to the next session.
    CCommManager* manager = CCommManager::GetInstance();
    // The value 0 clears just the high byte, so the run state survives: 0x0108 becomes 0x0008. It
    // comes before the release of the authority; the other way round, it could wipe the activity
    // bit of a session that takes the device in between.
    manager->SetEngineState(0);
    manager->ReleaseGlobalAuthority();
    return result;
}

void CNimBDUtil::MarkProjectInstalled()
{
    CEngineEnvSettings settings;
    // The settings are read first, so that saving keeps the other items as they are in the file.
    settings.ReadDataFromFile();
    // The item's own width, 1 in its low byte.
    std::vector<uint8_t> installed(CEngineEnvSettings::EtcItemWidth(kEnvProjectInstalled), 0);
    // An item of width 0 gives an empty vector, which has no first byte to set.
    if (!installed.empty())
        installed[0] = 1;
    settings.SetEtcSettings(kEnvProjectInstalled, installed.data(), installed.size());
    settings.SaveToFile();
}

QString CNimBDUtil::FontFileName(const QString& name)
{
    // Writes each UTF-16 unit before the extension as four lower-case hex digits, so Ab.ttf
    // becomes 00410062.ttf. The search is case-sensitive: a name with .TTF comes back unchanged.
    const qsizetype at = name.lastIndexOf(QLatin1String(".ttf"));
    if (at < 0)
        return name;
    QString hex;
    for (qsizetype i = 0; i < at; ++i)
        hex += QStringLiteral("%1").arg(name[i].unicode(), 4, 16, QLatin1Char('0'));
    return hex + QStringLiteral(".ttf");
}

CProjectProperty* CNimBDUtil::EnsureProjectProperty() const
{
    // GetInstance can return null, in which case Instance is called and the new object is
    // initialised once.
    CProjectProperty* property = CProjectProperty::GetInstance();
    if (!property) {
        property = CProjectProperty::Instance();
        property->Init();
    }
    // The load is tried again on every call until it succeeds. The result is not returned, so
    // callers have to ask LoadPropFileAlready themselves.
    if (!property->LoadPropFileAlready()) {
        uint32_t version = 0;
        property->LoadPropertyFile(CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE) +
                                                       QStringLiteral("property.dat")),
                                   version);
    }
    return property;
}

bool CNimBDUtil::PrepareDataFolders(uint32_t& status, _tagDOWNLOADINFO& info) const
{
    // Works in two passes. The first settles which folder each kind uses and touches nothing on
    // the disk; the second clears and creates folders, and it runs only when the first found no
    // error.
    CProjectProperty* property = EnsureProjectProperty();
    const bool loaded = property->LoadPropFileAlready();
    const bool whole = info.downloadKind == kWholeDownload;
    struct Kind {
        int entry;
        int slot;
        int pathType;  // -1: no installed folder
        // A word that the installed path has to contain; if it does not, the default folder on the
        // flash disk is used instead. Kinds without a word are never cleared or created here.
        const char* word;
        int defaultName;
    };
    static constexpr Kind kKinds[] = {
        {1, _tagDOWNLOADINFO::kImage, PATH_IMAGE, "Image", PATH_IMGDIRNAME},
        {2, _tagDOWNLOADINFO::kBackup, PATH_BACKUPFILE, "Backup", PATH_PRJBAKDIRNAME},
        {3, _tagDOWNLOADINFO::kFont, PATH_FONT, "Font", PATH_FNTDIRNAME},
        {4, _tagDOWNLOADINFO::kLogging, PATH_LOGGING, nullptr, 0},
        {5, _tagDOWNLOADINFO::kRecipe, PATH_RECIPE, nullptr, 0},
        {6, _tagDOWNLOADINFO::kAlarm, PATH_ALARM, nullptr, 0},
        {7, _tagDOWNLOADINFO::kScreenCapture, PATH_SCRIMG, nullptr, 0},
        {8, _tagDOWNLOADINFO::kMemo, -1, nullptr, 0},
        {9, _tagDOWNLOADINFO::kMovieStill, -1, nullptr, 0},
        {10, _tagDOWNLOADINFO::kSound, PATH_SOUND, "Sound", PATH_SNDDIRNAME},
        {11, _tagDOWNLOADINFO::kMovie, -1, nullptr, 0},
        {12, _tagDOWNLOADINFO::kRecipeBinary, PATH_RCPBIN, "Nim_Recipe_Bin", PATH_RCPBINDIRNAME},
    };
    bool failed = false;
    // Indexed by entry number, so element 0 stays unused.
    bool replaced[kEntryCount + 1] = {};
    for (const Kind& kind : kKinds) {
        const bool needed = IsProjectFolderEntry(kind.entry);
        // Without a loaded property file the installed folders are not known. A whole download
        // then passes with nothing cleared or created, while a partial one is refused, since there
        // is no project it could add to.
        if (!loaded) {
            if (!whole) {
                status = kNoInstalledProject << 16;
                failed = true;
            }
            continue;
        }
        QString current = kind.pathType < 0 ? QString() : CProductInfo::PathText(kind.pathType);
        if (kind.word && !current.contains(QLatin1String(kind.word)))
            current = CProductInfo::PathText(PATH_FLASHDISK) + CProductInfo::PathText(kind.defaultName);
        if (whole) {
            if (!info.folders[kind.slot].isEmpty()) {
                // Only kinds with a word are marked, so a new logging or alarm folder in the
                // package does not lead to the old one being emptied.
                replaced[kind.entry] = kind.word != nullptr;
            } else if (needed && kind.entry != 10) {
                status = kFolderMissing << 16;
                failed = true;
            }
        } else if (!current.isEmpty()) {
            // This keeps entry 12 out of the record. Entries 8, 9 and 11 do not get this far,
            // because they have no installed path.
            if (kind.entry <= 7 || kind.entry == 10)
                info.folders[kind.slot] = current;
        } else if (needed) {
            status = kFolderMissing << 16;
            failed = true;
        }
    }
    if (failed)
        return false;

    // Clears an old folder: its files, the bytes they held on the flash
    // disk, then the folder itself (whose removal may fail harmlessly).
    auto clear = [&](int pathType, const QString& pattern, uint32_t code) {
        const QString local = LocalOf(pathType);
        // A folder that does not exist counts as cleared.
        if (local.isEmpty() || !QFileInfo(local).isDir())
            return true;
        // Measured before the deletion, while the files still exist.
        const uint64_t bytes = FilesSize(local, pattern);
        if (!DeleteMatchingFiles(local, pattern)) {
            status = code << 16;
            return false;
        }
        // Only bytes freed on the flash disk are added to the counter; folders on a card or a USB
        // device do not count.
        if (property->GetPathCode(static_cast<uint8_t>(pathType)) & kFlash)
            info.byteCounter += static_cast<uint32_t>(bytes);
        QDir().rmdir(local);
        return true;
    };
    auto create = [&](int slot, uint32_t code) {
        const QString local = CPanelPath::ToLocal(info.folders[slot]);
        if (local.isEmpty() || !QDir().mkpath(local))
            status = code << 16;
    };
    auto named = [](int pathType, const char* word) {
        // The path is put in upper case before the comparison, so the word has to be given in
        // upper case too.
        return CProductInfo::PathText(pathType).toUpper().contains(QLatin1String(word));
    };
    if (replaced[3]) {
        // A folder is emptied only if its path carries the expected word. A property file that
        // points elsewhere thus does not get an unrelated folder wiped; the new folder is created
        // all the same.
        if (CProductInfo::PathText(PATH_FONT).contains(QLatin1String("Font")) &&
            !clear(PATH_FONT, QStringLiteral("*.*"), 12))
            return false;
        create(_tagDOWNLOADINFO::kFont, 24);
    }
    // No image folder is created here: InstallDownloadedProject and WriteImagePart each make it
    // when they need it.
    if (replaced[1] && CProductInfo::PathText(PATH_IMAGE).contains(QLatin1String("Image")) &&
        !clear(PATH_IMAGE, QStringLiteral("*.*"), 13))
        return false;
    if (replaced[2]) {
        // Only the zip archives are deleted, so other files in the backup folder stay, and the
        // folder with them.
        if (named(PATH_BACKUPFILE, "BACKUP") && !clear(PATH_BACKUPFILE, QStringLiteral("*.zip"), 14))
            return false;
        create(_tagDOWNLOADINFO::kBackup, 28);
    }
    if (replaced[10]) {
        if (named(PATH_SOUND, "SOUND") && !clear(PATH_SOUND, QStringLiteral("*"), 19))
            return false;
        create(_tagDOWNLOADINFO::kSound, 39);
    }
    if (replaced[12]) {
        if (named(PATH_RCPBIN, "NIM_RECIPE_BIN") && !clear(PATH_RCPBIN, QStringLiteral("*"), 20))
            return false;
        create(_tagDOWNLOADINFO::kRecipeBinary, 40);
    }
    return true;
}

bool CNimBDUtil::ClearPreviousProject(uint32_t& status, _tagDOWNLOADINFO& info) const
{
    auto clear = [&](int pathType, uint32_t code) {
        const QString local = LocalOf(pathType);
        // A path that is not set or a folder that does not exist has nothing to clear and is no
        // error.
        if (CProductInfo::PathText(pathType).isEmpty() || local.isEmpty() || !QFileInfo(local).isDir())
            return true;
        const uint64_t bytes = FilesSize(local, QStringLiteral("*.*"));
        if (!DeleteMatchingFiles(local, QStringLiteral("*.*"))) {
            status = code << 16;
            return false;
        }
        info.byteCounter += static_cast<uint32_t>(bytes);
        return true;
    };
    const bool whole = info.downloadKind == kWholeDownload;
    // The archive is cleared for both kinds of download, the project data only for a whole one,
    // because a partial one merges with the installed files. If the archive cannot be deleted, the
    // project data is not touched.
    if (!clear(PATH_BACKUPFILE, 17) || (whole && !clear(PATH_PRJSAVE, 18)))
        return false;
    // A partial download keeps the logging, recipe and alarm areas unless it asks for their
    // initialisation. The first area that fails ends the step with its own code, 21, 22 or 23.
    if (info.initNvram == 1 || whole) {
        static constexpr std::pair<ARCHIVE_TYPE, uint32_t> kRegions[] = {
            {ARCHIVE_LOG, 21}, {ARCHIVE_RCP, 22}, {ARCHIVE_ALR, 23}};
        for (const auto& [region, code] : kRegions) {
            if (!CNimArchiveManager::InitRegion(region, 1)) {
                status = code << 16;
                return false;
            }
        }
    }
    return true;
}

int CNimBDUtil::WriteImagePart(const QByteArray& part, _tagDOWNLOADINFO& info, const QString& indexFolder,
                               const std::atomic<bool>* goOn) const
{
    // Returns the byte count of the last image written, 0 when the part ended with a record
    // without image bytes, or -1 on failure. An empty index folder stands for the project folder.
    const QString folder = indexFolder.isEmpty() ? CProductInfo::PathText(PATH_PRJSAVE) : indexFolder;
    const QString indexPath = CPanelPath::ToLocal(
        CPanelPath::Join(folder, CHMIDataUnmarshall::PartFileName(CHMIDataUnmarshall::kImageLibraryPart)));
    const QString imageFolder = CPanelPath::ToLocal(info.folders[_tagDOWNLOADINFO::kImage]);
    if (indexPath.isEmpty() || imageFolder.isEmpty()) {
        platform::SetLastError(ERROR_BAD_PATHNAME);
        return -1;
    }
    // The index is rewritten whole through a temporary, so a failed part
    // leaves the index of the parts before it.
    QByteArray index;
    size_t start = 0;
    // The image library arrives in several parts. The first one carries the 8-byte part header,
    // which becomes the start of the index; later parts begin directly with a record.
    if (info.imagePartCounter == 1) {
        // A first part without its whole header has no index to start.
        if (part.size() < static_cast<qsizetype>(CHMIDataUnmarshall::kPartHeaderSize)) {
            platform::SetLastError(ERROR_INVALID_DATA);
            return -1;
        }
        index = part.left(CHMIDataUnmarshall::kPartHeaderSize);
        start = CHMIDataUnmarshall::kPartHeaderSize;
    } else {
        // A later part continues the index on disk; if there is none, it starts from an empty one.
        QFile existing(indexPath);
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly)) {
                platform::SetLastError(ERROR_ACCESS_DENIED);
                return -1;
            }
            index = existing.readAll();
        }
    }
    if (!QFileInfo(imageFolder).isDir())
        QDir().mkpath(imageFolder);

    platform::ByteReader reader(part.constData(), static_cast<size_t>(part.size()));
    reader.Take(start);
    int result = 0;
    while (!reader.Failed() && !reader.AtEnd()) {
        // The stop flag is looked at between images, so an image already being written is
        // finished.
        if (goOn && !goOn->load()) {
            platform::SetLastError(ERROR_OPERATION_ABORTED);
            result = -1;
            break;
        }
        // Remembered so that the record can be copied into the index byte for byte once its length
        // is known.
        const size_t recordStart = reader.Pos();
        uint32_t size = 0;
        const uint32_t id = CImageLibFileInfo::ReadImageRecord(reader, &size);
        const std::span<const uint8_t> bytes = reader.Take(size);
        // Covers both a record that is cut short and image bytes that run past the part. It is
        // tested before any of this record is used; images written before it stay.
        if (reader.Failed()) {
            platform::SetLastError(ERROR_INVALID_DATA);
            result = -1;
            break;
        }
        // Copies the record without its image bytes. With a record of 20 bytes at offset 8 and an
        // image of 100 bytes, the reader stands at 128, and 128 - 100 - 8 leaves the 20 bytes.
        index += part.mid(static_cast<qsizetype>(recordStart),
                          static_cast<qsizetype>(reader.Pos() - size - recordStart));
        // A record with size 0 goes into the index but gets no image file, and nothing behind it
        // in the part is read.
        if (size == 0) {
            result = 0;
            break;
        }
        // The file name is the ID as eight upper-case hex digits, so 0x1A becomes 0000001A, the
        // same form the unpacker uses for its image files.
        const QString path = QDir(imageFolder).filePath(QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper());
        result = static_cast<int>(WriteWhole(path, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                               static_cast<qsizetype>(size))));
        if (result < 1) {
            platform::SetLastError(ERROR_WRITE_FAULT);
            break;
        }
        info.byteCounter += static_cast<uint32_t>(result);
    }
    // A download told to stop keeps the index as it was.
    if (goOn && !goOn->load())
        return -1;
    QDir().mkpath(QFileInfo(indexPath).path());
    // The index is written after the images, so a new record does not reach the disk before its
    // image file has been tried.
    if (WriteWhole(indexPath, index) < 0) {
        platform::SetLastError(ERROR_WRITE_FAULT);
        return -1;
    }
    return result;
}

int CNimBDUtil::ProjectInstallThread(_tagDOWNLOADINFO* info)
{
    // Takes ownership before anything else, so the record is deleted on every way out. A null
    // pointer installs nothing and gives the same exit value.
    const std::unique_ptr<_tagDOWNLOADINFO> record(info);
    if (record) {
        uint32_t status = 0;
        // The status and the result end here: the outcome reaches the main window through the
        // messages that the install posts itself.
        CNimBDUtil().InstallDownloadedProject(status, *record);
    }
    return kInstallThreadExit;
}
