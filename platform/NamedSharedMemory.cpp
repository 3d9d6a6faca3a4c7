/*
 * Maps a named shared memory object into this process and owns that single mapping. Open first
 * drops the mapping held before, then creates or grows the object as needed and maps it. m_data
 * and m_size are set only once everything has succeeded, so a failed Open leaves the block closed.
 */
#include "platform/NamedSharedMemory.h"

#include "platform/Folders.h"
#include "platform/NamedObjectName.h"
#include "platform/NamedObjectUsers.h"
#include "platform/Win32Error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool PosixName(const QString& name, QByteArray* posix)
{
    if (!IsSinglePathComponent(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    *posix = NamedObjectPosixName(name);
    return true;
}

}  // namespace

bool NamedSharedMemory::Open(const QString& name, size_t size)
{
    Close();
    QByteArray posix;
    if (!PosixName(name, &posix))
        return false;
    // mmap refuses a length of zero, so this is caught before an object is created.
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Counted in before the name is opened: the last process out removes it.
    UseNamedObjects();
    const int fd = ::shm_open(posix.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    // The object only ever grows here: cutting it down would take pages away from other processes'
    // mappings. Added bytes read as zero.
    if (ok && uint64_t(st.st_size) < size)
        ok = ::ftruncate(fd, off_t(size)) == 0;
    void* data = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (data == MAP_FAILED) {
        // Read before close, which may overwrite errno.
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    ::close(fd);
    m_data = data;
    m_size = size;
    return true;
}

// Clearing the pointer lets Close run again harmlessly, as it does in the destructor after an
// explicit call.
void NamedSharedMemory::Close()
{
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool NamedSharedMemory::Remove(const QString& name)
{
    QByteArray posix;
    // Existing mappings stay usable after the unlink; only the name goes.
    return PosixName(name, &posix) && ::shm_unlink(posix.constData()) == 0;
}

}  // namespace platform
