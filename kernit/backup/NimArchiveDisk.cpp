/*
 * Keeps an archive region in a memory-mapped file and translates battery-backed offsets into file
 * offsets. InitDisk maps the file, then starts a watcher thread that reopens the mapping when the
 * storage manager signals a folder change. Read and Write both go through Copy, which occupies the
 * storage, checks the mapping and the range, and copies under m_lock. That lock guards the mapping
 * against the watcher, and Close must stop the watcher before the mapping goes.
 */
#include "kernit/backup/NimArchiveDisk.h"

#include "include/PathType.h"
#include "kernit/system/DetachSwitchManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

#include <QFileInfo>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

CNimArchiveDisk::CNimArchiveDisk() = default;

CNimArchiveDisk::~CNimArchiveDisk() { Close(); }

bool CNimArchiveDisk::InitDisk(const QString& path, int64_t baseOffset, uint64_t size)
{
    {
        std::lock_guard lock(m_lock);
        m_baseOffset = baseOffset;
        m_fileSize = size;
        m_path = path;
        CStorageManager::GetFilePath(path, m_folder);
        OpenMapping(true);
    }
    // The event must exist before the thread starts, since ObserveDisk waits on it at once. The
    // watcher and observer are set up even when mapping failed, so a later folder change can still
    // map the file.
    m_changed = std::make_unique<platform::Event>(true, false);
    m_stop = false;
    m_watcher = platform::Thread([this] { ObserveDisk(); });
    m_observer = CStorageManager::Instance()->RegisterObserver(m_folder, true, false, 0, 0, m_changed.get());
    return IsMapped();
}

// The old mapping is closed first, so any failure below leaves the region unmapped.
void CNimArchiveDisk::OpenMapping(bool createWithSize)
{
    CloseMapping();
    const QString local = CPanelPath::ToLocal(m_path);
    if (local.isEmpty())
        return;
    auto file = std::make_unique<QFile>(local);
    const bool existed = file->exists();
    if (!file->open(QIODevice::ReadWrite)) {
        platform::DebugLog(QStringLiteral("Archive file %1 cannot be opened").arg(m_path));
        return;
    }
    // Only a new file is sized. An existing one keeps its length, and the view covers that length
    // rather than m_fileSize.
    if (!existed && createWithSize && !file->resize(qint64(m_fileSize))) {
        platform::DebugLog(QStringLiteral("Archive file %1 cannot be sized").arg(m_path));
        return;
    }
    const qint64 size = file->size();
    uchar* view = size > 0 ? file->map(0, size) : nullptr;
    if (!view) {
        platform::DebugLog(QStringLiteral("Archive file %1 cannot be mapped").arg(m_path));
        return;
    }
    // The QFile has to be kept, because destroying it would also remove its mapping.
    m_file = std::move(file);
    m_view = view;
    m_viewSize = size;
}

void CNimArchiveDisk::CloseMapping()
{
    if (m_file && m_view)
        m_file->unmap(m_view);
    m_view = nullptr;
    m_viewSize = 0;
    m_file.reset();
}

bool CNimArchiveDisk::IsMapped() const
{
    std::lock_guard lock(m_lock);
    return m_view != nullptr;
}

// The order matters. Deregistering comes first so that the observer no longer refers to the event,
// m_stop is set before the event so the woken thread sees it, and the join precedes freeing the
// event. m_lock is not held during the join, because the watcher may need it to finish its pass.
void CNimArchiveDisk::Close()
{
    if (m_observer != kNoObserver) {
        if (CStorageManager* storage = CStorageManager::GetInstance())
            storage->DeregisterObserver(m_observer);
        m_observer = kNoObserver;
    }
    m_stop = true;
    if (m_changed)
        m_changed->Set();
    if (m_watcher.joinable())
        m_watcher.join();
    m_changed.reset();
    std::lock_guard lock(m_lock);
    CloseMapping();
}

void CNimArchiveDisk::ObserveDisk()
{
    while (!m_stop) {
        m_changed->Wait();
        if (m_stop)
            break;
        {
            std::lock_guard lock(m_lock);
            _CheckFileMapping(true);
        }
        m_changed->Reset();
    }
    NotifyThreadStopped();
}

// The watcher passes true to map the file afresh; Copy passes false and leaves the mapping of an
// existing file alone. Both already hold m_lock, which is why it is recursive.
void CNimArchiveDisk::_CheckFileMapping(bool reopen)
{
    std::lock_guard lock(m_lock);
    const QString local = CPanelPath::ToLocal(m_path);
    if (!local.isEmpty() && QFileInfo::exists(local)) {
        if (reopen)
            OpenMapping(false);
        return;
    }
    // The file is gone: keep the handles while the storage still holds the
    // archive folders (the file reappears on the next reopen), else let go.
    const QString rcpFolder = CProductInfo::PathText(PATH_RCPBIN);
    if (CStorageManager::IsValidDirectory(rcpFolder)) {
        if (CStorageManager::IsValidDirectory(m_folder) || CStorageManager::Instance()->NimCreateDirectory(m_folder, nullptr))
            return;
    }
    CloseMapping();
}

// With a base of -0x900, offset 0x902 becomes file offset 2, while offset 0x100 becomes -0x800 and
// is refused. Comparing count with limit - start keeps the check free of overflow.
int64_t CNimArchiveDisk::FileOffset(uint32_t offset, unsigned count) const
{
    if (!m_view || !m_file)
        return -1;
    const int64_t start = m_baseOffset + int64_t(offset);
    // A file that shrank under the mapping would fault past its end.
    const int64_t limit = std::min<int64_t>(m_viewSize, m_file->size());
    if (start < 0 || start > limit || int64_t(count) > limit - start)
        return -1;
    return start;
}

// Once Occupy succeeds, Leave must follow on every path, also when the range is refused. The range
// is worked out after _CheckFileMapping, which may have dropped the mapping.
bool CNimArchiveDisk::Copy(uint32_t offset, unsigned count, const std::function<void(uint8_t*)>& copy)
{
    if (count == 0)
        return false;
    const uint8_t storage = CStorageManager::GetStorageCodeByPath(m_path);
    CDetachSwitchManager* detach = CDetachSwitchManager::Instance();
    if (!detach->Occupy(storage, CDetachSwitchManager::kOwnerDiskArchive))
        return false;
    bool copied = false;
    {
        std::lock_guard lock(m_lock);
        _CheckFileMapping(false);
        const int64_t start = FileOffset(offset, count);
        if (start >= 0) {
            copy(m_view + start);
            copied = true;
        }
    }
    detach->Leave(storage, CDetachSwitchManager::kOwnerDiskArchive);
    return copied;
}

bool CNimArchiveDisk::Write(uint32_t offset, const void* source, unsigned count)
{
    bool flushed = false;
    // The flush runs inside the callback, so the mapping cannot be replaced between the copy and
    // msync. If the flush fails, the result is false although the mapping already holds the new
    // bytes.
    const bool copied = source && Copy(offset, count, [&](uint8_t* at) {
        std::memcpy(at, source, count);
        flushed = _FlushRange(at, count);
    });
    return copied && flushed;
}

bool CNimArchiveDisk::_FlushRange(uint8_t* at, unsigned count)
{
    // msync takes a page-aligned start.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The mask relies on the page size being a power of two. With 4096-byte pages, 8 bytes at
    // 0x7002 give start 0x7000 and length 10.
    const uintptr_t start = uintptr_t(at) & ~(page - 1);
    if (msync(reinterpret_cast<void*>(start), uintptr_t(at) + count - start, MS_SYNC) == 0)
        return true;
    platform::DebugLog(QStringLiteral("Archive file %1 cannot be flushed").arg(m_path));
    return false;
}

bool CNimArchiveDisk::Read(uint32_t offset, void* destination, unsigned count)
{
    return destination && Copy(offset, count, [&](uint8_t* at) { std::memcpy(destination, at, count); });
}

uint8_t* CNimArchiveDisk::GetReadBuffer(uint32_t offset)
{
    std::lock_guard lock(m_lock);
    // A count of 0 checks only the start, so the caller must keep its own accesses inside the
    // region.
    const int64_t start = FileOffset(offset, 0);
    return start >= 0 ? m_view + start : nullptr;
}
