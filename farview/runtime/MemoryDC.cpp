#include "farview/runtime/MemoryDC.h"

#include "farview/shell/MainFrame.h"
#include "vistel/drawing/SparePictures.h"

#include <QPainter>
#include <QRegion>
#include <QWidget>

CMemoryDC::CMemoryDC(int width, int height)
    : m_width(width), m_height(height),
      m_image(CSparePictures::Take(QSize(std::max(width, 1), std::max(height, 1))))
{
    m_image.fill(Qt::black);
    m_painter = std::make_unique<QPainter>(&m_image);
}

CMemoryDC::~CMemoryDC()
{
    m_painter.reset();
    // The next window of this size takes it with its pages in place.
    CSparePictures::Keep(std::move(m_image));
}

void CMemoryDC::ScalePoint(QPoint& point, bool divide) const
{
    if (divide) {
        point.setX(static_cast<int>(point.x() / m_zoom));
        point.setY(static_cast<int>(point.y() / m_zoom));
    } else {
        point.setX(static_cast<int>(point.x() * m_zoom));
        point.setY(static_cast<int>(point.y() * m_zoom));
    }
}

void CMemoryDC::StretchTo(QPainter* dest, double z) const
{
    if (!dest)
        return;
    const QRect target(0, 0, static_cast<int>(m_width * z), static_cast<int>(m_height * z));
    // Filtered, so that stretched texts and lines stay readable.
    const bool smooth = dest->testRenderHint(QPainter::SmoothPixmapTransform);
    dest->setRenderHint(QPainter::SmoothPixmapTransform, z != 1.0);
    dest->drawImage(target, m_image, QRect(0, 0, m_width, m_height));
    dest->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void CMemoryDC::BitBltTo(QPainter* dest, int sx, int sy) const
{
    if (dest)
        dest->drawImage(QPoint(0, 0), m_image, QRect(sx, sy, m_width, m_height));
}

void CMemoryDC::CopyTo(QPainter* dest, const QPoint* scroll) const
{
    CopyTo(dest, scroll, IsFitToWindow());
}

void CMemoryDC::CopyTo(QPainter* dest, const QPoint* scroll, bool fitToWindow) const
{
    if (fitToWindow)
        StretchTo(dest, m_zoom);
    else if (scroll)
        BitBltTo(dest, scroll->x(), scroll->y());
    else
        BitBltTo(dest, 0, 0);
}

void CMemoryDC::ZoomRect(const QWidget* window, QRect& r) const
{
    const QPoint screen = window ? window->mapToGlobal(r.topLeft()) : r.topLeft();
    const int width = r.width();
    const int height = r.height();
    const int left = screen.x() + static_cast<int>(r.left() * m_zoom - r.left());
    const int top = screen.y() + static_cast<int>(r.top() * m_zoom - r.top());
    r = QRect(QPoint(left, top), QSize(static_cast<int>(width * m_zoom), static_cast<int>(height * m_zoom)));
}

void CMemoryDC::SelectClip(const QRegion& region)
{
    // The clip lives in a saved state of its own. A clip switched off and
    // set again on this long-lived painter is not always obeyed once another
    // drawer (the flow-alarm band) has clipped and restored on it: the copy
    // then covered the whole buffer, band included.
    if (m_clipSaved)
        m_painter->restore();
    m_painter->save();
    m_painter->setClipRegion(region);
    m_clipSaved = true;
}

void CMemoryDC::ResetClip()
{
    if (!m_clipSaved)
        return;
    m_painter->restore();
    m_clipSaved = false;
}

bool CMemoryDC::IsFitToWindow()
{
    return CMainFrame::ScreenSizeMode() == 1;
}
