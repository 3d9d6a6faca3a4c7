#pragma once

#include "vistel/texts/TextElement.h"

// A text element that holds its own string.
class CTextDirectElem : public CTextElement {
public:
    CTextDirectElem();

    void PrintTextLight(QPainter& dc, const QString& text, QRect& rect, COLORREF color) override;
    // Draws the given text, or the element's own string when it is empty.
    void PrintText(QPainter& dc, const QString& text, QRect& rect) override;
    using CTextElement::PrintText;
    std::unique_ptr<CTextElement> Clone() const override;
    QString GetText(uint16_t, uint8_t) override { return m_strText; }

    void SetText(const QString& text) { m_strText = text; }

private:
    QString m_strText;
};
