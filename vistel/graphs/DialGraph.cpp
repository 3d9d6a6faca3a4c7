/*
 * Paints a value on an elliptic dial in layers: the picture, then the ruler, the scale slice and
 * finally the value, which the derived graph adds in DrawValue. The setters only store angles,
 * radii, brush and pen, and Draw reads them on its next pass. Slice and value are computed from
 * the same direction and the same two angles, so they stay aligned. The template bodies live here,
 * so the instantiations at the end provide the code for each supported value type.
 */
#include "vistel/graphs/DialGraph.h"

#include "vistel/graphs/GraphDrawing.h"
#include "vistel/graphs/MeterGaugeGraph.h"
#include "vistel/graphs/PieGraph.h"

#include <QPainter>

template <class T, class Base, class Look>
CDialGraph<T, Base, Look>::CDialGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                                      bool limitsFromDevices, T minimum, T maximum)
    : CValueGraph<T, Base, Look>(drawDC, depth, bcd, limitsFromDevices, minimum, maximum, false),
      m_direction(direction)
{
}

template <class T, class Base, class Look>
void CDialGraph<T, Base, Look>::SetBackFill(const FillRecord& fill)
{
    m_transparent = IsTransparentFill(fill);
    m_scaleBrush = m_transparent ? QBrush(Qt::NoBrush) : _CreateFillBrush(this->GetDrawDC(), &fill);
}

template <class T, class Base, class Look>
void CDialGraph<T, Base, Look>::SetGeometry(int centreX, int centreY, int radiusX, int radiusY,
                                            int zeroAngle, int fullAngle)
{
    this->_SetInner(centreX, centreY, 0, 0);
    m_radiusX = radiusX;
    m_radiusY = radiusY;
    m_zeroAngle = zeroAngle;
    m_fullAngle = fullAngle;
}

template <class T, class Base, class Look>
void CDialGraph<T, Base, Look>::SetOutlinePen(bool none, const QPen& pen)
{
    m_outlinePen = none ? QPen(Qt::NoPen) : pen;
}

template <class T, class Base, class Look>
int CDialGraph<T, Base, Look>::GetValueAngle() const
{
    return DialValueAngle(m_direction, m_zeroAngle, m_fullAngle, this->m_value.GetFraction());
}

template <class T, class Base, class Look>
void CDialGraph<T, Base, Look>::Draw(const QRegion*)
{
    QPainter* dc = this->GetDrawDC();
    if (!dc || !this->m_value.IsSeen() || !this->m_visible)
        return;
    // The picture comes before the validity checks, so it stays visible while the value or its
    // limits cannot be read.
    if (this->m_pictureId != kNoImage)
        DrawGraphPicture(*dc, this->GetDrawObjImage(), this->m_pictureId, this->m_pictureKind,
                         this->GetRect(), this->m_picture, PictureStyle::Dial, m_transparent);
    if (!this->m_value.IsValueValid() || !this->m_value.IsRangeValid())
        return;
    // A direction other than these two has no arc, so ruler, slice and value are all left out.
    if (m_direction != GRAPH_DIR_CW && m_direction != GRAPH_DIR_CCW)
        return;
    if (this->m_ruler)
        this->m_ruler->Draw(dc);
    int start = 0;
    int end = 0;
    DialScaleArc(m_direction, m_zeroAngle, m_fullAngle, start, end);
    dc->save();
    dc->setPen(m_outlinePen);
    dc->setBrush(m_scaleBrush);
    _DrawPieSlice(*dc, this->m_anchorX, this->m_anchorY, m_radiusX, m_radiusY, start, end);
    dc->restore();
    // A second save keeps the slice's pen and brush away from DrawValue, and the restore undoes
    // whatever DrawValue sets.
    dc->save();
    DrawValue(*dc, this->m_value.GetFraction());
    dc->restore();
}

template <class T, class Base, class Look>
void CDialGraph<T, Base, Look>::Close()
{
    // With pen and brush back at none, a slice drawn later stays invisible until the setters run
    // again.
    CValueGraph<T, Base, Look>::Close();
    m_outlinePen = QPen(Qt::NoPen);
    m_scaleBrush = QBrush(Qt::NoBrush);
}

// A value type missing from this list compiles in its users but fails to link.
#define FARVIEW_INSTANTIATE(T)                                   \
    template class CDialGraph<T, CAbstractPieGraph, FillRecord>; \
    template class CDialGraph<T, CAbstractMeterGaugeGraph, QPen>;
FARVIEW_INSTANTIATE(int16_t)
FARVIEW_INSTANTIATE(uint16_t)
FARVIEW_INSTANTIATE(int32_t)
FARVIEW_INSTANTIATE(uint32_t)
FARVIEW_INSTANTIATE(float)
#undef FARVIEW_INSTANTIATE
