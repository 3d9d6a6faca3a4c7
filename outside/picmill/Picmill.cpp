/*
 * Decodes picture files through Qt and keeps each picture in two forms: a premultiplied image that
 * Draw blends with its real alpha, and a packed bitmap for callers that want raw pixels and a
 * colour key. The constructor builds both, and the code here does not change them afterwards, so
 * pointers into the bitmap hold for the image's life. CreateImage chooses the decoder, reads the
 * first picture and hangs the frames of an animation below it as images of their own.
 */
#include "outside/picmill/Picmill.h"

#include "platform/DebugLog.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <cstring>

namespace {

// Fully transparent pixels take this colour in the packed bitmap, and the
// image reports it as its transparent colour.
constexpr QRgb kKeyColor = 0xFFFF00FF;

const char* FormatName(int format)
{
    switch (format) {
    case picmill::kFormatBmp: return "bmp";
    case picmill::kFormatGif: return "gif";
    case picmill::kFormatJpeg: return "jpeg";
    case picmill::kFormatPng: return "png";
    case picmill::kFormatIco: return "ico";
    case picmill::kFormatTiff: return "tiff";
    case picmill::kFormatTga: return "tga";
    case picmill::kFormatPcx: return "pcx";
    case picmill::kFormatWbmp: return "wbmp";
    default: return "";
    }
}

// Reads pixels as 32-bit QRgb, so the image must already be converted. The constructor can pass
// m_image because that member is declared, and so initialised, before m_transparent. Only alpha 0
// counts; a half-transparent pixel does not.
bool HasClearPixel(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                return true;
        }
    }
    return false;
}

bool Refuse(const QString& path, const QString& why)
{
    platform::DebugLog(QStringLiteral("Picmill: %1 not decoded: %2").arg(path, why));
    return false;
}

}  // namespace

// ---- CxImage ------------------------------------------------------------------

CxImage::CxImage(const QImage& image)
    : m_image(image.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
      m_transparent(HasClearPixel(m_image))
{
    PackDib();
}

CxImage::~CxImage() = default;

void CxImage::PackDib()
{
    const int width = m_image.width();
    const int height = m_image.height();
    picmill::DibHeader head;
    head.biWidth = width;
    head.biHeight = height;
    // Rows of 32-bit pixels need no padding: 3 by 2 pixels take 24 bytes, and 64 with the head.
    head.biSizeImage = uint32_t(int64_t(width) * height * 4);
    m_dib.resize(qsizetype(sizeof head) + qsizetype(head.biSizeImage));
    std::memcpy(m_dib.data(), &head, sizeof head);
    // Premultiplied colours are darkened by their alpha. The packed pixels carry no alpha to undo
    // that, so the straight colours are restored first.
    const QImage straight = m_image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < height; ++row) {
        const auto* source = reinterpret_cast<const QRgb*>(straight.constScanLine(height - 1 - row));
        auto* target = reinterpret_cast<uint32_t*>(m_dib.data() + sizeof head + qsizetype(row) * width * 4);
        // Every packed pixel ends up opaque: 0x80FF0000 becomes 0xFFFF0000, and any pixel with
        // alpha 0 becomes the key colour.
        for (int x = 0; x < width; ++x)
            target[x] = (qAlpha(source[x]) == 0 ? kKeyColor : source[x]) | 0xFF000000u;
    }
}

// A still image counts as 1 although it has no frame slot, so GetFrame(0) is null for it.
int CxImage::GetNumFrames() const { return m_frames.empty() ? 1 : int(m_frames.size()); }

CxImage* CxImage::GetFrame(int index) const
{
    if (index < 0 || size_t(index) >= m_frames.size())
        return nullptr;
    return m_frames[size_t(index)].get();
}

// A null frame is stored too, which keeps the later frames at their own numbers.
void CxImage::AddFrame(std::unique_ptr<CxImage> frame) { m_frames.push_back(std::move(frame)); }

const picmill::DibHeader* CxImage::GetDIB() const
{
    return reinterpret_cast<const picmill::DibHeader*>(m_dib.constData());
}

const uint8_t* CxImage::GetBits(uint32_t row) const
{
    // An image without rows passes this test; its width is 0 as well, so the result points just
    // past the head.
    if (row >= GetHeight() && GetHeight() > 0)
        return nullptr;
    return reinterpret_cast<const uint8_t*>(m_dib.constData()) + sizeof(picmill::DibHeader) +
           size_t(row) * GetWidth() * 4;
}

int64_t CxImage::GetSize() const
{
    int64_t bytes = m_image.sizeInBytes() + m_dib.size();
    for (const auto& frame : m_frames) {
        if (frame)
            bytes += frame->GetSize();
    }
    return bytes;
}

picmill::Quad CxImage::GetTransColor() const
{
    // Gives blue 255, green 0, red 255 whether or not the picture has clear pixels; IsTransparent
    // tells if the key is in use.
    return picmill::Quad{uint8_t(qBlue(kKeyColor)), uint8_t(qGreen(kKeyColor)), uint8_t(qRed(kKeyColor)), 0};
}

bool CxImage::Draw(QPainter* dc, int x, int y, int width, int height, const QRect* clip, bool smooth,
                   bool flip) const
{
    if (!dc || !dc->isActive() || m_image.isNull())
        return false;
    // The clip, hint and mode set below are undone by the restore, so the caller's painter comes
    // back unchanged. The clip can only narrow one the caller has already set.
    dc->save();
    if (clip)
        dc->setClipRect(*clip, Qt::IntersectClip);
    dc->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    dc->setCompositionMode(QPainter::CompositionMode_SourceOver);
    dc->drawImage(QRect(x, y, width, height), flip ? m_image.mirrored(false, true) : m_image);
    dc->restore();
    return true;
}

// ---- CxImageFactory -----------------------------------------------------------

CxImageFactory::CxImageFactory() = default;
CxImageFactory::~CxImageFactory() = default;

int CxImageFactory::CreateImage(const QString& path, int format, CxImage** image)
{
    if (!image)
        return 0;
    *image = nullptr;
    const QByteArray name(FormatName(format));
    if (format != picmill::kFormatUnknown && !QImageReader::supportedImageFormats().contains(name))
        return Refuse(path, QStringLiteral("this build cannot decode %1 images").arg(QString::fromLatin1(name)));
    QImageReader reader(path, name);
    // For an unknown format the file's content picks the decoder, so a misleading extension does
    // no harm.
    reader.setDecideFormatFromContent(format == picmill::kFormatUnknown);
    QImage first;
    if (!reader.read(&first))
        return Refuse(path, reader.errorString());
    auto decoded = std::make_unique<CxImage>(first);
    // An animated image keeps each frame apart; a frame that cannot be read
    // stays an empty slot.
    if (reader.supportsAnimation() && reader.imageCount() > 1) {
        // The first picture is stored again as frame 0, so the frame numbers cover the whole
        // animation. The loop starts at 1 because the reader has already moved past that picture.
        decoded->AddFrame(std::make_unique<CxImage>(first));
        for (int n = 1; n < reader.imageCount(); ++n) {
            QImage frame;
            decoded->AddFrame(reader.read(&frame) ? std::make_unique<CxImage>(frame) : nullptr);
        }
    }
    *image = decoded.release();
    return 1;
}
