/*
 * Turns a device bit into one of two pictures, places it from an anchor point and draws it through
 * a bitmap that is kept for hit tests. On a refresh, MakeDrawRegion reads the bit while the part
 * is visible, works out the old and new areas and adds them to the repaint region. Draw takes no
 * position of its own: it relies on the area, state and blink phase stored by that refresh, so it
 * has to come after it. Hit tests look into the bitmap left by drawing, so a part not drawn yet
 * takes no touch.
 */
#include "vistel/objects/PartDispObj.h"

#include "vistel/actions/ActionTrigger.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/texts/TextElement.h"

#include <QPainter>

// ---------------------------------------------------------------- base

CPartDispObj::CValueCarrier::CValueCarrier() : CGraphic(nullptr, 0) { AddDeviceSlots(2); }

CPartDispObj::CPartDispObj() = default;

// This body runs before m_values is destroyed, so the devices leave the acquisition list while
// their carrier still exists.
CPartDispObj::~CPartDispObj() { m_values.RemoveDevsFromAcqList(); }

void CPartDispObj::Prepare()
{
    if (m_scrollMode)
        CalcDiagonals();
}

// Leaves both flags as the caller set them.
void CPartDispObj::HitTest(int, int, bool*, bool*, QPainter*) {}

bool CPartDispObj::IsCallInsertDevsToAcqList() const
{
    return m_values.IsCallInsertDevsToAcqList();
}

void CPartDispObj::InsertDevsToAcqList() { m_values.InsertDevsToAcqList(); }

void CPartDispObj::RemoveDevsFromAcqList() { m_values.RemoveDevsFromAcqList(); }

// The caller gives up both objects, as the base keeps no cases. CActionTrigger is only
// forward-declared in the header, so the delete belongs here, where its full type is included.
void CPartDispObj::AddCase(CActionTrigger* condition, CPartImage* picture)
{
    delete condition;
    delete picture;
}

// The coordinates passed in are ignored: the point comes from SetTouchPoint and the lines from
// CalcDiagonals, so both must have run before.
void CPartDispObj::UpdateEdgeCode(bool now, int, int)
{
    if (now && m_scrollMode)
        m_edgeCode = EdgeCodeOf(m_touchX, m_touchY);
}

uint32_t CPartDispObj::GetDevices(std::map<uint32_t, CDeviceInfo*>* devices)
{
    if (!devices)
        return 0;
    uint32_t count = 0;
    for (size_t index = 0; index < m_values.GetDeviceCount(); ++index) {
        CDeviceInfo* device = m_values.GetDevice(index);
        // The key advances only after an insertion, so a null slot uses up none: if just the
        // second slot is filled, its device goes out under 3 + 0 = 3.
        if (device && devices->emplace(kDeviceKeyBase + count, device).second)
            ++count;
    }
    return count;
}

void CPartDispObj::SetAlignment(uint8_t horizontal, uint8_t vertical)
{
    m_horizontal = horizontal;
    m_vertical = vertical;
}

void CPartDispObj::SetScriptID(bool use, int16_t id)
{
    m_useScript = use;
    m_scriptId = id;
}

void CPartDispObj::SetBaseDevice(CDeviceInfo* device) { m_values.SetBaseDevice(device); }

void CPartDispObj::SetOffsetDevice(CDeviceInfo* device)
{
    if (!device)
        return;
    m_values.SetOffsetDevice(device);
    m_hasOffsetDevice = true;
}

void CPartDispObj::SetTouchPoint(int x, int y)
{
    m_touchX = x;
    m_touchY = y;
}

// ---------------------------------------------------------------- geometry

void CPartDispObj::CalcAnchorPosition(int x, int y, int width, int height, int& outX,
                                      int& outY) const
{
    // A picture without width leaves the caller's outX and outY as they were, so callers must
    // initialise them. Otherwise an anchor of 100 and a width of 41, centred, give 100 - 20 = 80.
    if (width == 0)
        return;
    switch (m_horizontal) {
    case kLeft: outX = x; break;
    case kCentre: outX = x - width / 2; break;
    case kRight: outX = x - width; break;
    default: outX = kNowhere; break;
    }
    switch (m_vertical) {
    case kTop: outY = y; break;
    case kMiddle: outY = y - height / 2; break;
    case kBottom: outY = y - height; break;
    default: outY = kNowhere; break;
    }
}

// Describes both diagonals as y = slope * x + intercept, with y growing downwards. An area at (10,
// 20) of 100 x 50 gives slope 0.5, first intercept 20 - 5 = 15 through the top left corner, and
// second intercept 70 + 5 = 75 through the bottom left one.
void CPartDispObj::CalcDiagonals()
{
    if (m_slope == 0 && m_new.width() > 0 && m_new.height() > 0) {
        m_slope = float(m_new.height()) / float(m_new.width());
        m_negativeSlope = -m_slope;
    }
    m_firstIntercept = m_new.y() - int(float(m_new.x()) * m_slope);
    m_secondIntercept = m_new.y() + m_new.height() - int(float(m_new.x()) * m_negativeSlope);
}

// The two diagonals cut the area into four triangles. With intercepts 15 and 75 and slope 0.5, the
// point (20, 45) is below the first line (25) but not the second (65), so it is left. A point
// exactly on a line counts as above it.
uint8_t CPartDispObj::EdgeCodeOf(int x, int y) const
{
    const bool belowFirst = y > int(float(x) * m_slope + float(m_firstIntercept));
    const bool belowSecond = y > int(float(x) * m_negativeSlope + float(m_secondIntercept));
    if (belowFirst && belowSecond)
        return kEdgeBottom;
    if (belowFirst)
        return kEdgeLeft;
    return belowSecond ? kEdgeRight : kEdgeTop;
}

QRect CPartDispObj::GetCurrentArea() const
{
    if (!m_valid)
        return QRect(QPoint(kNowhere, kNowhere), QPoint(kNowhere, kNowhere));
    return m_new;
}

// ---------------------------------------------------------------- refresh

void CPartDispObj::AddAreas(QRegion* region, bool addToRegion)
{
    if (m_old.width() > 0) {
        if (addToRegion && region)
            *region += m_old;
        m_old = m_new;
    }
    if (m_new.width() > 0 && addToRegion && region)
        *region += m_new;
}

void CPartDispObj::StartBlinking(const CPartImage* picture)
{
    // Draw needs this flag, and BlinkPhaseChanged leaves it alone once blinking is off. Without
    // the reset, a part whose blinking stopped in its hidden phase would stay undrawn.
    m_blinkShown = true;
    uint32_t shown = 0;
    uint32_t hidden = 0;
    if (picture && picture->IsShown() && BlinkTimesOf(picture->GetBlinkKind(), shown, hidden)) {
        m_values.SetBlinkTime(shown, hidden);
        m_values.SetBlinkMode(true);
    } else {
        m_values.SetBlinkMode(false);
    }
}

bool CPartDispObj::BlinkPhaseChanged()
{
    if (!m_values._GetBlinkMode())
        return false;
    const bool phase = m_values._IsShowStatus();
    if (phase == m_blinkShown)
        return false;
    m_blinkShown = phase;
    return true;
}

void CPartDispObj::DrawPicture(QPainter* dc, CPartImage* picture)
{
    // A sub screen leaves no kept bitmap, so HitTest can report it as inside but not as hit.
    if (picture->GetKind() == CPartImage::kSubScreen) {
        picture->Draw(dc, m_new.x(), m_new.y());
        return;
    }
    DrawCached(*dc, *picture, false);
}

bool CPartDispObj::DrawCached(QPainter& dc, CPartImage& picture, bool redraw)
{
    const QRect area = _PartOnPicture(dc, m_new);
    if (area.isEmpty())
        return false;
    // The full area is compared as well as its visible part: on a screen 800 wide, a picture 1000
    // wide moving from x = -100 to -50 keeps the same visible part but shows other pixels.
    if (m_cached.isNull() || area != m_cachedArea || m_new != m_cachedFor) {
        m_cached = QImage(area.size(), QImage::Format_RGB32);
        m_cachedArea = area;
        m_cachedFor = m_new;
        redraw = true;
    }
    if (m_cached.isNull())
        return false;
    if (redraw) {
        // The whole bitmap, so that nothing of an earlier picture remains.
        m_cached.fill(ColorFromRef(kKeyColor));
        QPainter bitmap(&m_cached);
        // With the picture at x = -30 and the visible part starting at 0, the shift is -30, so the
        // first 30 columns fall outside the bitmap.
        bitmap.translate(m_new.topLeft() - area.topLeft());
        picture.Draw(&bitmap, 0, 0);
    }
    _TransparentBlt(dc, area, m_cached, m_cached.rect(), kKeyColor);
    return true;
}

bool CPartDispObj::TouchesPicture(int x, int y) const
{
    if (m_cached.isNull() || !m_cachedArea.contains(x, y))
        return false;
    const COLORREF pixel = ColorRefFromRgb(m_cached.pixel(x - m_cachedArea.x(), y - m_cachedArea.y()));
    return pixel != kKeyColor && pixel != 0xC6D7EF;
}

// ---------------------------------------------------------------- bit part

CBPartDispObj::CBPartDispObj() = default;

CBPartDispObj::~CBPartDispObj() = default;

QSize CBPartDispObj::ShownSize(const CPartImage* picture)
{
    if (!picture || !picture->IsShown())
        return {0, 0};
    return {picture->GetWidth(), picture->GetHeight()};
}

bool CBPartDispObj::TakeBit(bool bit, int oldX, int oldY, int newX, int newY)
{
    bool changed = false;
    if (!m_initialised) {
        // The opposite state sends the first read down the changed branch, whatever the bit is.
        m_state = !bit;
        m_initialised = true;
    }
    QSize oldSize = m_old.size();
    QSize newSize;
    if (bit == m_state && m_valid) {
        newSize = ShownSize(Picture(m_state));
        if (oldX != newX || oldY != newY) {
            oldSize = newSize;
            changed = true;
        }
    } else {
        // Only a picture that was shown has an area to repaint.
        oldSize = m_valid ? ShownSize(Picture(m_state)) : QSize(0, 0);
        // The bitmap is matched by area, not by picture, so an ON and an OFF picture of equal size
        // would otherwise share the old pixels.
        DeleteCachedBitmap();
        newSize = ShownSize(Picture(bit));
        changed = true;
    }
    m_valid = true;
    m_state = bit;
    int x = m_old.x();
    int y = m_old.y();
    CalcAnchorPosition(oldX, oldY, oldSize.width(), oldSize.height(), x, y);
    m_old = QRect(QPoint(x, y), oldSize);
    x = m_new.x();
    y = m_new.y();
    CalcAnchorPosition(newX, newY, newSize.width(), newSize.height(), x, y);
    m_new = QRect(QPoint(x, y), newSize);
    return changed;
}

bool CBPartDispObj::TakeFailedRead()
{
    if (m_valid) {
        // The picture shown is erased once.
        m_old = QRect(m_new.topLeft(), ShownSize(Picture(m_state)));
        DeleteCachedBitmap();
    } else {
        m_old = QRect();
    }
    m_valid = false;
    m_new = QRect();
    return true;
}

bool CBPartDispObj::MakeDrawRegion(QRegion* region, bool addToRegion, bool visible, int oldX,
                                   int oldY, int newX, int newY)
{
    bool changed = visible != m_visible;
    m_visible = visible;
    if (m_visible) {
        const BitRead read = ReadObjectBit(
            GetDevice(0), m_hasOffsetDevice, false,
            [this](void* to, int length) { return m_values._GetIndexedValue(to, length); });
        m_hasData = read.status != DEV_STATUS_NONE;
        // Evaluated apart from changed, because a short-circuited call would skip the update of
        // state and areas when visibility has changed too.
        const bool partChanged =
            read.Valid() ? TakeBit(read.bit != 0, oldX, oldY, newX, newY) : TakeFailedRead();
        changed = changed || partChanged;
    }
    if (m_valid) {
        if (changed)
            StartBlinking(Picture(m_state));
        else if (!BlinkPhaseChanged())
            return false;
        changed = true;
    }
    // A valid part has changed set by now, so this stops a part without a valid read whose
    // visibility stayed the same.
    if ((!m_valid || !m_visible) && !changed)
        return false;
    AddAreas(region, addToRegion);
    return changed;
}

void CBPartDispObj::Draw(QPainter* dc, int, int)
{
    CPartImage* picture = Picture(m_state);
    if (!dc || !m_hasData || !m_visible || !picture || !picture->IsShown() || !m_valid ||
        !m_blinkShown)
        return;
    DrawPicture(dc, picture);
}

void CBPartDispObj::HitTest(int x, int y, bool* hit, bool* inside, QPainter*)
{
    if (hit)
        *hit = false;
    if (!m_valid || !m_new.contains(x, y))
        return;
    if (inside)
        *inside = true;
    if (m_cached.isNull() || !hit)
        return;
    // The picture's own pixels take the touch; its key-coloured ones let it through.
    *hit = TouchesPicture(x, y);
}
