#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

#include <memory>

class QPainter;
class QRegion;
class QWidget;

// An off-screen picture of a fixed size with a zoom factor: a screen window
// composes its screen here and copies it to its window either 1:1 with a
// scroll offset or stretched by the zoom. Its painter stays open for the
// buffer's life; whoever draws through it serialises on the owner's lock.
class CMemoryDC {
public:
    CMemoryDC(int width, int height);
    ~CMemoryDC();
    CMemoryDC(const CMemoryDC&) = delete;
    CMemoryDC& operator=(const CMemoryDC&) = delete;

    QPainter* Painter() const { return m_painter.get(); }
    const QImage& Image() const { return m_image; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    double GetZoomFactor() const { return m_zoom; }
    void SetZoomFactor(double zoom) { m_zoom = zoom; }

    // divide: x / zoom, y / zoom; else x * zoom, y * zoom; in double,
    // truncated toward zero.
    void ScalePoint(QPoint& point, bool divide) const;
    // The whole buffer to (0, 0) of dest, stretched to (width * z, height * z).
    void StretchTo(QPainter* dest, double z) const;
    // width x height from (sx, sy) of the buffer to (0, 0) of dest.
    void BitBltTo(QPainter* dest, int sx, int sy) const;
    // Fit-to-window mode stretches by the zoom; otherwise a 1:1 copy from the
    // scroll position, the buffer's origin without one. The two-argument form
    // follows the program-wide mode.
    void CopyTo(QPainter* dest, const QPoint* scroll) const;
    void CopyTo(QPainter* dest, const QPoint* scroll, bool fitToWindow) const;
    // r, in the window's client coordinates at zoom 1, as global coordinates
    // at the current zoom.
    void ZoomRect(const QWidget* window, QRect& r) const;

    // Clipping of the buffer's own painter: a clip selected stays until it
    // is reset, and the painter's other state with it.
    void SelectClip(const QRegion& region);
    void ResetClip();

    // The program-wide fit-to-window mode (the frame's view commands).
    static bool IsFitToWindow();

private:
    int m_width;
    int m_height;
    double m_zoom = 1.0;
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    bool m_clipSaved = false;
};
