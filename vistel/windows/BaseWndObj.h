#pragma once

#include "platform/Poster.h"
#include "vistel/objects/Graphic.h"
#include "vistel/values/ValuePipeline.h"
#include "vistel/windows/WindowTicket.h"

#include <QPoint>

#include <cstdint>
#include <memory>

class CRange;
class CScreenInfo;
class QWidget;

// A screen object that shows another screen of the project at a place of its
// host screen: embedded in the host, or in a popup window that it asks the
// screen window for through a window ticket. Window objects live on base
// screens only; they have no action of their own, and their touches reach
// only the objects of the screen they embed.
//
// Every window object has an anchor byte and a point (its origin). The low
// nibble places the shown screen horizontally (1 left edge, 2 centre, 3 right
// edge on the point), the high nibble vertically (0x10 top, 0x20 centre, 0x30
// bottom); any other nibble gives no position (kNoPosition).
class CBaseWndObj : public CGraphic, public CPopupWindowIssuer {
public:
    static constexpr int kNoPosition = kNoTicketPosition;

    // Adds the two device slots (the device, the optional offset device) and
    // places the object on its point.
    CBaseWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window, QWidget* view, uint8_t screenKind,
                int x, int y, uint8_t anchor);
    ~CBaseWndObj() override;

    // Window objects draw with their host's DC and never take the element
    // lock themselves: an embedded screen does.
    void ChangeDrawDC(QPainter*) override {}
    void LockElement() override {}
    void UnlockElement() override {}
    bool IsValidObjAction(CObjectAction*) const override { return false; }

    // One case of the objects chosen by a list of conditions; the others
    // drop it.
    virtual void InsertCase(std::unique_ptr<CRange> condition, uint16_t screenNumber);
    // The user closed the popup window of the ticket; nothing in the base.
    void NotifyHideWindow() override {}

    // The screen window that receives the popup requests, and whose id the
    // screens built inside an embedded object see as their window.
    void SetWindowHandle(platform::WindowId window) { m_window = window; }
    platform::WindowId GetWindowHandle() const { return m_window; }
    // Whether the last device read reported anything (fixed objects: whether
    // the screen was opened once).
    bool IsValueValid() const { return m_valueValid; }

    // The top-left corner of a width x height screen placed by the anchor.
    static QPoint PlaceByAnchor(uint8_t horizontal, uint8_t vertical, QPoint point, int width, int height);
    static bool HasPosition(QPoint corner) { return corner.x() < kNoPosition && corner.y() < kNoPosition; }
    // The record of a screen id, or null.
    static const CScreenInfo* FindScreen(uint32_t screenId);

protected:
    uint32_t ScreenIdOf(uint16_t number) const { return uint32_t(m_screenKind) << 16 | number; }
    // Where this object's anchor puts the screen of the record.
    QPoint CornerFor(const CScreenInfo& screen) const;
    // Reads the device, at the offset when there is an offset device; sets
    // value valid from the status reported.
    RawValue ReadDevice();
    // The bit as 0 or 1; false when the read failed.
    bool ReadBit(uint8_t* value);
    // The word value through the object's operation script and BCD decoding;
    // false when the read failed or a BCD digit was bad.
    template <class T>
    bool ReadValue(CValuePipeline<T>& pipeline, T* value)
    {
        const RawValue raw = ReadDevice();
        if (!raw.valid)
            return false;
        pipeline.SetScript(m_useScript, m_scriptId);
        return pipeline.Process(raw.word, value);
    }

    platform::WindowId m_window;
    QWidget* m_pView;
    uint8_t m_screenKind;
    uint8_t m_hAnchor;
    uint8_t m_vAnchor;
    bool m_firstRefresh = true;
    bool m_valueValid = false;
};
