#include "vistel/texts/TextIndirectElem.h"

#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/TextManager.h"

#include <QPainter>
#include <QRegion>

namespace {

uint8_t CurrentLanguage()
{
    CTextManager* texts = CTextManager::GetInstance();
    return texts ? texts->GetCurLanguageID() : 0;
}

void SetFaceName(LOGFONTW& font, const QString& face)
{
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    const qsizetype n = std::min<qsizetype>(face.size(), LF_FACESIZE - 1);
    for (qsizetype i = 0; i < n; ++i)
        font.lfFaceName[i] = face[i].unicode();
}

// Whether the painter's clip, if any, leaves all of the rectangle to draw.
bool DrawsWhole(const QPainter& dc, const QRect& rect)
{
    return !dc.hasClipping() || (QRegion(rect) - dc.clipRegion()).isEmpty();
}

}  // namespace

CTextIndirectElem::CTextIndirectElem() : CTextElement(false) {}

bool CTextIndirectElem::_IsLangChanged()
{
    const uint8_t language = CurrentLanguage();
    if (language == m_nReportedLanguage)
        return false;
    m_nReportedLanguage = language;
    return true;
}

const QString& CTextIndirectElem::Refresh(uint16_t textId, uint8_t group)
{
    CTextManager* texts = CTextManager::GetInstance();
    const uint8_t language = CurrentLanguage();
    if (language != m_nCachedLanguage || group != m_nCachedGroup || textId != m_nCachedId) {
        if (m_bUseTextTableProp) {
            COLORREF color = 0;
            if (texts && texts->GetTextStyle(group, textId, &m_logFont, &color)) {
                m_logFont.lfOutPrecision = 0;
                m_logFont.lfClipPrecision = 0;
                m_logFont.lfQuality = 4;
                m_logFont.lfPitchAndFamily = 0x20;
            }
            // A text without a style is drawn black in the table's colour.
            if (m_bUseTableColor)
                m_crTextColor = color;
        }
        m_logFont.lfHeight = m_nDesignHeight;
        m_strCached = texts ? texts->GetTextContent(language, group, textId) : QString();
        m_nCachedGroup = group;
        m_nCachedId = textId;
        m_nCachedLanguage = language;
    }
    if (language != m_nFontLanguage) {
        if (texts)
            texts->GetTextFont(language, &m_logFont);
        if (!m_bUseTextTableProp && !m_strFaceName.isEmpty())
            SetFaceName(m_logFont, m_strFaceName);
        m_nFontLanguage = language;
    }
    return m_strCached;
}

void CTextIndirectElem::PrintText(QPainter& dc, uint16_t textId, uint8_t group, QRect& rect)
{
    PrintText(dc, QString(), textId, group, rect);
}

void CTextIndirectElem::PrintText(QPainter& dc, const QString& given, uint16_t textId, uint8_t group,
                                  QRect& rect)
{
    if (!m_bShowStatus)
        return;
    if (textId == kOwnTextId)
        textId = m_nTextId;
    const QString& cached = Refresh(textId, group);
    // A text drawn whole in the current language needs no redraw for that
    // language. A draw clipped to a part of it, as a neighbour's redraw that
    // overlaps it in the cycle in which the language changed after this text
    // was asked, leaves the rest showing the old language: the change stays
    // to be reported, so that the next refresh draws all of it again.
    if (m_nReportedLanguage != m_nCachedLanguage && DrawsWhole(dc, rect))
        m_nReportedLanguage = m_nCachedLanguage;
    if (cached.isEmpty() && given.isEmpty())
        return;
    Draw(dc, given + cached, rect);
}

void CTextIndirectElem::Draw(QPainter& dc, const QString& text, QRect& rect)
{
    // The project's option scales table texts; the element's own flag does not.
    const CProjectProperty* project = CProjectProperty::GetInstance();
    DrawInFont(dc, text, rect, project && project->GetScaleFont() == 1, 0, 0);
}

QString CTextIndirectElem::GetText(uint16_t textId, uint8_t group)
{
    if (!m_bShowStatus)
        return QString();
    if (textId == kOwnTextId)
        textId = m_nTextId;
    const uint8_t language = CurrentLanguage();
    if (language != m_nCachedLanguage || group != m_nCachedGroup || textId != m_nCachedId) {
        CTextManager* texts = CTextManager::GetInstance();
        return texts ? texts->GetTextContent(language, group, textId) : QString();
    }
    return m_strCached;
}

void CTextIndirectElem::SetTextProperties(uint16_t textId, int32_t height, int32_t width, COLORREF textColor,
                                          COLORREF backgroundColor, bool italic, bool underline,
                                          bool strikeOut, bool bold, int32_t escapement,
                                          const QString* faceName)
{
    m_nTextId = textId;
    m_logFont.lfHeight = height;
    m_nDesignHeight = height;
    m_logFont.lfWidth = width;
    m_logFont.lfEscapement = escapement;
    m_logFont.lfOrientation = escapement;
    m_logFont.lfItalic = italic ? 1 : 0;
    m_logFont.lfUnderline = underline ? 1 : 0;
    m_logFont.lfStrikeOut = strikeOut ? 1 : 0;
    m_logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    m_logFont.lfOutPrecision = 1;
    m_logFont.lfClipPrecision = 2;
    m_logFont.lfQuality = 6;
    m_logFont.lfPitchAndFamily = 0x22;
    if (faceName) {
        m_strFaceName = *faceName;
        SetFaceName(m_logFont, *faceName);
    }
    m_crTextColor = textColor;
    m_crBkColor = backgroundColor;
}

std::unique_ptr<CTextElement> CTextIndirectElem::Clone() const
{
    auto copy = std::make_unique<CTextIndirectElem>();
    CopyCommonTo(*copy);
    copy->m_nTextId = m_nTextId;
    copy->m_bUseTextTableProp = m_bUseTextTableProp;
    copy->m_bUseTableColor = m_bUseTableColor;
    return copy;
}
