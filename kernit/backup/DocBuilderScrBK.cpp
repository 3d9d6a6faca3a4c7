/*
 * Takes a picture of the screen and turns it into the bytes of an uncompressed bitmap file.
 * _BuildDoc gets the picture from the installed source, or from the primary screen when there is
 * none, and passes it with its depth to BitmapFileBytes. The finished bytes are then saved through
 * _BuildWholeFile. The source is shared by all builders and guarded by one mutex. An empty result
 * at any stage before saving ends the build with kNoBitmap.
 */
#include "kernit/backup/DocBuilderScrBK.h"

#include "include/PathType.h"
#include "kernit/resources/DIBSectionLite.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <mutex>

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;

std::mutex& SourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

CDocBuilderScrBK::ScreenSource& Source()
{
    static CDocBuilderScrBK::ScreenSource source;
    return source;
}

// With no primary screen the image stays null, which BitmapFileBytes turns into empty bytes.
CDocBuilderScrBK::ScreenGrab GrabPrimaryScreen()
{
    CDocBuilderScrBK::ScreenGrab grab;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return grab;
    grab.bitsPerPixel = screen->depth();
    grab.image = screen->grabWindow(0).toImage();
    return grab;
}

}  // namespace

CDocBuilderScrBK::CDocBuilderScrBK()
{
    m_type = FILETYPE_SCREENCAPTURE;
}

void CDocBuilderScrBK::SetScreenSource(ScreenSource source)
{
    std::lock_guard lock(SourceMutex());
    Source() = std::move(source);
}

unsigned long CDocBuilderScrBK::GetProjectInfo(QString& folder, bool& deleteOldest)
{
    return _DataFolderInfo(PATH_SCRIMG, folder, deleteOldest);
}

QByteArray CDocBuilderScrBK::BitmapFileBytes(const QImage& picture, int bitsPerPixel)
{
    if (picture.isNull())
        return {};
    // The conversions choose Qt formats whose memory layout equals the file's: blue, green, red
    // byte order for 24 bits and 5-5-5 for 16. A depth with no branch, such as 30, leaves image
    // null and so gives an empty result.
    QImage image;
    if (bitsPerPixel <= 8) {
        image = picture.format() == QImage::Format_Indexed8 ? picture
                                                            : picture.convertToFormat(QImage::Format_Indexed8);
        // Lower depths are stored as 8 bits too, so the header and row sizes below must use 8.
        bitsPerPixel = 8;
    } else if (bitsPerPixel == 16) {
        image = picture.convertToFormat(QImage::Format_RGB555);
    } else if (bitsPerPixel == 24) {
        image = picture.convertToFormat(QImage::Format_BGR888);
    } else if (bitsPerPixel == 32) {
        image = picture.convertToFormat(QImage::Format_RGB32);
    }
    if (image.isNull())
        return {};

    const int width = image.width();
    const int height = image.height();
    const QList<QRgb> colors = bitsPerPixel == 8 ? image.colorTable() : QList<QRgb>();
    const uint32_t line = uint32_t(CDIBSectionLite::BytesPerLine(width, bitsPerPixel));
    const uint32_t pixelBytes = line * uint32_t(height);
    // A palette picture has four zero bytes after its colour table.
    const uint32_t offset =
        kFileHeaderBytes + kInfoHeaderBytes + (bitsPerPixel == 8 ? 4 * uint32_t(colors.size()) + 4 : 0);

    platform::ByteWriter out;
    out.WriteU8('B');
    out.WriteU8('M');
    out.WriteU32(offset + pixelBytes);
    out.WriteU32(0);
    out.WriteU32(offset);
    out.WriteU32(kInfoHeaderBytes);
    out.WriteI32(width);
    // A positive height marks the rows as bottom-up, which the reversed loop below relies on.
    out.WriteI32(height);
    out.WriteU16(1);
    out.WriteU16(uint16_t(bitsPerPixel));
    out.WriteU32(BI_RGB);
    out.WriteU32(pixelBytes);
    out.WriteI32(0);
    out.WriteI32(0);
    out.WriteU32(uint32_t(colors.size()));
    out.WriteU32(0);
    if (bitsPerPixel == 8) {
        for (const QRgb color : colors) {
            out.WriteU8(uint8_t(qBlue(color)));
            out.WriteU8(uint8_t(qGreen(color)));
            out.WriteU8(uint8_t(qRed(color)));
            out.WriteU8(0);
        }
        out.WriteZeros(4);
    }
    // QImage rows are top-first in the layout of the file's pixels; the file is bottom-up.
    const size_t used = size_t(width) * size_t(bitsPerPixel / 8);
    for (int y = height - 1; y >= 0; --y) {
        out.WriteBytes(image.constScanLine(y), used);
        out.WriteZeros(line - used);
    }
    return out.Take();
}

unsigned long CDocBuilderScrBK::_BuildDoc(const QString& path)
{
    ScreenGrab grab;
    {
        std::lock_guard lock(SourceMutex());
        // The source runs with the mutex held, so it must not call SetScreenSource itself.
        grab = Source() ? Source()() : GrabPrimaryScreen();
    }
    const QByteArray bytes = BitmapFileBytes(grab.image, grab.bitsPerPixel);
    if (bytes.isEmpty()) {
        platform::DebugLog(QStringLiteral("screen capture: no picture of the screen"));
        return kNoBitmap;
    }
    return _BuildWholeFile(path, m_encrypted, [&bytes](const QString& working) -> unsigned long {
        return CStorageManager::Instance()->NimSaveFile(working, bytes) ? 0 : kCannotWrite;
    });
}
