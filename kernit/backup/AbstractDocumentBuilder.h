#pragma once

#include "kernit/files/DatedName.h"
#include "kernit/storage/FileType.h"
#include "kernit/storage/StorageManager.h"
#include "platform/Clock.h"

#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>

namespace platform {
class Event;
}

// The in-memory form of a document header; its text form (exactly 100 UTF-16
// units at the start of the file) belongs to the derived builder.
struct _tagCSVHeader {
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    uint32_t headerWord = 0;
    uint32_t timeLow = 0;
    uint32_t timeHigh = 0;
    uint32_t firstSequence = 0;
    uint32_t lastSequence = 0;
    uint32_t rowCount = 0;
};

// The base of every backup document job: choosing and creating the target
// folder, making free space, naming the file in the dated folder tree, working
// on a plain copy of an encrypted document, documents with a 200-byte header
// that are appended to, rotating a full document into numbered or dated
// backups, and reporting the result. A derived builder only turns its data
// into file content.
//
// Result codes: 0 done, else a step code times 0x10000 plus the system error
// of a failing call; a failed build also stores its code in HS_BACKUP_ERROR
// through the device writer.
//
// The project's path codes come from the loaded project properties (a test
// may install its own source with SetPathCodeSource). Encrypted documents are never
// edited in place: a decrypted copy is worked on, and the target is replaced
// whole at the end, so a failure at any step leaves the old document as it was.
class CAbstractDocumentBuilder {
public:
    using CompleteCallback = void (*)(unsigned long code, void* user, unsigned long mode);
    using PathCodeSource = std::function<uint8_t(int pathType)>;

    static constexpr uint32_t HS_BACKUP_ERROR = 0x2000034;
    static constexpr int kHeaderUnits = 100;
    static constexpr int kKeyLength = 10;

    // The project's path code of a PATH_TYPE folder (0 while no project is loaded).
    static void SetPathCodeSource(PathCodeSource source);
    static uint8_t PathCode(int pathType);
    // The data folder of a document kind (PATH_LOGGING .. PATH_MEMO), 0 for others.
    static int FILETYPE_TO_PATH(uint8_t type);

    CAbstractDocumentBuilder();
    virtual ~CAbstractDocumentBuilder();
    CAbstractDocumentBuilder(const CAbstractDocumentBuilder&) = delete;
    CAbstractDocumentBuilder& operator=(const CAbstractDocumentBuilder&) = delete;

    virtual unsigned long BuildDoc();
    virtual bool IsValidDoc() = 0;
    virtual bool GetDocTitle(wchar_t**) { return false; }
    virtual bool GetDocTime(unsigned char, platform::LocalTime&) { return false; }
    virtual uint8_t GetType() const { return m_type; }
    virtual uint8_t GetGroup() const { return uint8_t(m_group); }
    virtual unsigned long GetProjectInfo(QString& folder, bool& deleteOldest) = 0;

    // Takes the second pair (the builder frees it with delete[]); always false.
    bool SetDataDump(unsigned char* ignored, unsigned ignoredLength, unsigned char* data, unsigned length);
    bool GetDataDump(unsigned char** data, unsigned& length) const;
    void SetEncryption(bool on, const QString& key);
    bool IsEncrypted() const { return m_encrypted; }
    bool IsCumulative() const { return m_cumulative; }
    void SetCumulative(bool on) { m_cumulative = on; }
    bool IsDateTimeDir() const { return m_dateTimeDir; }
    void SetDateTimeDir(bool on) { m_dateTimeDir = on; }
    void SetMaxDataCount(unsigned count) { m_maxDataCount = count; }
    void SendMail(int option) { m_sendMail = option; }
    void SetGroup(uint32_t group) { m_group = group; }
    void SetFileName(QString name) { m_fileName = std::move(name); }
    void SetFilePath(QString folder) { m_fixedFolder = std::move(folder); }
    void SetCompleteEvent(platform::Event* event) { m_completeEvent = event; }
    platform::Event* GetCompleteEvent() const { return m_completeEvent; }
    void SetSyncMode(int mode) { m_syncMode = mode; }
    int IsCompleted() const { return m_completed; }
    void SetCompleteCallback(CompleteCallback callback, void* user);
    void DeviceWriter(CStorageManager::DeviceWriter writer) { m_writer = std::move(writer); }
    void SetTimeStamp(const platform::LocalTime* stamp);
    void SetReserveSize(unsigned long bytes) { m_reserveSize = bytes; }

protected:
    // The time of a record's six time bytes (year since 2000, month, day, hour,
    // minute, second), as seconds of the epoch.
    static std::time_t SixByteTime(const uint8_t* bytes);

    // Steps of BuildDoc, in order.
    virtual unsigned long _CheckResource(QString& folder);
    virtual unsigned long _MakeFreeSpace(const QString& folder);
    virtual unsigned long _MakePath(QString& path);
    virtual unsigned long _BuildDoc(const QString& path) = 0;
    virtual unsigned long _CompleteAction(unsigned long result, const QString& path);
    virtual unsigned long _CloseDoc() { return 0; }
    // The working file.
    virtual unsigned long _EncryptAndPutFile();
    virtual unsigned long _GetAndDecryptFile();
    virtual unsigned long _PutFile() { return 0; }
    virtual unsigned long _GetFile();
    // Header text forms of the derived builder.
    virtual unsigned _ConvertDataToString(_tagCSVHeader*, const unsigned char*, QString&, unsigned) { return 0; }
    virtual unsigned _ConvertHeaderToString(_tagCSVHeader*, QString&) { return 0; }
    // 0 parsed, 1 not a header, 2 corrupt.
    virtual int _ConvertStringToHeader(const QString&, _tagCSVHeader*) { return 1; }
    virtual unsigned _AppendTitleString(QString&) { return 0; }

    // Opens (appending) or creates a document with a header.
    unsigned long _Create(const QString& path, bool createNew, win32::HANDLE& file, bool& isNew,
                          _tagCSVHeader* header);
    unsigned long _Close(bool writeHeader, win32::HANDLE file, _tagCSVHeader* header);
    // Moves a full document aside: into the dated tree, or to the next numbered backup.
    unsigned long _Backup(const QString& path);
    bool _SendEmail() { return true; }
    // For GetProjectInfo: the data folder of a PATH_TYPE and its delete-oldest bit.
    unsigned long _DataFolderInfo(int pathType, QString& folder, bool& deleteOldest) const;
    // A document written whole: takes the working file for path, lets write
    // fill it, then puts it back, or deletes it when write failed.
    unsigned long _BuildWholeFile(const QString& path, bool encrypted,
                                  const std::function<unsigned long(const QString& working)>& write);

    // The dated folder tree. Folders are panel path texts ending with '\'.
    // Placement: appends the dated path for the time stamp below folder.
    bool _GetFilePath(QString& folder, uint8_t level, uint32_t& error, bool& full);
    bool _GetMostRecentlyItem(const QString& folder, uint8_t level, _tagDATEITEMINFO* newest,
                              _tagDATEITEMINFO* second, QString* newestName, QString* secondName, uint32_t* count);
    bool _ConvertStrToTime(const QString& name, uint8_t level, _tagDATEITEMINFO& item) const;
    QString _ConvertTimeToStr(uint8_t level, const platform::LocalTime& time) const;
    // 1 when left is earlier, 0 equal, -1 later.
    static int _LeftEarlierThanRight(const _tagDATEITEMINFO& left, const _tagDATEITEMINFO& right);
    static int _LeftEarlierThanRight(const _tagDATEITEMINFO& left, const platform::LocalTime& time);
    bool _MakeDirectoryAsTime(QString& folder, uint8_t level, uint32_t& error);
    bool _CloseRecursivelyOpenedDir(const QString& parent, const QString& name, const _tagDATEITEMINFO& item,
                                    const _tagDATEITEMINFO* previous, uint32_t& error);
    bool _CloseUpperDirAsThis(const QString& folder, uint8_t level, uint32_t& error);
    static uint8_t _GetCurrentDepth(uint8_t mask);
    // The dated deleter: removes the oldest document (or empty folder) below folder.
    bool _DeleteOldestFile(const QString& folder, uint8_t level, uint32_t& error);
    // The numbered deleter: deletes backups from the lowest number until more
    // than amount bytes are freed.
    bool _DeleteOldestFile(const QString& folder, uint64_t amount, uint32_t& error);

    // The working and target paths while a document is built.
    QString m_targetPath;
    QString m_workingPath;

    uint8_t m_type = FILETYPE_NONE;
    uint32_t m_group = 0;
    unsigned char* m_data = nullptr;
    uint32_t m_dataLength = 0;
    uint32_t m_derivedWord = 0;
    bool m_cumulative = false;
    bool m_deleteOldest = false;
    bool m_dateTimeDir = true;
    uint32_t m_maxDataCount = 0;
    QString m_key;
    bool m_encrypted = false;
    QString m_cumulativeNameEncrypted;
    QString m_cumulativeNamePlain;
    QString m_fileName;
    QString m_fixedFolder;
    bool m_inPlace = true;
    int m_sendMail = 0;
    int m_syncMode = 1;
    int m_completed = 0;
    unsigned long m_modeFlags = 0;
    platform::Event* m_completeEvent = nullptr;
    void* m_completeUser = nullptr;
    CompleteCallback m_completeCallback = nullptr;
    platform::LocalTime m_timeStamp;
    CStorageManager::DeviceWriter m_writer;
    uint64_t m_documentId = 0;
    uint16_t m_headerWord = 0;
    uint16_t m_tokenPositions[3] = {};
    uint64_t m_reserveSize = 0x100000;
    uint32_t m_maxDirEntries = 0x200000;
    uint16_t m_openMarker = 0xFF;
    uint8_t m_levelMask = 31;
    static constexpr uint8_t kLevelRoot = dated::kRoot;
    static constexpr uint8_t kLevelMonth = dated::kMonth;
    static constexpr uint8_t kLevelDay = dated::kDay;
    static constexpr uint8_t kLevelHour = dated::kHour;
    static constexpr uint8_t kLevelFile = dated::kFile;

private:
    QString FileLetterName(const platform::LocalTime& time) const;
    bool CreateOpenFolder(QString& folder, uint8_t level, uint32_t& error);
    uint8_t StorageCodeOfType() const;
    // The numbered backups ("BAK%5d") of a folder: how many, lowest, highest.
    static int ScanNumbered(const QString& folder, uint32_t& lowest, uint32_t& highest);
    void DiscardWorkingCopy();
};
