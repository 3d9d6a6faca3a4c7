/*
 * Turns the raw bytes of a record field into the row number that the cell shows.
 */
#include "vistel/grids/CellRowNumObj.h"

void CCellRowNumObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid) {
        _ShowText(QStringLiteral("#"));
        return;
    }
    uint16_t number = 0;
    // The buffer starts as zero, so bytes missing from a short field count as zero.
    _CopyValue(&number, sizeof number, data, size);
    SetNumber(number);
}
