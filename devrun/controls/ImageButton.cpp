#include "devrun/controls/ImageButton.h"

#include "devrun/controls/DrawTextFormat.h"
#include "devrun/controls/TextBitmapCache.h"
#include "kernit/resources/DIBSectionLite.h"
#include "kernit/resources/ResourceModule.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPen>
#include <qdrawutil.h>

#include <algorithm>

namespace {

constexpr uint32_t kHorizontalMask = 0x300;
constexpr uint32_t kVerticalMask = 0xC00;
constexpr uint32_t kLocaleShowsImage = 0x1;
constexpr uint32_t kLocaleGreenIsClear = 0x2;

const QColor kWindowFrame(100, 100, 100);
const QColor kImageKey(128, 128, 0);  // olive
const QColor kTextKey(0, 255, 0);     // pure green
const QColor kDisabledText(0xA0, 0xA0, 0xA0);

// The image with every pixel of the key colour see-through.
QImage Keyed(const QImage& image, const QColor& key)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = key.rgb() & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == keyRgb)
                line[x] = 0;
        }
    }
    return out;
}

// A bitmap file's pixels; null when the file is missing or refused.
QImage ToImage(const CDIBSectionLite& dib)
{
    const QImage* image = dib.GetSafeHandle();
    return image ? image->convertToFormat(QImage::Format_RGB32) : QImage();
}

QImage LoadBitmap(const QString& path)
{
    CDIBSectionLite dib;
    dib.Load(path);
    return ToImage(dib);
}

bool IsDisabled(unsigned state) { return (state & (ODS_DISABLED | ODS_GRAYED)) != 0; }

}  // namespace

namespace {

enum class Align { Near, Far, Centre };

// One axis of the image's place: the frame's start o, the bitmap's start d and
// the offset s into the bitmap when it is larger than the space.
void PlaceAxis(Align align, int space, int size, int border, int& o, int& d, int& s)
{
    switch (align) {
    case Align::Near:
        o = 2 * border;
        break;
    case Align::Far:
        o = space - size;
        if (o < 2 * border) {
            o = 2 * border;
            s = size - space;
        }
        break;
    case Align::Centre:
        o = border + (space - size) / 2;
        if (o < 2 * border) {
            o = 2 * border;
            s = (size - space) / 2;
        }
        break;
    }
    d = o + border;
}

Align AlignOf(uint32_t bits, uint32_t nearBit, uint32_t farBit)
{
    if (bits == nearBit)
        return Align::Near;
    if (bits == farBit)
        return Align::Far;
    return Align::Centre;
}

}  // namespace

CImageButton::Placement CImageButton::PlaceImage(const QRect& inner, const QSize& image, bool stretch, uint32_t style,
                                                 bool pressed)
{
    constexpr int bx = kBorderX;
    constexpr int by = kBorderY;
    Placement p;
    if (!image.isEmpty()) {
        if (stretch) {
            p.ox = 2 * bx;
            p.oy = 2 * by;
            p.dx = 3 * bx;
            p.dy = 3 * by;
            p.dw = inner.width() - bx;
            p.dh = inner.height() - by;
        } else {
            p.dw = image.width();
            p.dh = image.height();
            PlaceAxis(AlignOf(style & kHorizontalMask, BS_LEFT, BS_RIGHT), inner.width(), image.width(), bx, p.ox,
                      p.dx, p.sx);
            PlaceAxis(AlignOf(style & kVerticalMask, BS_TOP, BS_BOTTOM), inner.height(), image.height(), by, p.oy,
                      p.dy, p.sy);
        }
    }
    p.focus = QRect(QPoint(p.ox, p.oy), QSize(2 * bx + p.dw, 2 * by + p.dh));
    if (pressed) {
        p.focus.translate(bx, by);
        p.dx += bx;
        p.dy += by;
    }
    return p;
}

CImageButton::CImageButton(QWidget* parent) : CImageButton(0, 0, 0, 0, 1, 0, parent) {}

CImageButton::CImageButton(unsigned upId, unsigned downId, unsigned disabledId, int stretch, uint32_t localeFlags,
                           uint32_t textId, QWidget* parent)
    : QPushButton(parent),
      m_nStretch(stretch),
      m_brBackground(kWindowFrame),
      m_nUpId(upId),
      m_nDownId(downId),
      m_nDisabledId(disabledId),
      m_dwLocaleFlags(localeFlags),
      m_nTextId(textId)
{
}

// The text bitmap is owned through a type the header only names.
CImageButton::~CImageButton() = default;

void CImageButton::LoadBitmaps(unsigned upId, unsigned downId, unsigned disabledId)
{
    m_nUpId = upId;
    m_nDownId = downId;
    m_nDisabledId = disabledId;
}

void CImageButton::GetBitmaps(unsigned& upId, unsigned& downId, unsigned& disabledId) const
{
    upId = m_nUpId;
    downId = m_nDownId;
    disabledId = m_nDisabledId;
}

void CImageButton::SetLocaleInfoW(const QString* language, uint32_t flags, uint32_t textId)
{
    if (language)
        m_strLanguage = *language;
    m_dwLocaleFlags = flags;
    m_nTextId = textId;
}

CImageButton& CImageButton::SetBorder(bool border)
{
    m_bBorder = border;
    return *this;
}

CImageButton& CImageButton::SetBkColor(uint32_t color)
{
    m_brBackground = QBrush(ColorFromColorRef(color));
    return *this;
}

uint32_t CImageButton::SetHPos(uint32_t bits)
{
    const uint32_t before = m_dwStyle & kHorizontalMask;
    m_dwStyle = (m_dwStyle & ~kHorizontalMask) | bits;
    update();
    return before;
}

uint32_t CImageButton::SetVPos(uint32_t bits)
{
    const uint32_t before = m_dwStyle & kVerticalMask;
    m_dwStyle = (m_dwStyle & ~kVerticalMask) | bits;
    update();
    return before;
}

void CImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), CtlColor());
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
    constexpr int bx = kBorderX;
    constexpr int by = kBorderY;
    painter.save();
    const QRect inner = item.adjusted(2 * bx, 2 * by, -2 * bx, -2 * by);
    const bool pressed = (state & ODS_SELECTED) != 0;

    unsigned imageId = m_nUpId;
    bool checker = false;
    if (pressed) {
        imageId = m_nDownId != 0 ? m_nDownId : m_nUpId;
    } else if (IsDisabled(state)) {
        imageId = m_nDisabledId;
        if (imageId == 0) {
            imageId = m_nUpId;
            checker = true;
        }
    }
    QImage image;
    if ((m_dwLocaleFlags & kLocaleShowsImage) && imageId != 0)
        image = LoadBitmap(BitmapResourcePath(GetProgramResourceModule(), imageId));

    const Placement place = PlaceImage(inner, image.size(), m_nStretch != 0, m_dwStyle, pressed);

    if (m_bBorder)
        qDrawWinPanel(&painter, item, palette(), pressed);

    if (!image.isNull()) {
        if (checker) {
            // The up image through a checkerboard of the button face.
            const QRgb face = palette().color(QPalette::Button).rgb();
            for (int x = 0; x < image.width(); x += 2) {
                for (int y = 0; y < image.height(); ++y) {
                    if (x + y % 2 < image.width())
                        image.setPixel(x + y % 2, y, face);
                }
            }
        }
        const QImage keyed = Keyed(image, kImageKey);
        if (m_nStretch) {
            painter.drawImage(QRect(place.dx, place.dy, place.dw, place.dh), keyed);
        } else {
            const int press = pressed ? bx : 0;
            const int width = std::min(image.width(), inner.width() - place.dx - press);
            const int height = std::min(image.height(), inner.height() - place.dy - press);
            if (width > 0 && height > 0)
                painter.drawImage(QRect(place.dx, place.dy, width, height), keyed,
                                  QRect(place.sx, place.sy, image.width(), image.height()));
        }
    }

    DrawTextBitmap(painter, inner, place, state);

    if (state & ODS_FOCUS) {
        QPen dotted(palette().color(QPalette::WindowText));
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(place.focus.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void CImageButton::DrawTextBitmap(QPainter& painter, const QRect& inner, const Placement& place, unsigned state)
{
    constexpr int bx = kBorderX;
    QString source;
    if (m_nTextId != 0 && !m_strLanguage.isEmpty()) {
        // Without its bitmap the button shows its window text from now on.
        if (!CTextBitmapCache::Find(m_strLanguage, m_nTextId, &source))
            m_nTextId = 0;
    } else if (m_nTextId != 0) {
        source = BitmapResourcePath(GetCurrentResourceModule(), m_nTextId);
    }
    if (m_nTextId == 0) {
        QRect textRect = inner;
        if ((m_dwStyle & kHorizontalMask) == BS_LEFT)
            textRect.setLeft(textRect.left() + place.ox + place.dw + bx);
        OnDraw(painter, textRect, state, false);
        return;
    }

    if (!m_pTextBitmap) {
        m_pTextBitmap = std::make_unique<CDIBSectionLite>();
        m_pTextBitmap->Load(source);
    }
    const QImage textBitmap = ToImage(*m_pTextBitmap);
    if (textBitmap.isNull())
        return;

    const int W = inner.width();
    const int H = inner.height();
    const int right = inner.left() + W;
    int tw = textBitmap.width();
    int th = textBitmap.height();
    int x = inner.left() + place.ox + place.dw + bx;
    int y;
    if (th < H) {
        y = inner.top() + (H - th) / 2;
    } else {
        y = inner.top();
        th = H;
    }
    if (tw > right - x)
        tw = right - x;
    switch (m_dwStyle & kHorizontalMask) {
    case BS_RIGHT:
        x = right - tw;
        break;
    case BS_LEFT:
        break;
    default:
        x += (right - tw - bx) / 2;
        break;
    }
    if (tw <= 0 || th <= 0)
        return;

    const bool greenIsClear = (m_dwLocaleFlags & kLocaleGreenIsClear) != 0;
    if (IsDisabled(state)) {
        // Black text pixels show the grey beneath.
        QImage grey(tw, th, QImage::Format_RGB32);
        grey.fill(kDisabledText);
        {
            QPainter onGrey(&grey);
            onGrey.drawImage(QPoint(0, 0), Keyed(textBitmap, Qt::black));
        }
        painter.drawImage(QPoint(x, y), greenIsClear ? Keyed(grey, kTextKey) : grey);
    } else if (greenIsClear) {
        painter.drawImage(QPoint(x, y), Keyed(textBitmap, kTextKey), QRect(0, 0, tw, th));
    } else {
        painter.drawImage(QPoint(x, y), textBitmap);
    }
}

void CImageButton::OnDraw(QPainter& painter, const QRect& rect, unsigned state, bool styled)
{
    const QString caption = text();
    painter.save();
    painter.setBackgroundMode(Qt::TransparentMode);
    if (!(m_dwLocaleFlags & kLocaleShowsImage) || styled) {
        unsigned format = 0;
        switch (m_dwStyle & kHorizontalMask) {
        case BS_RIGHT:
            format |= DT_RIGHT;
            break;
        case BS_LEFT:
            format |= DT_LEFT;
            break;
        default:
            format |= DT_CENTER;
            break;
        }
        switch (m_dwStyle & kVerticalMask) {
        case BS_BOTTOM:
            format |= DT_BOTTOM;
            break;
        case BS_TOP:
            break;
        default:
            format |= DT_VCENTER;
            break;
        }
        if (m_dwStyle & BS_MULTILINE)
            format |= DT_WORDBREAK | DT_NOPREFIX;
        QFont bold = painter.font();
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        painter.setPen(IsDisabled(state) ? kDisabledText : palette().color(QPalette::ButtonText));
        OnDrawText(painter, rect, caption, format, state);
    } else {
        const QFont before = SelectFont(painter);
        OnDrawText(painter, rect, caption, DT_VCENTER | DT_SINGLELINE, state);
        painter.setFont(before);
    }
    painter.restore();
}

void CImageButton::OnDrawText(QPainter& painter, const QRect& rect, const QString& text, unsigned format, unsigned)
{
    DrawTextInRect(painter, rect, text, format);
}

QFont CImageButton::SelectFont(QPainter& painter)
{
    const QFont before = painter.font();
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    return before;
}
