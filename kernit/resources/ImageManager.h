#pragma once

#include "kernit/system/Singleton.h"
#include "platform/GdiTypes.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {
class ByteReader;
}

// One size at which the project shows a raster image.
struct _tagIMGSIZE {
    uint16_t width = 0;
    uint16_t height = 0;
};

// One colour category of an image: the colours that replace those of a
// vector image in one object state, plain or as a gradient.
class CCategoryInfo {
public:
    CCategoryInfo() = default;
    CCategoryInfo(const CCategoryInfo&) = delete;
    CCategoryInfo& operator=(const CCategoryInfo&) = delete;

    // n zeroed colours, the first min(old, n) kept; 0 leaves no array.
    void SetCount(uint8_t count);
    // False when there is no array or the index is not below the count.
    bool AddColor(uint8_t index, COLORREF color);
    void SetGradient(bool gradient) { m_gradient = gradient; }
    bool IsGradient() const { return m_gradient; }
    uint8_t GetCount() const { return m_count; }
    // GetCount() colours, or null.
    const COLORREF* GetColorList() const { return m_colors.get(); }

private:
    uint8_t m_count = 0;
    std::unique_ptr<COLORREF[]> m_colors;
    bool m_gradient = false;
};

// One picture of the image library.
class CImageInfo {
public:
    CImageInfo() = default;
    CImageInfo(const CImageInfo&) = delete;
    CImageInfo& operator=(const CImageInfo&) = delete;

    void SetImageInfo(uint8_t type, uint8_t categoryCount, uint32_t size);
    uint8_t GetImgType() const { return m_type; }
    uint8_t GetCategoryCount() const { return m_categoryCount; }
    uint32_t GetImgSize() const { return m_size; }

    void SetTransparent(bool transparent) { m_transparent = transparent; }
    bool IsTransparent() const { return m_transparent; }
    void SetDirectDraw(bool direct) { m_directDraw = direct; }
    bool IsDirectDraw() const { return m_directDraw; }
    void SetUserTrans(bool userTrans, COLORREF color);
    // The flag; the colour is stored only when the flag is set.
    bool GetUserTrans(COLORREF& color) const;

    // Takes the category over and answers true, unless the index is present:
    // then nothing changes, the answer is false and the caller keeps it.
    bool AddCategoryInfo(uint8_t index, CCategoryInfo* category);
    CCategoryInfo* GetCategoryInfo(uint8_t index) const;
    // A new array of GetCategoryCount() bytes (free it with delete[]): the
    // category indexes in ascending order, zeros where fewer categories are
    // stored than counted. Null when the count is 0.
    uint8_t* GetCategoryTypeList() const;

    void SetImageSizeCapacity(size_t count) { m_sizes.reserve(count); }
    void AddImageSize(uint16_t width, uint16_t height) { m_sizes.push_back({width, height}); }
    const std::vector<_tagIMGSIZE>& GetImageSizeInfo() const { return m_sizes; }

    // The size of the image file itself, written by the image cache once.
    void SetOriginImageSize(uint16_t width, uint16_t height);
    void GetOriginImageSize(int& width, int& height) const;

private:
    uint8_t m_type = 0;
    uint8_t m_categoryCount = 0;
    uint32_t m_size = 0;
    bool m_directDraw = false;
    bool m_transparent = false;
    bool m_userTrans = false;
    COLORREF m_userTransColor = 0;
    std::map<uint8_t, std::unique_ptr<CCategoryInfo>> m_categories;
    std::vector<_tagIMGSIZE> m_sizes;
    std::atomic<uint32_t> m_originSize{0};  // width << 16 | height
};

// The process-wide image library: for every image id of the project, what
// kind of picture it is, how it is drawn, its colour categories and the sizes
// at which the project shows it (imageLib.dat and image_info.dat).
class CImageManager {
public:
    static CImageManager* Instance();
    static CImageManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CImageManager();
    CImageManager(const CImageManager&) = delete;
    CImageManager& operator=(const CImageManager&) = delete;

    // Empties the image table and the image directory and takes the image
    // folder from the path table.
    void Init();

    // Read imageLib.dat and image_info.dat (panel path texts). False when the
    // file cannot be read; a file that ends inside a record keeps the records
    // before it and still answers true.
    bool LoadImgLibFile(const QString& path);
    bool LoadImgInfoFile(const QString& path);

    // Null for an id that is not in the library.
    CImageInfo* GetImageInfo(uint32_t id) const;
    // Appends id << 32 | image type for the id, when it is known.
    void GetImgList(uint32_t id, std::vector<uint64_t>& list) const;
    // Appends such an entry, in ascending id order, for every image whose
    // sizes are known.
    void GetImgList(std::vector<uint64_t>& list, bool all) const;

    QString GetDefaultImagePath() const { return m_imagePath; }
    void SetDefaultImagepath(const QString& path) { m_imagePath = path; }
    QString GetImageDir() const { return m_imageDir; }
    void SetImageDir(const QString& path) { m_imageDir = path; }

protected:
    CImageManager() = default;

    // Parse the bytes of a whole file. ParseImgLibInfo returns 1;
    // ParseImgExtDataInfo returns the offset where it stopped.
    int ParseImgLibInfo(const uint8_t* start, size_t size);
    size_t ParseImgExtDataInfo(const uint8_t* start, size_t size);
    // Take the records of one block from the reader's position; return the
    // bytes consumed, 0 with the reader failed when a record runs past the end.
    size_t _ProcessRasterImgInfo(platform::ByteReader& block, uint16_t count);
    size_t _ProcessVectorImgInfo(platform::ByteReader& block, uint16_t count);

private:
    static kernit::SingletonSlot<CImageManager> t_pImageManager;

    QString m_imagePath;
    QString m_imageDir;
    std::map<uint32_t, std::unique_ptr<CImageInfo>> m_images;
    // Records of earlier loads, kept alive because the drawing code may still
    // hold them after Init emptied the table.
    std::vector<std::unique_ptr<CImageInfo>> m_retired;
};
