#pragma once

#include "vistel/grids/RowObj.h"

// A row of the history alarm viewer and report. Its colours follow the
// alarm's state: confirmed (0x10) and repaired (0x08), tested by the grid's
// alarm-state cases in order.
class CRowHistoryAlertor : public CRowObj {
public:
    static constexpr uint32_t kFieldSize = 500;
    // Fields of the history alarm records that give the state.
    static constexpr uint32_t kRepairDateField = 8;
    static constexpr uint32_t kConfirmDateField = 16;
    static constexpr uint8_t kStateRepaired = 0x08;
    static constexpr uint8_t kStateConfirmed = 0x10;

    // False when the row is empty, the grid has no cases or none accepts
    // the state.
    bool GetCaseColors(uint16_t* index, COLORREF* background, COLORREF* text) const override;
    // The state bits of the record's dates.
    uint8_t GetAlarmState() const;

protected:
    bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) override;
    void _EndRecord() override;
};
