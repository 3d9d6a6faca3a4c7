#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QRect;

// The Picmill image decoder: one decoded picture (or, for an animated image,
// its frames) and the factory that reads it from a file.
namespace picmill {

// Formats by the numbers the image library uses for its raster kinds.
enum ImageFormat : int {
    kFormatUnknown = -1,  // let the decoder recognise the file
    kFormatBmp = 1,
    kFormatGif = 2,
    kFormatJpeg = 3,
    kFormatPng = 4,
    kFormatIco = 5,
    kFormatTiff = 6,
    kFormatTga = 7,
    kFormatPcx = 8,
    kFormatWbmp = 9,
};

// The head of a decoded bitmap, laid out as a BITMAPINFOHEADER in memory.
struct DibHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows stored bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 32;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(DibHeader) == 40, "a packed bitmap head is 40 bytes");

// A colour as a bitmap's colour table holds it.
struct Quad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

}  // namespace picmill

class CxImage {
public:
    // A decoded picture; pixels that are fully transparent in the source are
    // stored in the transparent colour, so that a colour key brings them back.
    explicit CxImage(const QImage& image);
    virtual ~CxImage();
    CxImage(const CxImage&) = delete;
    CxImage& operator=(const CxImage&) = delete;

    // Frames of an animated image; 1 for a still one.
    int GetNumFrames() const;
    // Frame n of an animated image (owned by this image); null when there is
    // no such frame or it could not be read.
    CxImage* GetFrame(int index) const;
    void AddFrame(std::unique_ptr<CxImage> frame);

    // The packed bitmap: a 40-byte head, then 32-bit pixels bottom-up.
    const picmill::DibHeader* GetDIB() const;
    // Pixels of a row counted from the bottom, as the packed bitmap stores them.
    const uint8_t* GetBits(uint32_t row = 0) const;
    uint32_t GetWidth() const { return uint32_t(m_image.width()); }
    uint32_t GetHeight() const { return uint32_t(m_image.height()); }
    // Bytes this image holds, frames included.
    int64_t GetSize() const;
    bool IsTransparent() const { return m_transparent; }
    picmill::Quad GetTransColor() const;
    // Blends the picture onto the painter, stretched to the rectangle.
    bool Draw(QPainter* dc, int x, int y, int width, int height, const QRect* clip = nullptr,
              bool smooth = false, bool flip = false) const;
    // The decoded picture with its alpha channel.
    const QImage& GetImage() const { return m_image; }

private:
    void PackDib();

    QImage m_image;  // ARGB32, premultiplied
    QByteArray m_dib;
    bool m_transparent = false;
    std::vector<std::unique_ptr<CxImage>> m_frames;
};

class CxImageFactory {
public:
    CxImageFactory();
    ~CxImageFactory();
    CxImageFactory(const CxImageFactory&) = delete;
    CxImageFactory& operator=(const CxImageFactory&) = delete;

    // Decodes a local file in the given format (ImageFormat). Non-zero when it
    // was decoded; *image is then the new picture, owned by the caller. On a
    // failure *image is null and a debug-log line says why.
    int CreateImage(const QString& path, int format, CxImage** image);
};
