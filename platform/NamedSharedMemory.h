#pragma once

#include <QString>

#include <cstddef>

namespace platform {

// A named block of shared memory that other processes open by the same name
// (the Win32 named file mapping backed by the paging file). On Linux it is
// POSIX shared memory of this user's name for it (NamedObjectName.h); it
// lasts until Remove, not only while a handle is open.
class NamedSharedMemory {
public:
    NamedSharedMemory() = default;
    ~NamedSharedMemory() { Close(); }
    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

    // Opens the block, creating it when missing, and maps size bytes of it for
    // reading and writing (the block grows to size when it is smaller). The
    // name is one plain component. False, with the Win32 error set, on failure.
    bool Open(const QString& name, size_t size);
    void Close();

    void* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    bool IsOpen() const { return m_data != nullptr; }

    // Removes the name (tests clean up after themselves).
    static bool Remove(const QString& name);

private:
    void* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace platform
