#include "vistel/grids/RowFileExpObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

bool CRowFileExpObj::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    uint32_t kind = 0;
    if (!cell->GetDataKind(&kind))
        return false;
    uint8_t buffer[kFieldSize] = {};
    record->GetField(kind, buffer, sizeof buffer);
    cell->SetData(buffer, sizeof buffer, true);
    return true;
}
