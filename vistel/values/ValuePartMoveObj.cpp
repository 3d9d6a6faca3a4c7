/*
 * Moves a part to a place computed from device values. MakeDrawRegion asks the subclass's Locate
 * for a position; Locate reads its devices through ReadPosition and adds the screen offset kept by
 * UpdateOffset. The old and new positions then go to the part's own MakeDrawRegion. Draw paints at
 * the position stored by that pass, so MakeDrawRegion has to run first. A failed Locate is stored
 * as kNoPosition, which Draw skips.
 */
#include "vistel/values/ValuePartMoveObj.h"

#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/conditions/BcdConvert.h"
#include "vistel/objects/PartDispObj.h"

#include <cstring>

// ---------------------------------------------------------------- shared

template <class T>
CValuePartMoveObj<T>::CValuePartMoveObj(QPainter* drawDC, uint32_t depth, bool bcd, size_t deviceCount)
    : CPartMoveObj(drawDC, depth), m_bBcd(bcd)
{
    AddDeviceSlots(deviceCount);
}

template <class T>
bool CValuePartMoveObj<T>::ReadPosition(size_t index, T* value)
{
    const CDeviceInfo* device = GetDevice(index);
    if (!device)
        return false;
    const uint16_t size = device->m_Device.m_nSize;
    // A device of no size or of more than a word gives no position.
    if (size == 0 || size > 4) {
        m_bStatusSeen = false;
        return false;
    }
    uint8_t bytes[4] = {};
    const uint8_t status = CGraphicMemWrap::GetDevData(*device, bytes, size);
    // An answer without a valid value still counts as seen. Draw tests this flag, which belongs to
    // the device read last.
    m_bStatusSeen = status != DEV_STATUS_NONE;
    if (status != DEV_STATUS_VALID)
        return false;
    T raw{};
    // The buffer is zeroed and four bytes long, so a two-byte device read into a 32-bit T leaves
    // the other bytes zero, and a four-byte device read into a 16-bit T gives its first two bytes.
    std::memcpy(&raw, bytes, sizeof(T));
    if (!m_bBcd) {
        *value = raw;
        return true;
    }
    // The casts to unsigned keep the bit pattern, so the digits 0x9999 decode to 9999 although the
    // same bits are negative in int16_t.
    if constexpr (sizeof(T) == 2) {
        uint16_t decoded = 0;
        if (!_Bcd16ToBin(uint16_t(raw), &decoded))
            return false;
        *value = T(decoded);
    } else {
        uint32_t decoded = 0;
        if (!_Bcd32ToBin(uint32_t(raw), &decoded))
            return false;
        *value = T(decoded);
    }
    return true;
}

template <class T>
bool CValuePartMoveObj<T>::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    // A press hit-tests the part's visibility, picture and place on the
    // user-interface thread under the element lock: they change under it.
    LockElement();
    // While the part is invisible its devices are not read, and the current and previous positions
    // keep their last values.
    m_visible = IsTriggered();
    if (m_visible) {
        int x = kNoPosition;
        int y = kNoPosition;
        if (!Locate(x, y))
            x = y = kNoPosition;
        m_currentX = x;
        m_currentY = y;
    }
    m_changed = m_display && m_display->MakeDrawRegion(region, addToRegion, m_visible, m_previousX, m_previousY,
                                                       m_currentX, m_currentY);
    // The previous position moves on only after the part has been given the old one; done earlier,
    // both positions would be equal and the move would be lost.
    if (m_visible) {
        m_previousX = m_currentX;
        m_previousY = m_currentY;
    }
    UnlockElement();
    return m_changed;
}

template <class T>
void CValuePartMoveObj<T>::Draw(const QRegion*)
{
    if (m_bStatusSeen && m_visible && m_currentX != kNoPosition && m_display)
        m_display->Draw(GetDrawDC(), m_currentX, m_currentY);
}

template <class T>
void CValuePartMoveObj<T>::UpdateOffset(int dx, int dy)
{
    // Locate adds the offset anew on each pass, so a change takes effect at the next
    // MakeDrawRegion.
    CPartMoveObj::UpdateOffset(dx, dy);
    m_moveX = dx;
    m_moveY = dy;
}

// ---------------------------------------------------------------- line

template <class T>
CLinePartMoveObj<T>::CLinePartMoveObj(QPainter* drawDC, uint32_t depth, int startX, int startY, int endX,
                                      int endY, bool bcd, T minimum, T maximum, CDeviceInfo* position)
    : CValuePartMoveObj<T>(drawDC, depth, bcd, 2), m_maximum(maximum), m_minimum(minimum), m_startX(startX),
      m_startY(startY), m_endX(endX), m_endY(endY)
{
    // The base class depends on T, so its members are found only through this->.
    this->SetDevice(0, position);
}

template <class T>
bool CLinePartMoveObj<T>::Locate(int& x, int& y)
{
    T value{};
    if (!this->ReadPosition(0, &value))
        return false;
    m_lastValue = value;
    // An empty or reversed range never shows the part.
    if (value > m_maximum || value < m_minimum || m_maximum <= m_minimum)
        return false;
    // The differences are taken in 64 bits because a 32-bit range can be wider than a signed
    // 32-bit number holds. Multiplying comes before dividing, or the fraction would be cut to 0:
    // with a range of 0 to 100 and x from 10 to 50, a value of 25 gives 10 + 25 * 40 / 100 = 20.
    const int64_t along = int64_t(value) - int64_t(m_minimum);
    const int64_t range = int64_t(m_maximum) - int64_t(m_minimum);
    // Integer division truncates toward zero, as the panel places it.
    x = m_startX + this->m_moveX + int(along * (m_endX - m_startX) / range);
    y = m_startY + this->m_moveY + int(along * (m_endY - m_startY) / range);
    return true;
}

// ---------------------------------------------------------------- XY

template <class T>
CXYPartMoveObj<T>::CXYPartMoveObj(QPainter* drawDC, uint32_t depth, bool bcd, CDeviceInfo* xDevice,
                                  CDeviceInfo* yDevice)
    : CValuePartMoveObj<T>(drawDC, depth, bcd, 3)
{
    this->SetDevice(0, xDevice);
    this->SetDevice(1, yDevice);
}

template <class T>
bool CXYPartMoveObj<T>::Locate(int& x, int& y)
{
    T valueX{};
    T valueY{};
    // One missing coordinate hides the part. When X fails, Y is not read at all.
    if (!this->ReadPosition(0, &valueX) || !this->ReadPosition(1, &valueY))
        return false;
    m_lastX = valueX;
    m_lastY = valueY;
    // The values are coordinates before the offset: 120 with an offset of 10 lands at 130.
    x = int(int64_t(valueX) + this->m_moveX);
    y = int(int64_t(valueY) + this->m_moveY);
    return true;
}

// ---------------------------------------------------------------- route

template <class T>
CRoutePartMoveObj<T>::CRoutePartMoveObj(QPainter* drawDC, uint32_t depth, const std::vector<QPoint>& points,
                                        bool bcd, CDeviceInfo* position)
    : CValuePartMoveObj<T>(drawDC, depth, bcd, 2), m_points(points)
{
    // Starts as seen, unlike the other movers; ReadPosition replaces the flag as soon as there is
    // a device to read.
    this->m_bStatusSeen = true;
    this->SetDevice(0, position);
}

template <class T>
bool CRoutePartMoveObj<T>::Locate(int& x, int& y)
{
    T value{};
    if (!this->ReadPosition(0, &value))
        return false;
    m_lastValue = value;
    // Indices count from 0, so three points accept 0 to 2. Widening to 64 bits lets the same test
    // serve signed and unsigned T.
    const int64_t index = int64_t(value);
    if (index < 0 || index >= int64_t(m_points.size()))
        return false;
    x = m_points[size_t(index)].x() + this->m_moveX;
    y = m_points[size_t(index)].y() + this->m_moveY;
    return true;
}

// The member definitions live here and the header declares these instances extern, so a new value
// type has to be added to both lists or it will not link.
#define FARVIEW_MOVE_INSTANTIATE(T)                                                                          \
    template class CValuePartMoveObj<T>;                                                                     \
    template class CLinePartMoveObj<T>;                                                                      \
    template class CXYPartMoveObj<T>;                                                                        \
    template class CRoutePartMoveObj<T>;
FARVIEW_MOVE_INSTANTIATE(int16_t)
FARVIEW_MOVE_INSTANTIATE(uint16_t)
FARVIEW_MOVE_INSTANTIATE(int32_t)
FARVIEW_MOVE_INSTANTIATE(uint32_t)
#undef FARVIEW_MOVE_INSTANTIATE
