#include "vistel/grids/RowDiarist.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

bool CRowDiarist::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    uint32_t kind = 0;
    if (!cell->GetDataKind(&kind))
        return false;
    uint8_t buffer[kFieldSize] = {};
    record->GetField(kind, buffer, sizeof buffer);
    cell->SetData(buffer, sizeof buffer, true);
    return true;
}

void CRowDiarist::_FillInvalidCell(CRecordObj* record, CCellObj* cell, uint32_t kind)
{
    FillInvalidLogCell(record, cell, kind);
}

void CRowDiarist::FillInvalidLogCell(CRecordObj* record, CCellObj* cell, uint32_t kind)
{
    if (kind != kLogNumberField && kind != kDateField) {
        cell->SetData(nullptr, 0, false);
        return;
    }
    uint8_t buffer[kFieldSize] = {};
    record->GetField(kind, buffer, sizeof buffer);
    cell->SetData(buffer, sizeof buffer, true);
}
