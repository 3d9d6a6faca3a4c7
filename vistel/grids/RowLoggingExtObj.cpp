/*
 * Fills a row from several items of one record: the cell's position picks the item index, its data
 * kind the field.
 */
#include "vistel/grids/RowLoggingExtObj.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/RecordObj.h"

void CRowLoggingExtObj::SetItemIndexes(const std::vector<uint16_t>& indexes)
{
    m_itemIndexes.insert(m_itemIndexes.end(), indexes.begin(), indexes.end());
}

bool CRowLoggingExtObj::_FillCell(CRecordObj* record, CCellObj* cell, size_t position)
{
    uint32_t kind = 0;
    if (!cell->GetDataKind(&kind))
        return false;
    // A cell past the indexes has no entry to show.
    if (position >= m_itemIndexes.size()) {
        cell->SetEmptyComponent(true);
        // False here would make _SetDataSelf empty the whole row.
        return true;
    }
    uint8_t buffer[kItemSize] = {};
    bool valid = false;
    // With indexes {3, 7}, the cell at position 1 reads item 7.
    if (record->GetData(kind, m_itemIndexes[position], buffer, &valid, sizeof buffer) && valid)
        cell->SetData(buffer, sizeof buffer, true);
    else
        cell->SetEmptyComponent(true);
    return true;
}
