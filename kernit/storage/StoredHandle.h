#pragma once

#include "kernit/storage/StorageManager.h"

#include <utility>

namespace kernit {

// Owns a handle of the storage service's files and closes it when it goes out
// of scope, so that no exit path leaves a file open. Release hands the handle
// on to an owner that closes it itself.
class StoredHandle {
public:
    using HANDLE = win32::HANDLE;

    explicit StoredHandle(HANDLE handle = win32::INVALID_HANDLE_VALUE)
        : StoredHandle(*CStorageManager::Instance(), handle)
    {
    }
    StoredHandle(CStorageManager& storage, HANDLE handle) : m_storage(&storage), m_handle(handle) {}
    ~StoredHandle() { Close(); }
    StoredHandle(const StoredHandle&) = delete;
    StoredHandle& operator=(const StoredHandle&) = delete;

    bool IsOpen() const { return m_handle != win32::INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE Get() const { return m_handle; }
    HANDLE Release() { return std::exchange(m_handle, win32::INVALID_HANDLE_VALUE); }
    // Closes the file held, if any, and takes on handle.
    void Reset(HANDLE handle = win32::INVALID_HANDLE_VALUE)
    {
        Close();
        m_handle = handle;
    }

    // Closes the file now; true when there was none or it closed.
    bool Close()
    {
        if (!IsOpen())
            return true;
        return m_storage->NimCloseHandle(Release()) != 0;
    }

private:
    CStorageManager* m_storage;
    HANDLE m_handle;
};

}  // namespace kernit
