/*
 * Turns values or sample positions into pixels in two steps: Ratio reduces an axis to a share of
 * its span, and PlaceX and PlaceY scale that share by the rectangle and add it to the origin
 * corner. The direction code fixes the corner and the sign of growth at construction. The mapping
 * methods first store their arguments in the axes and then place them, so a generator carries
 * state between calls and must not be used from two threads at once.
 */
#include "vistel/graphs/CoordinatesGenerator.h"

#include "vistel/drawing/DrawHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// The origin corner and the growth of both axes of a direction code.
struct Corner {
    bool right = false;
    bool top = false;
};

Corner CornerOf(uint8_t direction)
{
    switch (direction & 0x0F) {
    case 2: return {true, false};
    case 3: return {false, true};
    case 4: return {true, true};
    default: return {false, false};
    }
}

// A value that is no number (a NaN sample) adds nothing to the origin.
int32_t Truncate(double value)
{
    // Tested first because a NaN passes through the clamp and its conversion to an integer is
    // undefined.
    if (std::isnan(value))
        return 0;
    // Clamped before the cast, since converting a double outside the 32-bit range is undefined
    // too. Cutting toward zero rounds each offset toward the origin.
    return static_cast<int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// A band between two rows, whichever of them is higher.
QRegion Band(const PlotBox& rect, int32_t y0, int32_t y1)
{
    // The order of the rows depends on the direction and the limits, so they are sorted to avoid a
    // rectangle of negative height.
    return QRegion(RectFromBox(rect.left, std::min(y0, y1), rect.right, std::max(y0, y1)));
}

}  // namespace

template <class T, int F>
CCoordinatesGenTmpl<T, F>::CCoordinatesGenTmpl(uint8_t type, uint8_t direction)
    : m_exchanged((direction & 0xF0) != 0), m_direction(direction)
{
    if (type == COORDGEN_XY) {
        m_horizontal.mode = kModeValue;
        m_vertical.mode = kModeValue;
    } else if (type == COORDGEN_TREND) {
        m_horizontal.mode = kModeIndex;
        m_vertical.mode = kModeValue;
    }
    const Corner corner = CornerOf(direction);
    m_horizontal.sign = corner.right ? -1 : 1;
    // Pixel rows count downward, so growing up from a bottom corner needs a negative sign.
    m_vertical.sign = corner.top ? 1 : -1;
    if (m_exchanged)
        m_horizontal.mode = m_vertical.mode;
}

template <class T, int F>
float CCoordinatesGenTmpl<T, F>::Ratio(const Axis& axis)
{
    if (axis.mode == kModeIndex) {
        // One slot or none has no span to spread over.
        if (axis.count < 2)
            return 0.0f;
        // The last index must reach the far edge, hence count - 1: index 2 of 5 gives 2 / 4 = 0.5
        // and index 4 gives 1.
        return static_cast<float>(double(axis.index) / double(axis.count - 1));
    }
    if (axis.mode != kModeValue)
        return 0.0f;
    // The two limit tests settle equal and inverted limits before the division, so max - min is
    // positive for numbers that get past them. The maximum is tested first, so a value equal to
    // both limits gives 1. A NaN fails both tests and travels on to Truncate.
    if (axis.value >= axis.max)
        return 1.0f;
    if (axis.value <= axis.min)
        return 0.0f;
    // Converting to long double before subtracting keeps wide integer ranges from overflowing. A
    // value of 150 between 100 and 300 gives (1.5 - 1.0) / (3.0 - 1.0) = 0.25.
    const long double value = static_cast<long double>(axis.value) / 100.0L;
    const long double min = static_cast<long double>(axis.min) / 100.0L;
    const long double max = static_cast<long double>(axis.max) / 100.0L;
    const float numerator = static_cast<float>(value - min);
    return static_cast<float>(static_cast<long double>(numerator) / (max - min));
}

template <class T, int F>
QPoint CCoordinatesGenTmpl<T, F>::GetOrigin(QPoint& out, const PlotBox& rect) const
{
    const Corner corner = CornerOf(m_direction);
    out = QPoint(corner.right ? rect.right : rect.left, corner.top ? rect.top : rect.bottom);
    return out;
}

// In a rectangle from 10 to 110, a share of 0.25 gives 35 from the left corner and 85 from the
// right one. A share of 1 from the left gives 110, the exclusive edge itself.
template <class T, int F>
int32_t CCoordinatesGenTmpl<T, F>::PlaceX(const PlotBox& rect) const
{
    QPoint origin;
    GetOrigin(origin, rect);
    const double span = double(int64_t(rect.right - rect.left) * m_horizontal.sign);
    return Truncate(double(Ratio(m_horizontal)) * span) + origin.x();
}

template <class T, int F>
int32_t CCoordinatesGenTmpl<T, F>::PlaceY(const PlotBox& rect, bool sampleLine) const
{
    QPoint origin;
    GetOrigin(origin, rect);
    const double span = double(int64_t(rect.bottom - rect.top) * m_vertical.sign);
    // From the bottom of a rectangle from 0 to 100, a share of 0.25 gives -25 + 100 = 75, or 74
    // for a sample line.
    return Truncate(span * double(Ratio(m_vertical))) + origin.y() - (sampleLine ? 1 : 0);
}

template <class T, int F>
void CCoordinatesGenTmpl<T, F>::Map(PlotLine& out, const PlotBox& rect, uint32_t count,
                                    uint32_t index)
{
    QPoint origin;
    GetOrigin(origin, rect);
    if (m_horizontal.mode == kModeIndex) {
        m_horizontal.count = count;
        m_horizontal.index = index;
        const int32_t x = PlaceX(rect);
        // The line runs from the origin's row to the opposite edge, so its first point is at the
        // bottom when values grow upward.
        out = {x, origin.y(), x, origin.y() + (rect.bottom - rect.top) * m_vertical.sign};
        return;
    }
    m_vertical.count = count;
    m_vertical.index = index;
    const int32_t y = PlaceY(rect, true);
    out = {origin.x(), y, origin.x() + (rect.right - rect.left) * m_horizontal.sign, y};
}

template <class T, int F>
QPoint CCoordinatesGenTmpl<T, F>::MapPoint(QPoint& out, T a, T b, T aMax, T aMin, T bMax, T bMin,
                                           const PlotBox& rect)
{
    Axis& first = m_exchanged ? m_vertical : m_horizontal;
    Axis& second = m_exchanged ? m_horizontal : m_vertical;
    // An axis in index mode keeps its count and index; the value is unused.
    first.value = a, first.max = aMax, first.min = aMin;
    second.value = b, second.max = bMax, second.min = bMin;
    // Reference points take no one-pixel shift, so with the same vertical value they lie one row
    // below the point from MapSample.
    out = QPoint(PlaceX(rect), PlaceY(rect, false));
    return out;
}

template <class T, int F>
QPoint CCoordinatesGenTmpl<T, F>::MapSample(QPoint& out, const PlotBox& rect, T value,
                                            uint32_t count, uint32_t index, T max, T min)
{
    Axis& positions = m_horizontal.mode == kModeIndex ? m_horizontal : m_vertical;
    Axis& values = m_horizontal.mode == kModeIndex ? m_vertical : m_horizontal;
    positions.count = count, positions.index = index;
    values.value = value, values.max = max, values.min = min;
    out = QPoint(PlaceX(rect), PlaceY(rect, true));
    return out;
}

// Both limits go through the vertical axis in turn, and the bands meet at the two rows found. With
// rows 0 to 100 growing upward, a range of 0 to 100 and limits of 80 and 20, the rows are 19 and
// 79: high is 0 to 19, middle 19 to 79 and low 79 to 100. The axis keeps the low limit as its
// value afterwards.
template <class T, int F>
void CCoordinatesGenTmpl<T, F>::MakeLimitRegions(const PlotBox& rect, T high, T low, T max, T min,
                                                 bool wantMiddle, bool wantHigh, bool wantLow,
                                                 QRegion* middle, QRegion* highRegion,
                                                 QRegion* lowRegion)
{
    m_vertical.max = max;
    m_vertical.min = min;
    m_vertical.value = high;
    const int32_t yHigh = PlaceY(rect, true);
    m_vertical.value = low;
    const int32_t yLow = PlaceY(rect, true);
    // Growing upward, values above the high limit lie nearer the top; growing downward, they lie
    // nearer the bottom.
    const bool upward = m_vertical.sign < 0;
    if (wantHigh && highRegion)
        *highRegion = upward ? Band(rect, rect.top, yHigh) : Band(rect, yHigh, rect.bottom);
    if (wantLow && lowRegion)
        *lowRegion = upward ? Band(rect, yLow, rect.bottom) : Band(rect, rect.top, yLow);
    if (wantMiddle && middle)
        *middle = Band(rect, yHigh, yLow);
}

// The template bodies are in this source file, so another sample type needs its own instantiation
// here to link.
template class CCoordinatesGenTmpl<int16_t, 0>;
template class CCoordinatesGenTmpl<uint16_t, 0>;
template class CCoordinatesGenTmpl<int32_t, 0>;
template class CCoordinatesGenTmpl<uint32_t, 0>;
template class CCoordinatesGenTmpl<float, 1>;
