#include "vistel/grids/RowFileExpObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

bool CRowFileExpObj::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    return _FillFromField(record, cell, kFieldSize);
}
