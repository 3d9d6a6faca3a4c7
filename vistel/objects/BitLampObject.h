#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>

class CDrawObjImage;
class CTextElement;

// The key colour of pictures rendered into a memory bitmap.
inline constexpr COLORREF kKeyColor = 0xFF00FF;
// An image id that names no image.
inline constexpr uint32_t kNoImage = 0xFFFFFFFFu;

// The bit's value as the simple objects read it: the first byte of the
// device (or of the indexed value), non-zero = 1.
struct BitRead {
    uint8_t status = DEV_STATUS_NONE;
    uint8_t bit = 0;
    bool Valid() const { return status == DEV_STATUS_VALID; }
};

// A lamp with an ON and an OFF look, each an optional library image, an
// optional text and a blink kind, chosen by a bit device. A switch lamp may
// have no device and shows ON while pressed; a lamp of a special switch may
// have an action device whose change to 1 runs the switch's action.
class CBitLampObject : public CGraphic {
public:
    CBitLampObject(QPainter* drawDC, uint32_t depth);
    ~CBitLampObject() override;

    // Slot 0 the bit, slot 1 the offset device; either may be null. Takes ownership.
    void SetDevices(CDeviceInfo* bit, CDeviceInfo* offset);
    // The look while the bit is 1 (or 0): image kind (16 vector), image id
    // (kNoImage for none), blink kind and text (owned, may be null).
    void SetOnState(uint8_t kind, uint32_t imageId, uint8_t blinkKind, CTextElement* text);
    void SetOffState(uint8_t kind, uint32_t imageId, uint8_t blinkKind, CTextElement* text);
    void SetTextAlign(uint8_t alignment) { m_nTextAlign = alignment; }
    // The lamp's rectangle and its origin.
    void SetPosition(int x, int y, int width, int height)
    {
        SetOffset(x, y);
        m_width = width;
        m_height = height;
    }
    // The key colour is stored; the drawing keys on kKeyColor.
    void SetTransparent(bool use, COLORREF keyColor);
    void SetInvertWhenOn(bool invert) { m_bInvertWhenOn = invert; }

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void DrawDirectly(QPainter* dc) override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    void SetTouchMode(bool pressed) override;
    void SetReadValFromDevice(bool read) override { m_bReadFromDevice = read; }

    bool GetState() const { return m_bState; }
    bool IsValid() const { return m_bValid; }
    bool HasData() const { return m_bHasData; }
    bool IsBlinkShown() const { return m_bBlinkShown; }

private:
    struct Look {
        uint32_t kind = 0;
        uint32_t imageId = 0;
        std::unique_ptr<CTextElement> text;
        uint8_t blinkKind = 0;
        QImage cached;
    };

    Look& CurrentLook() { return m_bState ? m_on : m_off; }
    BitRead ReadBit(bool immediate);
    void RunActionDevice();
    bool RefreshFromDevice();
    bool RefreshWithoutDevice();
    bool RefreshBlink();
    bool HasAnythingToShow() const;
    void DrawImage(Look& look, int stateIndex);
    void PrintLookText(CTextElement* text);

    uint8_t m_nTextAlign = 0;
    Look m_on;
    Look m_off;
    bool m_bState = true;
    bool m_bStateChanged = true;
    bool m_bReadFromDevice = true;
    bool m_bHasData = false;
    bool m_bTransparent = false;
    COLORREF m_crKeyColor = 0;
    bool m_bFirstRefreshDone = false;
    bool m_bValid = false;
    bool m_bBlinkShown = true;
    bool m_bInvertWhenOn = false;
};

// Reads the bit of an object with slot 0 the bit and slot 1 the offset
// device: immediate or from the current scan, or the indexed value.
BitRead ReadObjectBit(CDeviceInfo* bit, bool indexed, bool immediate,
                      const std::function<uint8_t(void*, int)>& readIndexed);

// How a simple object copies its rendered vector picture.
struct ObjectImageKey {
    bool objectTransparent = false;  // the object's transparent flag
    bool askImage = true;            // keyed only when the image is transparent too
    COLORREF key = kKeyColor;
};

// Draws a library image of an object's look: a vector image that is not
// drawn directly goes through a cached bitmap of the object's size (made
// once, filled with the image's transparent colour) and is copied keyed as
// `key` says; other images draw straight into dc. False when the cached
// bitmap could not be made.
bool DrawObjectImage(QPainter& dc, CDrawObjImage* drawer, uint32_t id, uint32_t kind, const QRect& rect,
                     int stateIndex, QImage& cached, const ObjectImageKey& key);

// Lets go of an object's cached picture. Most objects never make one, and a
// screen closes a thousand objects at a time: an empty one is left alone.
inline void DropObjectImage(QImage& cached)
{
    if (!cached.isNull())
        cached = QImage();
}
