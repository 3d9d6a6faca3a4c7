/*
 * Keeps library images ready to draw, in caches keyed by image id: device bitmaps per drawn size,
 * DIB copies, decoded images, animation frames, vector images and pattern bitmaps. An image lookup
 * searches its cache first, on a miss decodes the file and inserts the result, then uses what was
 * inserted. The kind of a raster image picks its cache: a PNG stays decoded, a GIF of several
 * frames is split up, the rest become stills. Two byte counters with budgets drive eviction, one
 * for device bitmaps and frames, the other shared by DIB copies and decoded images. m_transColors
 * holds the transparency records beside them, one per frame.
 */
#include "vistel/drawing/ImageBufferManager.h"

#include "kernit/resources/ImageManager.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageManager.h"
#include "outside/picmill/Picmill.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/drawing/PanelImageFile.h"

#include <QPainter>

#include <algorithm>
#include <mutex>
#include <span>

kernit::SingletonSlot<CImageBufferManager> CImageBufferManager::t_pImageBufferManager;

namespace {

constexpr uint8_t kKindBmp = 1;
constexpr uint8_t kKindGif = 2;
constexpr uint8_t kKindPng = 4;

// Vector kinds are played as records by CHMIObject, so the raster loader passes over them and
// GetHMIWMFBuffer takes them alone.
bool IsVectorKind(uint8_t kind) { return kind == 16 || kind == 240; }

int64_t Now() { return int64_t(platform::CurrentClock().Time()); }

// Without a painter to ask, the largest picture a panel's display has.
constexpr int64_t kLargestPicturePixels = int64_t(4096) * 4096;

// Whether a bitmap of width x height holds more pixels than the picture dc
// draws into. The cache keeps bitmaps at the sizes objects draw them; a size
// that a damaged record or library gives beyond the screen's is drawn from
// the natural bitmap, stretched, so that no bitmap outgrows the screen.
bool LargerThanPicture(const QPainter* dc, int width, int height)
{
    // Only the area counts, not either side: on an 800 x 480 picture (384000 pixels) a bitmap of
    // 1600 x 200 passes, while 1000 x 400 is too large.
    const QPaintDevice* device = dc ? dc->device() : nullptr;
    const int64_t picture = device ? int64_t(device->width()) * device->height() : kLargestPicturePixels;
    // The product is formed in 64 bits, since 65535 x 65535 overflows an int. The floor of 1 still
    // lets a 1 x 1 bitmap through when the device reports no area.
    return int64_t(width) * height > std::max<int64_t>(picture, 1);
}

// The file name is the id as eight upper-case hex digits, so 0x1A2B becomes 00001A2B. Nothing is
// put between folder and name, so the library's path has to end in its own separator.
QString ImagePath(uint32_t id)
{
    const CImageManager* library = CImageManager::GetInstance();
    const QString folder = library ? library->GetDefaultImagePath() : QString();
    return folder + QString::asprintf("%08X", id);
}

// The transparent colour of a decoded image as a COLORREF.
COLORREF TransColor(const CxImage& image)
{
    // COLORREF keeps red in the lowest byte: red 0x12, green 0x34, blue 0x56 give 0x563412. The
    // top byte stays 0, which leaves bit 31 free for the mark InsertStill sets.
    const picmill::Quad quad = image.GetTransColor();
    return COLORREF(quad.rgbRed) | COLORREF(quad.rgbGreen) << 8 | COLORREF(quad.rgbBlue) << 16;
}

BITMAPINFO InfoOf(const CxImage& image)
{
    const picmill::DibHeader* head = image.GetDIB();
    BITMAPINFO info{};
    info.bmiHeader.biSize = head->biSize;
    info.bmiHeader.biWidth = head->biWidth;
    info.bmiHeader.biHeight = head->biHeight;
    info.bmiHeader.biPlanes = head->biPlanes;
    info.bmiHeader.biBitCount = head->biBitCount;
    info.bmiHeader.biCompression = head->biCompression;
    info.bmiHeader.biSizeImage = head->biSizeImage;
    info.bmiHeader.biClrUsed = head->biClrUsed;
    return info;
}

// A view into the image's own pixels, not a copy, so it must not outlive the image.
std::span<const uint8_t> BitsOf(const CxImage& image)
{
    return std::span(image.GetBits(0), image.GetDIB()->biSizeImage);
}

// The decoded picture as a device bitmap of its natural size.
QImage DeviceBitmapOf(const CxImage& image)
{
    // A null QImage stands for failure, whether the bitmap could not be allocated or the section
    // refused the header or bits; callers test isNull.
    const BITMAPINFO info = InfoOf(image);
    CDIBSectionLite section;
    QImage bitmap(int(image.GetWidth()), int(image.GetHeight()), QImage::Format_RGB32);
    if (bitmap.isNull() || !section.SetBitmap(&info, BitsOf(image)))
        return QImage();
    QPainter painter(&bitmap);
    section.Draw(painter, QPoint(0, 0));
    return bitmap;
}

}  // namespace

// ---- lifecycle -----------------------------------------------------------------

CImageBufferManager* CImageBufferManager::Instance()
{
    // Creates the manager on first use, whereas GetInstance passes no way to create one.
    return t_pImageBufferManager.Instance([] { return new CImageBufferManager; });
}

CImageBufferManager* CImageBufferManager::GetInstance() { return t_pImageBufferManager.GetInstance(); }

void CImageBufferManager::ResetForTesting()
{
    t_pImageBufferManager.ResetForTesting();
}

CImageBufferManager::~CImageBufferManager()
{
    Close();
    t_pImageBufferManager.Forget(this);
}

// Sets the counters without touching the caches, so call it while they are empty. Otherwise the
// totals would fall below what is really held, and eviction would subtract bytes that were no
// longer counted.
void CImageBufferManager::Init(int useBitmapCache)
{
    // Device bitmaps are Format_RGB32 images: four bytes a pixel.
    m_bytesPerPixel = 4;
    m_deviceBytes = 0;
    m_decodedBytes = 0;
    m_useBitmapCache = useBitmapCache;
}

void CImageBufferManager::Close()
{
    // Every pointer handed out earlier by the lookups into these caches dies here, so no caller
    // may still be drawing with one.
    std::lock_guard lock(m_lock);
    m_vectors.clear();
    m_dibFrames.clear();
    m_dibFrameCounts.clear();
    m_decoded.clear();
    m_bitmaps.clear();
    m_dibs.clear();
    m_patterns.clear();
    m_frames.clear();
    m_transColors.clear();
}

// ---- decoding ------------------------------------------------------------------

int CImageBufferManager::_GetCxImageType(int kind) { return kind >= 1 && kind <= 9 ? kind : -1; }

uint64_t CImageBufferManager::BitmapKey(uint32_t id, int width, int height)
{
    // Example: id 0x12 at 320 x 240 gives 0x00000012014000F0. The casts keep a large or negative
    // size from spilling into the id bits.
    return uint64_t(id) << 32 | uint64_t(uint16_t(width)) << 16 | uint16_t(height);
}

// Decodes the file afresh on each call and caches nothing; storing the result is up to the caller.
// Kinds outside 1 to 9 are passed on as -1.
std::unique_ptr<CxImage> CImageBufferManager::DecodeFile(uint32_t id, int kind) const
{
    return LoadPanelImageFile(ImagePath(id), _GetCxImageType(kind));
}

// ---- raster images -------------------------------------------------------------

void CImageBufferManager::InsertImageBuffer(QPainter* dc, uint32_t id, uint8_t kind, bool checkBudget)
{
    // GetImageBuffer and both GetAniGIFFrame methods arrive here through LoadFromLibrary with the
    // lock already held, so m_lock must be recursive.
    std::lock_guard lock(m_lock);
    std::unique_ptr<CxImage> image = DecodeFile(id, kind);
    if (!image)
        return;
    // A PNG is kept decoded for DrawDirectImage, which scales it at each draw; it gets no device
    // bitmap here.
    if (kind == kKindPng) {
        _InsertImageBuffer(id, std::move(image));
        AddDirectRecord(id);
    } else if (kind == kKindGif && image->GetNumFrames() > 1) {
        InsertFrames(id, *image);
    } else {
        // A GIF with a single frame comes this way too and is treated like any other still.
        InsertStill(dc, id, kind, *image, checkBudget);
    }
}

// Records the colour the user chose in the library, or opaque if there is none. An existing record
// stays, so a reload after eviction does not alter it.
void CImageBufferManager::AddDirectRecord(uint32_t id)
{
    const CImageManager* library = CImageManager::GetInstance();
    const CImageInfo* info = library ? library->GetImageInfo(id) : nullptr;
    COLORREF user = 0;
    const uint64_t record = info && info->GetUserTrans(user) ? uint64_t(user) : kOpaque;
    m_transColors.try_emplace(id, std::vector<uint64_t>{record});
}

void CImageBufferManager::InsertStill(QPainter* dc, uint32_t id, int kind, const CxImage& image, bool checkBudget)
{
    const CImageManager* library = CImageManager::GetInstance();
    CImageInfo* info = library ? library->GetImageInfo(id) : nullptr;
    const bool transparent = (info && info->IsTransparent()) || image.IsTransparent();
    // Remembering the size here spares NaturalSize from decoding the file just to learn it.
    if (info)
        info->SetOriginImageSize(uint16_t(image.GetWidth()), uint16_t(image.GetHeight()));
    // With the bitmap cache on, the finished sizes are made now. With it off, only a DIB copy is
    // kept, and GetImageBuffer stretches that to each size asked for.
    if (m_useBitmapCache) {
        const QImage natural = DeviceBitmapOf(image);
        if (!natural.isNull())
            InsertSizes(dc, id, natural, transparent, checkBudget);
    } else {
        const BITMAPINFO bitmapInfo = InfoOf(image);
        _InsertDIBBuffer(id, &bitmapInfo, BitsOf(image).data(), transparent);
    }
    if (m_transColors.count(id))
        return;
    // The user's colour wins over the image's own. Only when the image's own colour is used is the
    // library entry marked transparent as well.
    COLORREF user = 0;
    uint64_t record = 0;
    if (info && info->GetUserTrans(user)) {
        record = user;
    } else if (image.IsTransparent()) {
        if (info)
            info->SetTransparent(true);
        record = TransColor(image);
    } else {
        // Not transparent: a BMP marked transparent in the library later is
        // keyed on magenta.
        record = kind == kKindBmp ? kNoRecord : (0x80000000u | TransColor(image));
    }
    m_transColors[id] = {record};
}

// Caches the image at each size the library lists for it, or at its natural size if it lists none.
// With checkBudget set, it stops at the first size that would not fit and sets m_bitmapCacheFull
// instead of evicting others; smaller sizes further on are not tried.
void CImageBufferManager::InsertSizes(const QPainter* dc, uint32_t id, const QImage& natural, bool transparent,
                                      bool checkBudget)
{
    // Widened to 64 bits before multiplying. At four bytes a pixel, 800 x 480 costs 1536000 bytes.
    const auto bytes = [this](int width, int height) { return uint64_t(width) * uint64_t(height) * m_bytesPerPixel; };
    if (checkBudget && m_deviceBytes + bytes(natural.width(), natural.height()) > m_deviceBudget) {
        m_bitmapCacheFull = 1;
        return;
    }
    const CImageManager* library = CImageManager::GetInstance();
    const CImageInfo* info = library ? library->GetImageInfo(id) : nullptr;
    if (!info || info->GetImageSizeInfo().empty()) {
        _InsertImageBuffer(id, natural.width(), natural.height(), natural, transparent);
        return;
    }
    for (const _tagIMGSIZE& size : info->GetImageSizeInfo()) {
        if (checkBudget && m_deviceBytes + bytes(size.width, size.height) > m_deviceBudget) {
            m_bitmapCacheFull = 1;
            break;
        }
        // A zero side would give an empty bitmap, and a size already cached would be scaled for
        // nothing.
        if (size.width == 0 || size.height == 0 || m_bitmaps.count(BitmapKey(id, size.width, size.height)))
            continue;
        if (LargerThanPicture(dc, size.width, size.height)) {
            // GetImageBuffer asks for the natural size in its place.
            platform::DebugLog(QStringLiteral("Image %1: the library's size %2 x %3 is larger than the screen; "
                                              "drawn stretched from the image instead")
                                   .arg(id, 8, 16, QLatin1Char('0'))
                                   .arg(size.width)
                                   .arg(size.height));
            // Several oversized entries share this one natural bitmap, so it is inserted only
            // once.
            if (!m_bitmaps.count(BitmapKey(id, natural.width(), natural.height())))
                _InsertImageBuffer(id, natural.width(), natural.height(), natural, transparent);
            continue;
        }
        if (size.width == natural.width() && size.height == natural.height()) {
            _InsertImageBuffer(id, size.width, size.height, natural, transparent);
            continue;
        }
        QImage scaled(size.width, size.height, QImage::Format_RGB32);
        // The copy below leaves out black source pixels (key 0), so the target must already be
        // black. Without this fill they would show whatever the new image's memory held.
        scaled.fill(Qt::black);
        QPainter painter(&scaled);
        _TransparentBlt(painter, scaled.rect(), natural, natural.rect(), 0);
        // Ended before the image goes to the cache, because copying a QImage that is still being
        // painted makes a deep copy.
        painter.end();
        _InsertImageBuffer(id, size.width, size.height, scaled, transparent);
    }
}

// Splits an animation into frames, as device bitmaps or as DIB sections depending on
// m_framesAsBitmaps, with one transparency record per frame. Frame, record and index must stay in
// step, so a frame that cannot be read still takes up its place.
void CImageBufferManager::InsertFrames(uint32_t id, const CxImage& image)
{
    if (m_frames.count(id) || m_dibFrameCounts.count(id))
        return;
    const int count = image.GetNumFrames();
    // All bits set marks a frame that could not be read; a key colour fits in 32 bits and can
    // never equal it.
    std::vector<uint64_t> records(size_t(count), ~0ull);
    AnimationFrames animation;
    animation.count = count;
    for (int n = 0; n < count; ++n) {
        const CxImage* frame = image.GetFrame(n);
        if (frame)
            records[size_t(n)] = frame->IsTransparent() ? uint64_t(TransColor(*frame)) : kOpaque;
        if (!m_framesAsBitmaps) {
            auto section = std::make_unique<CDIBSectionLite>();
            // The section is stored even when it stays empty, so that looking up this frame number
            // still finds an entry.
            if (frame) {
                const BITMAPINFO info = InfoOf(*frame);
                section->SetBitmap(&info, BitsOf(*frame));
            }
            m_dibFrames[uint64_t(id) << 32 | uint32_t(n)] = std::move(section);
            continue;
        }
        QImage bitmap = frame ? DeviceBitmapOf(*frame) : QImage();
        if (!bitmap.isNull()) {
            animation.bytes += uint64_t(bitmap.width()) * uint64_t(bitmap.height()) * m_bytesPerPixel;
            animation.width = bitmap.width();
            animation.height = bitmap.height();
        }
        animation.frames.push_back(std::move(bitmap));
    }
    if (m_framesAsBitmaps) {
        // Frames count against the device budget, but the loop in _InsertImageBuffer evicts only
        // entries of m_bitmaps. A large animation therefore leaves less room for stills.
        m_deviceBytes += animation.bytes;
        m_frames[id] = std::move(animation);
    } else {
        m_dibFrameCounts[id] = count;
    }
    m_transColors[id] = std::move(records);
}

void CImageBufferManager::InsertImageBuffer(QPainter* dc, uint32_t id, const _tagDIBBUFFER* dib, int width,
                                            int height)
{
    std::lock_guard lock(m_lock);
    // Nothing is reported back when one of these tests fails; GetImageBuffer learns the outcome by
    // searching the cache again.
    if (!dib || width <= 0 || height <= 0 || LargerThanPicture(dc, width, height) ||
        m_bitmaps.count(BitmapKey(id, width, height)))
        return;
    CDIBSectionLite section;
    if (!section.SetBitmap(&dib->info, dib->bits))
        return;
    QImage bitmap(width, height, QImage::Format_RGB32);
    QPainter painter(&bitmap);
    section.StretchDIBits(painter, QPoint(0, 0), QSize(width, height));
    painter.end();
    _InsertImageBuffer(id, width, height, bitmap, dib->transparent);
}

void CImageBufferManager::_InsertImageBuffer(uint32_t id, int width, int height, const QImage& bitmap,
                                             bool transparent)
{
    // The bitmap must measure exactly width x height: this size is added to the counter, while
    // eviction subtracts the bitmap's own size.
    const uint64_t key = BitmapKey(id, width, height);
    if (!m_bitmaps.try_emplace(key, DeviceBitmap{bitmap, transparent, Now()}).second)
        return;
    m_deviceBytes += uint64_t(width) * uint64_t(height) * m_bytesPerPixel;
    // Example with a budget of 4000000 bytes: a third bitmap of 800 x 480 brings the total to
    // 4608000, so the oldest goes and 3072000 remain. The new key is exempt, so the caller finds
    // its bitmap even when it alone exceeds the budget; the unchanged count then ends the loop.
    while (m_deviceBytes > m_deviceBudget) {
        m_bitmapCacheFull = 1;
        const size_t before = m_bitmaps.size();
        _RemoveOldestImageFromBuffer(key);
        if (m_bitmaps.size() == before) {
            platform::DebugLog(QStringLiteral("Image cache: bitmap %1 alone exceeds the budget").arg(key, 16, 16,
                                                                                                    QLatin1Char('0')));
            break;
        }
    }
}

void CImageBufferManager::_RemoveOldestImageFromBuffer(uint64_t key)
{
    auto oldest = m_bitmaps.end();
    for (auto it = m_bitmaps.begin(); it != m_bitmaps.end(); ++it) {
        // Strictly older only, so that of equal seconds the smaller key goes.
        if (it->first != key && (oldest == m_bitmaps.end() || it->second.lastUse < oldest->second.lastUse))
            oldest = it;
    }
    if (oldest == m_bitmaps.end())
        return;
    m_deviceBytes -= uint64_t(oldest->second.bitmap.width()) * uint64_t(oldest->second.bitmap.height()) *
                     m_bytesPerPixel;
    m_bitmaps.erase(oldest);
}

// Copies header, colour table and pixels, so the caller may free its own afterwards. If bits is
// given it must hold at least biSizeImage bytes.
void CImageBufferManager::_InsertDIBBuffer(uint32_t id, const BITMAPINFO* info, const uint8_t* bits,
                                           bool transparent)
{
    if (!info || info->bmiHeader.biSize == 0 || m_dibs.count(id))
        return;
    _tagDIBBUFFER dib;
    dib.info.bmiHeader = info->bmiHeader;
    const BITMAPINFOHEADER& head = info->bmiHeader;
    const int entries = CDIBSectionLite::NumColorEntries(head.biBitCount, head.biCompression, head.biClrUsed);
    std::copy_n(info->bmiColors, entries, dib.info.bmiColors);
    if (bits)
        dib.bits.assign(bits, bits + head.biSizeImage);
    dib.transparent = transparent;
    // Set on insertion and not renewed when GetImageBuffer uses the copy, so eviction goes by age
    // in the cache, not by last use.
    dib.time = Now();
    // Taken from the header even when bits is null, because eviction subtracts the same field.
    m_decodedBytes += head.biSizeImage;
    m_dibs.emplace(id, std::move(dib));
    // The counter includes decoded images, but only DIB copies are evicted here, so the loop may
    // run until this id's copy is the only one left.
    while (m_decodedBytes > m_decodedBudget) {
        const size_t before = m_dibs.size();
        _RemoveOldestDIBFromBuffer(id);
        if (m_dibs.size() == before) {
            platform::DebugLog(QStringLiteral("Image cache: no copy left to evict for image %1").arg(id));
            break;
        }
    }
}

void CImageBufferManager::_RemoveOldestDIBFromBuffer(uint32_t id)
{
    auto oldest = m_dibs.end();
    for (auto it = m_dibs.begin(); it != m_dibs.end(); ++it) {
        if (it->first != id && (oldest == m_dibs.end() || it->second.time < oldest->second.time))
            oldest = it;
    }
    if (oldest == m_dibs.end())
        return;
    m_decodedBytes -= oldest->second.info.bmiHeader.biSizeImage;
    m_dibs.erase(oldest);
}

void CImageBufferManager::_InsertImageBuffer(uint32_t id, std::unique_ptr<CxImage> image)
{
    if (!image || m_decoded.count(id))
        return;
    // The total stays right only while GetSize returns the same value when the image is removed.
    m_decodedBytes += uint64_t(image->GetSize());
    m_decoded.emplace(id, std::move(image));
    // Only the budget bounds decoded images: in a 64-bit process the share of
    // the address space in use says nothing about memory running short.
    while (m_decodedBytes > m_decodedBudget) {
        const size_t before = m_decoded.size();
        _RemoveOldestCxImageFromBuffer(id);
        if (m_decoded.size() == before) {
            platform::DebugLog(QStringLiteral("Image cache: decoded image %1 alone exceeds the budget").arg(id));
            break;
        }
    }
}

void CImageBufferManager::_RemoveOldestCxImageFromBuffer(uint32_t id)
{
    // Decoded images carry no time of use: the first entry in the map's order other than id goes,
    // whatever its age.
    for (auto it = m_decoded.begin(); it != m_decoded.end(); ++it) {
        if (it->first != id) {
            m_decodedBytes -= uint64_t(it->second->GetSize());
            m_decoded.erase(it);
            return;
        }
    }
}

// ---- lookups -------------------------------------------------------------------

CImageBufferManager::DeviceBitmap* CImageBufferManager::FindBitmap(uint32_t id, int width, int height)
{
    auto it = m_bitmaps.find(BitmapKey(id, width, height));
    return it != m_bitmaps.end() ? &it->second : nullptr;
}

void CImageBufferManager::LoadFromLibrary(QPainter* dc, uint32_t id)
{
    const CImageManager* library = CImageManager::GetInstance();
    if (!library)
        return;
    std::vector<uint64_t> entries;
    library->GetImgList(id, entries);
    // An entry packs the image's id in its upper 32 bits and the kind in its lowest byte:
    // 0x0000001200000004 is image 0x12 of kind 4. Each goes in under the id in its entry.
    for (uint64_t entry : entries) {
        const auto kind = uint8_t(entry);
        // No budget check, as the image is wanted now: it goes in and older bitmaps make room for
        // it.
        if (!IsVectorKind(kind))
            InsertImageBuffer(dc, uint32_t(entry >> 32), kind, false);
    }
}

// Prefers the size stored in the library. Failing that, it decodes the file once and stores the
// result there, so later calls need no decoding.
bool CImageBufferManager::NaturalSize(uint32_t id, int& width, int& height) const
{
    const CImageManager* library = CImageManager::GetInstance();
    CImageInfo* info = library ? library->GetImageInfo(id) : nullptr;
    if (!info)
        return false;
    info->GetOriginImageSize(width, height);
    if (width > 0 && height > 0)
        return true;
    const std::unique_ptr<CxImage> image = DecodeFile(id, info->GetImgType());
    if (!image)
        return false;
    width = int(image->GetWidth());
    height = int(image->GetHeight());
    info->SetOriginImageSize(uint16_t(width), uint16_t(height));
    return width > 0 && height > 0;
}

// Returns a bitmap owned by the cache, which a later insert may evict, so use it before asking for
// another. Zero for either side asks for the natural size. The caller must stretch from outWidth x
// outHeight, which differ from the request when that was larger than the picture.
const QImage* CImageBufferManager::GetImageBuffer(QPainter* dc, uint32_t id, int width, int height,
                                                  int& outWidth, int& outHeight, bool& outTransparent)
{
    std::lock_guard lock(m_lock);
    if (width != 0 && height != 0 && LargerThanPicture(dc, width, height))
        width = height = 0;
    if ((width == 0 || height == 0) && !NaturalSize(id, width, height))
        return nullptr;
    // The cheapest source comes first: a finished bitmap, then a DIB copy to stretch, then the
    // files. The library load makes only the sizes it lists, so another size can still end in
    // null.
    DeviceBitmap* entry = FindBitmap(id, width, height);
    if (!entry) {
        auto dib = m_dibs.find(id);
        if (dib != m_dibs.end()) {
            InsertImageBuffer(dc, id, &dib->second, width, height);
            entry = FindBitmap(id, width, height);
        }
    }
    if (!entry) {
        LoadFromLibrary(dc, id);
        entry = FindBitmap(id, width, height);
    }
    if (!entry)
        return nullptr;
    outTransparent = entry->transparent;
    // This time is what eviction compares, so a bitmap drawn often outlives one that is not.
    entry->lastUse = Now();
    outWidth = width;
    outHeight = height;
    return &entry->bitmap;
}

void CImageBufferManager::DeleteBitmap(uint32_t id, int width, int height)
{
    std::lock_guard lock(m_lock);
    auto it = m_bitmaps.find(BitmapKey(id, width, height));
    if (it == m_bitmaps.end())
        return;
    m_deviceBytes -= uint64_t(it->second.bitmap.width()) * uint64_t(it->second.bitmap.height()) * m_bytesPerPixel;
    m_bitmaps.erase(it);
}

// True means the decoded image is available, not that something was drawn: a null dc or an empty
// target merely loads it into the cache.
bool CImageBufferManager::DrawDirectImage(QPainter* dc, uint32_t id, int kind, int x, int y, int width,
                                          int height, bool transparent)
{
    static_cast<void>(transparent);
    std::lock_guard lock(m_lock);
    auto it = m_decoded.find(id);
    if (it == m_decoded.end()) {
        std::unique_ptr<CxImage> image = DecodeFile(id, kind);
        if (!image)
            return false;
        _InsertImageBuffer(id, std::move(image));
        if (kind == kKindPng)
            AddDirectRecord(id);
        // Searched again because the insert returns no position.
        it = m_decoded.find(id);
        if (it == m_decoded.end())
            return false;
    }
    if (!dc || width <= 0 || height <= 0)
        return true;
    const uint64_t record = GetImageTransColor(id);
    // A key colour needs only 32 bits, so bit 63 can only come from a record that holds no colour.
    // Such an image is drawn straight onto dc.
    if (record & (1ull << 63)) {
        it->second->Draw(dc, x, y, width, height);
        return true;
    }
    // Drawn over its key colour, then copied leaving the key out: only the
    // part on the picture dc draws into, so that a target larger than the
    // screen asks for no more than the screen's pixels.
    const QRect target(x, y, width, height);
    const QRect shown = _PartOnPicture(*dc, target);
    if (shown.isEmpty())
        return true;
    QImage keyed(shown.size(), QImage::Format_RGB32);
    if (keyed.isNull())
        return true;
    keyed.fill(RgbFromColorRef(COLORREF(record)));
    QPainter painter(&keyed);
    // Shifted so that the visible part lands at the temporary image's origin, while the scale
    // stays that of the full target. For x = -100 with the visible part starting at 0, drawing
    // begins at -100.
    it->second->Draw(&painter, x - shown.x(), y - shown.y(), width, height);
    painter.end();
    _TransparentBlt(*dc, shown, keyed, keyed.rect(), COLORREF(record));
    return true;
}

// An animation answers with the record of its first frame.
uint64_t CImageBufferManager::GetImageTransColor(uint32_t id) const
{
    auto it = m_transColors.find(id);
    return it == m_transColors.end() || it->second.empty() ? kNoRecord : it->second.front();
}

const QImage* CImageBufferManager::GetAniGIFFrame(QPainter* dc, uint32_t id, unsigned frameIndex, QSize& outSize,
                                                  int& outFrameCount, uint64_t& outRecord)
{
    std::lock_guard lock(m_lock);
    if (!m_framesAsBitmaps)
        return nullptr;
    auto it = m_frames.find(id);
    if (it == m_frames.end()) {
        LoadFromLibrary(dc, id);
        it = m_frames.find(id);
    }
    if (it == m_frames.end() || frameIndex >= it->second.frames.size())
        return nullptr;
    // Set before the test for a null frame, so the caller has count, size and record even when
    // this one frame could not be read.
    outFrameCount = it->second.count;
    outSize = QSize(it->second.width, it->second.height);
    const std::vector<uint64_t>& records = m_transColors[id];
    outRecord = frameIndex < records.size() ? records[frameIndex] : kNoRecord;
    const QImage& frame = it->second.frames[frameIndex];
    return frame.isNull() ? nullptr : &frame;
}

// The counterpart for frames kept as DIB sections. The section stays owned by the cache, and is an
// empty one if its frame could not be read.
CDIBSectionLite* CImageBufferManager::GetAniGIFFrame(QPainter* dc, uint32_t id, unsigned frameIndex,
                                                     int& outFrameCount, uint64_t& outRecord)
{
    std::lock_guard lock(m_lock);
    auto count = m_dibFrameCounts.find(id);
    if (count == m_dibFrameCounts.end()) {
        LoadFromLibrary(dc, id);
        count = m_dibFrameCounts.find(id);
    }
    if (count == m_dibFrameCounts.end() || frameIndex >= unsigned(count->second))
        return nullptr;
    auto frame = m_dibFrames.find(uint64_t(id) << 32 | frameIndex);
    if (frame == m_dibFrames.end())
        return nullptr;
    outFrameCount = count->second;
    const std::vector<uint64_t>& records = m_transColors[id];
    outRecord = frameIndex < records.size() ? records[frameIndex] : kNoRecord;
    return frame->second.get();
}

// ---- vector images and patterns ---------------------------------------------------

CHMIObject* CImageBufferManager::InsertWmfBuffer(uint32_t id, uint8_t kind)
{
    static_cast<void>(kind);
    std::lock_guard lock(m_lock);
    auto it = m_vectors.find(id);
    if (it != m_vectors.end())
        return it->second.get();
    std::unique_ptr<CHMIObject> image(_LoadWmfObject(ImagePath(id)));
    if (!image)
        return nullptr;
    // The id carries the orientation: bit 28 mirrors, bits 29-30 turn.
    static constexpr int kAngles[4] = {0, 90, 180, -90};
    // Example: id 0x30000001 has bits 28 and 29 set, so it is mirrored and turned by 90;
    // 0x60000001 is turned by -90 and not mirrored. The turn changes the stored records, so it is
    // done once, before caching, and each orientation has an entry under its full id.
    image->SetOrientation(kAngles[(id >> 29) & 3], (id >> 28) & 1);
    return m_vectors.emplace(id, std::move(image)).first->second.get();
}

// Vector images are loaded on first request and stay owned by the cache. If the library lists
// several for the id, all are loaded and the last one is returned.
CHMIObject* CImageBufferManager::GetHMIWMFBuffer(uint32_t id)
{
    std::lock_guard lock(m_lock);
    auto it = m_vectors.find(id);
    if (it != m_vectors.end())
        return it->second.get();
    const CImageManager* library = CImageManager::GetInstance();
    if (!library)
        return nullptr;
    std::vector<uint64_t> entries;
    library->GetImgList(id, entries);
    CHMIObject* last = nullptr;
    for (uint64_t entry : entries) {
        if (IsVectorKind(uint8_t(entry)))
            last = InsertWmfBuffer(uint32_t(entry >> 32), uint8_t(entry));
    }
    return last;
}

namespace {

uint64_t PatternKey(int style, COLORREF clearColor, COLORREF setColor)
{
    // Style sits in the top byte, then the clear colour, then the set colour. Style 3 with clear
    // 0x0000FF and set 0xFF0000 gives 0x03000000FFFF0000. Masking drops the top byte of each
    // COLORREF, which would otherwise run into the neighbouring field.
    return uint64_t(uint8_t(style)) << 56 | uint64_t(clearColor & 0xFFFFFF) << 24 | (setColor & 0xFFFFFF);
}

}  // namespace

void CImageBufferManager::InsertPatternBuffer(int style, COLORREF clearColor, COLORREF setColor,
                                              const QImage& bitmap)
{
    std::lock_guard lock(m_lock);
    // The first bitmap stored for a key stays, so pointers returned by GetPatternBitmap keep
    // showing the same pattern.
    m_patterns.try_emplace(PatternKey(style, clearColor, setColor), bitmap);
}

const QImage* CImageBufferManager::GetPatternBitmap(int style, COLORREF clearColor, COLORREF setColor) const
{
    auto it = m_patterns.find(PatternKey(style, clearColor, setColor));
    return it != m_patterns.end() ? &it->second : nullptr;
}
