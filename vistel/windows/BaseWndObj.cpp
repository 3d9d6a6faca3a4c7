/*
 * Gives window objects their common ground: finding the record of a screen, computing its corner
 * and reading the device. CornerFor passes the anchor nibbles and the origin through PlaceByAnchor
 * to PlaceOnAxis, one axis at a time. ReadBit builds on ReadDevice, which also records whether a
 * status was reported.
 */
#include "vistel/windows/BaseWndObj.h"

#include "kernit/conditions/Range.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"

namespace {

// One axis of the placement: 1 puts the near edge on the point, 2 the
// middle, 3 the far edge.
int PlaceOnAxis(uint8_t code, int point, int size)
{
    switch (code) {
    case 1: return point;
    case 2: return point - size / 2;
    case 3: return point - size;
    default: return CBaseWndObj::kNoPosition;
    }
}

}  // namespace

CBaseWndObj::CBaseWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window, QWidget* view,
                         uint8_t screenKind, int x, int y, uint8_t anchor)
    : CGraphic(drawDC, depth), m_window(window), m_pView(view), m_screenKind(screenKind),
      m_hAnchor(anchor & 0x0F), m_vAnchor(anchor & 0xF0)
{
    AddDeviceSlots(2);
    SetOffset(x, y);
}

CBaseWndObj::~CBaseWndObj() = default;

void CBaseWndObj::InsertCase(std::unique_ptr<CRange>, uint16_t) {}

QPoint CBaseWndObj::PlaceByAnchor(uint8_t horizontal, uint8_t vertical, QPoint point, int width, int height)
{
    // The vertical code still sits in the high nibble, hence the shift. Anchor 0x21 at point (100,
    // 200) with an 80 x 60 screen gives x = 100 and y = 200 - 30 = 170.
    return QPoint(PlaceOnAxis(horizontal & 0x0F, point.x(), width), PlaceOnAxis(vertical >> 4, point.y(), height));
}

const CScreenInfo* CBaseWndObj::FindScreen(uint32_t screenId)
{
    CScreenList* list = CScreenList::GetInstance();
    return list ? list->GetScreenInfoObj(screenId) : nullptr;
}

QPoint CBaseWndObj::CornerFor(const CScreenInfo& screen) const
{
    return PlaceByAnchor(m_hAnchor, m_vAnchor, QPoint(m_originX, m_originY), screen.GetWidth(), screen.GetHeight());
}

RawValue CBaseWndObj::ReadDevice()
{
    const RawValue raw = ReadRawValue(GetDevice(0), GetDevice(1), false,
                                      [this](void* destination, int length) {
                                          return _GetIndexedValue(destination, length);
                                      });
    // Kept apart from raw.valid, which is what ReadBit and ReadValue answer by.
    m_valueValid = raw.status != DEV_STATUS_NONE;
    return raw;
}

bool CBaseWndObj::ReadBit(uint8_t* value)
{
    // Only the low byte counts, so a word of 0x0100 gives 0; *value is written even when the read
    // fails.
    const RawValue raw = ReadDevice();
    *value = (raw.word & 0xFF) != 0 ? 1 : 0;
    return raw.valid;
}
