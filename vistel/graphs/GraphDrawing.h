#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

class CDrawObjImage;
class QPainter;

// Drawing steps the graphs share.

// A picture kind of the image library: a vector picture.
inline constexpr uint8_t kVectorPicture = 16;

// A box as the panel draws a rectangle or an ellipse: with a pen the outline
// runs along the box's own edge pixels and the brush fills inside it; without
// one the brush fills the box exactly.
void DrawBox(QPainter& dc, const QRect& box);
void DrawEllipseBox(QPainter& dc, const QRect& box);

// How a graph's vector picture is rendered into its cached bitmap and copied.
enum class PictureStyle {
    // Bar graphs: the bitmap is primed with the key colour and always copied
    // keyed; the picture draws with its own transparency.
    Keyed,
    // Pie and meter graphs: the bitmap is primed with the picture's own
    // transparent colour (black without one), copied keyed only when the
    // picture is transparent; the picture draws with the graph's flag.
    Dial,
};

// Draws a library picture into rect: a vector picture that the library does
// not draw directly goes through `cached` (made once at the rectangle's
// size); any other picture is drawn straight into dc. A picture the library
// does not know draws nothing.
void DrawGraphPicture(QPainter& dc, CDrawObjImage* drawer, uint32_t id, uint8_t kind,
                      const QRect& rect, QImage& cached, PictureStyle style,
                      bool graphTransparent = false);
