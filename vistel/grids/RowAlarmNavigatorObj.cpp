/*
 * Fills navigator rows so that a cell and its alternate each show a field of the record, and reads
 * the group id back from the row's current record.
 */
#include "vistel/grids/RowAlarmNavigatorObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

bool CRowAlarmNavigatorObj::GetAlarmGroupID(unsigned long* group) const
{
    if (!m_pRecord)
        return false;
    uint32_t id = 0;
    // The returned valid flag is not looked at: true means that the row has a record.
    m_pRecord->GetField(kGroupIdField, &id, sizeof id);
    if (group)
        *group = id;
    return true;
}

void CRowAlarmNavigatorObj::_BeginRecord(CRecordObj* record) { SetDataKind(record->GetRowNo()); }

bool CRowAlarmNavigatorObj::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    cell->SetActiveInChain(true);
    _FillFromField(record, cell, kFieldSize);
    _FillAlternate(record, cell, kTextFieldSize);
    return true;
}
