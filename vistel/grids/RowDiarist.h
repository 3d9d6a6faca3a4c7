#pragma once

#include "vistel/grids/RowObj.h"

// A row of the logging viewer with one entry of a logging record per row.
// A record that is not valid still shows its log number and date.
class CRowDiarist : public CRowObj {
public:
    static constexpr uint32_t kFieldSize = 20;
    // Fields of the logging records that stay shown when the entry is not
    // valid.
    static constexpr uint32_t kLogNumberField = 1;
    static constexpr uint32_t kDateField = 4;

    // A cell of a logging record that is not valid: the log number and the
    // date are still shown, other cells show nothing.
    static void FillInvalidLogCell(CRecordObj* record, CCellObj* cell, uint32_t kind);

protected:
    bool _FillCell(CRecordObj* record, CCellObj* cell, size_t position) override;
    void _FillInvalidCell(CRecordObj* record, CCellObj* cell, uint32_t kind) override;
};
