#pragma once

#include "kernit/system/Singleton.h"

#include "kernit/files/DatedName.h"
#include "kernit/storage/StorageManager.h"
#include "platform/Clock.h"

#include <QString>

#include <array>
#include <cstdint>

// All four levels of a parsed dated backup path: year-month, day, hour, file.
struct _tagDATEITEMINFOLIST {
    std::array<_tagDATEITEMINFO, 4> items;
};

// Reads the dated backup tree back: the newest file of a kind folder, the
// file made just before or after a given one, whether a path is a dated
// backup path, and the flat list of every backup file on the removable
// storages. Paths are panel path texts.
class CFileManager {
public:
    static constexpr uint32_t t_dwMAXSIZE_DATALIST_FILE = 0x200000;
    static constexpr uint32_t t_dwMAXITEM_PER_DIR = 500;
    static constexpr uint32_t t_dwRESERVED_STORAGE = 0x100000;
    static constexpr uint16_t t_wING_INDICATOR = 0x00FF;
    static constexpr uint8_t t_byDIR_OUTMOST = 0x01;
    static constexpr uint8_t t_byDIR_YEARMONTH = 0x02;
    static constexpr uint8_t t_byDIR_DAY = 0x04;
    static constexpr uint8_t t_byDIR_HOUR = 0x08;
    static constexpr uint8_t t_byDIR_FILENAME = 0x10;
    static constexpr uint8_t t_byDIR_FULLPATH = 0x1F;
    static constexpr const char* t_szDIR_LOG = "logging";
    static constexpr const char* t_szDIR_RCP = "recipe";
    static constexpr const char* t_szDIR_ALR = "alarm";
    static constexpr const char* t_szDIR_SCR = "screenimage";
    static constexpr const char* t_szDIR_MEM = "Memo";
    static constexpr const char* t_szDIR_CAM = "cameraimage";
    // Kinds in the file list.
    static constexpr uint8_t kKindLogging = 1;
    static constexpr uint8_t kKindOperationLog = 32;

    static CFileManager* Instance();
    static CFileManager* GetInstance() { return t_pFileManager.GetInstance(); }
    static void ResetForTesting() { t_pFileManager.ResetForTesting(); }

    ~CFileManager();
    CFileManager(const CFileManager&) = delete;
    CFileManager& operator=(const CFileManager&) = delete;

    void Init(CStorageManager::DeviceWriter writer);
    void Close() {}

    QString GetFileMostRecentlyCreated(const QString& kindFolder);
    QString GetFilePreviousCreated(const QString& path);
    QString GetFileNextCreated(const QString& path);
    bool IsValidBackupFile(const QString& path);

    // Appends an entry (kind byte, length byte, UTF-16 path) for every backup
    // file to buffer from size on; no entry is written past capacity. The
    // times are not used (nothing asks for a dated range). When files are
    // left out (no room, or a path of more than 255 characters) the reason
    // goes to HS_BACKUP_ERROR through the writer given to Init.
    bool GetFileList(const platform::LocalTime* start, const platform::LocalTime* end, uint8_t* buffer,
                     uint32_t capacity, uint32_t& size, uint32_t& count);
    bool GetLogCumulFileList(const QString& folder, uint8_t* buffer, uint32_t capacity, uint32_t& size,
                             uint32_t& count);
    bool GetFileListInRoot(uint8_t kind, const QString& folder, uint8_t* buffer, uint32_t capacity, uint32_t& size,
                           uint32_t& count);

protected:
    CFileManager() = default;

    bool _FindOldestORNewestRecur(QString& path, uint8_t level, bool newest);
    QString _FindPreviousOrNextFile(const QString& path, bool next);
    void _MakeDirectoryList(uint8_t kind, const QString& folder, uint8_t level, uint8_t* buffer, uint32_t capacity,
                            uint32_t& size, uint32_t& count);
    void _MakeFileList(uint8_t kind, const QString& folder, bool datedOnly, uint8_t* buffer, uint32_t capacity,
                       uint32_t& size, uint32_t& count);
    bool _ConvertStrToTime(const QString& name, uint8_t level, _tagDATEITEMINFO& item) const;
    // The part of path after its kind folder, and that folder (with its
    // backslash); false when no kind folder name is found.
    bool _ConvertPathToTime(const QString& path, _tagDATEITEMINFOLIST& list, QString* kindPrefix = nullptr,
                            QStringList* names = nullptr) const;
    static uint8_t _GetCurrentDepth(uint8_t mask) { return dated::Depth(mask); }
    static int _LeftEarlierThanRight(const _tagDATEITEMINFO& left, const _tagDATEITEMINFO& right)
    {
        return dated::Compare(left, right);
    }

private:
    // Appends one entry when it fits; false once the list is full.
    bool Append(uint8_t kind, const QString& path, uint8_t* buffer, uint32_t capacity, uint32_t& size,
                       uint32_t& count);

    static kernit::SingletonSlot<CFileManager> t_pFileManager;

    int m_options[4] = {};
    QString m_path;
    CStorageManager::DeviceWriter m_writer;
    // Why the last list left files out: 0, ERROR_INSUFFICIENT_BUFFER or
    // ERROR_FILENAME_EXCED_RANGE.
    uint32_t m_listError = 0;
};
