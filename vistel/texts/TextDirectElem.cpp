/*
 * Draws a text from the element's own string or from one the caller passes. PrintText leaves font,
 * colour and scaling to the base class's DrawInFont, while PrintTextLight draws with the font
 * already on the painter and restores the painter's state afterwards.
 */
#include "vistel/texts/TextDirectElem.h"

#include "vistel/drawing/DrawHelpers.h"

#include <QPainter>

namespace {

// The font of the painter as a LOGFONTW, as far as the italic test needs it.
LOGFONTW SelectedLogFont(const QPainter& dc)
{
    LOGFONTW font;
    font.lfItalic = dc.font().italic() ? 1 : 0;
    return font;
}

}  // namespace

CTextDirectElem::CTextDirectElem() : CTextElement(true) {}

void CTextDirectElem::PrintText(QPainter& dc, const QString& given, QRect& rect)
{
    if (!m_bShowStatus)
        return;
    DrawInFont(dc, given.isEmpty() ? m_strText : given, rect, m_bAutoScale, m_nCharSpacing, m_nLineSpacing);
}

void CTextDirectElem::PrintTextLight(QPainter& dc, const QString& given, QRect& rect, COLORREF color)
{
    QString text = given;
    dc.save();
    BeginBackground(dc);
    // A colour equal to the element's own leaves the painter's current pen in use.
    if (color != m_crTextColor)
        dc.setPen(ColorFromRef(color));
    const unsigned flags = LightAlignmentFlags(GetAlignment());
    // This may append a space, which is why the text is a copy.
    ApplyItalicSpace(text, flags, SelectedLogFont(dc), true);
    ApplyMargin(rect, flags);
    DrawWithChoice(dc, dc.font(), text, rect, flags, 0, 0, 0, PainterTextFill(dc));
    dc.restore();
}

std::unique_ptr<CTextElement> CTextDirectElem::Clone() const
{
    auto copy = std::make_unique<CTextDirectElem>();
    CopyCommonTo(*copy);
    if (!m_strText.isEmpty())
        copy->m_strText = m_strText;
    return copy;
}
