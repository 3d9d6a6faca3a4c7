/*
 * Keeps the recipe memory in a file and repairs that file when it goes missing or becomes too
 * short. Each read or write goes through Access, which occupies the storage medium, takes the
 * lock, checks the file and then maps it for that one copy. A rebuild sets m_renewing, which turns
 * the same Access path to a memory buffer, so the base class can lay out the region without
 * knowing about it. The finished buffer then replaces the file. A thread started by Init does the
 * same check when the folder changes, until Close stops it.
 */
#include "formulon/storage/DiskRecipeStorage.h"

#include "include/PathType.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No project file is near this; a larger "recipe.dat" is not read.
constexpr qint64 kLargestSectionFile = 64ll << 20;

uint8_t RecipeStorageCode()
{
    const CProjectProperty* property = CProjectProperty::GetInstance();
    // Without project properties the flash code is used, so Access still has a medium to occupy.
    return property ? property->GetStorageCode(PATH_RCPBIN) : uint8_t(STORAGE_FLASH);
}

QByteArray ReadSectionFile()
{
    const QString path = CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("recipe.dat");
    QFile file(CPanelPath::ToLocal(path));
    // An empty result stands for a file that cannot be opened or is too large; RenewStorage then
    // fails to read an id from it and has no image.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestSectionFile) {
        platform::DebugLog(QStringLiteral("recipe memory: %1 cannot be read").arg(path));
        return QByteArray();
    }
    return file.readAll();
}

}  // namespace

CDiskRecipeStorage::~CDiskRecipeStorage()
{
    // The observer thread uses this object's members, so it must have ended before they are
    // destroyed.
    Close();
}

bool CDiskRecipeStorage::Init(const QString& path, uint32_t base, uint64_t regionSize)
{
    std::lock_guard lock(m_lock);
    m_base = base;
    m_regionSize = regionSize;
    m_path = path;
    CStorageManager::GetFilePath(path, m_folder);
    OpenFile(true);
    // Set even when the file could not be opened, so that a later access or folder change can try
    // again and Close still stops the thread.
    m_initialised = true;
    m_stop = false;
    m_observer = platform::Thread([this] { ObserverRun(); });
    m_observerId = CStorageManager::Instance()->RegisterObserver(m_folder, false, false, 0, 0, &m_change);
    return m_fd >= 0;
}

void CDiskRecipeStorage::Close()
{
    if (!m_initialised)
        return;
    if (CStorageManager* storage = CStorageManager::GetInstance())
        storage->DeregisterObserver(m_observerId);
    m_observerId = 255;
    // The flag is set before the event, so the woken thread finds it and leaves its loop.
    m_stop = true;
    m_change.Set();
    // Joined before the lock is taken: the observer may be waiting for that lock, and joining
    // while holding it would block both threads for ever.
    if (m_observer.joinable())
        m_observer.join();
    std::lock_guard lock(m_lock);
    CloseFile();
    m_initialised = false;
}

void CDiskRecipeStorage::ObserverRun()
{
    // The stop flag is read after the reset: a stop that sets the event
    // between the wake-up and the reset would otherwise be reset away, and the
    // observer would wait for ever while Close joins it.
    while (m_change.Wait(platform::kInfinite) == platform::kWaitObject0) {
        m_change.Reset();
        if (m_stop)
            break;
        std::lock_guard lock(m_lock);
        _CheckFileMapping(true);
    }
}

bool CDiskRecipeStorage::OpenFile(bool create)
{
    // Drops the old descriptor first, so a reopen neither leaks it nor keeps using a file that has
    // since been replaced.
    CloseFile();
    const QString local = CPanelPath::ToLocal(m_path);
    if (local.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(local);
    m_fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (m_fd < 0)
        return false;
    struct stat info {};
    // A new file is sized to the region; an existing one is never mapped short.
    if (::fstat(m_fd, &info) == 0 && info.st_size == 0 && ::ftruncate(m_fd, off_t(m_regionSize)) != 0)
        CloseFile();
    return m_fd >= 0;
}

void CDiskRecipeStorage::CloseFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CDiskRecipeStorage::FileIsWhole() const
{
    struct stat info {};
    // Looks the file up by its path and not through m_fd, since an open descriptor still reaches a
    // file that was deleted or replaced.
    const QByteArray name = QFile::encodeName(CPanelPath::ToLocal(m_path));
    return ::stat(name.constData(), &info) == 0 && uint64_t(info.st_size) >= m_regionSize;
}

bool CDiskRecipeStorage::RecipeFolderUsable()
{
    const QString folder = CProductInfo::PathText(PATH_RCPBIN);
    // An empty folder path counts as usable. Otherwise the folder must exist, or the file is
    // closed and not rebuilt.
    return folder.isEmpty() || CStorageManager::IsValidDirectory(folder);
}

void CDiskRecipeStorage::_CheckFileMapping(bool force)
{
    // A rebuild in progress must not start another one, and outside Init and Close there is no
    // file to look after.
    if (m_renewing || !m_initialised)
        return;
    if (!FileIsWhole()) {
        if (RecipeFolderUsable()) {
            platform::DebugLog(QStringLiteral("recipe memory: %1 is missing or short, rebuilt").arg(m_path));
            RenewStorage(nullptr, 0, 0);
        } else {
            CloseFile();
        }
        return;
    }
    if (force || m_fd < 0)
        OpenFile(false);
}

int CDiskRecipeStorage::RenewStorage(const uint8_t* image, size_t imageLength, uint64_t syncId)
{
    // Also reached through _CheckFileMapping with the lock already held by the same thread, so
    // m_lock has to allow nested locking.
    std::lock_guard lock(m_lock);
    m_renewing = true;
    CStorageManager* storage = CStorageManager::Instance();
    storage->NimCreateNestedDirectory(m_folder, nullptr);
    bool written = false;
    QByteArray section;
    if (CStorageManager::IsValidDirectory(m_folder)) {
        CloseFile();
        // The buffer starts as zeros and has the region's full length, so the saved file passes
        // FileIsWhole.
        m_renewBuffer.assign(m_regionSize, 0);
        if (!image) {
            section = ReadSectionFile();
            platform::ByteReader reader(section.constData(), size_t(section.size()));
            // The synchronisation id is read from byte 8 of the section file, and the caller's
            // syncId is replaced by it. The values start at m_srcFileOffset; an offset past the
            // end leaves the image null and nothing is written.
            reader.Seek(8);
            syncId = reader.ReadU64();
            if (reader.Ok() && m_srcFileOffset <= uint64_t(section.size())) {
                image = reinterpret_cast<const uint8_t*>(section.constData()) + m_srcFileOffset;
                imageLength = size_t(section.size()) - m_srcFileOffset;
            }
        }
        // The writes of _InitStorage come back through Access and land in m_renewBuffer. If one of
        // them fails, nothing is saved over the file.
        if (image && _InitStorage(image, imageLength, syncId)) {
            const QByteArray bytes(reinterpret_cast<const char*>(m_renewBuffer.data()), qsizetype(m_regionSize));
            written = storage->NimSaveFile(m_path, bytes);
        }
        if (!written)
            platform::DebugLog(QStringLiteral("recipe memory: %1 could not be rebuilt").arg(m_path));
    }
    m_renewBuffer.clear();
    m_renewBuffer.shrink_to_fit();
    // Cleared before the check below, which would otherwise return at once and leave the new file
    // unopened.
    m_renewing = false;
    if (written)
        _CheckFileMapping(true);
    return 0;
}

int CDiskRecipeStorage::WriteRaw(uint32_t offset, const void* source, uint32_t length)
{
    // The cast is sound because Access only reads from the memory when write is true.
    return Access(offset, const_cast<void*>(source), length, true);
}

int CDiskRecipeStorage::ReadRaw(uint32_t offset, void* destination, uint32_t length)
{
    return Access(offset, destination, length, false);
}

uint32_t CDiskRecipeStorage::GetBlockData(uint8_t* destination, uint32_t length)
{
    // The whole region is copied or nothing: a buffer shorter than the region gives 0, and so does
    // a region beyond the 32-bit length of ReadRaw.
    if (!destination || m_regionSize > 0xFFFFFFFFull || length < m_regionSize)
        return 0;
    const int read = ReadRaw(0, destination, uint32_t(m_regionSize));
    return read < 1 ? 0 : uint32_t(read);
}

int CDiskRecipeStorage::Access(uint32_t offset, void* memory, uint32_t length, bool write)
{
    if (!memory || length == 0)
        return -1;
    const uint8_t code = RecipeStorageCode();
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    if (!detach->Occupy(code, kStorageOwner))
        return -1;
    // Failures are kept in result instead of returned early, so that Leave follows each successful
    // Occupy.
    int result = -1;
    {
        std::lock_guard lock(m_lock);
        if (m_renewing) {
            if (uint64_t(offset) + length <= m_renewBuffer.size()) {
                uint8_t* at = m_renewBuffer.data() + offset;
                write ? std::memcpy(at, memory, length) : std::memcpy(memory, at, length);
                result = int(length);
            }
        } else {
            _CheckFileMapping(false);
            result = AccessFile(offset, memory, length, write);
        }
    }
    detach->Leave(code, kStorageOwner);
    return result;
}

int CDiskRecipeStorage::AccessFile(uint32_t offset, void* memory, uint32_t length, bool write)
{
    struct stat info {};
    // The range must lie within the region and within the file as it is now, because touching
    // mapped pages beyond the file's end raises a bus error.
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || uint64_t(offset) + length > m_regionSize ||
        uint64_t(offset) + length > uint64_t(info.st_size))
        return -1;
    const size_t size = size_t(info.st_size);
    void* view = ::mmap(nullptr, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        return -1;
    uint8_t* at = static_cast<uint8_t*>(view) + offset;
    if (write) {
        std::memcpy(at, memory, length);
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        // msync needs a page-aligned address. With 4096-byte pages, 10 bytes at offset 5000 are
        // flushed from 4096 with a length of 914.
        const size_t start = offset / page * page;
        ::msync(static_cast<uint8_t*>(view) + start, offset + length - start, MS_SYNC);
    } else {
        std::memcpy(memory, at, length);
    }
    ::munmap(view, size);
    return int(length);
}
