#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class CHMIWMF;
class CxImage;
class QPainter;

// One picture of a part display: a user image file on a removable storage
// (the "Nim_UserImage" folder of a USB stick, CF card or SD card), a vector
// image of the image library, or a sub screen shown as a picture. It loads
// the picture on demand, draws it at a point (at its own size, stretched, or
// cropped to a scroll window) and scrolls that window.
//
// A user image's file name is made of the image number alone, under the
// storage root that the path table gives, so a picture is only ever looked
// for inside the mirror.
class CPartImage {
public:
    static constexpr uint32_t kNoImage = 0xFFFF;
    static constexpr int kSubScreen = 240;
    static constexpr int kVector = 16;
    static constexpr int kLookupFailed = 255;
    // Storage locations.
    static constexpr uint8_t kUsbStorage = 1;
    static constexpr uint8_t kCfCard = 2;
    static constexpr uint8_t kSdCard = 4;
    // LoadImage flags.
    static constexpr uint8_t kLoadGiven = 0x01;
    static constexpr uint8_t kCheckSubScreen = 0x02;
    static constexpr uint8_t kLoadStored = 0x04;
    // Scroll directions.
    enum : uint8_t { kScrollUp = 1, kScrollDown = 2, kScrollRight = 3, kScrollLeft = 4 };

    CPartImage();
    CPartImage(int16_t width, int16_t height, bool stretched, uint8_t storageLocation);
    ~CPartImage();
    CPartImage(const CPartImage&) = delete;
    CPartImage& operator=(const CPartImage&) = delete;

    // Kind 240 marks the id as a screen id (bit 31).
    void SetImage(uint32_t id, int kind);
    void SetPreload(bool preload) { m_preload = preload; }
    // Bits 0 and 1 the blink kind; bit 2 hides the picture.
    void SetOptions(uint8_t options);
    // Ignored for a stretched picture.
    void SetSize(int16_t width, int16_t height);
    void SetScrollStep(int step);

    // Loads the picture as the flags say; false when a sub screen, a file or
    // a storage is missing or the picture cannot be decoded (a failed file
    // look-up also sets the kind to 255).
    bool LoadImage(uint8_t flags, uint32_t id, int kind);
    void Draw(QPainter* dc, int x, int y);
    void Scroll(uint8_t direction);

    int16_t GetWidth() const { return m_width; }
    int16_t GetHeight() const { return m_height; }
    uint8_t GetBlinkKind() const { return m_blinkKind; }
    bool IsShown() const { return m_shown; }
    int GetKind() const { return m_kind; }
    uint32_t GetImageId() const { return m_imageId; }
    QString GetFilePath() const { return m_filePath; }
    QRect GetScrollWindow() const { return m_scrollWindow; }
    bool IsRasterLoaded() const { return m_raster != nullptr; }

private:
    // The panel path of the storage root that holds the user images; empty
    // for an unknown location.
    QString StorageRoot() const;
    // Finds the user image file; false when the storage or the file is missing.
    bool FindUserImage(uint32_t id, int kind);
    bool LoadPicture(uint8_t flags, uint32_t id, int kind);
    bool LoadRaster(uint8_t flags, uint32_t id, int kind);
    bool LoadVector(uint8_t flags, uint32_t id);
    void LoadSubScreen(uint32_t id);
    void DrawVector(QPainter* dc, int x, int y);
    void DrawRaster(QPainter* dc, int x, int y);
    // The picture's own size, from the raster image or the vector object.
    QSize PictureSize() const;

    bool m_preload = false;
    bool m_stretched = false;
    uint8_t m_storageLocation = 0;
    bool m_scrolling = false;
    int m_scrollStep = 0;
    QString m_filePath;
    uint32_t m_imageId = kNoImage;
    int m_kind = 0;
    int16_t m_width = 0;
    int16_t m_height = 0;
    uint8_t m_blinkKind = 0;
    bool m_shown = true;
    std::unique_ptr<CxImage> m_raster;
    std::unique_ptr<CHMIWMF> m_vector;
    QRect m_scrollWindow;
};
