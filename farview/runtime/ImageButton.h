#pragma once

#include "devrun/controls/ImageButton.h"

#include <QBrush>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class QFontMetrics;
class QPainter;

// The runtime view's own controls. The device-run library has controls of
// the same names that draw language text bitmaps; these draw a project image
// from the image cache instead (see CImageCache).
namespace farview {

// Project images that the runtime's own controls show: bitmap files named by
// the image number ("%04X.bmp"), copied on first use from the project's
// resource folder into the "__tempLOC" cache under the temporary folder.
class CImageCache {
public:
    // The decoded image n, or a null image when it is in neither folder.
    static QImage Load(uint32_t number);
    // Draws image at point cut to size, with the colour key (0x00BBGGRR)
    // see-through when keyed.
    static void Draw(QPainter& painter, const QImage& image, QPoint point, QSize size, bool keyed, uint32_t key);
};

// A push button that draws a bitmap resource for its state, a cached project
// image and, without the image, its caption in one or several lines placed
// by its alignment bits.
class CImageButton : public QPushButton {
public:
    // Mode bits: draw the bitmap resources (and the caption in the plain
    // font); draw the cached image with pure green see-through.
    static constexpr uint32_t kModeBitmaps = 0x1;
    static constexpr uint32_t kModeGreenIsClear = 0x2;

    explicit CImageButton(QWidget* parent = nullptr);
    ~CImageButton() override;

    void SetBitmapIDs(unsigned normal, unsigned pressed, unsigned disabled);
    std::array<unsigned, 3> BitmapIDs() const { return m_bitmapIds; }
    void SetDrawEdge(int drawEdge) { m_drawEdge = drawEdge; }
    // A COLORREF (0x00BBGGRR).
    void SetBkColor(uint32_t color);
    QBrush BkBrush() const { return m_background; }
    void SetStretch(int stretch) { m_stretch = stretch; }
    void SetMode(uint32_t mode) { m_mode = mode; }
    void SetImageNumber(uint32_t number) { m_imageNumber = number; }
    // Replace the horizontal (0x300) or vertical (0xC00) alignment bits,
    // repaint, and return the bits that were set before.
    uint32_t SetHorzAlign(uint32_t bits);
    uint32_t SetVertAlign(uint32_t bits);
    // The other style bits the caption follows (BS_MULTILINE).
    void SetButtonStyle(uint32_t style) { m_style = style; }
    uint32_t ButtonStyle() const { return m_style; }

    // Paints the button into item with the given state bits (ODS_*).
    virtual void DrawItem(QPainter& painter, const QRect& item, unsigned state);

    // One line of a caption and where it goes.
    struct TextLine {
        QString text;
        QPoint origin;  // top left
    };
    // The lines of a caption that is not a single line, placed in rect by
    // the DrawText flags: split at line breaks, and a single line too wide
    // for the rectangle broken at every blank.
    static std::vector<TextLine> LayoutTextLines(const QFontMetrics& metrics, const QRect& rect, const QString& text,
                                                 unsigned flags);

protected:
    virtual void DrawButtonText(QPainter& painter, const QRect& rect, unsigned state, bool forcePlain);
    virtual void DrawTextLines(QPainter& painter, const QRect& rect, const QString& text, unsigned flags,
                               unsigned state);
    // The font the caption is drawn with in the plain style.
    virtual QFont GetButtonFont(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;

private:
    void DrawCachedImage(QPainter& painter, const QRect& inner, const QImage& image, int left, unsigned state);

    int m_stretch = 0;
    QBrush m_background;
    int m_drawEdge = 1;
    std::array<unsigned, 3> m_bitmapIds{};
    uint32_t m_mode = kModeBitmaps;
    uint32_t m_imageNumber = 0;
    uint32_t m_style = 0;
};

}  // namespace farview
