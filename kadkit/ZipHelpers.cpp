#include "kadkit/ZipHelpers.h"

#include "kadkit/FileHelpers.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace {

constexpr qint64 kChunk = 65535;
// Room left free on the target's file system whatever an archive holds.
constexpr uint64_t kFreeSpaceMargin = 16ull << 20;

// An open archive, discarded unless handed to FinishArchive.
struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscard>;
struct ZipFileClose {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using ZipEntryHandle = std::unique_ptr<zip_file_t, ZipFileClose>;

// The bytes an extraction may still write: what the caller allows, and what
// the target's file system can take with a margin left. The sizes an archive
// declares are never trusted; only bytes really written count.
struct ExtractBudget {
    uint64_t room = 0;  // all an extraction may write
    uint64_t left = 0;
    bool exceeded = false;
};
constexpr uint32_t kDosDirectory = 0x10;

QString ZipError(zip_t* za)
{
    return QString::fromUtf8(zip_strerror(za));
}

// libzip removes an archive that ends up without entries; the callers expect
// an (empty) archive to stand at the path, so write the bare end record.
bool WriteEmptyArchive(const QString& path)
{
    platform::ByteWriter w;
    w.WriteU32(0x06054B50);
    w.WriteZeros(18);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(w.Data());
    return file.commit();
}

// Closes the archive being written; false (and the archive discarded) when
// the kit cannot write it.
bool FinishArchive(ZipHandle za, const QString& path)
{
    const bool empty = zip_get_num_entries(za.get(), 0) == 0;
    if (zip_close(za.get()) != 0) {
        platform::DebugLog(QStringLiteral("zip: cannot write %1: %2").arg(path, ZipError(za.get())));
        return false;
    }
    za.release();  // closed by the kit
    return !empty || WriteEmptyArchive(path);
}

ZipHandle CreateArchive(const QString& path)
{
    int error = 0;
    ZipHandle za(zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!za)
        platform::DebugLog(QStringLiteral("zip: cannot create %1 (libzip error %2)").arg(path).arg(error));
    return za;
}

// Adds source under entryName; the index of the new entry, or -1 (the
// source is freed then).
zip_int64_t AddEntry(zip_t* za, const QString& entryName, zip_source_t* source)
{
    if (!source)
        return -1;
    const zip_int64_t index = zip_file_add(za, entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
        zip_source_free(source);
    return index;
}

bool AddFile(zip_t* za, const QString& filePath, const QString& entryName)
{
    return AddEntry(za, entryName, zip_source_file(za, QFile::encodeName(filePath).constData(), 0, -1)) >= 0;
}

// The room the files of an archive may take together, and what does not fit.
struct ZipBudget {
    uint64_t cap = 0;  // 0: no cap
    uint64_t taken = 0;
    QStringList* leftOut = nullptr;
};

// Adds a file under a cap: at the size it has now, so that the archive
// declares no more than was counted, or not at all when it does not fit.
bool AddFileWithin(zip_t* za, const QFileInfo& file, const QString& entryName, ZipBudget& budget)
{
    const auto size = static_cast<uint64_t>(file.size());
    if (size > budget.cap - budget.taken) {
        platform::DebugLog(
            QStringLiteral("zip: \"%1\" (%2 bytes) left out: the archive's files may take %3 bytes")
                .arg(entryName)
                .arg(size)
                .arg(budget.cap));
        if (budget.leftOut)
            budget.leftOut->append(entryName);
        return true;
    }
    budget.taken += size;
    // The kit reads a length of 0 as "to the end of the file".
    zip_source_t* source = size == 0
                               ? zip_source_buffer(za, nullptr, 0, 0)
                               : zip_source_file(za, QFile::encodeName(file.filePath()).constData(),
                                                 0, static_cast<zip_int64_t>(size));
    return AddEntry(za, entryName, source) >= 0;
}

bool AddFolderEntry(zip_t* za, const QString& entryName)
{
    const zip_int64_t index = AddEntry(za, entryName, zip_source_buffer(za, nullptr, 0, 0));
    if (index < 0)
        return false;
    const uint32_t attributes = (static_cast<uint32_t>(S_IFDIR | 0755) << 16) | kDosDirectory;
    return zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes) == 0;
}

bool AddFolderContents(zip_t* za, const QString& folder, const QString& prefix,
                       ZipBudget* budget = nullptr)
{
    const QDir dir(folder);
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, order)) {
        const QString entryName = prefix + file.fileName();
        if (!(budget ? AddFileWithin(za, file, entryName, *budget)
                     : AddFile(za, file.filePath(), entryName)))
            return false;
    }
    for (const QFileInfo& sub :
         dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, order)) {
        const QString name = prefix + sub.fileName() + QLatin1Char('\\');
        if (!AddFolderEntry(za, name) || !AddFolderContents(za, sub.filePath(), name, budget))
            return false;
    }
    return true;
}

bool IsInside(const QString& path, const QString& root)
{
    return path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/");
}

// The canonical form of the deepest part of path that exists on disk.
QString CanonicalExistingPart(QString path)
{
    for (;;) {
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            return canonical;  // empty for a dangling link: refused by the caller
        }
        const qsizetype sep = path.lastIndexOf(QLatin1Char('/'));
        if (sep <= 0)
            return {};
        path.truncate(sep);
    }
}

struct EntryPlan {
    QString relative;  // components joined by "/"; empty when nothing to do
    bool folder = false;
    bool refused = false;
};

EntryPlan PlanEntry(zip_t* za, zip_uint64_t index, const QString& name)
{
    EntryPlan plan;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, index, 0, &opsys, &attributes);
    const uint32_t mode = attributes >> 16;
    if (opsys == ZIP_OPSYS_UNIX && S_ISLNK(mode)) {
        platform::DebugLog(QStringLiteral("unzip: refused symbolic link entry \"%1\"").arg(name));
        plan.refused = true;
        return plan;
    }
    const bool absolute = name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'));
    QStringList parts;
    for (const QString& part : name.split(QRegularExpression(QStringLiteral("[/\\\\]")))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") || part.contains(QLatin1Char(':'))) {
            plan.refused = true;
            break;
        }
        parts.append(part);
    }
    if (absolute || plan.refused) {
        platform::DebugLog(QStringLiteral("unzip: refused entry \"%1\" outside the target folder").arg(name));
        plan.refused = true;
        return plan;
    }
    plan.relative = parts.join(QLatin1Char('/'));
    plan.folder = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')) ||
                  (opsys == ZIP_OPSYS_UNIX && S_ISDIR(mode)) || (attributes & kDosDirectory) != 0;
    return plan;
}

// The first fault of an extraction is the one reported.
void Note(UnZipFault& fault, UnZipFault::Kind kind, const QString& entry, uint64_t limit = 0)
{
    if (fault.kind == UnZipFault::none)
        fault = {kind, entry, limit};
}

// Writes one entry to path, at most declared bytes of it: an entry whose
// data runs past what its headers declare is stopped there rather than
// trusted up to the room that is left.
bool ExtractFile(zip_t* za, zip_uint64_t index, const QString& path, const QString& name, uint64_t declared,
                 ExtractBudget& budget, UnZipFault& fault)
{
    const ZipEntryHandle entry(zip_fopen_index(za, index, 0));
    if (!entry) {
        platform::DebugLog(QStringLiteral("unzip: cannot open entry for %1: %2").arg(path, ZipError(za)));
        Note(fault, UnZipFault::damagedEntry, name);
        return false;
    }
    QSaveFile out(path);
    bool ok = out.open(QIODevice::WriteOnly);
    if (!ok)
        Note(fault, UnZipFault::writeFailed, name);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    uint64_t written = 0;
    while (ok) {
        // One byte more than the entry may still hold shows whether it lies.
        const uint64_t rest = declared - written;
        const uint64_t want = rest < uint64_t(chunk.size()) ? rest + 1 : uint64_t(chunk.size());
        const zip_int64_t n = zip_fread(entry.get(), chunk.data(), want);
        if (n < 0) {
            platform::DebugLog(QStringLiteral("unzip: damaged data for %1: %2")
                                   .arg(path, QString::fromUtf8(zip_file_strerror(entry.get()))));
            Note(fault, UnZipFault::damagedEntry, name);
            ok = false;
        } else if (n == 0) {
            break;
        } else if (static_cast<uint64_t>(n) > declared - written) {
            platform::DebugLog(QStringLiteral("unzip: entry \"%1\" unpacks to more than the %2 bytes it declares")
                                   .arg(name)
                                   .arg(declared));
            Note(fault, UnZipFault::entryTooLarge, name, declared);
            budget.exceeded = true;
            ok = false;
        } else if (static_cast<uint64_t>(n) > budget.left) {
            platform::DebugLog(QStringLiteral("unzip: %1 would unpack past the room allowed").arg(path));
            Note(fault, UnZipFault::tooLarge, name, budget.room);
            budget.exceeded = true;
            ok = false;
        } else {
            budget.left -= static_cast<uint64_t>(n);
            written += static_cast<uint64_t>(n);
            ok = out.write(chunk.constData(), n) == n;
            if (!ok)
                Note(fault, UnZipFault::writeFailed, name);
        }
    }
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        Note(fault, UnZipFault::writeFailed, name);
        return false;
    }
    return true;
}

// The free space tests give every file system; negative: the real one.
std::atomic<int64_t> g_freeSpaceForTesting{-1};

// The room an extraction into target may take: the caller's cap (0: none)
// and the free space of target's file system less a margin.
ExtractBudget BudgetFor(const QString& target, uint64_t cap)
{
    const QStorageInfo volume(target);
    const int64_t given = g_freeSpaceForTesting.load();
    const qint64 free = given >= 0 ? given : volume.isValid() ? volume.bytesAvailable() : -1;
    uint64_t room = free < 0 ? std::numeric_limits<uint64_t>::max()
                             : uint64_t(std::max<qint64>(free - qint64(kFreeSpaceMargin), 0));
    if (cap > 0)
        room = std::min(room, cap);
    return {room, room, false};
}

// Takes back what an extraction refused for its size wrote: the files, then
// the folders it made, deepest first.
void RemoveUnpacked(const QStringList& unpacked)
{
    for (auto it = unpacked.rbegin(); it != unpacked.rend(); ++it) {
        const QFileInfo info(*it);
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(*it);
        else
            QFile::remove(*it);
    }
}

}  // namespace

QString _Zip(const QString& folderPath)
{
    // A trailing separator would put the archive inside the folder it packs.
    QString folder = folderPath;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return _ZipFolder(folder, folder + QStringLiteral(".zip"));
}

QString _ZipFolder(const QString& folder, const QString& zipPath, uint64_t cap,
                   QStringList* leftOut)
{
    if (!QFileInfo(folder).isDir())
        return {};
    ZipHandle za = CreateArchive(zipPath);
    if (!za)
        return {};
    ZipBudget budget{cap, 0, leftOut};
    if (!AddFolderContents(za.get(), folder, QString(), cap > 0 ? &budget : nullptr)) {
        platform::DebugLog(QStringLiteral("zip: cannot add %1: %2").arg(folder, ZipError(za.get())));
        return {};
    }
    return FinishArchive(std::move(za), zipPath) ? zipPath : QString();
}

QString _ZipFolders(const QString& zipPath, const QString& base, const QStringList& folders,
                    uint64_t cap, QStringList* leftOut)
{
    ZipHandle za = CreateArchive(zipPath);
    if (!za)
        return {};
    ZipBudget budget{cap, 0, leftOut};
    for (const QString& name : folders) {
        const QString folder = base + QLatin1Char('/') + name;
        const QString prefix = name + QLatin1Char('\\');
        if (!QFileInfo(folder).isDir() || !AddFolderEntry(za.get(), prefix) ||
            !AddFolderContents(za.get(), folder, prefix, cap > 0 ? &budget : nullptr)) {
            platform::DebugLog(
                QStringLiteral("zip: cannot add %1: %2").arg(folder, ZipError(za.get())));
            return {};
        }
    }
    return FinishArchive(std::move(za), zipPath) ? zipPath : QString();
}

QString _Zip(const QString& zipPath, const QStringList& files)
{
    if (files.isEmpty())
        return {};
    const QDir base(QFileInfo(zipPath).absolutePath());
    ZipHandle za = CreateArchive(zipPath);
    if (!za)
        return {};
    int added = 0;
    for (const QString& file : files) {
        const QString absolute = base.absoluteFilePath(file);
        const QString relative = base.relativeFilePath(absolute);
        if (!QFileInfo(absolute).isFile() || relative == QLatin1String("..") ||
            relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
            break;
        if (!AddFile(za.get(), absolute, QString(relative).replace(QLatin1Char('/'), QLatin1Char('\\'))))
            break;
        ++added;
    }
    if (!FinishArchive(std::move(za), zipPath))
        return {};
    return added > 0 ? QFileInfo(zipPath).fileName() : QString();
}

// An archive opened for reading, or none. The kit takes a zero-length file
// for a new, empty archive; here it is a document whose zip was lost.
static ZipHandle OpenForReading(const QString& zipPath, int& error)
{
    if (QFileInfo(zipPath).size() <= 0)
        return nullptr;
    return ZipHandle(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error));
}

// What one entry declares it unpacks to; 0 when it declares nothing.
uint64_t DeclaredEntrySize(zip_t* za, zip_uint64_t index)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return st.size;
}

// What the archive's entries declare they unpack to, saturating.
uint64_t DeclaredSize(zip_t* za)
{
    uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const uint64_t size = DeclaredEntrySize(za, static_cast<zip_uint64_t>(i));
        total = size > std::numeric_limits<uint64_t>::max() - total ? std::numeric_limits<uint64_t>::max()
                                                                     : total + size;
    }
    return total;
}

int _UnZip(const QString& zipPath, QStringList& names, int newFolder, uint64_t cap,
           UnZipFault* fault)
{
    QString target;
    if (newFolder) {
        // A zip path without an extension names no folder of its own.
        const qsizetype dot = zipPath.lastIndexOf(QLatin1Char('.'));
        if (dot > zipPath.lastIndexOf(QLatin1Char('/')) + 1)
            target = zipPath.left(dot);
    } else {
        target = QFileInfo(zipPath).absolutePath();
    }
    return _UnZipTo(zipPath, target, names, cap, fault);
}

bool _ZipEntryNames(const QString& zipPath, QStringList& names)
{
    int error = 0;
    const ZipHandle za = OpenForReading(zipPath, error);
    if (!za)
        return false;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(za.get(), static_cast<zip_uint64_t>(i), 0))
            names.append(QString::fromUtf8(name));
    }
    return true;
}

int _UnZipTo(const QString& zipPath, const QString& target, QStringList& names, uint64_t cap,
             UnZipFault* faultOut, QStringList* damaged)
{
    UnZipFault ignored;
    UnZipFault& fault = faultOut ? *faultOut : ignored;
    fault = {};
    if (!QFileInfo(zipPath).isFile())
        return static_cast<int>(names.size());

    if (!target.isEmpty())
        _MakePath(target);
    const QString root = target.isEmpty() ? QString() : QFileInfo(target).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        platform::DebugLog(QStringLiteral("unzip: no target folder for %1").arg(zipPath));
        Note(fault, UnZipFault::writeFailed, QString());
        return -1;
    }

    int error = 0;
    const ZipHandle za = OpenForReading(zipPath, error);
    if (!za) {
        platform::DebugLog(QStringLiteral("unzip: cannot read %1 (libzip error %2)").arg(zipPath).arg(error));
        Note(fault, UnZipFault::unreadable, QString());
        return -1;
    }
    bool failed = false;
    ExtractBudget budget = BudgetFor(root, cap);
    if (const uint64_t declared = DeclaredSize(za.get()); declared > budget.left) {
        platform::DebugLog(QStringLiteral("unzip: %1 declares %2 bytes unpacked, more than the %3 bytes allowed")
                               .arg(zipPath)
                               .arg(declared)
                               .arg(budget.left));
        Note(fault, UnZipFault::tooLarge, QString(), budget.room);
        return -1;
    }
    const qsizetype first = names.size();
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count && !budget.exceeded; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za.get(), index, 0);
        if (!rawName) {
            Note(fault, UnZipFault::damagedEntry, QString());
            failed = true;
            continue;
        }
        const QString name = QString::fromUtf8(rawName);
        const EntryPlan plan = PlanEntry(za.get(), index, name);
        if (plan.refused) {
            Note(fault, UnZipFault::refusedEntry, name);
            failed = true;
            continue;
        }
        if (plan.relative.isEmpty())
            continue;
        const QString path = target + QLatin1Char('/') + plan.relative;
        if (!IsInside(CanonicalExistingPart(path), root)) {
            platform::DebugLog(QStringLiteral("unzip: refused entry \"%1\" leading outside %2").arg(name, target));
            Note(fault, UnZipFault::refusedEntry, name);
            failed = true;
            continue;
        }
        bool ok = false;
        if (plan.folder) {
            ok = QDir().mkpath(path);
            if (!ok)
                Note(fault, UnZipFault::writeFailed, name);
        } else {
            const QString parent = QFileInfo(path).path();
            if (!QDir().mkpath(parent)) {
                Note(fault, UnZipFault::writeFailed, name);
            } else if (!IsInside(CanonicalExistingPart(path), root)) {
                Note(fault, UnZipFault::refusedEntry, name);
            } else {
                UnZipFault entryFault;
                ok = ExtractFile(za.get(), index, path, name, DeclaredEntrySize(za.get(), index),
                                 budget, entryFault);
                // A damaged entry the caller lets go costs only itself.
                if (!ok && damaged && entryFault.kind == UnZipFault::damagedEntry) {
                    platform::DebugLog(
                        QStringLiteral("unzip: damaged entry \"%1\" left out").arg(name));
                    damaged->append(name);
                    continue;
                }
                Note(fault, entryFault.kind, entryFault.entry, entryFault.limit);
            }
        }
        failed = failed || !ok;
        if (!budget.exceeded)
            names.append(path);
    }
    if (budget.exceeded) {
        // Too big to unpack: nothing of it stays.
        RemoveUnpacked(names.mid(first));
        names.remove(first, names.size() - first);
        return -1;
    }
    return failed ? -1 : static_cast<int>(names.size());
}

void kadkit::SetFreeSpaceForTesting(int64_t bytes) { g_freeSpaceForTesting = bytes; }
