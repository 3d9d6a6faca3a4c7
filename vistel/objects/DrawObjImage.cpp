/*
 * Draws an object's picture from one of three sources: its own vector plate, a vector image of the
 * library, or a raster image from the shared image cache. CDrawObjImage::DrawImage picks the
 * source, and _DrawRasterImage handles the raster case under the cache's lock, trying the cache's
 * direct drawing and a cached bitmap in turn.
 */
#include "vistel/objects/DrawObjImage.h"

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/drawing/ImageBufferManager.h"
#include "vistel/objects/WMFPlate.h"

#include <QPainter>

namespace {

constexpr int kKindPng = 4;
constexpr int kKindVector = 16;
constexpr uint32_t kNoImage = 0xFFFFFFFFu;

// Holds the image cache's lock for a draw.
class CacheLock {
public:
    explicit CacheLock(CImageBufferManager& cache) : m_cache(cache) { m_cache.Lock(); }
    ~CacheLock() { m_cache.UnLock(); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    CImageBufferManager& m_cache;
};

// The caller must hold the cache's lock, as the bitmap is reached through the cache's pointer.
// False means there was no bitmap to draw.
bool DrawCachedBitmap(CImageBufferManager& cache, QPainter& dc, uint32_t id, const QRect& target,
                      bool transparent)
{
    int sourceWidth = 0;
    int sourceHeight = 0;
    bool keyed = false;
    // A target larger than the picture it lands on (a damaged record's
    // size) gets the image's own size from the cache, stretched here.
    const QImage* bitmap = cache.GetImageBuffer(&dc, id, target.width(), target.height(),
                                                sourceWidth, sourceHeight, keyed);
    if (!bitmap || bitmap->isNull())
        return false;
    const QRect source(0, 0, sourceWidth, sourceHeight);
    if (keyed && transparent) {
        const uint64_t record = cache.GetImageTransColor(id);
        // The record carries an opaque flag besides the colour in its low 24 bits; an opaque image
        // falls through to the plain drawing below.
        if (!(record & CImageBufferManager::kOpaque)) {
            _TransparentBlt(dc, target, *bitmap, source, COLORREF(record & 0xFFFFFF));
            return true;
        }
    }
    if (source.size() == target.size())
        dc.drawImage(target.topLeft(), *bitmap, source);
    else
        dc.drawImage(target, *bitmap, source);
    return true;
}

}  // namespace

bool _DrawRasterImage(QPainter* dc, uint32_t id, int kind, int x, int y, int width, int height, bool transparent)
{
    CImageBufferManager* cache = CImageBufferManager::GetInstance();
    if (!dc || !cache || id == kNoImage)
        return false;
    // Held until the return, so that fetching the bitmap, drawing it and deleting it form one step
    // for other users of the lock.
    CacheLock lock(*cache);
    if (kind == kKindPng && cache->DrawDirectImage(dc, id, kKindPng, x, y, width, height, transparent))
        return true;
    bool drawn = DrawCachedBitmap(*cache, *dc, id, QRect(x, y, width, height), transparent);
    // Loading the bitmap may have brought the image the decoder draws itself.
    if (!drawn && kind == kKindPng)
        drawn = cache->DrawDirectImage(dc, id, kKindPng, x, y, width, height, transparent);
    // With bitmap caching off, the bitmap for this size is dropped, but only after the last use
    // above.
    if (!cache->UseBitmapCache())
        cache->DeleteBitmap(id, width, height);
    return drawn;
}

CDrawObjImage::CDrawObjImage() = default;

// Defined here, where CWMFPlate is complete; the header only declares it, and unique_ptr needs the
// full type to delete the plate.
CDrawObjImage::~CDrawObjImage() = default;

void CDrawObjImage::SetWMFPlate(CWMFPlate* plate)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the plate and keep a
    // dangling pointer. Null removes the plate.
    if (plate != m_plate.get())
        m_plate.reset(plate);
}

void CDrawObjImage::DrawImage(QPainter* dc, uint32_t id, int kind, bool transparent, int x, int y, int width,
                              int height, int state)
{
    if (!dc)
        return;
    // A plate wins over any id or kind, and only a plate uses state. The raster result is dropped,
    // so a missing image leaves dc as it was.
    if (m_plate)
        m_plate->Draw(dc, state, x, y, width, height);
    else if (kind == kKindVector)
        _DrawWmfImage(dc, x, y, width, height, true, id);
    else
        _DrawRasterImage(dc, id, kind, x, y, width, height, transparent);
}

void CDrawObjImage::FillBackground(QPainter* dc, COLORREF color, int, int, int width, int height)
{
    if (dc)
        dc->fillRect(QRect(0, 0, width, height), ColorFromRef(color));
}
