/*
 * Turns the storage-path entries of a package header into folder slots of a download record, and
 * compares file sizes with the free space of the flash disk. The parser walks the entries with one
 * reader, chooses a root for each, joins the name to it and stores the result until the first
 * failure. The space check adds up sizes and gets the free bytes from a replaceable query or,
 * without one, from the storage manager. That query is the only state shared between calls, and a
 * mutex guards it.
 */
#include "linkwell/NimBDUtil.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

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
    return entry == 1 || entry == 2 || entry == 3 || entry == 10 || entry == 12;
}

// Kept free on the flash disk beyond what a copy needs.
constexpr uint64_t kSpareBytes = 500;

// A local static is built on first use, so a query can be set even while other files' globals are
// still being initialised.
std::mutex& QueryLock()
{
    static std::mutex lock;
    return lock;
}

CNimBDUtil::FreeSpaceQuery& Query()
{
    static CNimBDUtil::FreeSpaceQuery query;
    return query;
}

bool FlashFreeBytes(uint64_t& freeBytes)
{
    CNimBDUtil::FreeSpaceQuery query;
    {
        // The query is copied under the lock and called outside it: a slow query holds up nobody,
        // and one that calls SetFreeSpaceQuery itself does not deadlock on this non-recursive
        // mutex.
        std::lock_guard lock(QueryLock());
        query = Query();
    }
    if (query)
        return query(freeBytes);
    return CStorageManager::NimGetDiskFreeSpaceEx(CProductInfo::PathText(PATH_FLASHDISK), nullptr, nullptr,
                                                  &freeBytes) != 0;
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
    reader.Take(cursor);
    bool failed = false;
    // Each failure overwrites the status, so the last one is what the caller sees: code 16 becomes
    // 0x00100000. The failed flag is never cleared again.
    auto fail = [&](uint32_t code) {
        status = code << 16;
        failed = true;
    };
    for (int entry = 1; entry <= kEntryCount; ++entry) {
        const uint8_t code = reader.ReadU8();
        const bool projectFolder = IsProjectFolderEntry(entry);
        // Such an entry is its code byte alone. Reading a length here would shift every entry
        // behind it.
        if (!projectFolder && (code & 0x01))
            continue;
        const uint8_t length = reader.ReadU8();
        const QString name = reader.ReadUtf16(length);
        if (reader.Failed())
            break;

        QString root;
        // Bit 7 is dropped from the stored code. Project-folder entries with codes 1 to 4 replace
        // it below: code 3 takes PATH_USB and stores kUsb (0x04).
        uint8_t storage = code & 0x7F;
        bool ok = true;
        if (projectFolder) {
            static constexpr int kRoots[] = {PATH_FLASHDISK, PATH_CFCARD, PATH_USB, PATH_SDCARD};
            static constexpr uint8_t kStorage[] = {kFlash, kCfCard, kUsb, kSdCard};
            if (code >= 1 && code <= 4) {
                root = CProductInfo::PathText(kRoots[code - 1]);
                storage = kStorage[code - 1];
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
        // If entry 3 fails, entries 1 and 2 stay in the record and 4 to 12 are only read to move
        // the cursor. After false the record may therefore be partly filled.
        if (ok && !failed) {
            const int slot = kSlotOfEntry[entry - 1];
            info.folders[slot] = CPanelPath::Join(root, name) + QLatin1Char('\\');
            info.storageCodes[slot] = storage;
        }
    }
    if (reader.Failed()) {
        platform::DebugLog(QStringLiteral("The package's storage paths are cut short"));
        fail(kBadPackage);
    }
    // A cut-short header puts the cursor at the end of the data, so nothing behind it is parsed by
    // mistake.
    cursor = reader.Failed() ? static_cast<size_t>(data.size()) : reader.Pos();
    return !failed;
}

void CNimBDUtil::SetFreeSpaceQuery(FreeSpaceQuery query)
{
    // A check that has already copied the old query still finishes with it, so whatever that query
    // captures must outlive such calls.
    std::lock_guard lock(QueryLock());
    Query() = std::move(query);
}

bool CNimBDUtil::CheckFlashSpace(const QString& path, bool folder) const
{
    uint64_t size = 0;
    if (folder) {
        // For "\FlashDisk\tmp\*.dat" the last separator is at index 14: the first 15 characters
        // are the folder, the rest is the pattern.
        const qsizetype split = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        const QString local = CPanelPath::ToLocal(path.left(split + 1));
        if (local.isEmpty())
            return false;
        for (const QString& name : CPanelPath::ListFolder(local, path.mid(split + 1))) {
            const QFileInfo entry(QDir(local).filePath(name));
            // Subfolders that match the pattern add nothing. With no matching file the size stays
            // 0 and only the spare bytes are required.
            if (entry.isFile())
                size += static_cast<uint64_t>(entry.size());
        }
    } else {
        const QFileInfo file(CPanelPath::ToLocal(path));
        if (!file.isFile() || !file.isReadable())
            return false;
        size = static_cast<uint64_t>(file.size());
    }
    uint64_t freeBytes = 0;
    if (!FlashFreeBytes(freeBytes))
        return false;
    // Added, never subtracted: less than 500 bytes free must not wrap round
    // into plenty of room.
    return size + kSpareBytes <= freeBytes;
}
