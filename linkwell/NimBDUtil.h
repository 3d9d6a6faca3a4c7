#pragma once

#include "linkwell/DownloadInfo.h"

#include <QByteArray>
#include <QString>

class CProjectProperty;

#include <cstddef>
#include <cstdint>
#include <functional>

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
    // "<image folder><ID as %08X>" files and appends their records to the
    // installed image index; the first part (image-part counter 1) starts the
    // index anew with its 8-byte header. The last image's byte count; 0 for
    // an image without bytes, -1 for one that runs past the part or a file
    // that cannot be written.
    int WriteImagePart(const QByteArray& part, _tagDOWNLOADINFO& info) const;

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

    // The install worker's body: installs with a record of its own, which it
    // deletes, and ends with 10000. Its outcome reaches the main window only
    // through the messages the install posts.
    static constexpr int kInstallThreadExit = 10000;
    static int ProjectInstallThread(_tagDOWNLOADINFO* info);

    // The free bytes of the flash disk; the default asks the file system
    // under the mirror. An empty query restores the default.
    using FreeSpaceQuery = std::function<bool(uint64_t& freeBytes)>;
    static void SetFreeSpaceQuery(FreeSpaceQuery query);
};
