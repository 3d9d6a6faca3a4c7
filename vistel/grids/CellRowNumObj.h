#pragma once

#include "vistel/grids/CellTextBase.h"

// The number of a row, in decimal; "#" when not valid.
class CCellRowNumObj : public CCellTextBase {
public:
    CCellRowNumObj(QPainter* drawDC, uint32_t depth) : CCellTextBase(drawDC, depth) {}

    // A 16-bit number.
    void SetData(const void* data, uint32_t size, bool valid) override;
    // The cell shows the number from now on.
    void SetNumber(int number)
    {
        _BeginValue(true);
        _ShowText(QString::number(number));
    }
};
