#pragma once

#include "vistel/grids/CellObj.h"

#include <memory>

class CTextElement;

// The name of an alarm group in the navigator: one "-" per level of the
// group in the tree before the group's text, "ALL" at level 0. A group below
// the top without a text (group 0) lets the alternate cell serve.
class CCellNaviGrTextObj : public CCellObj {
public:
    static constexpr uint32_t kNoLevel = 0xFF;
    // Group ids nest a few levels deep; a larger level draws no longer a
    // prefix than this.
    static constexpr uint32_t kMaxPrefix = 16;

    CCellNaviGrTextObj(QPainter* drawDC, uint32_t depth);
    ~CCellNaviGrTextObj() override;

    // Adds its rectangles only when asked for changes and changed; a
    // language change repaints the text.
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Close() override;
    void SetFontClr(COLORREF color) override;
    // A 16-bit text id, the group byte, one byte not read, a 32-bit level.
    void SetData(const void* data, uint32_t size, bool valid) override;

    // Takes ownership, deleting the previous element.
    void SetTextElem(CTextElement* element);
    CTextElement* GetTextElem() const { return m_pTextElement.get(); }
    const QString& GetPrefixText() const { return m_prefix; }
    uint32_t GetLevel() const { return m_level; }

protected:
    void _DrawSelf(const QRegion* clip) override;
    void _SelectedSelf(COLORREF background, COLORREF text) override;
    void _DeselectedSelf() override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override;

private:
    uint32_t m_level = kNoLevel;
    uint16_t m_textId = 0;
    uint8_t m_group = 0;
    bool m_hasValue = false;
    std::unique_ptr<CTextElement> m_pTextElement;
    QString m_prefix;
    uint8_t m_language = 0;
};
