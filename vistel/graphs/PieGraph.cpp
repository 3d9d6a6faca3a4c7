/*
 * Draws a value as a filled sector: the fraction and its angle become a start and an end angle,
 * and the slice between them is painted with the current fill.
 */
#include "vistel/graphs/PieGraph.h"

#include <QPainter>

template <class T>
CPieGraph<T>::CPieGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                        bool limitsFromDevices, T minimum, T maximum)
    : CDialGraph<T, CAbstractPieGraph, FillRecord>(drawDC, depth, bcd, direction, limitsFromDevices,
                                                   minimum, maximum)
{
}

template <class T>
CPieGraph<T>::~CPieGraph()
{
    this->Close();
}

template <class T>
bool CPieGraph<T>::GetValueSlice(int& start, int& end) const
{
    const float fraction = this->m_value.GetFraction();
    // The negated range test also catches a NaN fraction, which fails both comparisons, so it
    // draws nothing, as 0 does.
    if (!(fraction > 0 && fraction <= 1))
        return false;
    const int angle = this->GetValueAngle();
    const int zero = this->m_zeroAngle;
    // Where the truncated angle meets the zero angle above a tenth of the
    // scale, the slice is a full turn.
    const bool wraps = angle == zero && fraction > 0.1;
    // The slice runs counter-clockwise from start to end, so a clockwise one starts at the value:
    // with zero and full scale both at 90 and a fraction of 0.25 the angle is 0, and the slice
    // goes from 0 to 90.
    if (this->m_direction == GRAPH_DIR_CW) {
        start = angle;
        end = angle > zero || wraps ? zero + 360 : zero;
    } else {
        start = zero;
        end = zero > angle || wraps ? angle + 360 : angle;
    }
    return true;
}

template <class T>
void CPieGraph<T>::DrawValue(QPainter& dc, float)
{
    int start = 0;
    int end = 0;
    if (!GetValueSlice(start, end))
        return;
    dc.setPen(Qt::NoPen);
    dc.setBrush(_CreateFillBrush(&dc, &this->m_currentLook));
    _DrawPieSlice(dc, this->m_anchorX, this->m_anchorY, this->m_radiusX, this->m_radiusY, start,
                  end);
}

template class CPieGraph<int16_t>;
template class CPieGraph<uint16_t>;
template class CPieGraph<int32_t>;
template class CPieGraph<uint32_t>;
template class CPieGraph<float>;
