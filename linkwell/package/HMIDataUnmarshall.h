#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Turns a download package into the project's data files. A package is a
// sequence of parts, each u16 type, u32 length of the data after the 8-byte
// header, u16 record count, then the data; each part of a known type is
// written whole as the data file its type names. The image library part is
// split into the image files ("<image folder><ID as %08X>") and the index
// "imageLib.dat" (its records without the image bytes); a part of type 0xFE01
// is handed back to the caller instead of written.
//
// Failures are sent to the application's main window as UM_DOWNLOAD_ERROR
// (2001 for a file, 2002 for a part of no known type, after which reading
// goes on behind that part). A package cut short inside a part, or an image
// whose bytes run past its part, fails the whole unpacking.
class CHMIDataUnmarshall {
public:
    static constexpr uint16_t kImageLibraryPart = 0xFF08;
    static constexpr uint16_t kHandBackPart = 0xFE01;
    static constexpr uint32_t kPartHeaderSize = 8;
    static constexpr uintptr_t kFileError = 2001;
    static constexpr uintptr_t kPartTypeError = 2002;

    // The project folder and the image manager's default image folder.
    CHMIDataUnmarshall();
    // Local folders for the data files and the images.
    CHMIDataUnmarshall(const QString& dataFolder, const QString& imageFolder);
    virtual ~CHMIDataUnmarshall();

    // Unpacks the package file; the 0xFE01 part (header and data) goes to
    // handedBack. Deletes the package afterwards unless told not to.
    bool Unmarshall(const QString& packagePath, QByteArray& handedBack);
    void SetDeleteAfterReading(bool remove) { m_deleteAfterReading = remove; }

    // The data file a part type is written to; empty for 0xFE01 and for
    // types that are no part.
    static QString PartFileName(uint16_t type);
    static bool IsPartType(uint16_t type);

private:
    // The image library part: the offset reached in its data, or -1 after
    // an image that could not be written.
    int64_t WriteImageLibrary(const QByteArray& part);
    // Writes the bytes through a temporary and a rename: their count, or -1.
    int64_t WriteDataFile(const QString& path, const QByteArray& bytes);
    QString DataFolder() const;
    void ReportError(uintptr_t kind, const QString& text);

    QString m_imageFolder;
    QString m_dataFolder;
    bool m_deleteAfterReading = true;
};
