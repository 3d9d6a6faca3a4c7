#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>

class QIODevice;
class QPainter;

// The bitmap headers as .bmp files and DIB sections lay them out. They are
// read and written field by field, never copied as memory.
struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};

struct BITMAPINFOHEADER {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // positive: rows stored bottom-up
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// A header with room for the largest colour table.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;
inline constexpr uint32_t DIB_RGB_COLORS = 0;

// One device-independent bitmap that drawing code can reach and draw in
// several ways, loaded from and saved to .bmp files. The pixels live in a
// QImage of the matching format (1 bit Mono, 4 and 8 bits Indexed8, 16 bits
// RGB555 or RGB16, 24 bits BGR888, 32 bits RGB32), top row first; the header
// and colour table keep the bitmap's own description, so a saved file has the
// layout the bitmap came with. Drawing goes onto a QPainter (usually on an
// image that the user-interface thread presents).
class CDIBSectionLite {
public:
    CDIBSectionLite();
    virtual ~CDIBSectionLite();
    CDIBSectionLite(const CDIBSectionLite&) = delete;
    CDIBSectionLite& operator=(const CDIBSectionLite&) = delete;

    // Entries of the colour table for a bit count, compression and biClrUsed.
    static int NumColorEntries(int bitCount, uint32_t compression, uint32_t clrUsed);
    // Bytes of one stored row, padded to 4 bytes.
    static int BytesPerLine(int width, int bitCount);

    // A new bitmap with the header and colour table; copies the bits when
    // given (at most biSizeImage bytes, and never more than the bitmap holds).
    int SetBitmap(const BITMAPINFO* info, std::span<const uint8_t> bits = {});
    // A copy of an image, as 1, 8, 16, 24 or 32 bits per pixel.
    int SetBitmap(const QImage& image);
    // Bitmap resource `resourceId`, or the one named `resourceName`, of the
    // current resource module (GetCurrentResourceModule): "<root>/bitmaps/
    // <id or name>.bmp", else the language bundle's ".png" of that name. 0
    // when the module holds neither, and for a name that is not one plain
    // file name.
    int SetBitmap(unsigned resourceId);
    int SetBitmap(const QString& resourceName);

    // The painter that following SetBitmap calls create bitmaps for. The
    // bitmaps here do not depend on a device, so it is only kept (not owned)
    // for the caller that set it.
    void SetCurrentDC(QPainter* dc) { m_currentDC = dc; }
    QPainter* GetCurrentDC() const { return m_currentDC; }

    int Load(const QString& path);
    // Reads a .bmp file from the device's current position.
    int Load(QIODevice& file);
    // Writes through a temporary file that replaces the old one when complete.
    int Save(const QString& path) const;
    int Save(QIODevice& file) const;

    int Copy(const CDIBSectionLite& other);
    int SetColorTable(unsigned count, const RGBQUAD* colors);

    // A painter on the bitmap, owned by the section until ReleaseMemoryDC or
    // the next GetMemoryDC; null when the bitmap cannot be painted on (no
    // bitmap, or a bitmap with a colour table).
    QPainter* GetMemoryDC();
    int ReleaseMemoryDC();

    int Draw(QPainter& dc, QPoint point);
    int Stretch(QPainter& dc, QPoint point, QSize size);
    // Draws like Stretch; the result is always 0.
    int StretchDIBits(QPainter& dc, QPoint point, QSize size);
    // Stretches the bitmap leaving out the pixels of one colour (0x00BBGGRR).
    int TransparentDraw(QPainter& dc, QPoint point, QSize size, uint32_t transparentColor);
    int AlphaBlending(QPainter& dc, QPoint point, QSize size);

    void SetCropping(const QRect& crop);
    void ClearCropping();

    // The bitmap, null when the section is empty.
    const QImage* GetSafeHandle() const { return m_image.isNull() ? nullptr : &m_image; }
    QImage* GetSafeHandle() { return m_image.isNull() ? nullptr : &m_image; }
    QSize GetSize() const { return QSize(GetWidth(), GetHeight()); }
    int GetWidth() const { return m_info.bmiHeader.biWidth; }
    int GetHeight() const { return m_info.bmiHeader.biHeight; }
    int GetPlanes() const { return m_info.bmiHeader.biPlanes; }
    int GetBitCount() const { return m_info.bmiHeader.biBitCount; }
    // The pixel bits in the stored layout: padded rows in the header's order.
    QByteArray GetDIBits() const;
    const BITMAPINFOHEADER& GetBitmapInfoHeader() const { return m_info.bmiHeader; }
    const RGBQUAD* GetColorTable() const { return m_info.bmiColors; }
    int GetColorTableSize() const { return m_nColorTableSize; }

private:
    void DeleteObject();
    bool CreateImage();
    void CopyBits(std::span<const uint8_t> bits);
    int Fail(const QString& reason);
    int SetBitmapResource(const QString& baseName);

    BITMAPINFO m_info{};
    uint32_t m_colorUsage = DIB_RGB_COLORS;
    int m_nColorTableSize = 0;
    QImage m_image;
    std::unique_ptr<QPainter> m_memoryDC;
    QRect m_crop;
    bool m_cropping = false;
    QPainter* m_currentDC = nullptr;
};
