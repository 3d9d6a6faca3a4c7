#pragma once

#include "include/SystemDevices.h"
#include "kernit/system/Singleton.h"
#include "kernit/storage/Win32File.h"
#include "platform/Poster.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace platform {
class Event;
}

// Where a path lies.
enum STORAGE_CODE : uint8_t {
    STORAGE_USB = 1,
    STORAGE_CF = 2,
    STORAGE_FLASH = 3,
    STORAGE_SD = 4,
    STORAGE_NONE = 15,
};

// The bit form of the storages in project path codes.
enum STORAGE_BIT_CODE : uint8_t {
    STORAGE_BIT_CF = 0x02,
    STORAGE_BIT_USB = 0x04,
    STORAGE_BIT_SD = 0x08,
    STORAGE_BIT_FLASH = 0x10,
    STORAGE_BIT_ARCHIVE = 0x20,
};

// Changes reported to the observers: 0x10 a file, 0x20 a folder; 0x80 only
// for observers that asked for all events.
inline constexpr uint8_t FSEVT_FILE_CHANGED = 0x13;
inline constexpr uint8_t FSEVT_FILE_ADDED = 0x14;
inline constexpr uint8_t FSEVT_FILE_REMOVED = 0x15;
inline constexpr uint8_t FSEVT_FOLDER_ADDED = 0x24;
inline constexpr uint8_t FSEVT_FOLDER_REMOVED = 0x25;
inline constexpr uint8_t FSEVT_ALL_ONLY = 0x80;

// Read and write failure counters of the removable storages (no area byte).
inline constexpr uint32_t HS_ERRCOUNT_USB = 0x42;
inline constexpr uint32_t HS_ERRCOUNT_CF = 0x43;
inline constexpr uint32_t HS_ERRCOUNT_SD = 0x44;

// Sizes of the panel's storages in KiB.
struct _tagHMIMemInfo {
    uint32_t flashTotal = 0;
    uint32_t flashUsed = 0;
    uint32_t cfTotal = 0;
    uint32_t cfUsed = 0;
    uint32_t usbTotal = 0;
    uint32_t usbUsed = 0;
    uint32_t sdTotal = 0;
    uint32_t sdUsed = 0;
};

// One open handle of the storage service.
struct _tagSessionInfo {
    uint8_t storage = STORAGE_NONE;
    uint8_t event = 0;  // 1 opened, 0x13 written
    uint32_t reserved = 0;
    QString path;       // as passed to NimCreateFile
};

struct _tagObservedTask {
    QString path;
    uint8_t code = 0;
};

struct _tagObserverInfo {
    platform::WindowId window = 0;
    uint32_t message = 0;
    platform::Event* event = nullptr;
    bool fileMode = false;
    QString path;
    std::deque<_tagObservedTask> tasks;
    bool allEvents = false;
};

// What CFile::GetStatus reports of a file.
struct CFileStatus {
    QDateTime m_ctime;
    QDateTime m_mtime;
    QDateTime m_atime;
    uint64_t m_size = 0;
    uint8_t m_attribute = 0;
    QString m_szFullName;  // the local path
};

// The process-wide storage service: every file operation of the system goes
// through it, so it knows on which storage a path lies, reports each change to
// the observers, keeps the storages' free-space records and counts failures
// of removable storages in the system devices.
//
// Paths are the panel's text (see CPanelPath for how they reach the disk).
class CStorageManager {
public:
    using HANDLE = win32::HANDLE;
    using DWORD = win32::DWORD;
    using BOOL = win32::BOOL;
    // The system-device accessors the host installs: (address, data, size in
    // bytes, word access).
    using DeviceWriter = std::function<void(uint32_t, const void*, uint32_t, bool)>;
    using DeviceReader = std::function<void(uint32_t, void*, uint32_t, bool)>;

    static constexpr uint8_t kObserverCount = 20;
    static constexpr uint8_t kNoObserver = 255;
    static constexpr DWORD kReadPiece = 0x100000;

    static CStorageManager* Instance();
    static CStorageManager* GetInstance();
    // Deletes the instance (observers included).
    static void ResetForTesting();

    ~CStorageManager();
    CStorageManager(const CStorageManager&) = delete;
    CStorageManager& operator=(const CStorageManager&) = delete;

    void Close();
    void SetReadWriteSpcDev(DeviceWriter writer, DeviceReader reader);
    void SetDevAcqEnabled(bool enabled) { m_devAcqEnabled = enabled; }
    bool GetDevAcqEnabled() const { return m_devAcqEnabled; }
    void WriteSysDevice(uint32_t address, uint8_t value);
    void WriteSysDevice(uint32_t address, uint16_t value);
    void WriteSysDevice(uint32_t address, uint32_t value);
    void RefreshStorageInfo(uint8_t storage, int = 0);
    static int WaitRecoveryIfError() { return 0; }
    void SleepForReclaiming() {}

    // Classification.
    static uint8_t GetStorageCodeByPath(const QString& path);
    static QString GetStoragePath(uint8_t storage);
    static uint8_t GetStorageCodeFromBit(uint8_t bits);
    static BOOL CheckPath(const QString& path, int, int, uint8_t& storage, uint8_t& removable);

    // Files and folders.
    HANDLE NimCreateFile(const QString& path, DWORD access, DWORD share, void* security, DWORD disposition,
                         DWORD flags, HANDLE templateFile, int = 0, int = 0);
    BOOL NimReadFile(HANDLE file, void* buffer, DWORD count, DWORD* countRead, void* overlapped);
    BOOL NimWriteFile(HANDLE file, const void* data, DWORD count, DWORD* countWritten, void* overlapped);
    BOOL NimCloseHandle(HANDLE file);
    BOOL NimCopyFile(const QString& source, const QString& target, BOOL failIfExists, int = 0, int = 0, int = 0);
    BOOL NimDeleteFile(const QString& path, int = 0, int = 0);
    // The whole file replaced by bytes through a temporary and a rename;
    // reported as changed (0x13) or added (0x14).
    BOOL NimSaveFile(const QString& path, const QByteArray& bytes);
    BOOL NimCreateDirectory(const QString& path, void* security, int = 0, int = 0);
    BOOL NimRemoveDirectory(const QString& path, int = 0, int = 0);
    BOOL NimMoveFile(const QString& source, const QString& target, int = 0, int = 0, int = 0);
    BOOL NimMoveFileEx(const QString& source, const QString& target, BOOL failIfExists, int, int, int,
                       int retryDelete);
    BOOL NimDeleteFileEx(const QString& path, int, int, int clearReadOnly);
    BOOL NimRemoveDirectoryEx(const QString& path, int, int, int clearReadOnly);
    static DWORD NimGetFileAttributes(const QString& path, int = 0, int = 0);
    static BOOL NimSetFileAttributes(const QString& path, DWORD attributes, int = 0, int = 0);
    static BOOL NimGetFileStatus(const QString& path, CFileStatus& status, int = 0, int = 0);
    static HANDLE NimFindFirstFile(const QString& path, win32::WIN32_FIND_DATA* data, int = 0, int = 0);
    static BOOL NimGetDiskFreeSpaceEx(const QString& path, uint64_t* availableToCaller, uint64_t* totalBytes,
                                      uint64_t* totalFreeBytes, int = 0, int = 0);

    // Memory-mapped files and whole files.
    static bool MemMapFileOpen(HANDLE& file, HANDLE& mapping, void*& view, const QString& path, int = 0, int = 0);
    static void MemMapFileClose(HANDLE& file, HANDLE& mapping, void*& view);
    static int IsUnicodeFile(const uint8_t* bytes, qsizetype length, const uint8_t* signature, int& unicode);
    // The whole file followed by two zero bytes (UTF-16LE text for a Unicode
    // file or a converted ANSI one); a null array on failure.
    static QByteArray GetFileBuffer(const QString& path, const uint8_t* signature, int convert, int = 0);

    // Folder trees. Folders are panel path texts; the names found in them are
    // joined one plain component at a time (CPanelPath::Join), so a tree walk
    // never leaves the folder it was given.
    int NimCreateNestedDirectory(const QString& path, void* security, int = 0, int = 0);
    // The same without notices and debug lines.
    static int NimCreateNestedDirectoryEx(const QString& path, void* security);
    void MakeDirectoryReverse(const QString& path, int = 0, int = 0);
    int NimDeleteFiles(const QString& folder, const QString& pattern, DWORD& freed, bool font, int = 0, int = 0);
    bool NimRemoveNestedDirectory(const QString& folder, DWORD& freed, int, int, int clearAttributes);
    static bool NimRemoveNestedDirectoryEx(const QString& folder, int removeFolder, const std::vector<QString>* keep,
                                           std::vector<QString>* failures);
    static bool FileExistsInList(const QString& path, const std::vector<QString>* list);
    static QString GetToken(int n, const QString& text, const QString& delimiters);
    int NimCopyNestedDirectory(const QString& source, const QString& target, const QString& pattern,
                               BOOL failIfExists, int continueOnError, int createTarget, int = 0, int = 0, int = 0);
    int NimMoveNestedDirectory(const QString& source, const QString& target, const QString& pattern,
                               BOOL failIfExists, int continueOnError, int createTarget, int = 0, int = 0, int = 0);
    bool NimMoveFiles(const QString& source, const QString& target, const QString& pattern, uint64_t& moved,
                      uint64_t& overwritten, bool move, int = 0, int = 0, int = 0);
    int NimGetNestedFileNames(const QString& folder, std::vector<QString>* files, int = 0, int = 0);
    int NimGetNestedFileNames(const QString& sourceFolder, std::vector<QString>* sourceFiles,
                              const QString& targetFolder, std::vector<QString>* targetFiles,
                              std::vector<QString>* targetFolders, int, int, int);

    // Sizes and free space. No panel model has a larger flash disk than this.
    static constexpr uint64_t kLargestFlashBytes = 128ull << 20;
    // A file's size, or the files directly in a folder (sub-folders are not entered).
    static DWORD GetDirSize(const QString& path, DWORD* high = nullptr, const QString& pattern = QString());
    // The low 32 bits of the files anywhere below a folder.
    static DWORD GetNestedDirSize(const QString& folder);
    // A file's size, or the files anywhere below a folder, in full; 0 for an
    // absent path.
    static uint64_t GetTreeSize(const QString& path);
    static int GetFileCount(const QString& folder);
    static uint64_t GetStorageAvailableAsByte(const QString& path, int = 0);
    static uint64_t GetFlashTotalAsByte();
    static uint64_t GetFlashAvailableAsByte();
    static uint64_t GetFlashAvailableAsByteForProject();
    static bool GetMemInfo(uint32_t& ignored, _tagHMIMemInfo& info);
    // Where the panel's model code and operating-system version come from:
    // the engine settings unless a test installs its own; empty functions
    // restore the engine settings.
    static void SetPanelModelQuery(std::function<uint32_t()> modelCode, std::function<uint32_t()> osVersion);

    // Path utilities on panel path texts.
    static bool GetFileName(const QString& path, QString& name, int = 0);
    static bool GetFilePath(const QString& path, QString& folder, int = 0);
    static bool GetFilePathName(const QString& path, QString& folder, QString& name, int = 0);
    static bool GetFolderName(const QString& path, QString& parent, QString& name);
    static bool GetParentPath(const QString& path, QString& parent, int = 0);
    static bool IsValidDirectory(const QString& path, int = 0);
    // Slashes become backslashes; unless keep is set, a backslash is appended
    // when the text is not empty, does not end with one and a buffer of
    // capacity characters still holds it with its terminator.
    static void NormalizePath(bool keep, QString& path, int capacity);
    static uint8_t GetFileType(const QString& path);
    static bool GetFilePrefixPostfix(uint8_t type, QString& prefix, QString& extension);

    // Edit registry and text utilities.
    bool RegisterFileToEdit(const QString& path);
    void DeregisterFileToEdit(const QString& path);
    static QString GetModulePath();
    static int XTokenString(const QString& text, const QString& delimiters, QStringList& tokens, int maxTokens,
                            int trim, int escape, int quotes, int keepEmpty);
    static void SubstituteChar(QChar* chars, qsizetype count, QChar from, QChar to);

    // Observers.
    uint8_t RegisterObserver(const QString& path, bool allEvents, bool fileMode, platform::WindowId window,
                             uint32_t message, platform::Event* event);
    void DeregisterObserver(uint8_t id);
    void NotifyObserver(const QString& path, uint8_t code);
    bool GetObservedTask(uint8_t id, QString& path, uint8_t& code);
    uint8_t ObserveStorage(uint8_t id) const;

protected:
    CStorageManager() = default;

    void _LockSession() { m_sessionLock.lock(); }
    void _UnlockSession() { m_sessionLock.unlock(); }
    void _LockObserver() { m_observerLock.lock(); }
    void _UnlockObserver() { m_observerLock.unlock(); }
    void _InsertSession(HANDLE file, uint8_t storage, uint8_t event, const QString& path);
    // Copies the session of file into session under the lock; false when none.
    bool _GetSession(HANDLE file, _tagSessionInfo* session);
    void _DeleteSession(HANDLE file);

private:
    static bool IsValid(HANDLE file) { return file != nullptr && file != win32::INVALID_HANDLE_VALUE; }
    void NotifyKnown(const QString& path, uint8_t storage, uint8_t code);
    // A move reports the source removed and the target added.
    void ReportMove(const QString& source, uint8_t from, const QString& target, uint8_t to, uint8_t kind);
    void CountFailure(uint8_t storage);
    void WriteDevice(uint32_t address, const void* data, uint32_t size, bool word);
    uint8_t Match(_tagObserverInfo& observer, const QString& path, uint8_t code);
    // The nested-folder walk; notifier null: no notices, no debug lines, drive prefixes tried too.
    static int CreateNested(const QString& path, CStorageManager* notifier);
    int CopyOrMoveTree(const QString& source, const QString& target, const QString& pattern, BOOL failIfExists,
                       int continueOnError, int createTarget, bool move);
    bool CollectNames(const QString& folder, std::vector<QString>* files);
    bool CollectNames(const QString& source, std::vector<QString>* sourceFiles, const QString& target,
                      std::vector<QString>* targetFiles, std::vector<QString>* targetFolders);

    static kernit::SingletonSlot<CStorageManager> t_pStorageMan;

    std::recursive_mutex m_sessionLock;
    std::recursive_mutex m_observerLock;
    std::map<HANDLE, _tagSessionInfo> m_sessions;
    std::mutex m_accessorLock;
    DeviceWriter m_writer;
    DeviceReader m_reader;
    std::atomic<bool> m_devAcqEnabled{false};
    std::mutex m_editLock;
    QStringList m_editRegistry;

    std::map<uint8_t, _tagObserverInfo> m_observers;
    std::array<std::atomic<uint8_t>, kObserverCount> m_slots{};
    uint8_t m_lastObserverId = kNoObserver;
};
