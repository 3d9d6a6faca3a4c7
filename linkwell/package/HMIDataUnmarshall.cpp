/*
 * Splits a download package into its parts and stores them on the panel. Unmarshall reads the
 * whole package, then walks it part by part: a header of type, length and count, then the data.
 * The image library is divided into single image files and an index, one part type is handed back
 * to the caller, and the others become data files named by their type. File errors go to the main
 * window through ReportError and end the walk, while an unknown type is reported and skipped if
 * its length fits. Parts written before a failure stay on disk.
 */
#include "linkwell/package/HMIDataUnmarshall.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/resources/ImageManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "linkwell/package/HMIDataFileInfo.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QString WithSeparator(const QString& folder)
{
    // An empty folder stays empty; a lone separator would turn it into the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

struct PartName {
    uint16_t type;
    const char* name;
};

// Types are looked up here after the extended screens. 0x1234 lies within their range but has a
// low byte other than zero, so it reaches this table.
constexpr PartName kPartNames[] = {
    {0x0200, "subscreen.dat"},     {0x0300, "windowscreen.dat"},  {0x0400, "hwswitch.dat"},
    {0x0500, "globalscreen.dat"},  {0x0600, "defaultscreen.dat"}, {0x1234, "user_log.dat"},
    {0xFF01, "header.dat"},        {0xFF02, "property.dat"},      {0xFF03, "text.dat"},
    {0xFF04, "tag.dat"},           {0xFF05, "systemalarm.dat"},   {0xFF06, "flowalarm.dat"},
    {0xFF07, "historyalarm.dat"},  {0xFF08, "imageLib.dat"},      {0xFF09, "logging.dat"},
    {0xFF0A, "recipe.dat"},        {0xFF0B, "scheduler.dat"},     {0xFF0C, "script.dat"},
    {0xFF0E, "image_info.dat"},    {0xFF0F, "screenmonlist.dat"}, {0xFF10, "scriptmonlist.dat"},
    {0xFF12, "sound.dat"},         {0xFF13, "soundalarm.dat"},    {0xFF14, "playlist.dat"},
};

}  // namespace

// The image folder is fixed here, while the data folder stays empty and DataFolder looks it up at
// each call.
CHMIDataUnmarshall::CHMIDataUnmarshall()
    : m_imageFolder(WithSeparator(CPanelPath::ToLocal(CImageManager::Instance()->GetDefaultImagePath())))
{
}

CHMIDataUnmarshall::CHMIDataUnmarshall(const QString& dataFolder, const QString& imageFolder)
    : m_imageFolder(WithSeparator(imageFolder)), m_dataFolder(dataFolder)
{
}

CHMIDataUnmarshall::~CHMIDataUnmarshall() = default;

QString CHMIDataUnmarshall::PartFileName(uint16_t type)
{
    // Extended screens 17 to 31.
    if (type >= 0x1100 && type <= 0x1F00 && (type & 0xFF) == 0)
        return QString::number(type >> 8) + QStringLiteral("extscreen.dat");
    for (const PartName& part : kPartNames) {
        if (part.type == type)
            return QString::fromLatin1(part.name);
    }
    return QString();
}

bool CHMIDataUnmarshall::IsPartType(uint16_t type)
{
    // The handed-back part is accepted by itself, since it is not stored and needs no file name.
    return type == kHandBackPart || !PartFileName(type).isEmpty();
}

QString CHMIDataUnmarshall::DataFolder() const
{
    if (!m_dataFolder.isEmpty())
        return m_dataFolder;
    return CPanelPath::ToLocal(CProductInfo::PathText(PATH_PRJSAVE));
}

void CHMIDataUnmarshall::ReportError(uintptr_t kind, const QString& text)
{
    // Reporting does not stop the work; each caller still has to return its own failure.
    platform::DebugLog(QStringLiteral("Download package: %1").arg(text));
    // The text stays ours: the window reads it while the send waits.
    platform::SendMsg(CProductInfo::GetMainWindow(), UM_DOWNLOAD_ERROR, kind,
                      reinterpret_cast<intptr_t>(text.utf16()));
}

bool CHMIDataUnmarshall::Unmarshall(const QString& packagePath, QByteArray& handedBack)
{
    if (packagePath.isEmpty()) {
        ReportError(kFileError, QStringLiteral("No File Name"));
        return false;
    }
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportError(kFileError, QStringLiteral("File Open Fail"));
        return false;
    }
    // The size is taken before the read, so that a read that comes up short shows in the
    // comparison below.
    const qint64 size = file.size();
    if (size < 0) {
        ReportError(kFileError, QStringLiteral("File Size Invalid"));
        return false;
    }
    const QByteArray package = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        ReportError(kFileError, QStringLiteral("File Read Fail"));
        return false;
    }
    if (package.size() != size) {
        ReportError(kFileError, QStringLiteral("File Read Size Invalid"));
        return false;
    }
    file.close();

    platform::ByteReader reader(package.constData(), static_cast<size_t>(package.size()));
    while (!reader.AtEnd()) {
        const size_t partStart = reader.Pos();
        const uint16_t type = reader.ReadU16();
        const uint32_t length = reader.ReadU32();
        reader.ReadU16();
        // Fewer than 8 bytes left over at the end of the package also count as an error.
        if (reader.Failed()) {
            ReportError(kFileError, QStringLiteral("File Read Size Invalid"));
            return false;
        }
        const size_t dataStart = reader.Pos();
        // The length does not count the header. It is checked against the bytes left before
        // anything is taken: a length of 120 with 100 bytes left is not whole.
        const bool whole = length <= reader.Remaining();
        if (!IsPartType(type)) {
            ReportError(kPartTypeError,
                        QStringLiteral("Unknown Part Type:%1 Pos:%2").arg(type).arg(static_cast<qulonglong>(dataStart)));
            // Its bytes are no parts: skip them when the length fits, else
            // nothing behind it can be read as parts.
            if (!whole)
                break;
            reader.Take(length);
            continue;
        }
        if (!whole) {
            ReportError(kFileError, QStringLiteral("File Read Size Invalid"));
            return false;
        }
        reader.Take(length);
        // The part keeps its header, because CHMIDataFileInfo expects type, length and count at
        // the start of a stored file.
        const QByteArray part = package.mid(static_cast<qsizetype>(partStart), kPartHeaderSize + length);
        if (type == kImageLibraryPart) {
            if (WriteImageLibrary(part) < 0)
                return false;
        } else if (type == kHandBackPart) {
            // A later part of this type replaces an earlier one, and the caller's array may be
            // filled even when a later part fails.
            handedBack = part;
        } else if (WriteDataFile(QDir(DataFolder()).filePath(PartFileName(type)), part) < 0) {
            return false;
        }
    }
    // Every failure above returns early, so a package that could not be stored is kept.
    if (m_deleteAfterReading)
        QFile::remove(packagePath);
    return true;
}

int64_t CHMIDataUnmarshall::WriteImageLibrary(const QByteArray& part)
{
    // The index starts with the part's own header, unchanged. Its length still counts the image
    // bytes left out here, which does no harm to CHMIDataFileInfo, as it passes over that word.
    QByteArray index = part.left(kPartHeaderSize);
    platform::ByteReader header(part.constData(), kPartHeaderSize);
    header.ReadU16();
    header.ReadU32();
    const uint16_t count = header.ReadU16();
    if (!QFileInfo(m_imageFolder).isDir())
        QDir().mkpath(m_imageFolder);

    const QByteArray data = part.mid(kPartHeaderSize);
    platform::ByteReader reader(data.constData(), static_cast<size_t>(data.size()));
    int64_t reached = 0;
    for (uint16_t image = 0; image < count && !reader.AtEnd(); ++image) {
        const size_t recordStart = reader.Pos();
        uint32_t size = 0;
        const uint32_t id = CImageLibFileInfo::ReadImageRecord(reader, &size);
        if (reader.Failed())
            break;  // a record cut short: the part ends here
        // Only the descriptive record is copied for the index; the image bytes behind it go into a
        // file of their own.
        const QByteArray record = data.mid(static_cast<qsizetype>(recordStart),
                                           static_cast<qsizetype>(reader.Pos() - recordStart));
        // An image without bytes, or with bytes past its part, cannot be written.
        const std::span<const uint8_t> bytes = reader.Take(size);
        // ID 0x1A2B becomes the file name 00001A2B. Only the name is put in upper case, not the
        // folder.
        const QString path = m_imageFolder + QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
        // A size of 0 needs its own test, because WriteDataFile returns 0 for empty input, which
        // is no error. The reader is checked before the bytes are used.
        if (size == 0 || reader.Failed() ||
            WriteDataFile(path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(size))) < 0) {
            reached = -1;
            break;
        }
        // A record enters the index only after its image has been written, so the index names no
        // image that failed.
        index += record;
        reached = static_cast<int64_t>(reader.Pos());
    }
    // The index is written even after a failed image, with the records gathered so far; the -1 in
    // reached still makes Unmarshall fail.
    if (WriteDataFile(QDir(DataFolder()).filePath(PartFileName(kImageLibraryPart)), index) < 0)
        return -1;
    return reached;
}

int64_t CHMIDataUnmarshall::WriteDataFile(const QString& path, const QByteArray& bytes)
{
    // Empty input creates no file and leaves an existing one alone. Callers must therefore test
    // for a negative result, not for zero.
    if (bytes.isEmpty())
        return 0;
    // The bytes go to a temporary file that replaces the target at the commit; each return before
    // it leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ReportError(kFileError, QStringLiteral("File Create Fail"));
        return -1;
    }
    const qint64 written = file.write(bytes);
    if (written < 0) {
        ReportError(kFileError, QStringLiteral("File Write Fail"));
        return -1;
    }
    if (written != bytes.size()) {
        ReportError(kFileError, QStringLiteral("File Write Size Invalid"));
        return -1;
    }
    if (!file.commit()) {
        ReportError(kFileError, QStringLiteral("File Write Fail"));
        return -1;
    }
    return written;
}
