#pragma once

#include "vistel/grids/CellTextBase.h"

// The number of a logging record, in decimal; a value that is not valid
// keeps the number shown.
class CCellLogNumObj : public CCellTextBase {
public:
    CCellLogNumObj(QPainter* drawDC, uint32_t depth) : CCellTextBase(drawDC, depth) {}

    // A 16-bit number.
    void SetData(const void* data, uint32_t size, bool valid) override;
};
