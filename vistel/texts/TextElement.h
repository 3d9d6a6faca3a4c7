#pragma once

#include "platform/GdiTypes.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class QPainter;
class CTextIndirectElem;
struct TextFill;

// Blink kinds shared by lamps, texts and part displays.
inline constexpr uint8_t BLINK_KIND_NONE = 0;
inline constexpr uint8_t BLINK_KIND_SLOW = 1;    // shown 3000 ms, hidden 300 ms
inline constexpr uint8_t BLINK_KIND_MEDIUM = 2;  // 1100 / 300 ms
inline constexpr uint8_t BLINK_KIND_FAST = 3;    // 300 / 200 ms

// The shown and hidden times of a blink kind; false for a steady kind, which
// still answers the slow times.
bool BlinkTimesOf(uint8_t kind, uint32_t& shownMs, uint32_t& hiddenMs);

// DrawText flags of a one-byte alignment code: high nibble 1 top, 2 bottom,
// else centred; low nibble 1 right, 2 left, else centred. Single-line unless
// the text holds a line feed.
unsigned AlignmentFlags(uint8_t alignment, bool singleLine);
// The light form keeps to one vertically centred line.
unsigned LightAlignmentFlags(uint8_t alignment);

// The height a font of height h is drawn at so that a text `length` pixels
// long fits `available` pixels; h when it keeps its font.
uint32_t ScaledFontHeight(int available, int length, uint32_t h);

// The text an object draws: font, colours, alignment in a rectangle, blinking
// on the shared blink clocks, XOR drawing and scaling to the rectangle.
class CTextElement {
public:
    CTextElement(bool direct);
    virtual ~CTextElement();
    CTextElement(const CTextElement&) = delete;
    CTextElement& operator=(const CTextElement&) = delete;

    // True once after each change of the display language.
    virtual bool _IsLangChanged() { return false; }
    // Whether the owner must draw again now: at each blink change, and when
    // the language changed.
    virtual bool IsRedrawText();
    virtual void PrintTextLight(QPainter&, const QString&, QRect&, COLORREF) {}
    virtual void PrintText(QPainter&, const QString&, uint16_t, uint8_t, QRect&) {}
    virtual void PrintText(QPainter&, uint16_t, uint8_t, QRect&) {}
    virtual void PrintText(QPainter&, const QString&, QRect&) {}
    // A text of the library that a screen object shows, by id (0xFFFF: the
    // element's own), aligned as the object's record says. Screen objects'
    // texts are those of the library's first group, whatever their alignment.
    static constexpr uint8_t kScreenTextGroup = 0;
    void PrintObjectText(QPainter& dc, uint16_t textId, uint8_t alignment, QRect& rect)
    {
        SetAlignment(alignment);
        PrintText(dc, textId, kScreenTextGroup, rect);
    }
    virtual void SetAlignment(uint8_t alignment) { m_nAlignment = alignment; }
    virtual void SetLogFont(LOGFONTW font);
    virtual std::unique_ptr<CTextElement> Clone() const = 0;
    virtual QString GetText(uint16_t, uint8_t) { return QString(); }

    bool IsDirect() const { return m_bDirect; }
    void SetBkColor(COLORREF color);
    void SetBackground(COLORREF color, bool transparent);
    bool GetbUseBkColor() const { return m_bUseBkColor; }
    void SetbUseBkColor(bool use) { m_bUseBkColor = use; }
    COLORREF GetBkColor() const { return m_crBkColor; }
    void SetFontColor(COLORREF color) { m_crTextColor = color; }
    COLORREF GetFontColor() const { return m_crTextColor; }
    const LOGFONTW& GetLogFont() const { return m_logFont; }
    uint8_t GetAlignment() const { return static_cast<uint8_t>(m_nAlignment); }

    // Stores the times and takes the shared clock of these times.
    void SetBlinkTime(uint32_t shownMs, uint32_t hiddenMs);
    void SetBlinkMode(uint8_t kind) { m_nBlinkKind = kind; }
    uint8_t GetBlinkMode() const { return m_nBlinkKind; }
    // Turns blinking on or off and starts a new phase now.
    void SetBlinkMode(bool on);
    bool _GetBlinkMode() const { return m_bBlinkOn; }
    void SetShowStatus(bool show) { m_bShowStatus = show; }
    bool GetShowStatus() const { return m_bShowStatus; }
    // Takes the shared clock's phase as the show status.
    bool _IsShowStatus();
    // Times the phase on its own: true when it changed.
    bool _IsDrawOnBlinkMode();
    int GetBlinkClockId() const { return m_nClockId; }

    void SetTextAutoScale(bool on) { m_bAutoScale = on; }
    bool GetTextAutoScale() const { return m_bAutoScale; }
    void SetbUseXORMode(bool on) { m_bXorMode = on; }
    bool GetbUseXORMode() const { return m_bXorMode; }
    void SetbUseShadowText(bool on) { m_bShadow = on; }
    void SetbUseTextTableProp(bool on) { m_bUseTextTableProp = on; }
    bool GetbUseTextTableProp() const { return m_bUseTextTableProp; }
    void SetEtcProperties(uint16_t margin, uint16_t characterSpacing, uint16_t lineSpacing);

    // Draws the text so that it shows as its colour XOR what is under it.
    int DrawTextXOR(QPainter& dc, const QString& text, QRect* rect, unsigned flags);
    // Selects the font for the element, made smaller when the text does not
    // fit the rectangle; returns the font selected before.
    QFont SelectScaledFont(QPainter& dc, const QRect* rect, const QString& text, LOGFONTW& font);
    std::unique_ptr<CTextIndirectElem> CreateIndirectCopy() const;

protected:
    // SelectScaledFont's work under the font cache's lock: the font chosen, as
    // the cache's SelectFont gives it, and set on the painter with `select`
    // (else as its DrawingFont gives it).
    const QFont* SelectFontFor(QPainter& dc, const QRect& rect, const QString& text, LOGFONTW& font,
                               bool select = true);
    // What both kinds of element copy into a clone.
    void CopyCommonTo(CTextElement& copy) const;
    // The element's own drawing steps shared by the two kinds.
    void BeginBackground(QPainter& dc) const;
    void ApplyItalicSpace(QString& text, unsigned flags, const LOGFONTW& font, bool onlyWhenMissing) const;
    void ApplyMargin(QRect& rect, unsigned flags) const;
    // The drawing steps of both kinds: background, the font (scaled to the
    // rectangle when asked), colour, flags, italic space, margin and the XOR
    // choice. Nothing without the font cache.
    void DrawInFont(QPainter& dc, QString text, QRect& rect, bool scale, uint16_t characterExtra,
                    uint16_t lineSpacing);
    // In `font` with the painter's pen over `fill`, as DrawAlignedTextInFont
    // draws; the painter's state is as it was after.
    void DrawWithChoice(QPainter& dc, const QFont& font, const QString& text, QRect& rect,
                        unsigned flags, uint16_t characterExtra, uint16_t lineSpacing, int rotation,
                        const TextFill& fill);

    COLORREF m_crBkColor = 0xFFFFFF;
    COLORREF m_crTextColor = 0;
    LOGFONTW m_logFont;
    bool m_bUseBkColor = false;
    bool m_bXorMode = false;
    uint8_t m_nBlinkKind = BLINK_KIND_NONE;
    bool m_bShadow = false;
    bool m_bAutoScale = false;
    uint16_t m_nAlignment = 5;
    uint16_t m_nMargin = 0;
    uint16_t m_nCharSpacing = 0;
    uint16_t m_nLineSpacing = 0;
    int32_t m_nDesignHeight = 0;
    uint32_t m_nShowTime = 0;
    uint32_t m_nHideTime = 0;
    uint32_t m_dwBlinkStart = 0;
    bool m_bBlinkOn = false;
    bool m_bShowStatus = true;
    int32_t m_nClockId = -1;
    bool m_bDrawnVisible = true;
    bool m_bUseTextTableProp = true;

private:
    bool m_bDirect;
};
