/*
 * Paints a push button from a resource bitmap, a project image and a text. paintEvent turns the
 * widget's state into owner-draw bits and hands them to DrawItem, which lays down the background,
 * the edge, the bitmap, then the project image or, when none loads, the text, and last the focus
 * frame. CImageCache finds and decodes project images and draws pictures cut to a size, with or
 * without a see-through colour; an unstretched bitmap goes through it too. Alignment lives as bits
 * in m_style, from which image and text are placed.
 */
#include "farview/runtime/ImageButton.h"

#include "devrun/controls/DrawTextFormat.h"
#include "devrun/controls/TextBitmapCache.h"
#include "kernit/resources/DIBSectionLite.h"
#include "outside/picmill/Picmill.h"
#include "platform/DebugLog.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <qdrawutil.h>

#include <algorithm>
#include <memory>

namespace farview {

namespace {

constexpr uint32_t kHorizontalMask = 0x300;
constexpr uint32_t kVerticalMask = 0xC00;
constexpr int bx = ::CImageButton::kBorderX;
constexpr int by = ::CImageButton::kBorderY;
// Bitmap resources show this colour see-through.
constexpr uint32_t kResourceKey = 0x808000;
constexpr uint32_t kPureGreen = 0x00FF00;
const QColor kWindowFrame(100, 100, 100);
const QColor kDisabledGrey(0xA0, 0xA0, 0xA0);

bool IsDisabled(unsigned state) { return (state & (ODS_DISABLED | ODS_GRAYED)) != 0; }

// Where an image goes in the rest of the inner rectangle: vertically centred
// when lower than it (else cut), cut to its width, placed by the alignment.
QRect PlaceCachedImage(const QRect& area, const QSize& image, uint32_t horizontal)
{
    QRect r = area;
    if (image.height() < r.height())
        r.setTop(r.top() + (r.height() - image.height()) / 2);
    // Moving the top kept the bottom where it was, so the height is set afterwards: in an area 40
    // high from 0, an image 20 high gets top 10 and height 20.
    r.setHeight(std::min(image.height(), r.height()));
    const int width = std::min(image.width(), r.width());
    switch (horizontal) {
    case BS_RIGHT:
        r.setLeft(area.right() + 1 - width);
        break;
    case BS_LEFT:
        break;
    default:
        r.moveLeft(r.left() + (area.right() + 1 - image.width() - bx) / 2);
        break;
    }
    // A left-aligned or centred rectangle still has the area's full width here.
    r.setWidth(width);
    return r;
}

}  // namespace

// A number without a path or a picture that fails to decode gives a null image, which the paint
// code takes as no image. The result is not kept here, so each paint loads it again.
QImage CImageCache::Load(uint32_t number)
{
    QString path;
    if (!CTextBitmapCache::Find(QString(), number, &path))
        return {};
    CxImage* raw = nullptr;
    if (!CxImageFactory().CreateImage(path, picmill::kFormatUnknown, &raw) || !raw)
        return {};
    // Takes ownership of the raw pointer, so the decoded picture is freed on return.
    const std::unique_ptr<CxImage> decoded(raw);
    return decoded->GetImage().convertToFormat(QImage::Format_RGB32);
}

// The size must not exceed the image, since QImage::copy fills whatever lies beyond it with zero
// pixels, black in RGB32. The callers therefore pass the smaller of picture and room. An empty
// size draws nothing.
void CImageCache::Draw(QPainter& painter, const QImage& image, QPoint point, QSize size, bool keyed, uint32_t key)
{
    // The picture is cut, not scaled, to the size.
    CDIBSectionLite dib;
    if (size.isEmpty() || !dib.SetBitmap(image.copy(QRect(QPoint(0, 0), size))))
        return;
    if (keyed)
        dib.TransparentDraw(painter, point, dib.GetSize(), key);
    else
        dib.Draw(painter, point);
}

CImageButton::CImageButton(QWidget* parent) : QPushButton(parent), m_background(kWindowFrame) {}

CImageButton::~CImageButton() = default;

// An id of 0 means no bitmap of that kind, and DrawItem falls back to the normal one. No repaint
// is asked for, so new ids show at the next paint.
void CImageButton::SetBitmapIDs(unsigned normal, unsigned pressed, unsigned disabled)
{
    m_bitmapIds = {normal, pressed, disabled};
}

void CImageButton::SetBkColor(uint32_t color)
{
    m_background = QBrush(ColorFromColorRef(color));
}

// Replaces only the horizontal bits and returns the old ones, which a caller can pass back to
// restore them: style 0x2100 with bits 0x200 becomes 0x2200 and returns 0x100. Image and text are
// centred for a value other than BS_LEFT or BS_RIGHT.
uint32_t CImageButton::SetHorzAlign(uint32_t bits)
{
    const uint32_t before = m_style & kHorizontalMask;
    m_style = (m_style & ~kHorizontalMask) | (bits & kHorizontalMask);
    update();
    return before;
}

// Works like SetHorzAlign on the vertical bits; these place the text, while a project image is
// centred vertically whatever they say.
uint32_t CImageButton::SetVertAlign(uint32_t bits)
{
    const uint32_t before = m_style & kVerticalMask;
    m_style = (m_style & ~kVerticalMask) | (bits & kVerticalMask);
    update();
    return before;
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    unsigned state = 0;
    if (isDown())
        state |= ODS_SELECTED;
    if (!isEnabled())
        state |= ODS_DISABLED;
    if (hasFocus())
        state |= ODS_FOCUS;
    DrawItem(painter, rect(), state);
}

void CImageButton::DrawItem(QPainter& painter, const QRect& item, unsigned state)
{
    painter.save();
    painter.fillRect(item, m_background);
    // DrawButtonText derives its bold font from the painter's, so the button's font has to be set
    // first.
    painter.setFont(font());
    const QRect inner = item.adjusted(2 * bx, 2 * by, -2 * bx, -2 * by);
    const bool pressed = (state & ODS_SELECTED) != 0;

    unsigned id = m_bitmapIds[0];
    bool dither = false;
    // Pressed wins over disabled. A missing pressed bitmap is replaced by the normal one
    // unchanged, a missing disabled bitmap by the normal one with the dither below.
    if (pressed) {
        id = m_bitmapIds[1] != 0 ? m_bitmapIds[1] : m_bitmapIds[0];
    } else if (IsDisabled(state)) {
        id = m_bitmapIds[2];
        if (id == 0) {
            id = m_bitmapIds[0];
            dither = true;
        }
    }
    QImage bitmap;
    if ((m_mode & kModeBitmaps) && id != 0) {
        CDIBSectionLite resource;
        // RGB32 lets setPixel below take a colour; on an image with a colour table it would take
        // an index. When the resource cannot be loaded, bitmap stays null and its drawing is
        // skipped.
        if (resource.SetBitmap(id) && resource.GetSafeHandle())
            bitmap = resource.GetSafeHandle()->convertToFormat(QImage::Format_RGB32);
    }
    const ::CImageButton::Placement place =
        ::CImageButton::PlaceImage(inner, bitmap.size(), m_stretch != 0, m_style, pressed);

    if (m_drawEdge)
        qDrawWinPanel(&painter, item, palette(), pressed);

    if (!bitmap.isNull()) {
        if (dither) {
            const QRgb face = palette().color(QPalette::Button).rgb();
            // A checkerboard in the face colour: row 0 overwrites x = 0, 2, 4 and row 1 x = 1, 3,
            // 5, so half of the pixels fade into the button.
            for (int y = 0; y < bitmap.height(); ++y) {
                for (int x = y & 1; x < bitmap.width(); x += 2)
                    bitmap.setPixel(x, y, face);
            }
        }
        // Drops the first sx columns and sy rows, as the placement asks; the rest runs to the
        // bitmap's bottom right corner.
        const QImage shown = bitmap.copy(place.sx, place.sy, bitmap.width() - place.sx, bitmap.height() - place.sy);
        if (m_stretch) {
            CDIBSectionLite dib;
            dib.SetBitmap(shown);
            dib.TransparentDraw(painter, QPoint(place.dx, place.dy), QSize(place.dw, place.dh), kResourceKey);
        } else {
            const int press = pressed ? bx : 0;
            // A press takes one border off the room. Unpressed, with an inner width of 60 and dx
            // 10, a bitmap 64 wide is cut to 50.
            const QSize visible(std::min(shown.width(), inner.width() - place.dx - press),
                                std::min(shown.height(), inner.height() - place.dy - press));
            if (visible.width() > 0 && visible.height() > 0)
                CImageCache::Draw(painter, shown, QPoint(place.dx, place.dy), visible, id != 0, kResourceKey);
        }
    }

    const QImage image = m_imageNumber != 0 ? CImageCache::Load(m_imageNumber) : QImage();
    // The project image and left-aligned text start this far in, past the bitmap; centred and
    // right-aligned text keep the whole inner rectangle.
    const int bitmapRight = place.dw + place.ox + bx;
    if (!image.isNull()) {
        QRect area = inner;
        area.setLeft(inner.left() + bitmapRight);
        const QRect r = PlaceCachedImage(area, image.size(), m_style & kHorizontalMask);
        if (r.width() > 0 && r.height() > 0)
            DrawCachedImage(painter, r, image, r.left(), state);
    } else {
        QRect textRect = inner;
        if ((m_style & kHorizontalMask) == BS_LEFT)
            textRect.setLeft(inner.left() + bitmapRight);
        DrawButtonText(painter, textRect, state, false);
    }

    if (state & ODS_FOCUS) {
        QPen dotted(palette().color(QPalette::WindowText));
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // QPainter's outline reaches one pixel past the given width and height, so the rectangle
        // shrinks by one to stay inside the focus area.
        painter.drawRect(place.focus.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void CImageButton::DrawCachedImage(QPainter& painter, const QRect& r, const QImage& image, int, unsigned state)
{
    const bool green = (m_mode & kModeGreenIsClear) != 0;
    if (IsDisabled(state)) {
        // Black shows the grey beneath it.
        QImage grey(r.size(), QImage::Format_RGB32);
        grey.fill(kDisabledGrey);
        {
            // The scope ends this painter before grey is read as a source.
            QPainter onGrey(&grey);
            CImageCache::Draw(onGrey, image, QPoint(0, 0), r.size(), true, 0x000000);
        }
        // Pure green is not the black key of the first pass, so it was copied onto the grey and
        // can still be made see-through here.
        CImageCache::Draw(painter, grey, r.topLeft(), r.size(), green, kPureGreen);
    } else {
        CImageCache::Draw(painter, image, r.topLeft(), r.size(), green, kPureGreen);
    }
}

// Turns the alignment bits into text flags, then picks font and pen. In bitmap mode the text takes
// GetButtonFont and the palette's text colour; otherwise, or with forcePlain, it takes the
// painter's font in bold, grey when disabled.
void CImageButton::DrawButtonText(QPainter& painter, const QRect& rect, unsigned state, bool forcePlain)
{
    unsigned flags = 0;
    switch (m_style & kHorizontalMask) {
    case BS_LEFT:
        flags |= DT_LEFT;
        break;
    case BS_RIGHT:
        flags |= DT_RIGHT;
        break;
    default:
        flags |= DT_CENTER;
        break;
    }
    switch (m_style & kVerticalMask) {
    case BS_TOP:
        break;
    case BS_BOTTOM:
        flags |= DT_BOTTOM;
        break;
    default:
        flags |= DT_VCENTER;
        break;
    }
    // This choice also picks the path in DrawTextLines: DT_SINGLELINE goes to DrawTextInRect
    // whole, multiline text through LayoutTextLines.
    flags |= (m_style & BS_MULTILINE) ? (DT_NOPREFIX | DT_WORDBREAK) : DT_SINGLELINE;
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if ((m_mode & kModeBitmaps) && !forcePlain) {
        painter.setFont(GetButtonFont(painter));
        painter.setPen(palette().color(QPalette::ButtonText));
    } else {
        QFont bold = painter.font();
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        painter.setPen(IsDisabled(state) ? kDisabledGrey : palette().color(QPalette::ButtonText));
    }
    DrawTextLines(painter, rect, text(), flags, state);
    painter.restore();
}

// Splits, measures and places the text, giving each non-empty line its top left corner. The
// metrics must belong to the font used for drawing. Lines may reach outside the rectangle;
// DrawTextLines clips them.
std::vector<CImageButton::TextLine> CImageButton::LayoutTextLines(const QFontMetrics& metrics, const QRect& rect,
                                                                  const QString& text, unsigned flags)
{
    auto split = [](const QString& all) {
        QStringList lines;
        QString current;
        for (int i = 0; i < all.size(); ++i) {
            const QChar c = all[i];
            if (c != u'\r' && c != u'\n') {
                current += c;
                continue;
            }
            lines << current;
            current.clear();
            if (c == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') {
                ++i;
                // An empty line after CR LF keeps a line's height.
                if (i + 1 < all.size() && all[i + 1] == u'\r')
                    lines << QStringLiteral(" ");
            }
        }
        lines << current;
        return lines;
    };
    QStringList lines = split(text);
    auto measure = [&](int& total, int& widest) {
        total = 0;
        widest = 0;
        for (const QString& line : lines) {
            if (line.isEmpty())
                continue;
            total += metrics.height();
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
    };
    int total = 0;
    int widest = 0;
    measure(total, widest);
    // A single line too wide for the button breaks at every blank.
    if (lines.size() == 1 && widest > rect.width() && lines.front().contains(u' ')) {
        // "Start pump now" becomes three lines, and the total is measured again because the
        // vertical placement needs it. Text ending in a line break is not split here, as its empty
        // last line makes the count two.
        lines = split(QString(lines.front()).replace(u' ', u'\n'));
        measure(total, widest);
    }
    int y = rect.top();
    if (flags & DT_VCENTER)
        y = rect.top() + (rect.height() - total) / 2;
    else if (flags & DT_BOTTOM)
        y = rect.top() + rect.height() - total;
    std::vector<TextLine> placed;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const int width = metrics.horizontalAdvance(line);
        int x = rect.left();
        if (flags & DT_CENTER)
            x = rect.left() + (rect.width() - width) / 2;
        else if (flags & DT_RIGHT)
            x = rect.left() + rect.width() - width;
        placed.push_back({line, QPoint(x, y)});
        y += metrics.height();
    }
    return placed;
}

void CImageButton::DrawTextLines(QPainter& painter, const QRect& rect, const QString& text, unsigned flags,
                                 unsigned)
{
    if (flags & DT_SINGLELINE) {
        DrawTextInRect(painter, rect, text, flags | DT_NOPREFIX);
        return;
    }
    painter.save();
    // Intersecting keeps a clip that the painter already had.
    painter.setClipRect(rect, Qt::IntersectClip);
    // The painter must carry its final font by now; DrawButtonText sets it before the call.
    const QFontMetrics metrics(painter.font());
    for (const TextLine& line : LayoutTextLines(metrics, rect, text, flags))
        painter.drawText(QRect(line.origin, QSize(metrics.horizontalAdvance(line.text), metrics.height())),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line.text);
    painter.restore();
}

QFont CImageButton::GetButtonFont(QPainter&)
{
    // A button without a font of its own takes the system's.
    return testAttribute(Qt::WA_SetFont) ? font() : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

}  // namespace farview
