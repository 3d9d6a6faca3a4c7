#pragma once

#include "vistel/grids/CellTextBase.h"

// The name of an alarm group in the navigator: one "-" per level of the
// group in the tree before the group's text, "ALL" at level 0. A group below
// the top without a text (group 0) lets the alternate cell serve.
class CCellNaviGrTextObj : public CCellTextBase {
public:
    static constexpr uint32_t kNoLevel = 0xFF;
    // Group ids nest a few levels deep; a larger level draws no longer a
    // prefix than this.
    static constexpr uint32_t kMaxPrefix = 16;

    CCellNaviGrTextObj(QPainter* drawDC, uint32_t depth);

    // Adds its rectangles only when asked for changes and changed; a
    // language change repaints the text.
    bool MakeDrawRegion(QRegion* region, bool onlyChanged) override;
    void Close() override;
    // A 16-bit text id, the group byte, one byte not read, a 32-bit level.
    void SetData(const void* data, uint32_t size, bool valid) override;

    const QString& GetPrefixText() const { return m_prefix; }
    uint32_t GetLevel() const { return m_level; }

protected:
    void _DrawSelf(const QRegion* clip) override;
    void _PaintText(QPainter& dc, QRect& rect) override;
    void _ClearValue() override;

private:
    uint32_t m_level = kNoLevel;
    uint16_t m_textId = 0;
    uint8_t m_group = 0;
    bool m_hasValue = false;
    QString m_prefix;
    uint8_t m_language = 0;
};
