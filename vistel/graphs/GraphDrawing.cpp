/*
 * Draws boxes, ellipses and library pictures so that they cover exactly the pixels of the
 * rectangle they are given. Pictures take one of two routes: straight to the painter, or through a
 * bitmap the caller owns and passes in again on each draw.
 */
#include "vistel/graphs/GraphDrawing.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DrawObjImage.h"

#include <QPainter>

void DrawBox(QPainter& dc, const QRect& box)
{
    if (box.isEmpty())
        return;
    // Qt draws a one-pixel outline one pixel past the width and height: a box 10 wide at x 0 would
    // reach column 10, so it is shrunk to end at column 9.
    dc.drawRect(dc.pen().style() == Qt::NoPen ? box : box.adjusted(0, 0, -1, -1));
}

void DrawEllipseBox(QPainter& dc, const QRect& box)
{
    if (box.isEmpty())
        return;
    dc.drawEllipse(dc.pen().style() == Qt::NoPen ? box : box.adjusted(0, 0, -1, -1));
}

void DrawGraphPicture(QPainter& dc, CDrawObjImage* drawer, uint32_t id, uint8_t kind,
                      const QRect& rect, QImage& cached, PictureStyle style, bool graphTransparent)
{
    CImageManager* images = CImageManager::GetInstance();
    const CImageInfo* info = images ? images->GetImageInfo(id) : nullptr;
    if (!info || !drawer || rect.isEmpty())
        return;
    const bool dial = style == PictureStyle::Dial;
    const bool transparent = dial ? graphTransparent : info->IsTransparent();
    if (kind != kVectorPicture || info->IsDirectDraw()) {
        drawer->DrawImage(&dc, id, kind, transparent, rect.x(), rect.y(), rect.width(),
                          rect.height(), 0);
        return;
    }
    // Only the part of the graph on the picture (see DrawObjectImage).
    const QRect area = _PartOnPicture(dc, rect);
    if (area.isEmpty())
        return;
    const QPoint inside = area.topLeft() - rect.topLeft();
    // Rendering happens only when the kept bitmap does not serve this rectangle and visible part;
    // otherwise the copy below reuses it.
    if (_KeepPartBitmap(cached, rect, area)) {
        COLORREF background = kKeyColor;
        if (dial) {
            background = 0;
            info->GetUserTrans(background);
        }
        QPainter memory(&cached);
        drawer->FillBackground(&memory, background, 0, 0, area.width(), area.height());
        // The picture keeps its full size and is shifted: with rect at x -30 and the visible part
        // at 0, it is drawn at -30 in the bitmap.
        drawer->DrawImage(&memory, id, kind, transparent, -inside.x(), -inside.y(), rect.width(), rect.height(), 0);
    }
    if (cached.isNull())
        return;
    if (!dial || info->IsTransparent())
        _TransparentBlt(dc, area, cached, cached.rect(), kKeyColor);
    else
        dc.drawImage(area.topLeft(), cached);
}
