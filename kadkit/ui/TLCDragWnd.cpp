/*
 * Supplies the two windows that give feedback while tree-list rows are dragged: a picture that
 * follows the cursor and an arrow that marks the drop row. The constructors prepare them hidden,
 * Place moves and shows them, and paintEvent fills them. Both let input through, so the drag's
 * mouse events go on to what lies beneath.
 */
#include "kadkit/ui/TLCDragWnd.h"

#include "kadkit/ui/TLHDragWnd.h"

#include <QPainter>
#include <QPolygon>

#include <cmath>

namespace {
constexpr Qt::WindowFlags kFeedbackFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput;
}

CTLCDragWnd::CTLCDragWnd(CTreeListCtrl*, const QImage& rows, const QImage& row)
    : QWidget(nullptr, kFeedbackFlags), m_layered(kadkit::CanUseTranslucentWindows())
{
    // m_layered is settled in the initialiser list because it picks the picture here and the
    // offset in Place, and the two must agree.
    m_image = m_layered ? Fade(rows) : row;
    if (m_layered) {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowOpacity(160.0 / 255.0);
    }
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setEnabled(false);
    resize(m_image.size());
}

QImage CTLCDragWnd::Fade(const QImage& rows)
{
    QImage image = rows.convertToFormat(QImage::Format_ARGB32);
    const int centre = kSize / 2;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == 0xFFFFFFFFu) {
                line[x] = 0;
                continue;
            }
            // Distance 0 gives alpha 160, 80 gives 80, and 160 or more gives 0. At distance 80 a
            // channel of 200 is stored as 200 * 80 / 255 = 62.
            const int a = Alpha(static_cast<int>(std::hypot(x - centre, y - centre)));
            line[x] = qRgba(qRed(line[x]) * a / 255, qGreen(line[x]) * a / 255, qBlue(line[x]) * a / 255, a);
        }
    }
    // The channels are already multiplied by the alpha.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

void CTLCDragWnd::Place(QPoint cursor)
{
    if (!kadkit::CanPlaceTopLevelWindows())
        return;
    move(cursor + (m_layered ? QPoint(-kSize / 2, -kSize / 2) : QPoint(20, 4)));
    show();
}

void CTLCDragWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode writes the image's alpha straight into the window instead of blending with what
    // is there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_image);
}

CTLCDropWnd::CTLCDropWnd() : QWidget(nullptr, kFeedbackFlags)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (kadkit::CanUseTranslucentWindows())
        setWindowOpacity(160.0 / 255.0);
    setEnabled(false);
    resize(80, 80);
    const QPolygon arrow({{0, 5}, {6, 5}, {6, 0}, {15, 8}, {6, 16}, {6, 12}, {0, 12}});
    setMask(QRegion(arrow, Qt::OddEvenFill));
}

void CTLCDropWnd::Place(QPoint screenPoint)
{
    if (!kadkit::CanPlaceTopLevelWindows())
        return;
    // The tip is the vertex (15, 8): for the point (100, 50) the window goes to (82, 41) and the
    // tip to (97, 49).
    move(screenPoint - QPoint(18, 9));
    show();
}

void CTLCDropWnd::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::blue);
}
