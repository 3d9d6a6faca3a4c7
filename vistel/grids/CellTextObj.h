#pragma once

#include "vistel/grids/CellTextBase.h"

// A fixed text of a record: wide text up to its terminator, at most
// kMaxChars characters; "#" when not valid.
class CCellTextObj : public CCellTextBase {
public:
    static constexpr uint32_t kMaxChars = 249;

    CCellTextObj(QPainter* drawDC, uint32_t depth) : CCellTextBase(drawDC, depth) {}

    // UTF-16 text; a field without a terminator ends with its bytes.
    void SetData(const void* data, uint32_t size, bool valid) override;
    // The cell's own text (header cells): the cell shows it from now on.
    void SetText(const QString& text)
    {
        _BeginValue(true);
        _ShowText(text.left(kMaxChars));
    }
};
