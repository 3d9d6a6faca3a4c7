/*
 * Implements the shared part of texts on screen: blinking, fitting a font to a rectangle, and
 * drawing plainly or by XOR. An owner polls IsRedrawText, which sets up the blink on its first
 * call and then reports phase and language changes. DrawInFont chooses the font under the font
 * cache's lock, adjusts text and rectangle, and hands over to DrawWithChoice, which takes the
 * plain or the XOR path. An element holds at most one reference to a shared blink clock and gives
 * it back when destroyed.
 */
#include "vistel/texts/TextElement.h"

#include "platform/Clock.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/texts/TextIndirectElem.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

// Steady kinds get nonzero times too, and IsRedrawText relies on it: it reads two zero times as a
// blink not yet set up, and would otherwise repeat the setup on every call.
bool BlinkTimesOf(uint8_t kind, uint32_t& shownMs, uint32_t& hiddenMs)
{
    switch (kind) {
    case BLINK_KIND_SLOW: shownMs = 3000, hiddenMs = 300; return true;
    case BLINK_KIND_MEDIUM: shownMs = 1100, hiddenMs = 300; return true;
    case BLINK_KIND_FAST: shownMs = 300, hiddenMs = 200; return true;
    default: shownMs = 3000, hiddenMs = 300; return false;
    }
}

// Top and left are the zero flags of DrawText, so their cases add nothing. Code 0x21 gives
// DT_BOTTOM with DT_RIGHT; the default alignment 5 matches no case in either nibble and is centred
// both ways.
unsigned AlignmentFlags(uint8_t alignment, bool singleLine)
{
    unsigned flags = singleLine ? DT_SINGLELINE : 0;
    switch (alignment >> 4) {
    case 1: break;
    case 2: flags |= DT_BOTTOM; break;
    default: flags |= DT_VCENTER; break;
    }
    switch (alignment & 0x0F) {
    case 1: flags |= DT_RIGHT; break;
    case 2: break;
    default: flags |= DT_CENTER; break;
    }
    return flags;
}

unsigned LightAlignmentFlags(uint8_t alignment)
{
    // Clearing the high nibble sends it to the default case, which is vertically centred: 0x21
    // becomes 0x01, right-aligned on the middle line.
    return AlignmentFlags(static_cast<uint8_t>(alignment & 0x0F), true);
}

// For 75 pixels available, a length of 100 and h = 24, the ratio 0.75 is lowered to 0.70, 24 *
// 0.70 = 16.8 is cut to 16, and the result is 15. A text that fits, or has no length, keeps h.
uint32_t ScaledFontHeight(int available, int length, uint32_t h)
{
    if (length <= available || length <= 0)
        return h;
    float r = static_cast<float>(available) / static_cast<float>(length);
    const int percent = static_cast<int>(100.0f * r);
    // Rounding the ratio down by a half step keeps the last glyph inside.
    if (percent % 10 >= 5)
        r -= 0.05f;
    // A negative width must not reach the conversion to unsigned, so the product is held at 0 or
    // more first; the result is then raised to at least 9.
    const uint32_t n = std::max<uint32_t>(static_cast<uint32_t>(std::max(r * static_cast<float>(h), 0.0f)), 9);
    if (n == h)
        return h;
    return n > 9 ? n - 1 : 9;
}

CTextElement::CTextElement(bool direct) : m_bDirect(direct) {}

CTextElement::~CTextElement()
{
    // A negative id means no clock was taken. The manager is asked for again because it may no
    // longer exist when the element goes.
    if (m_nClockId >= 0) {
        if (CSpecialDevManager* manager = CSpecialDevManager::GetInstance())
            manager->DelUserClock(m_nClockId);
    }
}

void CTextElement::SetLogFont(LOGFONTW font)
{
    m_logFont = font;
    m_nDesignHeight = font.lfHeight;
}

void CTextElement::SetBkColor(COLORREF color)
{
    m_crBkColor = color;
    m_bUseBkColor = true;
}

void CTextElement::SetBackground(COLORREF color, bool transparent)
{
    m_crBkColor = color;
    m_bUseBkColor = !transparent;
}

void CTextElement::SetEtcProperties(uint16_t margin, uint16_t characterSpacing, uint16_t lineSpacing)
{
    m_nMargin = margin;
    m_nCharSpacing = characterSpacing;
    m_nLineSpacing = lineSpacing;
}

// The times are stored even without a manager, so IsRedrawText does not start its setup over; the
// clock id then stays as it was.
void CTextElement::SetBlinkTime(uint32_t shownMs, uint32_t hiddenMs)
{
    m_nShowTime = shownMs;
    m_nHideTime = hiddenMs;
    CSpecialDevManager* manager = CSpecialDevManager::GetInstance();
    if (!manager)
        return;
    // One clock reference per element: a new pace gives the old one back.
    if (m_nClockId >= 0)
        manager->DelUserClock(m_nClockId);
    m_nClockId = manager->AddUserClock(shownMs, hiddenMs);
}

// The argument's type picks the overload: a uint8_t only stores the blink kind, while a bool
// switches blinking and restarts the phase that _IsDrawOnBlinkMode measures.
void CTextElement::SetBlinkMode(bool on)
{
    m_bBlinkOn = on;
    m_dwBlinkStart = platform::CurrentClock().TickCount();
}

bool CTextElement::_IsShowStatus()
{
    CSpecialDevManager* manager = CSpecialDevManager::GetInstance();
    // Without a manager or a clock the last known status stands, which is shown for a new element.
    if (manager && m_nClockId >= 0)
        m_bShowStatus = manager->GetUserClock(m_nClockId);
    return m_bShowStatus;
}

bool CTextElement::_IsDrawOnBlinkMode()
{
    const uint32_t now = platform::CurrentClock().TickCount();
    const uint32_t phase = m_bShowStatus ? m_nShowTime : m_nHideTime;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. A phase ends only once its time is exceeded, so 300 ms flips at 301 at the earliest.
    if (now - m_dwBlinkStart <= phase)
        return false;
    m_bShowStatus = !m_bShowStatus;
    m_dwBlinkStart = now;
    return true;
}

bool CTextElement::IsRedrawText()
{
    // Two zero times mark an element whose blink is not set up yet. The kind decides here whether
    // it blinks, overriding an earlier SetBlinkMode(bool), and a clock is taken even for a steady
    // kind.
    if (m_nShowTime == 0 && m_nHideTime == 0) {
        m_bDrawnVisible = true;
        uint32_t shown = 0;
        uint32_t hidden = 0;
        const bool blinks = BlinkTimesOf(m_nBlinkKind, shown, hidden);
        SetBlinkMode(blinks);
        SetBlinkTime(shown, hidden);
        return _IsLangChanged();
    }
    // _IsShowStatus has to come before the test of m_bDrawnVisible: it refreshes m_bShowStatus
    // from the clock, and the next condition reads that member without asking again.
    // m_bDrawnVisible holds the state last reported, so a phase change is reported once. A
    // language change found in the same call waits for the next one, as _IsLangChanged is not
    // reached.
    if (m_bBlinkOn && !_IsShowStatus() && m_bDrawnVisible) {
        m_bDrawnVisible = false;
        return true;
    }
    if ((!m_bBlinkOn || m_bShowStatus) && !m_bDrawnVisible) {
        m_bDrawnVisible = true;
        return true;
    }
    return _IsLangChanged();
}

QFont CTextElement::SelectScaledFont(QPainter& dc, const QRect* rect, const QString& text, LOGFONTW& font)
{
    const QFont previous = dc.font();
    if (CFontBufferManager::GetInstance() && rect)
        SelectFontFor(dc, *rect, text, font);
    return previous;
}

// Measures the text in the unscaled font and picks a second, smaller one if it is too long. The
// font cache must exist, as it is used here without a test; both callers check for it.
const QFont* CTextElement::SelectFontFor(QPainter& dc, const QRect& rect, const QString& text,
                                         LOGFONTW& font, bool select)
{
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    const auto pick = [&] {
        return select ? fonts->SelectFont(dc, font) : fonts->DrawingFont(dc, font);
    };
    // The magnitude of the height: a positive (cell) height scales as well.
    const uint32_t h = static_cast<uint32_t>(std::abs(font.lfHeight));
    // Escapement counts tenths of a degree, so 0 and 1800 run along the width. Any other angle,
    // such as 900, is measured against the height.
    const bool across = font.lfEscapement == 0 || font.lfEscapement == 1800;
    const int available = across ? rect.width() : rect.height();
    const QFont* unscaled = pick();
    const QFontMetrics metrics(unscaled ? *unscaled : dc.font());
    int length = 0;
    // Lines are drawn below one another, so the longest one alone decides the scaling.
    if (text.contains(u'\r') || text.contains(u'\n')) {
        QStringList lines;
        _SplitTextLines(text, lines);
        for (const QString& line : lines) {
            if (!line.isEmpty())
                length = std::max(length, metrics.horizontalAdvance(line));
        }
    } else {
        length = metrics.horizontalAdvance(text);
    }
    const uint32_t scaled = ScaledFontHeight(available, length, h);
    if (scaled == h)
        return unscaled;
    font.lfHeight = -static_cast<int32_t>(scaled);
    const QFont* smaller = pick();
    // DrawInFont passes m_logFont itself, so the full size is put back; otherwise the next text
    // would be scaled from the already reduced height.
    font.lfHeight = -static_cast<int32_t>(h);
    return smaller ? smaller : unscaled;
}

int CTextElement::DrawTextXOR(QPainter& dc, const QString& text, QRect* rect, unsigned flags)
{
    // Only a QImage can be read back here, so other paint devices get no XOR.
    QImage* target = dc.device() && dc.device()->devType() == QInternal::Image
                         ? static_cast<QImage*>(dc.device())
                         : nullptr;
    if (!rect)
        return 0;
    const unsigned format = flags & ~DT_SINGLELINE;
    if (!target) {
        // Nothing to read back from: the text is drawn plainly.
        _DrawAlignedText(dc, text, int(text.size()), *rect, format, 0, 0, -m_logFont.lfEscapement);
        return 1;
    }
    // The copy is taken in image pixels, so the rectangle goes through the painter's transform and
    // is clipped to the image.
    const QRect onImage = dc.transform().mapRect(*rect).intersected(target->rect());
    const QImage under = target->copy(onImage);

    dc.save();
    // Black is zero, and XOR with zero changes nothing: wherever no text is drawn, the old pixels
    // come back exactly. White text over green 0x00FF00 ends up as 0xFF00FF.
    dc.fillRect(*rect, Qt::black);
    BeginBackground(dc);
    dc.setPen(ColorFromRef(m_crTextColor));
    _DrawAlignedText(dc, text, int(text.size()), *rect, format, 0, 0, -m_logFont.lfEscapement);
    dc.restore();

    // What lay under the rectangle comes back XOR the text: the text shows
    // as its colour XOR the background, the rest as it was.
    dc.save();
    // onImage is already in image pixels, so the transform must not be applied to it a second
    // time.
    dc.resetTransform();
    dc.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    dc.drawImage(onImage.topLeft(), under);
    dc.restore();
    return 1;
}

void CTextElement::BeginBackground(QPainter& dc) const
{
    if (m_bUseBkColor) {
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(ColorFromRef(m_crBkColor));
    } else {
        dc.setBackgroundMode(Qt::TransparentMode);
    }
}

void CTextElement::ApplyItalicSpace(QString& text, unsigned flags, const LOGFONTW& font,
                                    bool onlyWhenMissing) const
{
    // A slanted last glyph would lose its top to the right edge.
    if (!(flags & DT_RIGHT) || font.lfItalic != 1 || text.isEmpty())
        return;
    // With onlyWhenMissing, a text that already ends in a space is left alone, so the space does
    // not pile up.
    if (!onlyWhenMissing || !text.endsWith(u' '))
        text += u' ';
}

// Left is the case with neither flag set; centred text has no margin. The caller's own rectangle
// is changed, so each drawing needs a fresh one: with margin 4, a left edge of 10 becomes 14, and
// 18 if it is passed again.
void CTextElement::ApplyMargin(QRect& rect, unsigned flags) const
{
    if (flags & DT_CENTER)
        return;
    if (flags & DT_RIGHT)
        rect.setRight(rect.right() - m_nMargin);
    else
        rect.setLeft(rect.left() + m_nMargin);
}

namespace {

// Whether text drawn with `pen` comes out in `colour`: text is filled with
// the pen's brush whatever the pen's width or dashes.
bool DrawsTextIn(const QPen& pen, const QColor& colour)
{
    return pen.style() != Qt::NoPen && pen.brush().style() == Qt::SolidPattern &&
           pen.color() == colour;
}

}  // namespace

void CTextElement::DrawInFont(QPainter& dc, QString text, QRect& rect, bool scale, uint16_t characterExtra,
                              uint16_t lineSpacing)
{
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    if (!fonts)
        return;
    // Screens draw hundreds of texts a cycle, and saving and restoring the
    // painter's whole state costs more than most texts' glyphs: the font and
    // background go to the drawing as given, and the pen is set, and put
    // back after, only when it draws in another colour.
    const QColor colour = ColorFromRef(m_crTextColor);
    std::optional<QPen> previousPen;
    if (!DrawsTextIn(dc.pen(), colour)) {
        previousPen = dc.pen();
        dc.setPen(colour);
    }
    const QColor background = ColorFromRef(m_crBkColor);
    const TextFill fill{m_bUseBkColor ? &background : nullptr, nullptr};
    // The font pointer comes from the cache, so the lock is held until the text has been drawn
    // with it.
    fonts->Lock();
    const QFont* font =
        scale ? SelectFontFor(dc, rect, text, m_logFont, false) : fonts->DrawingFont(dc, m_logFont);
    const unsigned flags = AlignmentFlags(GetAlignment(), !text.contains(u'\n'));
    ApplyItalicSpace(text, flags, m_logFont, true);
    ApplyMargin(rect, flags);
    DrawWithChoice(dc, font ? *font : dc.font(), text, rect, flags, characterExtra, lineSpacing,
                   -m_logFont.lfEscapement, fill);
    fonts->UnLock();
    if (previousPen)
        dc.setPen(*previousPen);
}

void CTextElement::DrawWithChoice(QPainter& dc, const QFont& font, const QString& text, QRect& rect,
                                  unsigned flags, uint16_t characterExtra, uint16_t lineSpacing,
                                  int rotation, const TextFill& fill)
{
    // XOR with black would leave the background unchanged and the text invisible, so black text is
    // drawn plainly.
    if (m_bXorMode && m_crTextColor != 0) {
        // The XOR drawing takes the font and background from the painter.
        dc.save();
        dc.setFont(font);
        BeginBackground(dc);
        DrawTextXOR(dc, text, &rect, flags);
        dc.restore();
        return;
    }
    const QRect copy = rect;
    DrawAlignedTextInFont(dc, font, text, int(text.size()), copy, flags & ~DT_SINGLELINE,
                          characterExtra, lineSpacing, rotation, fill);
}

void CTextElement::CopyCommonTo(CTextElement& copy) const
{
    // SetBkColor also turns the opaque background on, so it is called only for an element that has
    // one.
    if (m_bUseBkColor)
        copy.SetBkColor(m_crBkColor);
    copy.m_nAlignment = m_nAlignment;
    copy.m_crTextColor = m_crTextColor;
    copy.SetLogFont(m_logFont);
    copy.m_bXorMode = m_bXorMode;
    copy.m_nBlinkKind = m_nBlinkKind;
    copy.m_bShadow = m_bShadow;
    // The blink times and the clock id are not copied: a shared id would be given back twice by
    // the two destructors. The copy still has zero times, so its first IsRedrawText takes a clock
    // of its own.
    copy.m_bBlinkOn = m_bBlinkOn;
}

// Only font, alignment and colours go over; blinking and XOR mode start from the new element's own
// defaults.
std::unique_ptr<CTextIndirectElem> CTextElement::CreateIndirectCopy() const
{
    auto copy = std::make_unique<CTextIndirectElem>();
    copy->SetLogFont(m_logFont);
    copy->SetAlignment(static_cast<uint8_t>(m_nAlignment));
    copy->SetFontColor(m_crTextColor);
    if (m_bUseBkColor)
        copy->SetBkColor(m_crBkColor);
    return copy;
}
