#pragma once

#include <QImage>
#include <QWidget>

#include <algorithm>

class CTreeListCtrl;

// The picture of the dragged rows that follows the cursor during an item
// drag: where windows are blended, the selected rows fading out from the
// cursor, centred on it; elsewhere the active row, opaque, beside it.
class CTLCDragWnd : public QWidget {
public:
    static constexpr int kSize = 320;

    // rows: 320 x 320 with the press point at the centre; row: the active row.
    CTLCDragWnd(CTreeListCtrl* source, const QImage& rows, const QImage& row);
    // Follows the cursor at the given screen point.
    void Place(QPoint cursor);

    // The alpha of a pixel at distance d from the image centre.
    static int Alpha(int distance) { return 160 - std::min(distance, 160); }
    // Gives every drawn pixel of a 320 x 320 picture the alpha of its
    // distance from the centre (premultiplied); pixels still white
    // (0xFFFFFFFF) become fully transparent.
    static QImage Fade(const QImage& rows);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_layered;
    QImage m_image;
};

// A blue arrow pointing at the row a drop would go to.
class CTLCDropWnd : public QWidget {
public:
    CTLCDropWnd();
    // Puts the arrow's tip 3 pixels left of x at the height y.
    void Place(QPoint screenPoint);

protected:
    void paintEvent(QPaintEvent* event) override;
};
