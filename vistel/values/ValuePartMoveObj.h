#pragma once

#include "vistel/objects/PartMoveObj.h"

#include <cstdint>
#include <vector>

// Parts placed by device values: on a straight line by a value within a
// range, at the coordinates of an X and a Y device, or at one of a list of
// route points chosen by an index. Position values are read as they are
// (no offset device, mask, scaling or script), decoded from BCD when the
// record says so; a position that cannot be read, or lies outside what the
// object allows, hides the part.
template <class T>
class CValuePartMoveObj : public CPartMoveObj {
public:
    CValuePartMoveObj(QPainter* drawDC, uint32_t depth, bool bcd, size_t deviceCount);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    // The offset of the screen that shows the object (replaced, not added).
    void UpdateOffset(int dx, int dy) override;

    // The position handed to the part last (kNoPosition in x while hidden).
    QPoint GetNewPosition() const { return {m_currentX, m_currentY}; }
    bool IsHidden() const { return m_currentX == kNoPosition; }
    bool IsBcd() const { return m_bBcd; }

protected:
    // The new position; false hides the part.
    virtual bool Locate(int& x, int& y) = 0;
    // Reads the position device of slot `index`; sets the status-seen flag.
    bool ReadPosition(size_t index, T* value);

    bool m_bStatusSeen = false;
    bool m_bBcd;
    int m_moveX = 0;
    int m_moveY = 0;
};

template <class T>
class CLinePartMoveObj : public CValuePartMoveObj<T> {
public:
    // Takes ownership of the position device.
    CLinePartMoveObj(QPainter* drawDC, uint32_t depth, int startX, int startY, int endX, int endY, bool bcd,
                     T minimum, T maximum, CDeviceInfo* position);

    T GetMinimum() const { return m_minimum; }
    T GetMaximum() const { return m_maximum; }

protected:
    bool Locate(int& x, int& y) override;

private:
    T m_lastValue{};
    T m_maximum;
    T m_minimum;
    int m_startX, m_startY, m_endX, m_endY;
};

template <class T>
class CXYPartMoveObj : public CValuePartMoveObj<T> {
public:
    // Takes ownership of both devices.
    CXYPartMoveObj(QPainter* drawDC, uint32_t depth, bool bcd, CDeviceInfo* xDevice, CDeviceInfo* yDevice);

protected:
    bool Locate(int& x, int& y) override;

private:
    T m_lastX{};
    T m_lastY{};
};

template <class T>
class CRoutePartMoveObj : public CValuePartMoveObj<T> {
public:
    // Copies the points; takes ownership of the position device.
    CRoutePartMoveObj(QPainter* drawDC, uint32_t depth, const std::vector<QPoint>& points, bool bcd,
                      CDeviceInfo* position);

    size_t GetPointCount() const { return m_points.size(); }

protected:
    bool Locate(int& x, int& y) override;

private:
    T m_lastValue{};
    std::vector<QPoint> m_points;
};

#define FARVIEW_MOVE_EXTERN(T)                                                                               \
    extern template class CValuePartMoveObj<T>;                                                              \
    extern template class CLinePartMoveObj<T>;                                                               \
    extern template class CXYPartMoveObj<T>;                                                                 \
    extern template class CRoutePartMoveObj<T>;
FARVIEW_MOVE_EXTERN(int16_t)
FARVIEW_MOVE_EXTERN(uint16_t)
FARVIEW_MOVE_EXTERN(int32_t)
FARVIEW_MOVE_EXTERN(uint32_t)
#undef FARVIEW_MOVE_EXTERN
