#pragma once

#include "kernit/system/Singleton.h"
#include "kernit/system/HiResTimer.h"
#include "kernit/files/WriteDebug.h"
#include "platform/Event.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

// Where WriteLog appends.
enum LOG_TYPE : int {
    LOG_UPDATE = 1,  // "\Flashdisk\log_update.txt"
    LOG_EXIT = 2,    // "\Flashdisk\log_exit.txt"
};

// One shared configuration file that the links transfer. Its event is a
// binary semaphore (signalled = free); owner tells a waiting caller who holds it.
struct _tagHMIResource {
    uint8_t id = 0;
    std::atomic<uint16_t> owner{0};
    std::unique_ptr<platform::Event> event;
};

struct _tagModuleVersion {
    QString name;
    uint16_t major = 0;
    uint16_t minor = 0;
};

// Process-wide small services: exclusive use of the six shared configuration
// files, the panel's initial files, text logs on the flash disk, a debug
// buffer, module versions, the data-ready event that device access waits on,
// the program's "FILE" resources and the panel facilities that answer fixed
// values on the PC.
//
// Error words: a failing operation stores (0x2C00 + resource ID + step) << 16
// | detail for step 1 (the file is missing and cannot be made) and step 7 (the
// occupation timed out; detail = the holder's owner word), or else the
// system's Win32 error code.
class CCommUtility {
public:
    static constexpr uint16_t t_wFUNCCODE = 0x2C00;
    static constexpr uint8_t t_byCONSTRAINTS_RESOURCE = 1;
    static constexpr uint8_t t_byCONSTRAINTS_RACING = 2;
    static constexpr uint8_t t_bySYSTEM_FAILURE = 3;

    static constexpr size_t kResourceCount = 6;
    static constexpr uint8_t kResourceIds[kResourceCount] = {16, 32, 64, 80, 96, 128};
    static constexpr uint32_t kWholeFile = 0xFFFF;
    static constexpr uint32_t kDefaultTimeout = 1000;
    static constexpr uint32_t kStepMissing = 1;
    static constexpr uint32_t kStepTimeout = 7;
    static constexpr int kModuleCount = 18;
    static constexpr size_t kDebugBufferBytes = 0x100000;

    static CCommUtility* Instance();
    static CCommUtility* GetInstance() { return t_pCommUtil.GetInstance(); }
    // Deletes the instance and restores the default memory-load source.
    static void ResetForTesting();

    // Writes a pending debug buffer and clears the singleton pointer.
    ~CCommUtility();
    CCommUtility(const CCommUtility&) = delete;
    CCommUtility& operator=(const CCommUtility&) = delete;

    // Takes the resources of ids in order, waiting for each up to timeout ms
    // (0 means 1000; larger values use their low 16 bits), and marks them with
    // owner. out receives the resources (it must hold one slot per ID). An
    // unknown ID gives false with the error word untouched; a time-out or a
    // failed wait gives false with the error word. Either way, whatever this
    // call had already taken is given back before it returns.
    bool OccupyResource(uint32_t& error, uint32_t timeout, std::span<const uint8_t> ids, uint16_t owner,
                        std::span<_tagHMIResource*> out);
    // Always true.
    bool ReleaseResource(uint32_t& error, std::span<_tagHMIResource* const> resources);

    // count bytes at offset (kWholeFile: all from offset to the end) into
    // buffer, which is resized to what was read. False without touching the
    // error word when the resource is not occupied.
    bool ReadFileData(uint32_t& error, _tagHMIResource* resource, QByteArray& buffer, uint32_t offset,
                      uint32_t count, uint32_t& read);
    // data at offset; with truncate the file ends after the written bytes.
    // The file is replaced whole through a temporary and a rename.
    bool WriteFileData(uint32_t& error, _tagHMIResource* resource, std::span<const uint8_t> data, uint32_t offset,
                       bool truncate);

    // Makes the file of ID 32, 80, 96 (or 112, runtime.inf) when it is
    // missing and returns the creator's result; false otherwise.
    bool CreateInitFile(uint8_t id);

    // The panel's initial files (each creator fills the error word on failure).
    static bool tCreateRuntimeInfoFile(uint32_t& error);
    static bool tCreateInitWebsConfig(uint32_t& error);
    static bool tCreateInitVersionFile(uint32_t& error);
    static bool tCreateInitUserInfoFile(uint32_t& error);
    // Stores the empty remote-user record, enciphered, as "Ruserinfo.dat"
    // when that file does not exist (else false with ERROR_ALREADY_EXISTS).
    static bool tCreateInitRemoteUserInfoFile(uint32_t& error);

    // Logs. Formats follow the panel's wide printf (see WriteDebug).
    template <typename... Args>
    static void WriteLog(LOG_TYPE type, const wchar_t* format, const Args&... args)
    {
        using namespace kernit::debug_args;
        WriteLogF(type, format, Pass(Hold(args))...);
    }
    void DebugFileWrite(int mode, const QString& text);
    template <typename... Args>
    static void DebugFileWrite(const wchar_t* format, const Args&... args)
    {
        using namespace kernit::debug_args;
        DebugFileWriteF(format, Pass(Hold(args))...);
    }
    static void MemUsageFileWrite(int kind, const QString& text);
    static int CheckMemory(int kind);
    static void WriteTouchData();

    // The memory loads in percent that CheckMemory judges; the default reads
    // the system's memory figures. An empty source restores the default.
    using MemoryLoadSource = std::function<void(uint32_t& physical, uint32_t& virtualLoad)>;
    static void SetMemoryLoadSource(MemoryLoadSource source);

    static void GetModuleList(std::vector<_tagModuleVersion>& modules);
    static int GetModuleVersion(const QString& path, int* major, int* minor, int* build, int* revision);
    // The program's resource of type "FILE" with that number: 1 and the bytes,
    // 0 (buffer empty) when missing or empty.
    static int CreateBuffFromRcs(int id, QByteArray& buffer);
    static int CreateFileFromRcs(int id, const QString& path);
    static void WaitForReclaiming();
    // bytes[1] month, [2] day, [3] hour, [4] minute, [5] second.
    static bool ValidateCTime(std::span<uint8_t, 6> bytes);
    static void GetIPFromString(const QString& text, uint32_t& ip);
    static void TimerStart();
    static float TimerStop();
    static int RegSvr(const QString& path);
    static void UnRegSvr(const QString& path);

    // The data-ready event (manual reset, created signalled).
    void SetEventHandle() { m_dataReady.Set(); }
    void ResetEventHandle() { m_dataReady.Reset(); }
    platform::Event* GetEventHandle() { return &m_dataReady; }

    // Fixed answers of the PC.
    static int GetIP(QStringList& addresses)
    {
        addresses.clear();
        return 0;
    }
    static int IsRunningProcess(const QString&) { return 0; }
    static int KillProcess(const QString&) { return 0; }
    static int Unzip(const QString&, const QString&) { return 0; }
    static bool DriverInstall(const QString&) { return true; }
    static bool DriverUninstall(const QString&) { return true; }
    static int RegisterFolderNotification(const QString&, uint64_t, uint32_t, uint32_t) { return -1; }
    static void DeregisterFolderNotification(int) {}
    static void* INimVirtualAlloc(void*, size_t) { return nullptr; }

    // The panel path of a resource's file; empty for an unknown ID.
    static QString ResourcePath(uint8_t id);

    static CHiResTimer m_HiResTimer;

protected:
    CCommUtility();

    // The content of a resource's file: a missing file is made first by its
    // creator, an outdated verinfo.inf is made again, and the remote-user
    // file is deciphered in memory (one that exists but does not decipher
    // gives false with the error, so no write replaces it).
    bool _GetFileData(uint32_t& error, uint8_t id, QByteArray& content);

private:
    static void WriteLogF(int type, const wchar_t* format, ...);
    static void DebugFileWriteF(const wchar_t* format, ...);
    _tagHMIResource* Find(uint8_t id);
    static uint32_t StepCode(uint8_t id, uint32_t step) { return uint32_t(t_wFUNCCODE + id + step) << 16; }
    bool ReadRemoteUserFile(uint32_t& error, QByteArray& content);
    bool StoreRemoteUserFile(uint32_t& error, const QByteArray& content);
    void FlushDebugBuffer();

    static kernit::SingletonSlot<CCommUtility> t_pCommUtil;

    std::array<_tagHMIResource, kResourceCount> m_resources;
    platform::Event m_dataReady{true, true};
    QByteArray m_debugBuffer;
    bool m_hasDebugBuffer = false;
};
