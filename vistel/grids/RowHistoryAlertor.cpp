/*
 * Fills history alarm rows and colours them by state. _FillCell reads fields that carry their own
 * valid flags. After the last cell of a valid record, _EndRecord has GetCaseColors turn two dates
 * into state bits and look for a matching case among the grid's constraints.
 */
#include "vistel/grids/RowHistoryAlertor.h"

#include "vistel/grids/CellObj.h"
#include "vistel/grids/DataGridObj.h"
#include "vistel/grids/GridCases.h"
#include "vistel/grids/RecordObj.h"

namespace {

// A date of six bytes with a month and a day.
bool HasDate(CRecordObj* record, uint32_t field)
{
    uint8_t date[6] = {};
    record->GetField(field, date, sizeof date);
    // A field that copies nothing leaves zeros and counts as no date; byte 0 is not tested.
    return date[1] != 0 && date[2] != 0;
}

}  // namespace

bool CRowHistoryAlertor::_FillCell(CRecordObj* record, CCellObj* cell, size_t)
{
    cell->SetActiveInChain(true);
    uint32_t kind = 0;
    if (cell->GetDataKind(&kind)) {
        uint8_t buffer[kFieldSize] = {};
        bool valid = false;
        // An unreadable field empties this cell alone, since the method still returns true and the
        // row stays served.
        if (record->GetFieldEx(kind, buffer, &valid, sizeof buffer))
            cell->SetData(buffer, sizeof buffer, valid);
        else
            cell->SetEmptyComponent(true);
    }
    _FillAlternate(record, cell, kFieldSize);
    return true;
}

void CRowHistoryAlertor::_EndRecord()
{
    // GetCaseColors leaves its outputs untouched when it fails, so kNoCase then reaches
    // ApplyCaseColors and the cells return to their default colours.
    uint16_t index = CAbstractCase::kNoCase;
    COLORREF background = 0;
    COLORREF text = 0;
    GetCaseColors(&index, &background, &text);
    ApplyCaseColors(index, background, text);
}

// A confirm date alone gives 0x10, both dates give 0x18, and no record gives 0.
uint8_t CRowHistoryAlertor::GetAlarmState() const
{
    uint8_t state = 0;
    if (!m_pRecord)
        return state;
    if (HasDate(m_pRecord, kConfirmDateField))
        state |= kStateConfirmed;
    if (HasDate(m_pRecord, kRepairDateField))
        state |= kStateRepaired;
    return state;
}

bool CRowHistoryAlertor::GetCaseColors(uint16_t* index, COLORREF* background, COLORREF* text) const
{
    std::vector<CAbstractCase*>* cases =
        m_pOwnerGrid ? m_pOwnerGrid->GetColumnConstraints(0) : nullptr;
    if (m_empty || !m_pRecord || !cases)
        return false;
    const uint8_t state = GetAlarmState();
    COLORREF caseBackground = 0;
    COLORREF caseText = 0;
    const uint16_t found = FindMatchingCase(*cases, &state, &caseBackground, &caseText);
    if (found == CAbstractCase::kNoCase)
        return false;
    if (index)
        *index = found;
    if (background)
        *background = caseBackground;
    if (text)
        *text = caseText;
    return true;
}
