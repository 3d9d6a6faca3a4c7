#pragma once

#include "linkwell/package/DownloadInfo.h"

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>

class CIniEx;
class CProjectProperty;

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <span>

// The project-install utility: stateless, made on the caller's stack.
// Operations report failure in the caller's status word, the code in its
// high 16 bits (the texts are CCommManager::GetErrorMsg's).
class CNimBDUtil {
public:
    static constexpr uint32_t kBadStorage = 3;
    static constexpr uint32_t kBadPath = 16;
    static constexpr uint32_t kBadPackage = 25;
    static constexpr uint32_t kDownloadFolderNotEmptied = 11;
    static constexpr uint32_t kMergeFailed = 27;
    static constexpr uint32_t kNoInstalledProject = 15;
    static constexpr uint32_t kFolderMissing = 33;
    // Download kinds and transfer states of the record.
    static constexpr uint8_t kWholeDownload = 2;
    static constexpr uint32_t kTransferComplete = 5;
    // UM_DOWNLOAD_PROGRESS steps.
    static constexpr uintptr_t kProgressStep = 100;
    static constexpr uintptr_t kProgressError = 101;
    // Storage codes.
    static constexpr uint8_t kCfCard = 0x02;
    static constexpr uint8_t kUsb = 0x04;
    static constexpr uint8_t kSdCard = 0x08;
    static constexpr uint8_t kFlash = 0x10;

    CNimBDUtil() = default;
    virtual ~CNimBDUtil() = default;

    // Reads the twelve storage-path entries of a package header at the
    // cursor (moved behind them) into the record's folder slots and storage
    // codes. Each entry is a code byte and, where it names a folder, a length
    // byte and that many UTF-16 units. Entries 1-3, 10 and 12 (image, backup,
    // font, sound, recipe binary) choose their root by code (1 flash, 2 CF
    // card, 3 USB, 4 SD) and need it to exist; the others take the first
    // storage of their code's bits (CF card, USB, SD) and name no folder when
    // bit 0 is set. A folder name must be one plain component (not empty, no
    // separator, "..", drive or NUL). After a failed entry the rest are read
    // but not stored; false when any failed, or when the entries are cut short.
    bool ParseStoragePaths(uint32_t& status, const QByteArray& data, size_t& cursor, _tagDOWNLOADINFO& info) const;

    // Whether the flash disk has room for the file a panel path names or,
    // with folder set, for every file that the path's pattern finds (for
    // "\FlashDisk\tmp\*.dat"), keeping 500 bytes to spare. False when the
    // free space cannot be asked or a file cannot be read.
    bool CheckFlashSpace(const QString& path, bool folder) const;

    // Creates the download folder, or empties it when it exists (code 11
    // when a file cannot be deleted).
    bool PrepareDownloadFolder(uint32_t& status) const;

    // The project properties, loaded from the installed property.dat when
    // they are not loaded yet.
    CProjectProperty* EnsureProjectProperty() const;

    // Settles the record's data folders against the installed project: a
    // partial download keeps the installed folders (code 15 without an
    // installed project, 33 when one lacks a folder); a whole download needs
    // image, backup, font and recipe-binary folders (33) and clears the old
    // image, backup, font, sound and recipe-binary folders that carry their
    // usual names (12, 13, 14, 19, 20 when one cannot be cleared), then
    // creates the new ones (24, 28, 39, 40 are stored, the step goes on).
    bool PrepareDataFolders(uint32_t& status, _tagDOWNLOADINFO& info) const;

    // Deletes the previous project's backup files and, for a whole download,
    // the installed data files (17, 18 when they cannot be deleted), adding
    // the freed bytes to the record's counter; a whole download, or one that
    // asks for it, clears the logging, recipe and alarm regions (21, 22, 23).
    bool ClearPreviousProject(uint32_t& status, _tagDOWNLOADINFO& info) const;

    // Stores the images of one image part of a download (records of ID, a
    // byte, flags, size and sub-records, each followed by its image) as
    // "<image folder><ID as %08X>" files, adds the bytes written to the
    // record's byte counter and appends their records to the image index
    // "imageLib.dat" of indexFolder (the installed project's when empty); the
    // first part (image-part counter 1) starts the index anew with its 8-byte
    // header. With goOn, the images stop when it drops and the index is then
    // left as it was. The last image's byte count; 0 for an image without
    // bytes, -1 (with the last error set) for one that runs past the part, a
    // file that cannot be written or a stop.
    int WriteImagePart(const QByteArray& part, _tagDOWNLOADINFO& info, const QString& indexFolder = QString(),
                       const std::atomic<bool>* goOn = nullptr) const;

    // Unpacks a package file (local path) into the data files of a panel
    // output folder and the images of a panel image folder (the image
    // manager's folder when empty); the part listing the received data
    // entries comes back in received.
    bool UnpackPackage(const QString& packagePath, const QString& outputFolder, QByteArray& received,
                       const QString& imageFolder, bool deleteAfterReading) const;

    // Installs the data files of a partial download from the download folder
    // into the project folder: whole files are moved, screen, image-index and
    // monitor-device files are merged with the installed ones (limited to the
    // received entries when a list came, the handed-back part: u16 type, u32
    // length, u16 count, then count x (u8 type, u16 number)). False when the
    // flash disk lacks room or a merge fails; what was moved stays.
    bool MergeDataFiles(const QByteArray* received) const;

    // After a transfer: status 5 unpacks the package found in the download
    // folder (a whole download into the project folder, a partial one merged)
    // and marks the project "Completed"; 3, 4 and above 5 remove the
    // installed project; 0 to 2 change nothing. Then the download folder is
    // removed, the main window is told to reload the project or that the
    // install failed, the download's activity bit is cleared and its global
    // authority released.
    bool InstallDownloadedProject(uint32_t& status, const _tagDOWNLOADINFO& info) const;
    // Option bit of a download record: re-initialise the printer service
    // once the install is over (the project may bring its printer driver).
    static constexpr uint32_t kReinitPrinter = 0x1;

    // Sets environment item 36 (a project was installed) to 1 and saves the
    // settings, as every install does once its files are in place.
    static void MarkProjectInstalled();

    // A font file's name on the panel: the UTF-16 units before its last
    // ".ttf" as four lower-case hex digits each, then ".ttf"; other names
    // stay as they are. Both a download and a USB install name fonts so.
    static QString FontFileName(const QString& name);

    // The install worker's body: installs with a record of its own, which it
    // deletes, and ends with 10000. Its outcome reaches the main window only
    // through the messages the install posts.
    static constexpr int kInstallThreadExit = 10000;
    static int ProjectInstallThread(_tagDOWNLOADINFO* info);

    // The free bytes of the flash disk; the default asks the file system
    // under the mirror. An empty query restores the default.
    using FreeSpaceQuery = std::function<bool(uint64_t& freeBytes)>;
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

    // ---- project install from a package on a storage device.

    // Option bit of the argument: never install a packed runtime.
    static constexpr uint32_t kSkipRuntime = 0x1;
    // The worker's argument: the options word, then the package's panel
    // path (a folder, or a packed ".nimdz" file) as zero-terminated UTF-16,
    // in a block made with new[] that the worker frees.
    static uint8_t* MakeUsbDownloadArgument(uint32_t options, const QString& packagePath);
    // Checks the package's manifest against the panel, the data format, the
    // runtime it may carry and the room on every storage, then installs the
    // project, or hands the packed runtime to the runtime view. Progress and
    // the final error text go to the main window; ends with 10000.
    static int UsbProjectDownloadThread(uint8_t* argument);
    // The free bytes of a storage root (PATH_CFCARD, PATH_USB, PATH_SDCARD);
    // the default asks its file system. An empty query restores the default.
    using StorageSpaceQuery = std::function<bool(int pathType, uint64_t& freeBytes)>;
    static void SetStorageSpaceQuery(StorageSpaceQuery query);
    // The text the main window shows for a USB install's status code.
    static QString UsbErrorText(uint16_t code, uint16_t formatVersion);

    // ---- session services: passwords, device and project state, settings.
    // Operations on the shared files occupy them with the caller's owner
    // code; a failed occupation, read or write leaves its status.

    static constexpr uint32_t kPasswordRefused = 49;
    static constexpr uint32_t kClockNotSet = 52;
    static constexpr uint32_t kEnvNotSaved = 0x2C34;
    static constexpr uint32_t kEnvNotRead = 0x2C36;
    static constexpr uint16_t kLinkVersion = 2100;
    static constexpr size_t kUserInfoBytes = 48;
    static constexpr size_t kPasswordChars = 10;
    static constexpr size_t kDeviceInfoBytes = 358;
    static constexpr size_t kMemoryInfoBytes = 27;
    static constexpr size_t kBackupStateBytes = 39;
    static constexpr size_t kProjectStateBytes = 43;

    // The user-information record: its first 48 bytes (zero-padded).
    bool ReadUserInfo(uint32_t& status, uint16_t owner, QByteArray& record) const;
    // Whether a password equals the one the user-information record holds
    // (both up to their terminator, at most 10 characters). Takes the same
    // time wherever the two differ.
    static bool PasswordMatches(const QByteArray& userInfo, const QString& password);
    // Sets (no password yet: no old one, a new one), changes (the old one
    // and a new one) or deletes (the old one alone) the connection password;
    // the request is a length byte and the characters of the old password,
    // then of the new. A request that does not fit the stored state, is cut
    // short or holds more than 10 characters fails with 49; a wrong old
    // password changes nothing and clears match.
    bool ChangePassword(uint32_t& status, uint16_t owner, const QByteArray& request, uint8_t& match) const;
    // The 358-byte device-information record.
    bool GetDeviceInfo(uint32_t& status, uint16_t owner, QByteArray& record) const;
    // The 27-byte memory record: flash, CF card and USB, each a present
    // byte and total and used KiB.
    bool GetMemoryInfo(uint32_t& status, QByteArray& record) const;
    // Which backup data the panel holds (always true).
    bool GetBackupFlags(uint32_t& status, uint16_t& flags) const;
    // Whether a panel folder (empty text counts as yes) holds an entry that
    // matches the pattern ("*.*" when empty).
    static bool FolderHasFiles(const QString& folder, const QString& pattern);
    // Whether a folder that a peer named for a download may take the bytes:
    // any folder inside the mirror.
    static bool ValidateFolder(const QString& folder, uint64_t bytes);
    // The 39-byte backup state: 2100 at 1 and 3, the backup flags at 5, the
    // storages' sizes at 7.
    bool GetBackupState(uint32_t& status, uint16_t owner, QByteArray& record) const;
    // The 43-byte project state: 2100 at 1 and 3, the project identity at
    // 5, the backup flags at 9, the storages' sizes at 11.
    bool GetProjectState(uint32_t& status, uint16_t owner, QByteArray& record) const;
    // The project identity into bytes 4-7 of the record (grown to 8 bytes);
    // returns the status word (0 when everything succeeded).
    uint32_t GetProjectId(QByteArray& record) const;
    // One environment setting: 1 contrast (float percent), 2 keep-alive
    // (u32), 3 panel alias (50 UTF-16 characters), 4 program-monitor
    // storage (byte); the value is the setting's bytes.
    bool SetEnvSetting(uint32_t& status, uint32_t unused, uint32_t item, const QByteArray& value) const;
    // The contrast word of a percentage.
    static uint16_t ContrastWord(float percent);
    // Sets the real-time clock and the system's local time; without the
    // privilege (or for a time that does not exist) 52 plus the error.
    bool SetSystemTime(uint32_t& status, const platform::LocalTime& time) const;
    // Sets the system's local time: true, or false with the last error set.
    // The default asks the kernel; an empty setter restores it.
    using LocalTimeSetter = std::function<bool(const platform::LocalTime&)>;
    static void SetLocalTimeSetter(LocalTimeSetter setter);
    // Writes one value of the program's own settings; the root must be the
    // current user's and the key the program's own ("Software\Tovu\Farview
    // 2.10" and below), else ERROR_ACCESS_DENIED. Types 1 and 2 (text), 4
    // (u32), 11 (u64) and any other as bytes. 0 on success, else the error.
    uint32_t SetRegistryValue(uint32_t rootKey, const QString& keyPath, const QString& valueName, uint16_t type,
                              uint32_t length, const QByteArray& data) const;
    bool HandleMassProduction(uint32_t& status, const QByteArray& data, uint32_t length, QByteArray& reply) const;
    // Nothing to configure or report on this system: the replies keep their
    // zero-filled bodies.
    void SetWebConfig(const QByteArray& request, QByteArray& reply) const;
    void GetGeneralInfo(QByteArray& reply) const;
    static QString FormatIPAddress(uint32_t address);
    // The touch panel's factor lives in a hardware key this system lacks:
    // false.
    bool SetMultiTouchFactor(uint32_t factor) const;

    // ---- remote files. Every path the peer names must stay in the mirror:
    // one in a drive, UNC or local absolute form, with "..", a NUL, or of
    // 260 characters or more is refused.

    static constexpr uint16_t kFolderUnknown = 105;
    static constexpr uint16_t kFileNotDeleted = 106;
    static constexpr uint16_t kEntryUnreadable = 107;
    static constexpr size_t kFileReplyBytes = 12;

    // The local path of a panel path a peer sent; empty when refused.
    static QString PeerPathToLocal(const QString& panelPath);

    // Writes "MonitorDataFiles.dat" (engine state, count, the dated backup
    // files) into the download folder; its panel path goes to path.
    bool WriteMonitorDataFiles(QString& path) const;
    // Renames the request's source (u16 count at byte 4, then its
    // characters) to its target (count, characters); a failure sets bit 0
    // of the reply's u32 at 8. Returns 0.
    int RenameFile(const QByteArray& request, QByteArray& reply) const;
    // Deletes the request's files (u32 options with bit 0 set, a count byte,
    // each file a u16 count and its characters): bit i of the reply's u32 at
    // 8 for each file gone; the first that stays gives code 106 and ends it.
    // Returns 0.
    int DeleteFiles(const QByteArray& request, QByteArray& reply) const;
    // For the zero-terminated path at byte 4: bit 0 of the reply's u32 at 4
    // when it exists and its attributes at 8 (code 107 when unreadable).
    // Returns 0.
    int GetFileInfo(const QByteArray& request, QByteArray& reply) const;
    // The folder that byte 4 selects (1 to 8) as engine state, code, u32 0,
    // the path's byte length and its UTF-16 text; code 105 and no path for
    // another selector.
    void GetDirectory(const QByteArray& request, uint32_t length, QByteArray& reply) const;
    // Writes "FileLists.dat" (engine state, whether the request's path
    // exists) and replies its path (UTF-16 with a terminator). Returns 0.
    int WriteFileLists(const QByteArray& request, QByteArray& reply) const;
    // The file a peer asks to read (count at byte 1, characters from byte
    // 2) as path and as reply (UTF-16 with a terminator); both empty when
    // refused.
    QString GetUploadPath(QString& path, const QByteArray& request, uint32_t length, QByteArray& reply) const;
    // Where a file a peer sends goes: the request's folder (u16 byte length
    // at byte 1 and its bytes), created, joined with its file name (u16
    // byte length and bytes); the reply is that path (UTF-16 with a
    // terminator), empty when refused.
    void GetDownloadPath(const QByteArray& request, uint32_t length, QByteArray& reply) const;

    // ---- add-on modules.

    static constexpr size_t kInstalledModuleBytes = 13;

    // Writes one 13-byte entry (id, four u16 version numbers, u32 flags) per
    // installed module into out, from its start, as many as fit: the
    // drivers of the flash disk, the link module, the program monitor and
    // the menu resources.
    void CollectModuleVersions(uint32_t& status, std::span<uint8_t> out) const;
    // 1 with the four numbers of the file's version resource; the program's
    // files carry none, so 0 (as for a file that cannot be read).
    int GetFileVersion(const QString& path, uint16_t& major, uint16_t& minor, uint16_t& build,
                       uint16_t& revision) const;

    static constexpr uint32_t kModuleInfMissing = 59;
    static constexpr uint32_t kModuleNotRemoved = 60;
    static constexpr uint32_t kInfMissing = 61;
    static constexpr uint32_t kInfUnreadable = 62;
    static constexpr uint32_t kMonitorEnvNotRead = 0x2C32;
    static constexpr uint32_t kWebServerRuns = 0x2E09;
    static constexpr uint32_t kVncServerRuns = 0x2E0A;
    static constexpr uint16_t kVncServerMissing = 0x2E03;
    // The storage code that stands for the module's own.
    static constexpr uint8_t kDefaultStorage = 255;

    // The panel path of a module's INF file on a storage (1 USB, 2 CF card,
    // 3 flash, 4 SD; 255 the module's own), in path and returned; empty for
    // an unknown module.
    QString GetModuleInfPath(QString& path, uint32_t& status, uint8_t module, uint8_t storage) const;
    // Whether the module's process is not running (on this system none
    // runs); false for an unknown module.
    bool CheckModuleStopped(uint32_t& status, uint8_t module) const;
    // The module INF at a panel path, or null with 61 (missing) or 62.
    std::unique_ptr<CIniEx> OpenInf(uint32_t& status, const QString& path) const;
    // Where a module file goes: the storage of the entry's byte 1, the INF's
    // [SavePath] folders, the file's [DestinationDirs] folders (each
    // component a backslash ends), then the name; every folder on the way
    // is made. Empty when a value is missing or would leave the storage
    // (a "..", a drive or a NUL) or the name is no plain file name.
    QString ResolveModuleFilePath(QString& path, const CIniEx& inf, std::span<const uint8_t> entry,
                                  const QString& fileName) const;
    // Removes a module's files and its additional folders, which must lie
    // inside the module's folder. True when the INF is missing (59); false
    // with 60 plus the error when something stays.
    bool UninstallModule(uint32_t& status, uint8_t module, uint8_t storage) const;
    // Whether the storage of the request's byte 1 is there; else 52 plus
    // the code (53 USB, 54 CF card, 55 flash, 56 SD).
    bool CheckStorage(uint32_t& status, std::span<const uint8_t> request) const;
    // The web and VNC server command of the request (byte 0 the command,
    // byte 3 its value); the answer goes to the reply's second u16.
    void ControlServer(std::span<const uint8_t> request, QByteArray& reply) const;
    // Commands 1 to 4 are the main window's, which ControlServer asks and waits for.
    static constexpr bool AsksMainWindow(uint8_t command) { return command >= 1 && command <= 4; }
};
