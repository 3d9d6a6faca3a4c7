/*
 * Turns a 16-bit value into decimal text, 0 to 65535; missing bytes count as zero.
 */
#include "vistel/grids/CellLogNumObj.h"

void CCellLogNumObj::SetData(const void* data, uint32_t size, bool valid)
{
    _BeginValue(valid);
    if (!valid)
        return;
    uint16_t number = 0;
    _CopyValue(&number, sizeof number, data, size);
    _ShowText(QString::number(number));
}
