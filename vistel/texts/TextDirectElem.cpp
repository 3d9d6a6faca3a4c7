#include "vistel/texts/TextDirectElem.h"

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FontBufferManager.h"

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
    QString text = given.isEmpty() ? m_strText : given;
    dc.save();
    BeginBackground(dc);
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    if (!fonts) {
        dc.restore();
        return;
    }
    fonts->Lock();
    if (m_bAutoScale) {
        SelectScaledFont(dc, &rect, text, m_logFont);
    } else if (const QFont* font = fonts->GetFontHandle(m_logFont)) {
        dc.setFont(*font);
    }
    dc.setPen(ColorFromRef(m_crTextColor));
    const unsigned flags = AlignmentFlags(GetAlignment(), !text.contains(u'\n'));
    ApplyItalicSpace(text, flags, m_logFont, true);
    ApplyMargin(rect, flags);
    DrawWithChoice(dc, text, rect, flags, m_nCharSpacing, m_nLineSpacing, -m_logFont.lfEscapement);
    fonts->UnLock();
    dc.restore();
}

void CTextDirectElem::PrintTextLight(QPainter& dc, const QString& given, QRect& rect, COLORREF color)
{
    QString text = given;
    dc.save();
    BeginBackground(dc);
    if (color != m_crTextColor)
        dc.setPen(ColorFromRef(color));
    const unsigned flags = LightAlignmentFlags(GetAlignment());
    ApplyItalicSpace(text, flags, SelectedLogFont(dc), true);
    ApplyMargin(rect, flags);
    DrawWithChoice(dc, text, rect, flags, 0, 0, 0);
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
