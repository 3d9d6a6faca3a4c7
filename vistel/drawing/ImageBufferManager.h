#pragma once

#include "kernit/system/Singleton.h"
#include "kernit/resources/DIBSectionLite.h"
#include "platform/GdiTypes.h"

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CHMIObject;
class CxImage;
class QPainter;

// A decoded raster image kept device-independent, for when the bitmap cache
// is switched off.
struct _tagDIBBUFFER {
    BITMAPINFO info{};
    std::vector<uint8_t> bits;
    bool transparent = false;
    int64_t time = 0;  // seconds of insertion
};

// The process-wide cache of the project's library images: raster images
// decoded once and kept as device bitmaps per drawn size (QImage,
// Format_RGB32), their device-independent copies, the images of kind 4 that
// the decoder draws itself, the frames of animated images, vector images,
// pattern bitmaps and one transparent-colour record per image.
//
// A transparent-colour record holds the colour (COLORREF) in its low 32 bits
// and 0x80000000 in its high 32 bits when the image is drawn opaque.
//
// Every operation runs under the caller's Lock; a returned bitmap, frame or
// vector image stays valid only while the lock is held.
class CImageBufferManager {
public:
    // Bytes each of the two stores may hold: device bitmaps with animation
    // frames, and device-independent copies with decoded images.
    static constexpr uint32_t kBudget = 0x6400000;
    static constexpr uint64_t kOpaque = 0x80000000ull << 32;
    static constexpr uint64_t kNoRecord = 0x80FF00FF;

    static CImageBufferManager* Instance();
    static CImageBufferManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    virtual ~CImageBufferManager();
    CImageBufferManager(const CImageBufferManager&) = delete;
    CImageBufferManager& operator=(const CImageBufferManager&) = delete;

    void Init(int useBitmapCache);
    void Lock() { m_lock.lock(); }
    void UnLock() { m_lock.unlock(); }
    int UseBitmapCache() const { return m_useBitmapCache; }
    int IsBitmapCacheFull() const { return m_bitmapCacheFull; }

    // Decodes a raster image and caches it at every size the image library
    // lists. checkBudget (bulk loading) skips sizes that do not fit instead of
    // evicting older entries.
    void InsertImageBuffer(QPainter* dc, uint32_t id, uint8_t kind, bool checkBudget);
    // The device bitmap of a device-independent copy at width x height.
    void InsertImageBuffer(QPainter* dc, uint32_t id, const _tagDIBBUFFER* dib, int width, int height);
    // The device bitmap of an image at a size (0 for either: the natural
    // size), loaded on a miss; null when the image cannot be had. A size
    // larger than the picture dc draws into gives the natural size instead
    // (outWidth and outHeight say which), for the caller to stretch.
    const QImage* GetImageBuffer(QPainter* dc, uint32_t id, int width, int height, int& outWidth,
                                 int& outHeight, bool& outTransparent);
    void DeleteBitmap(uint32_t id, int width, int height);
    // Draws an image of kind 4 through the decoder, blended or colour-keyed.
    bool DrawDirectImage(QPainter* dc, uint32_t id, int kind, int x, int y, int width, int height,
                         bool transparent);
    uint64_t GetImageTransColor(uint32_t id) const;

    // A frame of an animated image; null for an image of one frame.
    const QImage* GetAniGIFFrame(QPainter* dc, uint32_t id, unsigned frameIndex, QSize& outSize,
                                 int& outFrameCount, uint64_t& outRecord);
    CDIBSectionLite* GetAniGIFFrame(QPainter* dc, uint32_t id, unsigned frameIndex, int& outFrameCount,
                                    uint64_t& outRecord);

    CHMIObject* InsertWmfBuffer(uint32_t id, uint8_t kind);
    CHMIObject* GetHMIWMFBuffer(uint32_t id);

    // An existing entry of the same key is kept.
    void InsertPatternBuffer(int style, COLORREF clearColor, COLORREF setColor, const QImage& bitmap);
    const QImage* GetPatternBitmap(int style, COLORREF clearColor, COLORREF setColor) const;

    void Close();

    uint64_t GetDeviceBitmapBytes() const { return m_deviceBytes; }
    uint64_t GetDecodedBytes() const { return m_decodedBytes; }

protected:
    CImageBufferManager() = default;

    static uint64_t BitmapKey(uint32_t id, int width, int height);
    // Decodes the file of an image; null (and nothing kept) on failure.
    std::unique_ptr<CxImage> DecodeFile(uint32_t id, int kind) const;

    void _InsertImageBuffer(uint32_t id, int width, int height, const QImage& bitmap, bool transparent);
    void _InsertImageBuffer(uint32_t id, std::unique_ptr<CxImage> image);
    void _InsertDIBBuffer(uint32_t id, const BITMAPINFO* info, const uint8_t* bits, bool transparent);
    void _RemoveOldestImageFromBuffer(uint64_t key);
    void _RemoveOldestDIBFromBuffer(uint32_t id);
    void _RemoveOldestCxImageFromBuffer(uint32_t id);
    static int _GetCxImageType(int kind);

    uint32_t m_deviceBudget = kBudget;
    uint32_t m_decodedBudget = kBudget;

private:
    struct DeviceBitmap {
        QImage bitmap;
        bool transparent = false;
        int64_t lastUse = 0;
    };
    struct AnimationFrames {
        int count = 0;
        uint64_t bytes = 0;
        int width = 0;
        int height = 0;
        std::vector<QImage> frames;  // a null image for a frame that could not be read
    };

    void InsertStill(QPainter* dc, uint32_t id, int kind, const CxImage& image, bool checkBudget);
    void InsertSizes(const QPainter* dc, uint32_t id, const QImage& natural, bool transparent, bool checkBudget);
    void InsertFrames(uint32_t id, const CxImage& image);
    void AddDirectRecord(uint32_t id);
    void LoadFromLibrary(QPainter* dc, uint32_t id);
    bool NaturalSize(uint32_t id, int& width, int& height) const;
    DeviceBitmap* FindBitmap(uint32_t id, int width, int height);

    static kernit::SingletonSlot<CImageBufferManager> t_pImageBufferManager;

    uint32_t m_bytesPerPixel = 4;
    uint64_t m_deviceBytes = 0;
    uint64_t m_decodedBytes = 0;
    bool m_framesAsBitmaps = true;
    int m_useBitmapCache = 1;
    int m_bitmapCacheFull = 0;
    std::recursive_mutex m_lock;

    std::map<uint64_t, DeviceBitmap> m_bitmaps;
    std::map<uint32_t, _tagDIBBUFFER> m_dibs;
    std::map<uint64_t, std::unique_ptr<CxImage>> m_decoded;
    std::map<uint32_t, AnimationFrames> m_frames;
    std::map<uint64_t, std::unique_ptr<CDIBSectionLite>> m_dibFrames;
    std::map<uint32_t, int> m_dibFrameCounts;
    std::map<uint32_t, std::vector<uint64_t>> m_transColors;
    std::map<uint32_t, std::unique_ptr<CHMIObject>> m_vectors;
    std::map<uint64_t, QImage> m_patterns;
};
