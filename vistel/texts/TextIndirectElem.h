#pragma once

#include "vistel/texts/TextElement.h"

// A text element that shows a text of the project's text table, by id and
// group, in the current language; it reads the text, its style and the
// language's font again after a language change.
class CTextIndirectElem : public CTextElement {
public:
    static constexpr uint16_t kOwnTextId = 0xFFFF;

    CTextIndirectElem();

    bool _IsLangChanged() override;
    void PrintText(QPainter& dc, const QString& text, uint16_t textId, uint8_t group, QRect& rect) override;
    void PrintText(QPainter& dc, uint16_t textId, uint8_t group, QRect& rect) override;
    using CTextElement::PrintText;
    std::unique_ptr<CTextElement> Clone() const override;
    // Empty while hidden by blinking; the cache is left as it is.
    QString GetText(uint16_t textId, uint8_t group) override;

    void SetTextID(uint16_t id) { m_nTextId = id; }
    uint16_t GetTextID() const { return m_nTextId; }
    void SetTextProperties(uint16_t textId, int32_t height, int32_t width, COLORREF textColor,
                           COLORREF backgroundColor, bool italic, bool underline, bool strikeOut, bool bold,
                           int32_t escapement, const QString* faceName);
    void SetUseTableColor(bool use) { m_bUseTableColor = use; }
    bool GetUseTableColor() const { return m_bUseTableColor; }

private:
    // Reads text, style and font again when language, group or id changed;
    // answers the cached text.
    const QString& Refresh(uint16_t textId, uint8_t group);
    void Draw(QPainter& dc, const QString& text, QRect& rect);

    uint16_t m_nTextId = 0;
    uint8_t m_nReportedLanguage = 255;
    uint8_t m_nFontLanguage = 255;
    // The language of the cached text, apart from the one last reported, so
    // that a change reported by the refresh is still read at the drawing.
    uint8_t m_nCachedLanguage = 255;
    uint8_t m_nCachedGroup = 255;
    int32_t m_nCachedId = -1;
    QString m_strCached;
    QString m_strFaceName;
    bool m_bUseTableColor = true;
};
