/*
 * Fills logging rows from single fields of a record; the rule for records that are not valid is
 * static, which lets CRowLoggingExtObj, not derived from this class, apply it too.
 */
#include "vistel/grids/RowDiarist.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

bool CRowDiarist::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    return _FillFromField(record, cell, kFieldSize);
}

void CRowDiarist::_FillInvalidCell(CRecordObj* record, CCellObj* cell, uint32_t kind)
{
    FillInvalidLogCell(record, cell, kind);
}

void CRowDiarist::FillInvalidLogCell(CRecordObj* record, CCellObj* cell, uint32_t kind)
{
    if (kind == kLogNumberField || kind == kDateField)
        _FillFromField(record, cell, kFieldSize);
    else
        cell->SetData(nullptr, 0, false);
}
