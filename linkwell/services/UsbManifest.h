#pragma once

#include "linkwell/package/DownloadInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

// The text after the last backslash of a path into name; false, and name
// unchanged, when the path holds no backslash.
bool ExtractFileName(const QString& path, QString& name);

// The manifest of a USB project package ("project_inf.inf"), little-endian
// and packed: the panel model, the data format, what the package holds and
// the names of its files.
struct CUsbManifest {
    // Flag bits.
    static constexpr uint8_t kInitNvram = 0x02;
    static constexpr uint8_t kHasRuntime = 0x04;
    static constexpr uint8_t kInstallRuntime = 0x08;

    uint16_t modelCode = 0;
    uint16_t formatVersion = 0;
    uint8_t flags = 0;
    // Where the storage-path entries start and the byte after them.
    size_t storageEntriesAt = 0;
    QString projectFile;
    QString backupFile;
    QStringList fontFiles;
    QString imagePackage;
    QStringList driverFiles;
    QStringList soundFiles;
    uint32_t recipeBinarySize = 0;
    QStringList printerDrivers;
    QStringList languageFiles;

    // Reads the whole manifest; the storage-path entries go into the record
    // (the utility's ParseStoragePaths, whose failure leaves its code in
    // status and pathsValid false). False when the bytes end before the
    // recipe-binary size; the printer and language lists may be missing.
    bool Parse(const QByteArray& bytes, _tagDOWNLOADINFO& info, uint32_t& status, bool& pathsValid);
};

// The packaged runtime's "buildversion.txt": three blank-separated fields of
// at most 99 bytes in all, the second major.minor (version major x 1000 +
// minor x 10), the third the build number. False when the text does not
// hold them.
bool ParseBuildVersion(const QByteArray& text, int& version, int& build);
