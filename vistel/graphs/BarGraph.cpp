/*
 * Paints one value as a bar in layers on the graph's painter: the picture if there is one, the
 * background, the part filled to the value's fraction, the frame, and last the ruler. The setters
 * prepare the background brush and frame pen ahead of drawing, while the brush for the value is
 * made anew in Draw from the current look. The base class supplies the value, its limits and the
 * geometry, and BarPart turns the fraction into a rectangle.
 */
#include "vistel/graphs/BarGraph.h"

#include "vistel/graphs/GraphDrawing.h"

#include <QPainter>

#include <cmath>

template <class T>
CBarGraph<T>::CBarGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                        bool limitsFromDevices, T minimum, T maximum)
    : CValueGraph<T, CAbstractBarGraph, FillRecord>(drawDC, depth, bcd, limitsFromDevices, minimum,
                                                    maximum, true),
      m_direction(direction)
{
}

template <class T>
CBarGraph<T>::~CBarGraph()
{
    // A virtual call in a destructor stops at this class, so this runs the Close below; its resets
    // may be repeated after an earlier Close.
    Close();
}

template <class T>
void CBarGraph<T>::SetFramePen(bool noLine, const QPen& pen)
{
    // Kept apart from the pen because Draw also uses it to choose the inset of the filled part.
    m_noLine = noLine;
    m_framePen = noLine ? QPen(Qt::NoPen) : pen;
}

template <class T>
void CBarGraph<T>::SetBackBrush(const FillRecord& fill)
{
    m_backBrush =
        IsTransparentFill(fill) ? QBrush(Qt::NoBrush) : _CreateFillBrush(this->GetDrawDC(), &fill);
}

// The inset applies only along the direction of growth; across it the part spans the full bar.
// With the anchor at 10, a width of 100, an inset of 1 and a fraction of 0.5, growth to the right
// gives 11 to 60 (11 + 0.5 * 98) and growth to the left gives 60 to 109.
template <class T>
QRect CBarGraph<T>::BarPart(int inset) const
{
    const double ratio = this->m_value.GetFraction();
    const int left = this->m_anchorX + inset;
    const int top = this->m_anchorY + inset;
    const int right = this->m_anchorX + this->m_innerWidth - inset;
    const int bottom = this->m_anchorY + this->m_innerHeight - inset;
    const int fullTop = this->m_anchorY;
    const int fullBottom = this->m_anchorY + this->m_innerHeight;
    const int fullLeft = this->m_anchorX;
    const int fullRight = this->m_anchorX + this->m_innerWidth;
    switch (m_direction) {
    case GRAPH_DIR_RIGHT:
        return RectFromBox(left, fullTop, int(left + ratio * (this->m_innerWidth - 2 * inset)),
                           fullBottom);
    case GRAPH_DIR_LEFT:
        return RectFromBox(int(right - ratio * (right - left)), fullTop, right, fullBottom);
    case GRAPH_DIR_DOWN:
        return RectFromBox(fullLeft, top, fullRight,
                           int(top + ratio * (this->m_innerHeight - 2 * inset)));
    case GRAPH_DIR_UP:
        return RectFromBox(fullLeft, int(bottom - ratio * (this->m_innerHeight - 2 * inset)),
                           fullRight, bottom);
    default: return QRect();
    }
}

template <class T>
void CBarGraph<T>::Draw(const QRegion*)
{
    QPainter* dc = this->GetDrawDC();
    if (!dc || !this->m_value.IsSeen() || !this->m_visible)
        return;
    // Drawn before the validity test, so the picture shows even while there is no usable value.
    if (this->m_pictureId != kNoImage)
        DrawGraphPicture(*dc, this->GetDrawObjImage(), this->m_pictureId, this->m_pictureKind,
                         this->GetRect(), this->m_picture, PictureStyle::Keyed);
    if (!this->m_value.IsValueValid() || !this->m_value.IsRangeValid())
        return;
    const QRect bar = GetBarRect();
    const float ratio = this->m_value.GetFraction();
    dc->save();
    // At zero, or outside the range, nothing is filled and the background and frame are drawn as
    // one box.
    if (ratio > 0 && ratio <= 1) {
        dc->setPen(Qt::NoPen);
        dc->setBrush(m_backBrush);
        DrawBox(*dc, bar);
        dc->setBrush(_CreateFillBrush(dc, &this->m_currentLook));
        DrawBox(*dc, BarPart(m_noLine ? 0 : 1));
        // The frame comes after the fill, which spans the bar's full thickness and would otherwise
        // cover the frame's long sides.
        dc->setPen(m_framePen);
        dc->setBrush(Qt::NoBrush);
        DrawBox(*dc, bar);
    } else {
        dc->setPen(m_framePen);
        dc->setBrush(m_backBrush);
        DrawBox(*dc, bar);
    }
    // Gives the ruler the painter as it was before the bar's pen and brush were set.
    dc->restore();
    if (this->m_ruler)
        this->m_ruler->Draw(dc);
}

template <class T>
void CBarGraph<T>::Close()
{
    CValueGraph<T, CAbstractBarGraph, FillRecord>::Close();
    m_framePen = QPen(Qt::NoPen);
    m_backBrush = QBrush(Qt::NoBrush);
}

template class CBarGraph<int16_t>;
template class CBarGraph<uint16_t>;
template class CBarGraph<int32_t>;
template class CBarGraph<uint32_t>;
template class CBarGraph<float>;
