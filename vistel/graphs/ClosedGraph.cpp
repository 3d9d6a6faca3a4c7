/*
 * Draws a value as the filled share of a shape, composed off screen and then copied to the painter
 * without the key colour. Draw sizes the surface to the visible part of the graph, RepaintSurface
 * lays down the key colour and the picture, and Outline adds the whole shape with its background.
 * The shape is then drawn again with the value's fill, clipped to GetFillClip. Everything on the
 * surface is placed relative to the graph's own corner, and SurfaceShift moves those coordinates
 * onto the visible part.
 */
#include "vistel/graphs/ClosedGraph.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/objects/DrawObjImage.h"

#include <QPainter>

#include <cmath>

template <class T>
CClosedGraph<T>::CClosedGraph(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t direction,
                              bool limitsFromDevices, T minimum, T maximum)
    : CValueGraph<T, CAbstractClosedGraph, FillRecord>(drawDC, depth, bcd, limitsFromDevices,
                                                       minimum, maximum, true),
      m_direction(direction)
{
}

template <class T>
CClosedGraph<T>::~CClosedGraph()
{
    Close();
}

template <class T>
void CClosedGraph<T>::SetBackFill(const FillRecord& fill)
{
    m_backBrush =
        IsTransparentFill(fill) ? QBrush(Qt::NoBrush) : _CreateFillBrush(this->GetDrawDC(), &fill);
}

template <class T>
void CClosedGraph<T>::SetOutlinePen(bool none, const QPen& pen)
{
    m_outlinePen = none ? QPen(Qt::NoPen) : pen;
}

// For a graph at x = -20 whose visible part starts at 0 the shift is -20, so the graph's column 20
// lands on the surface's column 0.
template <class T>
QPoint CClosedGraph<T>::SurfaceShift() const
{
    return this->GetRect().topLeft() - m_surfaceArea.topLeft();
}

// Must run on a new surface, whose pixels start uninitialised, and before each new fill, to erase
// the previous one. It opens its own painter on the picture, so no other painter may be active on
// it.
template <class T>
void CClosedGraph<T>::RepaintSurface()
{
    CDrawObjImage* drawer = this->GetDrawObjImage();
    QPainter surface(&this->m_picture);
    surface.translate(SurfaceShift());
    if (drawer)
        drawer->FillBackground(&surface, kSurfaceKey, 0, 0, this->m_width, this->m_height);
    else
        surface.fillRect(QRect(0, 0, this->m_width, this->m_height), QColor(RgbFromColorRef(kSurfaceKey)));
    if (this->m_pictureId == kNoImage || !drawer)
        return;
    // Without image information the picture is drawn as not transparent.
    const CImageInfo* info =
        this->m_pImageManager ? this->m_pImageManager->GetImageInfo(this->m_pictureId) : nullptr;
    drawer->DrawImage(&surface, this->m_pictureId, this->m_pictureKind,
                      info && info->IsTransparent(), 0, 0, this->m_width, this->m_height, 0);
}

template <class T>
void CClosedGraph<T>::Outline(QPainter& surface, const QRect& area)
{
    surface.setPen(m_outlinePen);
    surface.setBrush(m_backBrush);
    m_shape->Outline(surface, area.x(), area.y(), area.width(), area.height());
}

// Works in coordinates relative to the graph, hence the anchor minus the position. For an area
// from 0 to 100 and a fraction of 0.25, growth to the right gives 0 to 25, and growth to the left
// starts at int(99 - 25) and gives 74 to 100. Rightward and downward growth round a share below
// one pixel down to an empty rectangle.
template <class T>
QRect CClosedGraph<T>::GetFillClip() const
{
    const double ratio = this->m_value.GetFraction();
    const int left = this->m_anchorX - this->m_x;
    const int top = this->m_anchorY - this->m_y;
    const int right = left + this->m_innerWidth;
    const int bottom = top + this->m_innerHeight;
    int edge = 0;
    switch (m_direction) {
    case GRAPH_DIR_RIGHT:
        edge = int((right - left) * ratio + left);
        return left < edge && top < bottom ? RectFromBox(left, top, edge, bottom) : QRect();
    case GRAPH_DIR_LEFT:
        // From the last column, so that a tiny share still fills one.
        edge = int((right - 1) - (right - left) * ratio);
        return edge < right && top < bottom ? RectFromBox(edge, top, right, bottom) : QRect();
    case GRAPH_DIR_DOWN:
        edge = int((bottom - top) * ratio + top);
        return left < right && top < edge ? RectFromBox(left, top, right, edge) : QRect();
    case GRAPH_DIR_UP:
        // Starts from the last row for the same reason as the leftward case.
        edge = int((bottom - 1) - (bottom - top) * ratio);
        return left < right && edge < bottom ? RectFromBox(left, edge, right, bottom) : QRect();
    default: return QRect();
    }
}

template <class T>
void CClosedGraph<T>::Draw(const QRegion*)
{
    QPainter* dc = this->GetDrawDC();
    if (!dc || !this->m_value.IsSeen() || !this->m_visible || this->m_width <= 0 ||
        this->m_height <= 0)
        return;
    // The surface holds the part of the graph on the screen: a graph larger
    // than the screen (a damaged record) asks for no more than its pixels.
    const QRect shown = _PartOnPicture(*dc, this->GetRect());
    // A move or resize that changes the visible part makes the old surface the wrong size or
    // offset, so it is dropped and built again.
    if (shown != m_surfaceArea) {
        m_surfaceArea = shown;
        this->m_picture = QImage();
    }
    if (this->m_picture.isNull() && !shown.isEmpty()) {
        // The format has no alpha, which is why the parts to leave out are marked with a key
        // colour.
        this->m_picture = QImage(shown.size(), QImage::Format_RGB32);
        // An image that cannot be allocated is null, and no painter could be opened on it.
        if (this->m_picture.isNull())
            return;
        RepaintSurface();
    }
    const bool valid = this->m_value.IsValueValid() && this->m_value.IsRangeValid();
    // With another direction code the shape and picture are not copied at all, though the ruler
    // may still be drawn.
    const bool directed = m_direction == GRAPH_DIR_RIGHT || m_direction == GRAPH_DIR_LEFT ||
                          m_direction == GRAPH_DIR_DOWN || m_direction == GRAPH_DIR_UP;
    if (directed && !this->m_picture.isNull()) {
        if (valid && m_shape) {
            const QRect area(this->m_anchorX - this->m_x, this->m_anchorY - this->m_y,
                             this->m_innerWidth, this->m_innerHeight);
            const float ratio = this->m_value.GetFraction();
            RepaintSurface();
            // Opened only after RepaintSurface has ended its painter, since an image takes one
            // painter at a time; it ends with this block, before the copy below reads the picture.
            QPainter surface(&this->m_picture);
            surface.translate(SurfaceShift());
            Outline(surface, area);
            if (ratio > 0 && ratio <= 1) {
                // An empty clip means the share is too small to show, so the fill is skipped.
                const QRect clip = GetFillClip();
                if (!clip.isEmpty()) {
                    surface.setClipRect(clip);
                    surface.setPen(m_outlinePen);
                    // Draws the shape at its full size and lets the clip cut it, so the filled
                    // part keeps the shape's contour instead of being squeezed. The pen is used
                    // again here, which keeps the outline above the fill.
                    m_shape->Fill(surface, area.x(), area.y(), area.width(), area.height(),
                                  &this->m_currentLook);
                    surface.setClipping(false);
                }
            }
        }
        _TransparentBlt(*dc, m_surfaceArea, this->m_picture, this->m_picture.rect(), kSurfaceKey);
    }
    if (valid && this->m_ruler)
        this->m_ruler->Draw(dc);
}

template <class T>
void CClosedGraph<T>::Close()
{
    CValueGraph<T, CAbstractClosedGraph, FillRecord>::Close();
    m_outlinePen = QPen(Qt::NoPen);
    m_backBrush = QBrush(Qt::NoBrush);
    // Draw tests for the shape, so a closed graph no longer composes a fill.
    m_shape.reset();
}

template class CClosedGraph<int16_t>;
template class CClosedGraph<uint16_t>;
template class CClosedGraph<int32_t>;
template class CClosedGraph<uint32_t>;
template class CClosedGraph<float>;
