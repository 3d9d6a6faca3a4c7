#pragma once

#include "vistel/objects/Graphic.h"
#include "vistel/objects/PartImage.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <map>
#include <memory>

class CActionTrigger;
class QPainter;

// Decides which picture of a part is shown, where and whether it blinks, and
// draws it. The object that places the part (a part move object or a part
// switch) owns it and hands it the anchor points. The value family adds
// displays chosen by word value or by ranges.
//
// Its value and offset devices, the indexed value and the blink clock work
// as those of the graphic objects; it keeps them in a carrier of that kind.
class CPartDispObj {
public:
    // An area or anchor no placement could find: off the screen.
    static constexpr int kNowhere = 10000;
    // Horizontal and vertical anchor codes.
    enum : uint8_t { kLeft = 1, kCentre = 2, kRight = 3 };
    enum : uint8_t { kTop = 0x10, kMiddle = 0x20, kBottom = 0x30 };
    // Edge codes: the side of the rectangle nearest to the touch point.
    enum : uint8_t { kEdgeTop = 1, kEdgeBottom = 2, kEdgeRight = 3, kEdgeLeft = 4 };
    // Devices go out under these keys and up.
    static constexpr uint32_t kDeviceKeyBase = 3;

    CPartDispObj();
    virtual ~CPartDispObj();
    CPartDispObj(const CPartDispObj&) = delete;
    CPartDispObj& operator=(const CPartDispObj&) = delete;

    // At the owner's Open: in scroll mode the diagonals are computed.
    virtual void Prepare();
    // Sets inside when (x, y) lies in the picture and hit when it should
    // take the touch; the base takes none.
    virtual void HitTest(int x, int y, bool* hit, bool* inside, QPainter* dc);
    // Refresh with the owner's trigger result and the previous and new anchor
    // points; true when the part must be redrawn.
    virtual bool MakeDrawRegion(QRegion* region, bool addToRegion, bool visible, int oldX, int oldY,
                                int newX, int newY) = 0;
    virtual void Draw(QPainter* dc, int x, int y) = 0;
    virtual bool IsCallInsertDevsToAcqList() const;
    virtual void InsertDevsToAcqList();
    virtual void RemoveDevsFromAcqList();
    // Range displays collect their cases; the base deletes the picture.
    virtual void AddCase(CActionTrigger* condition, CPartImage* picture);
    // With now set and scroll mode on, classifies the touch point.
    virtual void UpdateEdgeCode(bool now, int x, int y);
    // Inserts the non-null devices under kDeviceKeyBase and up (an existing
    // key keeps its entry); answers how many.
    virtual uint32_t GetDevices(std::map<uint32_t, CDeviceInfo*>* devices);

    void SetAlignment(uint8_t horizontal, uint8_t vertical);
    void SetScriptID(bool use, int16_t id);
    void SetScrollMode() { m_scrollMode = true; }
    // Take ownership; a null offset device is ignored.
    void SetBaseDevice(CDeviceInfo* device);
    void SetOffsetDevice(CDeviceInfo* device);
    void DeleteCachedBitmap() { m_cached = QImage(); }
    // The kept bitmap and the part of the screen it holds.
    const QImage& GetCachedBitmap() const { return m_cached; }
    QRect GetCachedArea() const { return m_cachedArea; }
    void SetTouchPoint(int x, int y);

    // Where a picture of width x height lands for an anchor point: kNowhere
    // on an axis whose anchor code is not in the table. Nothing is set for a
    // width of 0.
    void CalcAnchorPosition(int x, int y, int width, int height, int& outX, int& outY) const;
    void CalcDiagonals();
    uint8_t EdgeCodeOf(int x, int y) const;
    // The picture's area now; kNowhere on every side while not valid.
    QRect GetCurrentArea() const;

    bool IsValid() const { return m_valid; }
    bool IsVisible() const { return m_visible; }
    bool HasData() const { return m_hasData; }
    bool HasCachedBitmap() const { return !m_cached.isNull(); }
    uint8_t GetEdgeCode() const { return m_edgeCode; }
    CDeviceInfo* GetDevice(size_t index) const { return m_values.GetDevice(index); }

protected:
    // The graphic-object machinery of devices, indexed values and blinking.
    class CValueCarrier : public CGraphic {
    public:
        CValueCarrier();
        bool MakeDrawRegion(QRegion*, bool) override { return false; }
        void Draw(const QRegion*) override {}
        using CGraphic::_GetIndexedValue;
    };

    // Adds the old area (when there is one) and the new area to the region,
    // then the new area becomes the old one.
    void AddAreas(QRegion* region, bool addToRegion);
    // Starts or stops blinking for a picture's blink kind.
    void StartBlinking(const CPartImage* picture);
    // Whether the blink phase changed since the last call.
    bool BlinkPhaseChanged();
    // Draws a picture at the new area: keyed on the key colour through a
    // bitmap that is kept for the hit test, or straight for a sub screen.
    void DrawPicture(QPainter* dc, CPartImage* picture);
    // Copies the kept bitmap of the picture to the new area, first making it
    // (key colour, then the picture) when missing, when redraw is set or when
    // the part of the area on dc's picture moved: the bitmap holds that part
    // only, so a picture larger than the screen asks for no more than its
    // pixels. False when none of the area lies on the screen.
    bool DrawCached(QPainter& dc, CPartImage& picture, bool redraw);
    // Whether a touch at (x, y) lands on the picture's own pixels rather than
    // its key-coloured ones, in the kept bitmap.
    bool TouchesPicture(int x, int y) const;

    CValueCarrier m_values;
    uint8_t m_horizontal = 0;
    uint8_t m_vertical = 0;
    QImage m_cached;
    // The area the bitmap was made for, and its part on the screen that it holds.
    QRect m_cachedFor;
    QRect m_cachedArea;
    bool m_hasOffsetDevice = false;
    bool m_initialised = false;
    bool m_valid = false;
    bool m_visible = false;
    bool m_useScript = false;
    int16_t m_scriptId = 0;
    QRect m_old;
    QRect m_new;
    bool m_blinkShown = true;
    bool m_hasData = true;
    float m_slope = 0;
    int m_firstIntercept = 0;
    float m_negativeSlope = 0;
    int m_secondIntercept = 0;
    uint8_t m_edgeCode = 0;
    bool m_scrollMode = false;
    int m_touchX = 0;
    int m_touchY = 0;
};

// A part that shows its ON picture while a bit is 1 and its OFF picture
// while it is 0.
class CBPartDispObj : public CPartDispObj {
public:
    CBPartDispObj();
    ~CBPartDispObj() override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion, bool visible, int oldX, int oldY,
                        int newX, int newY) override;
    void Draw(QPainter* dc, int x, int y) override;
    void HitTest(int x, int y, bool* hit, bool* inside, QPainter* dc) override;

    // Take ownership.
    void SetOnImage(CPartImage* picture) { m_on.reset(picture); }
    void SetOffImage(CPartImage* picture) { m_off.reset(picture); }
    bool GetState() const { return m_state; }

private:
    CPartImage* Picture(bool state) const { return state ? m_on.get() : m_off.get(); }
    // The size a picture takes on the screen: none when it is hidden.
    static QSize ShownSize(const CPartImage* picture);
    // The bit was read: true when the part changed.
    bool TakeBit(bool bit, int oldX, int oldY, int newX, int newY);
    bool TakeFailedRead();

    bool m_state = false;
    std::unique_ptr<CPartImage> m_on;
    std::unique_ptr<CPartImage> m_off;
};
