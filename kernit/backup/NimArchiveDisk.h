#pragma once

#include "kernit/backup/NimArchive.h"
#include "platform/Event.h"
#include "platform/SpareThreads.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// An archive region emulated by a memory-mapped disk file. Battery-backed
// offsets map to file offsets through the base offset (minus the region's
// battery-backed offset). The file stays mapped while the region is open, so
// a pointer from GetReadBuffer stays valid; a watcher thread reopens the
// mapping when the storage service reports a change in the folder.
//
// Read and Write copy only within the mapped size and the file's current
// size: an access past either is refused (false), never a fault. Write
// reports success only once the written range is flushed to the file.
class CNimArchiveDisk : public CNimArchive {
public:
    static constexpr uint8_t kNoObserver = 255;

    CNimArchiveDisk();
    ~CNimArchiveDisk() override;
    CNimArchiveDisk(const CNimArchiveDisk&) = delete;
    CNimArchiveDisk& operator=(const CNimArchiveDisk&) = delete;

    // path is a panel path text; a new file gets size zero bytes.
    bool InitDisk(const QString& path, int64_t baseOffset, uint64_t size);

    bool Init() override { return true; }
    void Close() override;
    bool Write(uint32_t offset, const void* source, unsigned count) override;
    bool Read(uint32_t offset, void* destination, unsigned count) override;
    uint8_t* GetReadBuffer(uint32_t offset) override;

    void ObserveDisk();
    // No thread-stopped event is created in this build.
    void NotifyThreadStopped() {}
    bool IsMapped() const;

protected:
    void _CheckFileMapping(bool reopen);
    // Pushes a written range of the mapping to the file, so a power loss after
    // a reported write keeps it. False when the system refuses.
    virtual bool _FlushRange(uint8_t* at, unsigned count);
    int _InitStorage() { return 1; }

private:
    // The file offset of a battery-backed range, or -1 when the range does
    // not lie inside the mapped file.
    int64_t FileOffset(uint32_t offset, unsigned count) const;
    // Runs copy on the mapped bytes of a range while the storage is occupied.
    bool Copy(uint32_t offset, unsigned count, const std::function<void(uint8_t*)>& copy);
    void OpenMapping(bool createWithSize);
    void CloseMapping();

    int64_t m_baseOffset = 0;
    uint64_t m_fileSize = 0;
    QString m_path;
    QString m_folder;
    std::unique_ptr<QFile> m_file;
    uint8_t* m_view = nullptr;
    int64_t m_viewSize = 0;
    mutable std::recursive_mutex m_lock;
    std::unique_ptr<platform::Event> m_changed;
    platform::Thread m_watcher;
    std::atomic<bool> m_stop{false};
    uint8_t m_observer = kNoObserver;
};
