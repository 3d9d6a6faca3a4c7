/*
 * Carries out Win32-shaped file calls on panel path texts with POSIX calls and leaves the error
 * number in the platform's last error. Calls that take a path first turn it into native bytes
 * through Resolve, or ToLocal for a find. Calls that take a handle look up the Object behind it in
 * g_objects under g_mutex and refuse one of the wrong kind. CreateFile leads to reading, writing,
 * seeking and CloseHandle; FindFirstFile to FindNextFile and FindClose; CreateFileMapping to
 * MapViewOfFile, whose views stay in g_views until UnmapViewOfFile. CopyFile and SaveFile replace
 * a target by way of a temporary, so they check for a read-only target themselves.
 */
#include "kernit/storage/Win32File.h"

#include "include/PathType.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/SafeCopy.h"
#include "platform/Win32Error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace win32 {

namespace {

// MoveFile reports this when the rename answers EXDEV; it does not fall back to copying.
constexpr uint32_t kErrorNotSameDevice = 17;
// CreateFileMapping reports this for an empty file.
constexpr uint32_t kErrorFileInvalid = 1006;

// The state behind one handle. The kind decides which fields count: a file uses fd, a mapping fd
// and size, a find handle entries and next. Object has no destructor that closes fd, so whoever
// takes one out of g_objects must close it.
struct Object {
    enum class Kind { File, Find, Mapping };
    Kind kind = Kind::File;
    int fd = -1;
    uint64_t size = 0;                      // mappings
    std::vector<WIN32_FIND_DATA> entries;   // find handles
    size_t next = 0;
};

// Guards both maps below. It is held for the lookup or change, not during reads, writes or mmap.
std::mutex g_mutex;
std::unordered_map<void*, std::unique_ptr<Object>> g_objects;
// Length of each live view by its start address: munmap needs the length, but UnmapViewOfFile is
// given just the address.
std::unordered_map<const void*, size_t> g_views;

// The handle is the object's own heap address, so it is unique while the object lives; after a
// close the same value may come back for a new object.
HANDLE Register(std::unique_ptr<Object> object)
{
    std::lock_guard lock(g_mutex);
    // Taken before the move, which leaves object empty.
    void* handle = object.get();
    g_objects.emplace(handle, std::move(object));
    return handle;
}

// The descriptor behind a live handle of that kind, or -1 with ERROR_INVALID_HANDLE.
int DescriptorOf(HANDLE handle, Object::Kind kind, uint64_t* size = nullptr)
{
    // The lock ends with this function and the descriptor is used after it, so a caller must not
    // close a handle while another thread still works with it.
    std::lock_guard lock(g_mutex);
    auto it = g_objects.find(handle);
    // The handle serves as a map key and is not dereferenced, so null, INVALID_HANDLE_VALUE or a
    // handle already closed ends here with an error instead of a crash.
    if (it == g_objects.end() || it->second->kind != kind) {
        platform::SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if (size)
        *size = it->second->size;
    return it->second->fd;
}

// On false, native is untouched and no error is set here; callers just return failure, so the last
// error is whatever ToLocal left.
bool Resolve(const QString& path, QByteArray* native)
{
    const QString local = CPanelPath::ToLocal(path);
    if (local.isEmpty())
        return false;
    *native = QFile::encodeName(local);
    return true;
}

// For "/a/b/c" the last slash is at 4 and "/a/b" is tested. With no slash, or just the leading
// one, there is no named parent to test and the answer is true. stat follows links, so a link to a
// folder counts as a folder.
bool ParentExists(const QByteArray& native)
{
    const qsizetype slash = native.lastIndexOf('/');
    if (slash <= 0)
        return true;
    struct stat st;
    return ::stat(native.left(slash).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Win32 tells a missing file (2) from a missing folder on the way (3).
uint32_t FailFromErrno(int err, const QByteArray& native)
{
    // err is passed by value because the stat inside ParentExists can overwrite errno.
    if (err == ENOENT && !ParentExists(native))
        platform::SetLastError(ERROR_PATH_NOT_FOUND);
    else
        platform::SetLastError(platform::Win32ErrorFromErrno(err));
    return platform::GetLastError();
}

// Converts Unix time to 100 ns units since 1601, dropping the rest below 100 ns. One second and
// 500 ns after the 1970 epoch gives 11644473601 * 10000000 + 5 = 116444736010000005.
uint64_t FileTime(const struct timespec& t)
{
    constexpr uint64_t kSecondsFrom1601 = 11644473600ull;
    return (uint64_t(t.tv_sec) + kSecondsFrom1601) * 10000000ull + uint64_t(t.tv_nsec) / 100u;
}

// The owner's write bit alone stands for the read-only attribute, the same bit SetFileAttributes
// gives back. It is read from the mode, so the answer is the same for a user whom the system would
// let write anyway.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

DWORD AttributesOf(const struct stat& st)
{
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnly(st))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// Follows links, so a link whose target is gone fails here as a missing file. On failure the last
// error is already set and the caller can return at once.
bool StatOrFail(const QByteArray& native, struct stat* st)
{
    if (::stat(native.constData(), st) == 0)
        return true;
    FailFromErrno(errno, native);
    return false;
}

}  // namespace

// Looks at the path with stat first, so that the Win32 refusals get their own error numbers, then
// turns access and disposition into open flags. The file is registered as a handle only once open
// has succeeded.
HANDLE CreateFile(const QString& path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE)
{
    QByteArray native;
    if (!Resolve(path, &native))
        return INVALID_HANDLE_VALUE;
    struct stat st;
    // False for a stat failure of whatever sort, not just a missing file; open then meets the real
    // reason and reports it. st may be read only when this is true.
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }

    const bool write = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    bool truncates = false;
    switch (disposition) {
    case CREATE_NEW:
        if (exists) {
            platform::SetLastError(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // O_EXCL repeats the test above inside the kernel, so a file that appears between stat and
        // open is not taken over; open then fails with EEXIST.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; truncates = true; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!write) {
            platform::SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        truncates = true;
        break;
    default:
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // A read-only file refuses writing on the panel whoever runs the program.
    if (exists && IsReadOnly(st) && (write || truncates)) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A truncating open needs write access even if the caller asked for reading alone. So
    // CREATE_ALWAYS with GENERIC_READ gives O_RDWR, GENERIC_WRITE alone gives O_WRONLY, both bits
    // give O_RDWR, and OPEN_EXISTING with GENERIC_READ gives O_RDONLY.
    if (write || truncates)
        flags |= (access & GENERIC_READ) || !write ? O_RDWR : O_WRONLY;
    else
        flags |= O_RDONLY;

    const int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            platform::SetLastError(ERROR_FILE_EXISTS);
        else
            FailFromErrno(errno, native);
        return INVALID_HANDLE_VALUE;
    }
    auto object = std::make_unique<Object>();
    object->fd = fd;
    // Success sets the last error too: it tells the caller whether a file was there before the
    // open, which the handle itself cannot show.
    platform::SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                               ? ERROR_ALREADY_EXISTS
                               : ERROR_SUCCESS);
    return Register(std::move(object));
}

// Repeats read until count bytes are in or the file ends. Asking for 16 bytes of a 10-byte file
// returns 1 with countRead 10; at the end of the file it returns 1 with 0. After an error
// countRead holds what arrived before it.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* countRead, void*)
{
    if (countRead)
        *countRead = 0;
    const int fd = DescriptorOf(file, Object::Kind::File);
    if (fd < 0)
        return 0;
    DWORD done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The handle was found live, so EBADF here means that the file was opened without read
            // access.
            platform::SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
            if (countRead)
                *countRead = done;
            return 0;
        }
        if (n == 0)
            break;
        done += DWORD(n);
    }
    if (countRead)
        *countRead = done;
    return 1;
}

// Repeats write after a partial one, so a result of 1 means that the full count was taken. After
// an error countWritten tells how much went out before it.
BOOL WriteFile(HANDLE file, const void* data, DWORD count, DWORD* countWritten, void*)
{
    if (countWritten)
        *countWritten = 0;
    const int fd = DescriptorOf(file, Object::Kind::File);
    if (fd < 0)
        return 0;
    DWORD done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < count) {
        const ssize_t n = ::write(fd, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // As in ReadFile, EBADF stands for a missing access right, here a file opened for
            // reading alone.
            platform::SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
            if (countWritten)
                *countWritten = done;
            return 0;
        }
        done += DWORD(n);
    }
    if (countWritten)
        *countWritten = done;
    return 1;
}

// Refuses find handles, which belong to FindClose. Closing a mapping handle leaves its views
// usable, since an mmap view does not depend on the descriptor.
BOOL CloseHandle(HANDLE handle)
{
    std::unique_ptr<Object> object;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_objects.find(handle);
        if (it == g_objects.end() || it->second->kind == Object::Kind::Find) {
            platform::SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // Moved out under the lock, so a second close of the handle finds nothing, while the
        // system close below runs without holding up other lookups.
        object = std::move(it->second);
        g_objects.erase(it);
    }
    if (object->fd >= 0)
        ::close(object->fd);
    return 1;
}

// Returns the low half and stores the high half: 0x100000005 bytes gives 1 in sizeHigh and returns
// 5.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh)
{
    const int fd = DescriptorOf(file, Object::Kind::File);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // DescriptorOf has already set the error for a bad handle; errno has meaning only when
        // fstat was the call that failed.
        if (fd >= 0)
            platform::SetLastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = uint64_t(st.st_size);
    if (sizeHigh)
        *sizeHigh = DWORD(size >> 32);
    // A low half of 0xFFFFFFFF equals INVALID_FILE_SIZE, so a caller needs this to tell such a
    // size from a failure.
    platform::SetLastError(ERROR_SUCCESS);
    return DWORD(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method)
{
    const int fd = DescriptorOf(file, Object::Kind::File);
    if (fd < 0)
        return INVALID_SET_FILE_POINTER;
    // With a high half the low one is unsigned: high 0 and distance -1 mean 4294967295. Without it
    // distance keeps its sign, and -1 means one byte back.
    const int64_t offset = distanceHigh ? (int64_t(*distanceHigh) << 32) | uint32_t(distance) : int64_t(distance);
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    // Must stand before lseek, because the choice above turns an unknown method into SEEK_END.
    if (method > FILE_END) {
        platform::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t at = ::lseek(fd, off_t(offset), whence);
    if (at < 0) {
        // whence has been checked, so EINVAL is taken as a position before the start of the file.
        platform::SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : platform::Win32ErrorFromErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = LONG(uint64_t(at) >> 32);
    platform::SetLastError(ERROR_SUCCESS);
    return DWORD(uint64_t(at));
}

// Tests both paths before a byte is written, then lets CopyThroughTemporary replace the target and
// gives it the source's permission bits, so the copy of a read-only file is read-only too.
BOOL CopyFile(const QString& source, const QString& target, BOOL failIfExists)
{
    QByteArray from, to;
    if (!Resolve(source, &from) || !Resolve(target, &to))
        return 0;
    struct stat st;
    if (!StatOrFail(from, &st))
        return 0;
    struct stat targetSt;
    const bool targetExists = ::stat(to.constData(), &targetSt) == 0;
    // A rename into place asks for rights on the folder, not on the old file, so a read-only
    // target has to be refused here. This comes before failIfExists: an existing read-only target
    // gives access denied, not file exists.
    if (S_ISDIR(st.st_mode) || (targetExists && (S_ISDIR(targetSt.st_mode) || IsReadOnly(targetSt)))) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (targetExists && failIfExists) {
        platform::SetLastError(ERROR_FILE_EXISTS);
        return 0;
    }
    // Tested beforehand because a temporary that cannot be opened is reported below as access
    // denied, which would hide a missing folder.
    if (!ParentExists(to)) {
        platform::SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }

    switch (platform::CopyThroughTemporary(QFile::decodeName(from), QFile::decodeName(to))) {
    case platform::CopyResult::kCopied: break;
    case platform::CopyResult::kSourceNotOpened:
    case platform::CopyResult::kTargetNotOpened: platform::SetLastError(ERROR_ACCESS_DENIED); return 0;
    case platform::CopyResult::kReadFailed: platform::SetLastError(ERROR_READ_FAULT); return 0;
    case platform::CopyResult::kWriteFailed: platform::SetLastError(ERROR_WRITE_FAULT); return 0;
    }
    ::chmod(to.constData(), st.st_mode & 07777);
    platform::SetLastError(ERROR_SUCCESS);
    return 1;
}

namespace {

// True when native lies inside the mirror: the per-run folder that the
// program names as the project's root, removed when the run ends and at the
// next start when a run left it behind.
bool InMirror(const QByteArray& native)
{
    // Compares texts after dropping trailing slashes. With the root "/m/run", "/m/run/a" is
    // inside, while "/m/runs/a" and "/m/run" itself are not. An empty root matches nothing.
    QByteArray root = QFile::encodeName(CProductInfo::PathText(PATH_PRJROOT));
    while (root.endsWith('/'))
        root.chop(1);
    return !root.isEmpty() && native.size() > root.size() && native.startsWith(root) &&
           native.at(root.size()) == '/';
}

// Writes the bytes to a temporary beside native and renames it over native,
// so no half file ever stands there; unlike QSaveFile it does not wait for
// the disk. A new file gets the usual permissions (0666 less the umask).
bool WriteThroughTemporary(const QByteArray& native, const void* data, uint64_t size)
{
    // Together with the process id it gives threads and later saves different names, such as
    // "a.dat.tmp1234-0" and then "a.dat.tmp1234-1".
    static std::atomic<uint32_t> serial{0};
    QByteArray temporary;
    int fd = -1;
    // A name already taken, perhaps left by an earlier process with the same id, leads to the next
    // serial, up to eight times. Another error would not change with the name, so it ends the
    // loop.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary = native + ".tmp" + QByteArray::number(::getpid()) + '-' + QByteArray::number(serial++);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing also ends the loop, which could otherwise spin forever; done
        // then differs from size and the save fails.
        if (n <= 0)
            break;
        done += uint64_t(n);
    }
    // The result of close counts because some file systems report a failed write only there.
    const bool closed = ::close(fd) == 0;
    // The tests run from left to right, so the rename happens only after a complete write and a
    // good close. Otherwise the old file stays and the temporary is removed.
    if (done != size || !closed || ::rename(temporary.constData(), native.constData()) != 0) {
        ::unlink(temporary.constData());
        platform::SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

}  // namespace

// Refuses folders, read-only files and missing parents first, then replaces the file by one of two
// ways: a plain temporary inside the mirror, QSaveFile elsewhere.
BOOL SaveFile(const QString& path, const void* data, uint64_t size)
{
    QByteArray native;
    if (!Resolve(path, &native))
        return 0;
    struct stat st;
    // The old mode has to be read now: after the replacement the name stands for a new file, and
    // the bits kept in st are put back on it.
    const bool exists = ::stat(native.constData(), &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || IsReadOnly(st))) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (!ParentExists(native)) {
        platform::SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // The mirror needs no flush to the disk per file: the upload syncs it once,
    // and a run that ends without removing it leaves nothing a later start keeps.
    if (InMirror(native)) {
        if (!WriteThroughTemporary(native, data, size))
            return 0;
        if (exists)
            ::chmod(native.constData(), st.st_mode & 07777);
        platform::SetLastError(ERROR_SUCCESS);
        return 1;
    }
    QSaveFile out(QFile::decodeName(native));
    if (!out.open(QIODevice::WriteOnly)) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (out.write(static_cast<const char*>(data), qint64(size)) != qint64(size)) {
        out.cancelWriting();
        platform::SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    // The target is replaced in commit, so until then a failure leaves the old file as it was.
    if (!out.commit()) {
        platform::SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    if (exists)
        ::chmod(native.constData(), st.st_mode & 07777);
    platform::SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL DeleteFile(const QString& path)
{
    QByteArray native;
    struct stat st;
    if (!Resolve(path, &native) || !StatOrFail(native, &st))
        return 0;
    // unlink asks for rights on the folder, not the file, so without this test a read-only file
    // would be deleted. stat looked through a link but unlink removes the link itself, leaving its
    // target.
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (::unlink(native.constData()) != 0) {
        FailFromErrno(errno, native);
        return 0;
    }
    return 1;
}

BOOL CreateDirectory(const QString& path, void*)
{
    QByteArray native;
    if (!Resolve(path, &native))
        return 0;
    if (::mkdir(native.constData(), 0777) != 0) {
        // mkdir makes one level, so ENOENT means that a folder on the way is missing.
        platform::SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : platform::Win32ErrorFromErrno(errno));
        return 0;
    }
    return 1;
}

BOOL RemoveDirectory(const QString& path)
{
    QByteArray native;
    struct stat st;
    if (!Resolve(path, &native) || !StatOrFail(native, &st))
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        platform::SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    if (IsReadOnly(st)) {
        platform::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (::rmdir(native.constData()) != 0) {
        // POSIX lets rmdir answer EEXIST or ENOTEMPTY for a folder with entries; the first would
        // otherwise be read as a name clash.
        platform::SetLastError(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : platform::Win32ErrorFromErrno(errno));
        return 0;
    }
    return 1;
}

BOOL MoveFile(const QString& source, const QString& target)
{
    QByteArray from, to;
    struct stat st;
    if (!Resolve(source, &from) || !Resolve(target, &to) || !StatOrFail(from, &st))
        return 0;
    // RENAME_NOREPLACE tests and renames in one step, so a target that appears meanwhile is not
    // overwritten.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        // A file system without the no-replace flag: check, then rename.
        struct stat targetSt;
        // lstat sees the name itself, so even a link that points nowhere counts as an existing
        // target.
        if (::lstat(to.constData(), &targetSt) == 0) {
            platform::SetLastError(ERROR_ALREADY_EXISTS);
            return 0;
        }
        rc = ::rename(from.constData(), to.constData());
    }
    // Serves both renames. The source was found above, so a missing path is judged by the target's
    // folder.
    if (rc != 0) {
        if (errno == EEXIST)
            platform::SetLastError(ERROR_ALREADY_EXISTS);
        else if (errno == EXDEV)
            platform::SetLastError(kErrorNotSameDevice);
        else
            FailFromErrno(errno, to);
        return 0;
    }
    return 1;
}

DWORD GetFileAttributes(const QString& path)
{
    QByteArray native;
    struct stat st;
    if (!Resolve(path, &native) || !StatOrFail(native, &st))
        return INVALID_FILE_ATTRIBUTES;
    return AttributesOf(st);
}

// The read-only flag is the one attribute that has an effect. Setting it takes write from owner,
// group and others; clearing it gives write back to the owner alone, so 0666 becomes 0444 and then
// 0644.
BOOL SetFileAttributes(const QString& path, DWORD attributes)
{
    QByteArray native;
    struct stat st;
    if (!Resolve(path, &native) || !StatOrFail(native, &st))
        return 0;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(native.constData(), mode) != 0) {
        platform::SetLastErrorFromErrno();
        return 0;
    }
    return 1;
}

// Reads the matching entries once and keeps them in the handle, so later changes in the folder do
// not disturb FindNextFile.
HANDLE FindFirstFile(const QString& path, WIN32_FIND_DATA* data)
{
    if (path.size() >= CPanelPath::kMaxPath) {
        platform::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    // Splits at the last separator: "\Flashdisk\*.txt" gives the folder "\Flashdisk\" and the
    // pattern "*.txt". Without a separator cut ends at -1, the folder is empty and the mirror's
    // root is searched.
    qsizetype cut = path.size() - 1;
    while (cut >= 0 && !CPanelPath::IsSeparator(path.at(cut)))
        --cut;
    const QString folder = path.left(cut + 1);
    const QString pattern = path.mid(cut + 1);
    if (pattern.isEmpty()) {
        platform::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Only the folder goes through ToLocal, so names that the pattern may not hold are refused
    // here.
    if (pattern == QLatin1String("..") || pattern.contains(QLatin1Char(':')) || pattern.contains(QChar(0))) {
        platform::SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    const QString local = folder.isEmpty() ? CPanelPath::MirrorRoot() : CPanelPath::ToLocal(folder);
    if (local.isEmpty())
        return INVALID_HANDLE_VALUE;
    if (!QFileInfo(local).isDir()) {
        platform::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    auto object = std::make_unique<Object>();
    object->kind = Object::Kind::Find;
    for (const QString& name : CPanelPath::ListFolder(local, pattern)) {
        const QByteArray native = QFile::encodeName(local + QLatin1Char('/') + name);
        struct stat st, link;
        // An entry that vanished since the listing, or a link without a target, is left out rather
        // than failing the search.
        if (::stat(native.constData(), &st) != 0 || ::lstat(native.constData(), &link) != 0)
            continue;
        WIN32_FIND_DATA entry;
        entry.dwFileAttributes = AttributesOf(st) | (S_ISLNK(link.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
        entry.ftCreationTime = FileTime(st.st_ctim);
        entry.ftLastAccessTime = FileTime(st.st_atim);
        entry.ftLastWriteTime = FileTime(st.st_mtim);
        const uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        entry.nFileSizeHigh = DWORD(size >> 32);
        entry.nFileSizeLow = DWORD(size);
        entry.cFileName = name;
        object->entries.push_back(std::move(entry));
    }
    if (object->entries.empty()) {
        platform::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (data)
        *data = object->entries.front();
    // Entry 0 has just been handed out. With three entries FindNextFile gives 1 and 2, and its
    // third call sets ERROR_NO_MORE_FILES.
    object->next = 1;
    platform::SetLastError(ERROR_SUCCESS);
    return Register(std::move(object));
}

BOOL FindNextFile(HANDLE find, WIN32_FIND_DATA* data)
{
    // Held to the end because next changes here and FindClose could otherwise free the entries
    // during the copy.
    std::lock_guard lock(g_mutex);
    auto it = g_objects.find(find);
    if (it == g_objects.end() || it->second->kind != Object::Kind::Find) {
        platform::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    Object& object = *it->second;
    if (object.next >= object.entries.size()) {
        platform::SetLastError(ERROR_NO_MORE_FILES);
        return 0;
    }
    if (data)
        *data = object.entries[object.next];
    ++object.next;
    return 1;
}

BOOL FindClose(HANDLE find)
{
    std::lock_guard lock(g_mutex);
    auto it = g_objects.find(find);
    if (it == g_objects.end() || it->second->kind != Object::Kind::Find) {
        platform::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    g_objects.erase(it);
    return 1;
}

BOOL GetDiskFreeSpaceEx(const QString& path, uint64_t* availableToCaller, uint64_t* totalBytes,
                        uint64_t* totalFreeBytes)
{
    QByteArray native;
    if (!Resolve(path, &native))
        return 0;
    struct statvfs vfs;
    if (::statvfs(native.constData(), &vfs) != 0) {
        FailFromErrno(errno, native);
        return 0;
    }
    // The block counts are in f_frsize units; f_bsize stands in where that is 0. 1000 blocks of
    // 4096 give 4096000 bytes.
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (availableToCaller)
        *availableToCaller = uint64_t(vfs.f_bavail) * unit;
    if (totalBytes)
        *totalBytes = uint64_t(vfs.f_blocks) * unit;
    if (totalFreeBytes)
        *totalFreeBytes = uint64_t(vfs.f_bfree) * unit;
    return 1;
}

// Fails with nullptr, not INVALID_HANDLE_VALUE. The size is fixed here, so a view does not cover
// what the file gains later.
HANDLE CreateFileMapping(HANDLE file)
{
    const int fd = DescriptorOf(file, Object::Kind::File);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        platform::SetLastErrorFromErrno();
        return nullptr;
    }
    if (st.st_size <= 0) {
        platform::SetLastError(kErrorFileInvalid);
        return nullptr;
    }
    // The mapping gets a descriptor of its own, so the file handle may be closed first.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        platform::SetLastErrorFromErrno();
        return nullptr;
    }
    auto object = std::make_unique<Object>();
    object->kind = Object::Kind::Mapping;
    object->fd = copy;
    object->size = uint64_t(st.st_size);
    return Register(std::move(object));
}

void* MapViewOfFile(HANDLE mapping)
{
    uint64_t size = 0;
    const int fd = DescriptorOf(mapping, Object::Kind::Mapping, &size);
    if (fd < 0)
        return nullptr;
    // A shared writable view needs a file opened for both reading and writing; otherwise mmap
    // answers EACCES. Changes made through the view reach the file.
    void* view = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        platform::SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : platform::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    std::lock_guard lock(g_mutex);
    g_views[view] = size_t(size);
    return view;
}

BOOL UnmapViewOfFile(const void* view)
{
    size_t size = 0;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_views.find(view);
        if (it == g_views.end()) {
            platform::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        size = it->second;
        // Erased before munmap: once the address is free, another thread's mmap may get it and
        // store a new entry under the same key.
        g_views.erase(it);
    }
    ::munmap(const_cast<void*>(view), size);
    return 1;
}

}  // namespace win32
