/*
 * Draws a value as a needle from the dial's centre to a point on its ellipse, with a round hub
 * over the centre. The base class supplies the angle, and the pen in m_currentLook colours both
 * parts. Opening and closing reset the pens around the base class's own steps.
 */
#include "vistel/graphs/MeterGaugeGraph.h"

#include "vistel/graphs/GraphDrawing.h"

#include <QPainter>

template <class T>
CMeterGaugeGraph<T>::CMeterGaugeGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                                      bool limitsFromDevices, T minimum, T maximum)
    : CDialGraph<T, CAbstractMeterGaugeGraph, QPen>(drawDC, depth, bcd, direction,
                                                    limitsFromDevices, minimum, maximum)
{
    // A needle without a pen (none could be made) is not drawn.
    this->m_defaultLook = this->m_currentLook = QPen(Qt::NoPen);
}

template <class T>
CMeterGaugeGraph<T>::~CMeterGaugeGraph()
{
    Close();
}

template <class T>
void CMeterGaugeGraph<T>::Open()
{
    this->m_currentLook = this->m_defaultLook;
    CDialGraph<T, CAbstractMeterGaugeGraph, QPen>::Open();
}

template <class T>
void CMeterGaugeGraph<T>::Close()
{
    CDialGraph<T, CAbstractMeterGaugeGraph, QPen>::Close();
    // The pen given to SetNeedlePen is lost here, so it has to be set again before a reopened
    // graph can show its default needle.
    this->m_defaultLook = QPen(Qt::NoPen);
}

template <class T>
QPoint CMeterGaugeGraph<T>::GetNeedleTip() const
{
    return EllipsePoint(this->m_anchorX, this->m_anchorY, this->m_radiusX, this->m_radiusY,
                        this->GetValueAngle());
}

template <class T>
void CMeterGaugeGraph<T>::DrawValue(QPainter& dc, float fraction)
{
    // Unlike the pie's slice, the needle is drawn at the zero angle too.
    if (!(fraction >= 0 && fraction <= 1) || this->m_currentLook.style() == Qt::NoPen)
        return;
    const QPoint centre(this->m_anchorX, this->m_anchorY);
    dc.setPen(this->m_currentLook);
    dc.drawLine(centre, GetNeedleTip());
    // The hub is a fill without an outline in the pen's colour, drawn second so that it covers the
    // needle's inner end.
    dc.setPen(Qt::NoPen);
    dc.setBrush(this->m_currentLook.color());
    DrawEllipseBox(dc, QRect(centre.x() - kHubRadius, centre.y() - kHubRadius, 2 * kHubRadius,
                             2 * kHubRadius));
}

template class CMeterGaugeGraph<int16_t>;
template class CMeterGaugeGraph<uint16_t>;
template class CMeterGaugeGraph<int32_t>;
template class CMeterGaugeGraph<uint32_t>;
template class CMeterGaugeGraph<float>;
